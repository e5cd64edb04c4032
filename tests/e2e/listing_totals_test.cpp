// Counts and totals beyond 16 and 32 bits are listed with their true figures.
#include <gtest/gtest.h>

#include <string>

#include "hmparchive.h"
#include "support/fixture.h"
#include "support/run.h"

namespace {

TEST(ListingTotalsTest, LargeCountsAndSizesAreNotWrapped) {
    TempDir dir;
    hmpw::Archive archive;
    hmpw::Entry folder = hmpw::makeFolder("many");
    for (int i = 0; i < 40000; ++i)
        folder.children.push_back(hmpw::makeFile("f" + std::to_string(i), ""));
    archive.entries.push_back(std::move(folder));
    hmpw::Entry big = hmpw::makeFile("big", "x");
    big.data.length = 3000000000u; // as stored; the fork itself is one byte
    archive.entries.push_back(std::move(big));
    writeArchive(dir, archive, "wide.hmp");

    RunResult r = runProgram(dehamperPath(), {"-lv", dir / "wide.hmp"});
    ASSERT_EQ(r.exitCode, 0) << r.out.substr(0, 500);
    EXPECT_NE(r.out.find("many                    40000 Items -"), std::string::npos);
    EXPECT_NE(r.out.find(" 3000000000        1   99%\n"), std::string::npos);
    // 40000 files, the folder and the big file; 224 for each folder and the root.
    EXPECT_NE(r.out.find("40002 Items                          3000000448"), std::string::npos)
        << r.out.substr(r.out.size() > 300 ? r.out.size() - 300 : 0);
}

} // namespace
