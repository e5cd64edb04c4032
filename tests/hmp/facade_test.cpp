// The facade's sink: a descriptor the library's 16-bit handles cannot hold
// is refused, never cut to another descriptor.
#include <gtest/gtest.h>

#include "hmp/facade.h"
#include "hmparchive.h"
#include "support/fixture.h"
#include "support/run.h"

using namespace hmpw;

TEST(HmpFacade, DescriptorBeyondSixteenBitsIsRefused) {
    TempDir t;
    Archive a;
    a.entries = {makeFile("f", "some data")};
    std::string err;
    std::unique_ptr<HmpArchive> archive = HmpArchive::open(writeArchive(t, a), err);
    ASSERT_TRUE(archive) << err;
    HmpFile* file = nullptr;
    archive->walk([&](const EntryRef& e, WalkEvent) {
        file = e.item;
        return true;
    });
    ASSERT_TRUE(file);
    // 65536 + 1 would become descriptor 1, standard output, if it were cut.
    HandleSink sink(65537);
    EXPECT_FALSE(sink.usable());
    ForkResult r = archive->decodeFork(file, dataFork, sink);
    EXPECT_EQ(r.status, ForkStatus::failed);
    EXPECT_EQ(r.message, "too many files open for the library's handles");
}
