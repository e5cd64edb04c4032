/*
 * Checks how CmdLine turns an argument vector into a mode, flags, names and patterns, without
 * running the program itself. A test builds a Parsed, whose constructor does the whole parse, and
 * then reads the resulting fields through its arrow operator. Rules with several forms are held in
 * tables of cases. An unknown option ends the process, so it is tried in a death-test child. The
 * last test covers class registration and copying.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "driver/cmdline.h"
#include "foundation/class.h"

namespace {

// Parses an argument vector given as strings; the first is the command.
struct Parsed {
    // Owns the characters that argv points into, so it is declared first and destroyed last, after
    // cmd and argv.
    std::vector<std::string> storage;
    std::vector<char*> argv;
    std::unique_ptr<CmdLine> cmd;
    explicit Parsed(std::vector<std::string> args) : storage(std::move(args)) {
        // The reference matters: a copy would leave argv pointing into a loop variable that is
        // already gone.
        for (auto& s : storage) argv.push_back(s.data());
        // Ends the vector as main's argv ends, but is not counted: two arguments give a count of 2
        // and three pointers.
        argv.push_back(nullptr);
        cmd = std::make_unique<CmdLine>(static_cast<int16_t>(storage.size()), argv.data());
    }
    CmdLine* operator->() const { return cmd.get(); }
};

TEST(CmdLineTest, NoArgumentsAsksForHelp) {
    Parsed p({"dehamper"});
    EXPECT_EQ(p->mode, modeHelp);
    EXPECT_EQ(p->archiveName, nullptr);
    EXPECT_STREQ(p->progName, "dehamper");
}

// Slash, backslash and drive colon each end the directory part. In dir.x/prog.v2 only the full
// stop after the last separator cuts, leaving prog.
TEST(CmdLineTest, ProgramNameIsFileNamePartCutAtFullStop) {
    struct Case {
        const char* command;
        const char* name;
    } cases[] = {
        {"./build/dehamper", "dehamper"},
        {"C:\\TOOLS\\DEHAMPER.EXE", "DEHAMPER"},
        {"A:X.COM", "X"},
        {"dir.x/prog.v2", "prog"},
    };
    for (const auto& c : cases) {
        Parsed p({c.command, "-t"});
        EXPECT_STREQ(p->progName, c.name) << c.command;
    }
    // An empty command gives a null name, not an empty string.
    Parsed empty({"", "-t"});
    EXPECT_EQ(empty->progName, nullptr);
}

// Later arguments can override earlier ones: -l then -t tests. An archive name turns an earlier -h
// into extraction but leaves -t or -lv in force, and a malformed -lx leaves the mode as it was.
TEST(CmdLineTest, ModesFollowOptionOrder) {
    struct Case {
        std::vector<std::string> args;
        int mode;
    } cases[] = {
        {{"-l", "-t", "ARC"}, modeTest},
        {{"ARC", "-l"}, modeList},
        {{"-h", "ARC"}, modeExtract},
        {{"ARC", "-h"}, modeHelp},
        {{"-LV", "ARC"}, modeVerboseList},
        {{"-l", "-lx", "ARC"}, modeList},
        {{"-lx"}, modeNone},
        {{"-p", "anything"}, modeExtract}, // the separate word is the archive name
        {{"-pxyz"}, modeNone},
        {{"-mx"}, modeExtract},
        {{"-?"}, modeHelp},
        {{"-t", "-c"}, modeExtract},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"dehamper"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Parsed p(args);
        EXPECT_EQ(p->mode, c.mode) << ::testing::PrintToString(c.args);
    }
}

TEST(CmdLineTest, FlagsAreSetByTheirLetters) {
    Parsed p({"dehamper", "-crlf", "-d", "-i", "-MB", "-n", "-r", "-pfoo", "ARC"});
    EXPECT_EQ(p->textCRLF, 1);
    EXPECT_EQ(p->makeDirs, 0);
    EXPECT_EQ(p->interactive, 1);
    EXPECT_EQ(p->macBinary, 1);
    EXPECT_EQ(p->newerOnly, 1);
    EXPECT_EQ(p->replace, 1);
    EXPECT_STREQ(p->pText, "foo");
    // Shows the defaults too: makeDirs starts at 1, which is why -d is seen as 0 above, and -mx
    // does not count as -mb.
    Parsed q({"dehamper", "-mx", "ARC"});
    EXPECT_EQ(q->macBinary, 0);
    EXPECT_EQ(q->makeDirs, 1);
}

// A full stop in a directory name does not count as an extension, and neither does a leading one.
// A..B still gets the default, while ARC.ZIP is left alone.
TEST(CmdLineTest, ArchiveNameGetsDefaultExtension) {
    struct Case {
        const char* arg;
        const char* name;
    } cases[] = {
        {"ARCHIVE", "ARCHIVE.hmp"},
        {"ARC.ZIP", "ARC.ZIP"},
        {".ARC", ".ARC.hmp"},
        {"A..B", "A..B.hmp"},
        {"DIR.X\\ARC", "DIR.X\\ARC.hmp"},
        {"dir.x/arc", "dir.x/arc.hmp"},
        {"C:ARC", "C:ARC.hmp"},
        {"a.b/c.d", "a.b/c.d"},
    };
    for (const auto& c : cases) {
        Parsed p({"dehamper", c.arg});
        EXPECT_STREQ(p->archiveName, c.name) << c.arg;
        EXPECT_EQ(p->mode, modeExtract);
    }
}

TEST(CmdLineTest, FurtherArgumentsArePatternsInOrder) {
    Parsed p({"dehamper", "ARC", "FOLDER\\FILE", "*.TXT"});
    ASSERT_EQ(p->patternCount, 2);
    ASSERT_EQ(p->patterns.size(), 2u);
    EXPECT_STREQ(p->patterns[0], "FOLDER\\FILE");
    EXPECT_STREQ(p->patterns[1], "*.TXT");
}

// A bare -o takes the next word whatever it is, so in -o ARC the archive name stays null. A
// backslash is added only when the directory is not empty and does not already end in a separator.
TEST(CmdLineTest, OutputDirectoryForms) {
    struct Case {
        std::vector<std::string> args;
        const char* outDir;
        const char* archive;
    } cases[] = {
        {{"-o", "X", "ARC"}, "X\\", "ARC.hmp"},
        {{"-oX", "ARC"}, "X\\", "ARC.hmp"},
        {{"-oOUT\\", "ARC"}, "OUT\\", "ARC.hmp"},
        {{"-o", "OUT\\", "ARC"}, "OUT\\", "ARC.hmp"},
        {{"-o", "OUT", "ARC"}, "OUT\\", "ARC.hmp"},
        {{"-o", "out/", "ARC"}, "out/", "ARC.hmp"},
        {{"-oout/sub/", "ARC"}, "out/sub/", "ARC.hmp"},
        {{"-o", "ARC"}, "ARC\\", nullptr},
        {{"-o", "", "ARC"}, "", "ARC.hmp"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"dehamper"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Parsed p(args);
        EXPECT_EQ(p->outDir, c.outDir) << ::testing::PrintToString(c.args);
        if (c.archive)
            EXPECT_STREQ(p->archiveName, c.archive);
        else
            EXPECT_EQ(p->archiveName, nullptr);
        EXPECT_EQ(p->mode, modeExtract);
    }
}

TEST(CmdLineTest, BareOutputOptionLastLeavesDirectoryEmpty) {
    Parsed p({"dehamper", "ARC", "-o"});
    EXPECT_EQ(p->outDir, "");
    EXPECT_EQ(p->mode, modeExtract);
    EXPECT_STREQ(p->archiveName, "ARC.hmp");
}

// Output goes to standard output; the death-test child sends it to stderr,
// where the matcher looks.
void parseInChild(std::vector<std::string> args) {
    // Has to come before the parse, which is expected to exit inside Parsed's constructor. Should
    // it return instead, the death test fails.
    dup2(2, 1);
    Parsed p(std::move(args));
}

TEST(CmdLineDeathTest, UnknownOptionEndsWithMessage) {
    EXPECT_EXIT(parseInChild({"prog", "-Z", "ARC"}), ::testing::ExitedWithCode(1),
                "\nUnknown option \"-Z\" was used\\. prog could not continue\\.");
    EXPECT_EXIT(parseInChild({"prog", "-"}), ::testing::ExitedWithCode(1),
                "\nUnknown option \"-\" was used\\. prog could not continue\\.");
}

} // namespace

namespace {

TEST(CmdLineTest, RegisteredClassCopiesMemberWise) {
    EXPECT_EQ(Class::of("CmdLine"), CmdLineCls);
    Parsed p({"dehamper", "-oOUT", "ARC", "A*"});
    EXPECT_EQ(p->iam(), CmdLineCls);
    Object* copy = p->copy();
    ASSERT_NE(copy, nullptr);
    auto* c = static_cast<CmdLine*>(copy);
    EXPECT_EQ(c->outDir, "OUT\\");
    EXPECT_STREQ(c->archiveName, "ARC.hmp");
    // Equal text at a different address: the copy has its own string, so freeing it leaves p's
    // intact.
    EXPECT_NE(c->archiveName, p->archiveName);
    ASSERT_EQ(c->patterns.size(), 1u);
    copy->free();
}

} // namespace
