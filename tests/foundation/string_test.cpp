#include <gtest/gtest.h>
#include <string>

#include "foundation/pathstr.h"
#include "foundation/str.h"
#include "foundation/strm.h"
#include "platform/dosio.h"
#include "support/cwd.h"
#include "support/run.h"

namespace {

TEST(StringTest, CompareIsUnsignedBytewise) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {{"abc", "abd", -1}, {"abd", "abc", 1}, {"abc", "abc", 0},
                 {"", "a", -1},      {"ab", "abc", -1}, {"\xe9", "z", 1}};
    for (const Case& c : cases) {
        String a(c.a), b(c.b);
        EXPECT_EQ(a.compare(&b), c.expected) << c.a << " vs " << c.b;
        EXPECT_EQ(a.compareCStr(c.b), c.expected);
        EXPECT_EQ(a.isEqual(&b), c.expected == 0 ? 1 : 0);
    }
    String s("abc");
    Object other;
    EXPECT_EQ(s.compare(&other), 1);
    EXPECT_EQ(s.isEqual(&other), 0);
    // A PathString is a String, so they compare by text.
    PathString p("abc");
    EXPECT_EQ(s.isEqual(&p), 1);
}

TEST(StringTest, HashCountsEvenPositionsOnly) {
    EXPECT_EQ(String("ab").hash(), String("ac").hash());
    EXPECT_NE(String("ab").hash(), String("bb").hash());
    EXPECT_EQ(String("a\xe1").hash(), String("a").hash());
    EXPECT_EQ(String("\xe1").hash(), 'a'); // low seven bits only
    EXPECT_EQ(String().hash(), 0);
}

TEST(StringTest, EmptyNullAndStorage) {
    String s("hello");
    EXPECT_EQ(s.puts(static_cast<const char*>(nullptr)), 0);
    EXPECT_EQ(s.size(), 0);
    EXPECT_EQ(s.data, nullptr);
    ASSERT_NE(s.gets(), nullptr);
    EXPECT_STREQ(s.gets(), "");
    s.puts("abcdef");
    char* before = s.data;
    s.expandTo(3);
    EXPECT_EQ(s.data, before);
    EXPECT_STREQ(s.gets(), "abcdef");
    s.expandTo(100);
    EXPECT_STREQ(s.gets(), "abcdef");
}

TEST(StringTest, EditingOperations) {
    String s("abc");
    EXPECT_EQ(s.concat("de"), 2);
    EXPECT_EQ(s.concat('f'), 1);
    EXPECT_STREQ(s.gets(), "abcdef");
    EXPECT_EQ(s.concat(s.gets() + 4), 2); // a tail of itself
    EXPECT_STREQ(s.gets(), "abcdefef");
    char buf[8];
    EXPECT_EQ(s.gets(buf, 3), 3);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(s.getTill(buf, 'd'), 3);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(s.charIn('f'), 1);
    EXPECT_EQ(s.charIn('z'), 0);
    String t = s + String("!") + '?';
    EXPECT_STREQ(t.gets(), "abcdefef!?");
    EXPECT_STREQ(s.toUpper().gets(), "ABCDEFEF");
    EXPECT_STREQ(s.toLower().gets(), "abcdefef");
    String u;
    u = 'x';
    EXPECT_STREQ(u.gets(), "x");
    s.concatTo(u);
    EXPECT_STREQ(u.gets(), "xabcdefef");
    EXPECT_EQ(u.prints("%2.2d-%s", 7, "z"), 4);
    EXPECT_STREQ(u.gets(), "07-z");
    EXPECT_EQ(u.concatPrints("%d", 12), 2);
    EXPECT_STREQ(u.gets(), "07-z12");
    EXPECT_EQ(u.println("%s", "ln"), 4);
    EXPECT_STREQ(u.gets(), "ln\r\n");
    String copy(u);
    EXPECT_NE(copy.data, u.data);
    EXPECT_EQ(copy.isEqual(&u), 1);
    Stream st;
    st.puts("from a stream");
    String fromStream;
    EXPECT_EQ(fromStream.copyFrom(&st), 1);
    EXPECT_STREQ(fromStream.gets(), "from a stream");
}

struct PartCase {
    const char* path;
    int result;
    const char* out; // what the output holds afterwards (it starts as "untouched")
};

void checkParts(int (PathString::*op)(String&), const PartCase* cases, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        PathString p(cases[i].path);
        String out("untouched");
        EXPECT_EQ((p.*op)(out), cases[i].result) << cases[i].path;
        EXPECT_STREQ(out.gets(), cases[i].out) << cases[i].path;
    }
}

TEST(PathStringTest, SuffixOf) {
    const PartCase cases[] = {
        {"A.B", 1, "B"},
        {".PROFILE", 0, ""},
        {"A..B", 0, ""},
        {"A", 0, ""},
        {"DIR.X\\FILE", 0, ""},
        {"A.", 1, ""},
        {"D:\\X\\ARC.HMP", 1, "HMP"},
        {"./build/prog", 0, ""},
        {"a/b.c", 1, "c"},
    };
    checkParts(&PathString::suffixOf, cases, std::size(cases));
}

TEST(PathStringTest, NameOfPrefixOfDriveOf) {
    const PartCase names[] = {
        {"D:\\X\\Y.TXT", 1, "Y.TXT"},  {"D:Y", 1, "Y"},      {"Y", 1, "Y"},
        {"\\ARC.HMP", 1, "\\ARC.HMP"}, {"", 0, "untouched"}, {"./build/dehamper", 1, "dehamper"},
    };
    checkParts(&PathString::nameOf, names, std::size(names));
    const PartCase prefixes[] = {
        {"D:\\BIN\\PROG.EXE", 1, "PROG"}, {"ARC.V2.HMP", 1, "ARC"}, {"", 0, "untouched"}};
    checkParts(&PathString::prefixOf, prefixes, std::size(prefixes));
    const PartCase drives[] = {{"D:\\X", 1, "D:"}, {"X\\Y", 0, "untouched"}, {"", 0, "untouched"}};
    checkParts(&PathString::driveOf, drives, std::size(drives));
}

TEST(PathStringTest, BaseOfAndDirectoryOf) {
    const PartCase bases[] = {{"D:\\X\\Y.TXT", 1, "\\X"},
                              {"D:\\Y.TXT", 1, "\\"},
                              {"X\\Y", 1, "X"},
                              {"Y", 0, "untouched"},
                              {"", 0, "untouched"}};
    checkParts(&PathString::baseOf, bases, std::size(bases));
    const PartCase dirs[] = {{"D:\\X\\Y.TXT", 1, "D:\\X"}, {"X\\Y", 1, "X"}, {"Y", 1, ""}};
    checkParts(&PathString::directoryOf, dirs, std::size(dirs));
    // An existing directory is kept whole.
    TempDir t;
    std::string dos = "C:" + t.path();
    PathString p(dos.c_str());
    String out;
    EXPECT_EQ(p.baseOf(out), 1);
    EXPECT_EQ(std::string(out.gets()), t.path());
    EXPECT_EQ(p.directoryOf(out), 1);
    EXPECT_EQ(std::string(out.gets()), dos);
}

TEST(PathStringTest, SuffixReplacement) {
    struct Case {
        const char* path;
        const char* suffix;
        const char* expected;
    } cases[] = {{"ARCHIVE", "hmp", "ARCHIVE.hmp"},
                 {"ARC.OLD", "hmp", "ARC.hmp"},
                 {"ARC.OLD", nullptr, "ARC"},
                 {"DIR.X\\FILE", "hmp", "DIR.X\\FILE.hmp"},
                 {"A.", "b", "A.b"}};
    for (const Case& c : cases) {
        PathString p(c.path);
        p.suffix(c.suffix);
        EXPECT_STREQ(p.gets(), c.expected) << c.path;
    }
}

TEST(PathStringTest, ExpandAgainstTheCurrentDirectory) {
    TempDir t;
    ASSERT_EQ(mkdir((t / "Work").c_str(), 0777), 0);
    ScopedCwd cwd(t / "Work");
    ASSERT_TRUE(cwd.ok());
    PathString current;
    current.asCurrent();
    std::string cur = current.gets(); // c:\...\work, lower case
    EXPECT_EQ(cur.substr(0, 3), "c:\\");
    EXPECT_EQ(cur.substr(cur.size() - 5), "\\work");
    std::string parent = cur.substr(0, cur.size() - 4);
    struct Case {
        const char* in;
        std::string expected;
    } cases[] = {
        {"OUT\\SUB\\", cur + "\\OUT\\SUB\\"}, {"..\\X", parent + "X"},
        {".\\A\\\\B", cur + "\\A\\B"},        {"\\OUT\\X", "\\OUT\\X"},
        {"D:\\OUT\\X", "D:\\OUT\\X"},         {"D:OUT", cur + "\\OUT"},
        {"A.B\\C", cur + "\\A.B\\C"},
    };
    for (const Case& c : cases) {
        PathString p(c.in);
        p.expand();
        EXPECT_EQ(std::string(p.gets()), c.expected) << c.in;
    }
    // Climbing above the root stays at the root.
    ScopedCwd root("/");
    PathString up("..\\..\\X");
    up.expand();
    EXPECT_STREQ(up.gets(), "c:\\X");
}

TEST(PathStringTest, FileQueriesMoveAndTempNames) {
    TempDir t;
    writeFileBytes(t / "a.txt", "1");
    writeFileBytes(t / "b.txt", "2");
    std::string dos = "C:" + t.path();
    PathString a((dos + "\\A.TXT").c_str()), b((dos + "\\B.TXT").c_str());
    EXPECT_EQ(a.exists(), 1);
    EXPECT_NE(a.isFile(), 0);
    EXPECT_EQ(a.isDirectory(), 0);
    EXPECT_NE(PathString(dos.c_str()).isDirectory(), 0);
    EXPECT_EQ(PathString((dos + "\\*.TXT").c_str()).isFile(), 0);
    EXPECT_NE(a.modifyTime(), 0u);
    EXPECT_EQ(PathString("C:\\").modifyTime(), 0u);
    EXPECT_EQ(a.move(b), 1);
    // The old b.txt went; the moved file takes the destination's name as
    // written, since nothing of that name is left to match.
    EXPECT_EQ(readFileBytes(t / "B.TXT"), "1");
    EXPECT_FALSE(fileExists(t / "b.txt"));
    EXPECT_FALSE(fileExists(t / "a.txt"));
    EXPECT_EQ(a.move(b), 0);

    PathString t1, t2;
    t1.tempFile();
    t2.tempFile();
    EXPECT_STRNE(t1.gets(), t2.gets());
    EXPECT_EQ(std::string(t1.gets()).size(), 8u);
    EXPECT_EQ(std::string(t1.gets()).substr(4), ".tmp");
}

TEST(PathStringTest, FindAlongASearchList) {
    TempDir t;
    ASSERT_EQ(mkdir((t / "bin").c_str(), 0777), 0);
    writeFileBytes(t / "bin/tool.cfg", "");
    std::string list = "C:" + t.path() + "\\NONE;C:" + t.path() + "\\BIN";
    setenv("DEHAMPER_FIND_TEST", list.c_str(), 1);
    PathString plain("TOOL.CFG");
    EXPECT_EQ(plain.find("DEHAMPER_FIND_TEST", 0), 1);
    EXPECT_TRUE(dosExists(plain.gets()));
    PathString wild("*.CFG");
    EXPECT_EQ(wild.find("DEHAMPER_FIND_TEST", 0), 1);
    EXPECT_EQ(std::string(wild.gets()).substr(std::string(wild.gets()).size() - 9), "\\tool.cfg");
    PathString missing("NOPE.CFG");
    EXPECT_EQ(missing.find("DEHAMPER_FIND_TEST", 0), 0);
    EXPECT_STREQ(missing.gets(), "NOPE.CFG");
    unsetenv("DEHAMPER_FIND_TEST");
}

} // namespace
