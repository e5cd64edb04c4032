// The program's start-up, command line and ways of ending, run as a user runs it.
#include <gtest/gtest.h>

#include <string>

#include "support/run.h"

namespace {

// Compared byte for byte with the program's output, so any change to the help text, spacing
// included, has to be made here as well.
const char* const kHelp =
    "dehamper (tm) version 1.1    Freeware utility that decompresses Hamper archives\n"
    "Free to copy and to pass on, unchanged and free of charge.\n"
    "Extracts archives of format versions 1 and 2 with every compression method.\n"
    "\n"
    "Usage: dehamper [options] [archivename[.hmp]]\n"
    "Options:\n"
    "{none}   = display help\n"
    "-c[rlf]  = do CR -> CR LF translation on Mac text files\n"
    "-d       = don't create directories\n"
    "-h OR -? = display help\n"
    "-i       = interactive. Prompt to Dehamper each archived item\n"
    "-l       = list archive contents\n"
    "-lv      = verbose (more detailed) listing\n"
    "-mb      = Dehamper each file into MacBinary format\n"
    "-n       = Dehamper files from archive that are newer than existing files\n"
    "           Any files in the archive that are not on disk will also be Dehampered\n"
    "-o<dir>  = output, Dehamper to this directory\n"
    "-r       = replace existing files/directories without asking\n"
    "-t       = test the integrity of the archive\n"
    "\n"
    // The last help line has no line end of its own; the program completes
    // the line when it ends.
    "This program comes with no warranty of any kind.\n";

TEST(DriverTest, HelpForNoArgumentsAndForHelpOptions) {
    // The first element is spelled out because it fixes the list's type; the bare braces after it
    // convert to that. ARC comes before -h on purpose, since the reverse order extracts.
    for (auto args : {std::vector<std::string>{}, {"-h"}, {"-?"}, {"ARC", "-h"}}) {
        RunResult r = runProgram(dehamperPath(), args);
        EXPECT_EQ(r.out, kHelp) << ::testing::PrintToString(args);
        EXPECT_EQ(r.exitCode, 0);
    }
}

// A missing archive name is reported but still ends with code 0, and options that leave no mode,
// such as -lx, end silently. Only an unknown option gives 1, even with an archive named. The
// message repeats the option in the case it was typed: -Q and -q.
TEST(DriverTest, EndsWithoutWork) {
    struct Case {
        std::vector<std::string> args;
        std::string out;
        int code;
    } cases[] = {
        {{"-l"}, "A Hamper archive was not specified. Dehamper could not continue.\n", 0},
        {{"-t"}, "A Hamper archive was not specified. Dehamper could not continue.\n", 0},
        {{"-panything"}, "", 0},
        {{"-lx"}, "", 0},
        {{"-Q", "ARC"}, "\nUnknown option \"-Q\" was used. dehamper could not continue.\n", 1},
        {{"-q"}, "\nUnknown option \"-q\" was used. dehamper could not continue.\n", 1},
        {{"-"}, "\nUnknown option \"-\" was used. dehamper could not continue.\n", 1},
    };
    for (const auto& c : cases) {
        RunResult r = runProgram(dehamperPath(), c.args);
        EXPECT_EQ(r.out, c.out) << ::testing::PrintToString(c.args);
        EXPECT_EQ(r.exitCode, c.code) << ::testing::PrintToString(c.args);
    }
}

TEST(DriverTest, MissingArchiveIsReportedWithTheDefaultExtension) {
    TempDir dir;
    RunOptions options;
    // A fresh directory, so nothere.hmp cannot exist by chance.
    options.cwd = dir.path();
    RunResult r = runProgram(dehamperPath(), {"-l", "nothere"}, options);
    // The name is shown with its extension added, so the default was applied before the file was
    // looked for. Unlike an archive left unnamed, one that cannot be found ends with code 1.
    EXPECT_EQ(r.out, "\nFile \"nothere.hmp\" cannot be found. dehamper could not continue.\n");
    EXPECT_EQ(r.exitCode, 1);
}

} // namespace
