// Ctrl-C: the handler only raises the flag; the walk stops at the next item,
// no totals are printed, and the run ends with the abort message and code 0.
#include <gtest/gtest.h>

#include <string>

#include "hmparchive.h"
#include "support/fixture.h"
#include "support/run.h"

namespace {

TEST(AbortTest, CtrlCDuringListingStopsBeforeTheTotals) {
    TempDir dir;
    hmpw::Archive archive;
    for (int i = 0; i < 60000; ++i)
        archive.entries.push_back(hmpw::makeFile("file " + std::to_string(i), "x"));
    writeArchive(dir, archive, "big.hmp");

    RunOptions options;
    // Interrupt once the listing has begun; the child then blocks on the
    // full pipe, so the signal surely arrives before the listing ends.
    options.interruptAfterOutput = 4096;
    RunResult r = runProgram(dehamperPath(), {"-l", dir / "big.hmp"}, options);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, 0);
    const std::string tail = "\n^C - operation aborted\n";
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    EXPECT_EQ(r.out.find("Items"), std::string::npos) << "no totals line after Ctrl-C";
    EXPECT_EQ(r.out.find("file 59999"), std::string::npos);
}

} // namespace
