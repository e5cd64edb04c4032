// Listing, testing and opening archives through the program itself.
#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/nested_listing.h"
#include "hmparchive.h"
#include "support/fixture.h"
#include "support/run.h"

namespace {

// Compared as the complete output, so it also proves that not one item was listed before the
// message. The archive's name is part of the text: a test that uses it must write its archive as
// test.hmp.
const char kDamaged[] = "\nThe integrity of the archive \"test.hmp\" could not be verified."
                        "\nDehamper what you can and use the file with caution.\n";

// Each test gets its own directory and runs the program inside it, so archives can be given by
// bare name and the messages quote that name without a path that changes from run to run.
class ListingRun : public ::testing::Test {
protected:
    TempDir dir;

    void write(const hmpw::Archive& a, const std::string& name = "test.hmp") {
        writeArchive(dir, a, name);
    }
    RunResult run(const std::vector<std::string>& args, RunOptions options = {}) {
        // Only the working directory is replaced; a time limit or an interrupt set by the caller
        // stays in force.
        options.cwd = dir.path();
        return runProgram(dehamperPath(), args, options);
    }
};

} // namespace

TEST_F(ListingRun, BothLayoutsAndTheVerdict) {
    write(nested::nestedArchive(2));
    RunResult brief = run({"-l", "test.hmp"});
    EXPECT_EQ(brief.exitCode, 0);
    EXPECT_EQ(brief.out, nested::kBrief);
    RunResult verbose = run({"-lv", "test"}); // ".hmp" is added
    EXPECT_EQ(verbose.exitCode, 0);
    EXPECT_EQ(verbose.out, nested::kVerbose);
    RunResult test = run({"-t", "test"});
    EXPECT_EQ(test.exitCode, 0);
    EXPECT_EQ(test.out, "The integrity of the archive \"test.hmp\" was verified successfully.\n");
}

TEST_F(ListingRun, LinkedArchiveWithAnEmptyFolderBehindAPrefix) {
    hmpw::Archive a;
    a.version = 2;
    a.prefix = hmpw::Bytes(128, 0);
    // The lone H begins a match that fails on the next byte, and offset 40 holds all four
    // signature bytes with only zeros behind them. The search has to go on from both to the real
    // archive at offset 128.
    a.prefix[0] = 'H'; // a false signature in the prefix changes nothing
    std::memcpy(a.prefix.data() + 40, "HMP!", 4);
    a.entries = {hmpw::makeFolder("Empty"), hmpw::makeFile("f", "abc")};
    write(a);
    RunResult r = run({"-l", "test.hmp"});
    EXPECT_EQ(r.exitCode, 0);
    // The folder counts as an item although nothing is in it, hence 2 items with a single file.
    EXPECT_EQ(r.out, "Name                                          Saved\n"
                     "--------------------------------------------- -----\n"
                     "Empty                                           0%\n"
                     "f                                                0%\n"
                     "---------------------------------------------------\n"
                     "  2 Items                                       99%\n");
}

TEST_F(ListingRun, DamagedThirdHeaderListsNothing) {
    hmpw::Archive a;
    a.entries = {hmpw::makeFile("one", "1"), hmpw::makeFile("two", "2"),
                 hmpw::makeFile("three", "3")};
    // The damage sits in the last header, so a listing that printed while it checked would already
    // have shown "one" and "two".
    a.entries[2].badHeaderCRC = true;
    write(a);
    for (const char* mode : {"-l", "-lv", "-t"}) {
        RunResult r = run({mode, "test.hmp"});
        EXPECT_EQ(r.exitCode, 1) << mode;
        EXPECT_EQ(r.out, kDamaged) << mode;
    }
}

TEST_F(ListingRun, FilesThatAreNoArchives) {
    hmpw::Archive empty;
    write(empty, "empty.hmp");
    std::string header = readFileBytes(dir / "empty.hmp");
    // The first 21 bytes of a valid archive: the start is right, but the file ends too early to be
    // accepted, even as an empty archive.
    writeFileBytes(dir / "short.hmp", header.substr(0, 21));
    writeFileBytes(dir / "zero.hmp", "");
    ASSERT_EQ(mkdir((dir / "folder.hmp").c_str(), 0777), 0);
    // A device that never ends but cannot be positioned: the search must end.
    ASSERT_EQ(symlink("/dev/zero", (dir / "device.hmp").c_str()), 0);
    struct Case {
        const char* name;
        int exitCode;
        const char* out;
    } cases[] = {
        {"empty.hmp", 0,
         "\"empty.hmp\" is an empty Hamper archive. There is nothing to Dehamper.\n"},
        {"short.hmp", 1,
         "File \"short.hmp\" isn't a Hamper archive! dehamper could not continue.\n"},
        {"zero.hmp", 1, "File \"zero.hmp\" isn't a Hamper archive! dehamper could not continue.\n"},
        {"missing.hmp", 1,
         "\nFile \"missing.hmp\" cannot be found. dehamper could not continue.\n"},
        {"folder.hmp", 1, "\nFile \"folder.hmp\" cannot be opened. dehamper could not continue.\n"},
        {"device.hmp", 1,
         "File \"device.hmp\" isn't a Hamper archive! dehamper could not continue.\n"},
    };
    RunOptions options;
    // Turns an endless search on the device into a failed case instead of a hanging test.
    options.timeoutSeconds = 10;
    for (const Case& c : cases) {
        RunResult r = run({"-lv", c.name}, options);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name;
        EXPECT_EQ(r.out, c.out) << c.name;
    }
}

TEST_F(ListingRun, CtrlCDuringAListingDropsTheTotals) {
    hmpw::Archive a;
    // At about 52 bytes a line the full listing is around 1 MB, while the interrupt is set for
    // 4096 bytes, fewer than 80 lines in. Far fewer entries could let the listing finish first.
    for (int i = 0; i < 20000; ++i)
        a.entries.push_back(hmpw::makeFile("file " + std::to_string(i), "x"));
    write(a);
    RunOptions options;
    options.interruptAfterOutput = 4096;
    RunResult r = run({"-l", "test.hmp"}, options);
    EXPECT_EQ(r.exitCode, 0);
    const std::string abort = "\n^C - operation aborted\n";
    // Stops here on short output; the subtraction below would otherwise wrap around and substr
    // would throw.
    ASSERT_GE(r.out.size(), abort.size());
    EXPECT_EQ(r.out.substr(r.out.size() - abort.size()), abort);
    EXPECT_EQ(r.out.find("Items"), std::string::npos);
    EXPECT_EQ(r.out.find("file 19999"), std::string::npos);
}

TEST_F(ListingRun, ALoopingCatalogueIsAReadError) {
    hmpw::Archive a;
    a.version = 2;
    a.entries = {hmpw::makeFile("a", ""), hmpw::makeFile("b", "")};
    // Leads the second entry back to offset 22 instead of onwards, so following the links never
    // reaches an end.
    a.entries[1].nextOffset = 22;
    write(a);
    RunResult r = run({"-l", "test.hmp"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(
        r.out,
        "\nA read error occurred while reading from test.hmp.\ndehamper could not continue.\n");
}

// What the program prints must reach standard output: behind a full device
// every mode ends with a message on standard error and exit code 1.
TEST_F(ListingRun, OutputThatCannotBeWrittenIsAFailure) {
    write(nested::nestedArchive(2));
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    RunOptions o;
    // These runs bypass the fixture's run(), because a shell must do the redirection, so the
    // directory is set here.
    o.cwd = dir.path();
    for (const char* mode : {"-l", "-lv", "-t", "-h"}) {
        SCOPED_TRACE(mode);
        const std::string command = "'" + dehamperPath() + "' " + mode + " test.hmp > /dev/full";
        RunResult r = runProgram("/bin/sh", {"-c", command}, o);
        // The shell returns the status of its last command, which is the program's own exit code.
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "Dehamper could not write to standard output: No space left on device\n");
    }
    // Where the output can go, nothing is said.
    RunResult quiet =
        runProgram("/bin/sh", {"-c", "'" + dehamperPath() + "' -l test.hmp > /dev/null"}, o);
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.err, "");
}
