#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "mac/dospath.h"
#include "platform/dosio.h"
#include "support/cwd.h"
#include "support/run.h"

namespace {

void makeDir(const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0777), 0) << p; }

std::string dosForm(std::string posix) {
    for (char& c : posix)
        if (c == '/') c = '\\';
    return "C:" + posix;
}

TEST(PathConversion, FoldedComponentsReachExistingEntries) {
    TempDir t;
    makeDir(t / "home");
    makeDir(t / "home/u");
    makeDir(t / "home/u/caf\xc3\xa9");
    writeFileBytes(t / "home/u/caf\xc3\xa9/ReadMe.txt", "x");
    // Folding turns each non-ASCII byte into some ASCII letter or sign, so the
    // DOS text carries the folded bytes of the directory name.
    std::string folded = "CAF";
    folded += static_cast<char>(0xc3 & 0x7f); // 'C'
    folded += static_cast<char>(0xa9 & 0x7f); // ')'
    const std::string base = dosForm(t.path());
    struct Case {
        std::string dos;
        std::string posix;
    } cases[] = {
        {base + "\\HOME\\U\\README.TXT", t / "home/u/README.TXT"}, // file missing: as written
        {base + "\\HOME\\U\\" + folded + "\\README.TXT", t / "home/u/caf\xc3\xa9/ReadMe.txt"},
        {base + "\\home\\U\\NEW\\SUB\\X.TXT", t / "home/u/NEW/SUB/X.TXT"},
        {base + "\\HOME\\.\\U\\..\\U", t / "home/./u/../u"},
        {base + "/HOME/U/", t / "home/u/"},
    };
    for (const Case& c : cases) EXPECT_EQ(toPosixPath(c.dos.c_str()), c.posix) << c.dos;
}

// Folded lookups go through an index of each directory; it must follow what
// others change in the directory as well as what the program itself creates
// and deletes.
TEST(PathConversion, FoldedLookupsFollowChangesToTheDirectory) {
    TempDir t;
    const std::string base = dosForm(t.path());
    const std::string x = base + "\\X.TXT";
    EXPECT_EQ(toPosixPath(x.c_str()), t / "X.TXT"); // nothing there yet
    writeFileBytes(t / "x.txt", "made by someone else");
    EXPECT_EQ(toPosixPath(x.c_str()), t / "x.txt");

    const std::string made = base + "\\NEW.TXT";
    int16_t h = dosCreate(made.c_str());
    ASSERT_GE(h, 0);
    dosClose(h);
    EXPECT_EQ(toPosixPath((base + "\\new.txt").c_str()), t / "NEW.TXT");
    writeFileBytes(t / "New.txt", "a later, greater name");
    EXPECT_EQ(toPosixPath((base + "\\nEw.TxT").c_str()), t / "NEW.TXT"); // first in byte order
    ASSERT_EQ(dosUnlink(made.c_str()), 0);
    EXPECT_EQ(toPosixPath(made.c_str()), t / "New.txt");
    ASSERT_EQ(dosMkdir((base + "\\SUB").c_str()), 0);
    EXPECT_EQ(toPosixPath((base + "\\sub").c_str()), t / "SUB");
}

TEST(PathConversion, ExactNameWinsThenFirstInByteOrder) {
    TempDir t;
    makeDir(t / "Data");
    makeDir(t / "data");
    makeDir(t / "DATA");
    makeDir(t / "dAtA2");
    const std::string base = dosForm(t.path());
    EXPECT_EQ(toPosixPath((base + "\\data").c_str()), t / "data");
    // "DATA" < "Data" < "data" in byte order; an exact "DATA" exists too.
    EXPECT_EQ(toPosixPath((base + "\\DATA").c_str()), t / "DATA");
    ASSERT_EQ(rmdir((t / "DATA").c_str()), 0);
    EXPECT_EQ(toPosixPath((base + "\\DATA").c_str()), t / "Data");
    EXPECT_EQ(toPosixPath((base + "\\DATA2").c_str()), t / "dAtA2");
}

TEST(PathConversion, RelativeTextsAndDrives) {
    // Work one level down, so ".." is a directory this test controls.
    TempDir t;
    makeDir(t / "work");
    makeDir(t / "work/out");
    ScopedCwd cwd(t / "work");
    ASSERT_TRUE(cwd.ok());
    EXPECT_EQ(toPosixPath("OUT\\A.TXT"), "out/A.TXT");
    EXPECT_EQ(toPosixPath("D:OUT"), "out");
    EXPECT_EQ(toPosixPath("C:"), ".");
    EXPECT_EQ(toPosixPath("Z:\\"), "/");
    EXPECT_EQ(toPosixPath(""), "");
    EXPECT_EQ(toPosixPath("..\\X"), "../X");
}

TEST(PathConversion, ServicesCreateNewNamesAsWritten) {
    TempDir t;
    makeDir(t / "out");
    const std::string base = dosForm(t.path());
    ASSERT_EQ(dosMkdir((base + "\\OUT\\NEWDIR").c_str()), 0);
    int16_t h = dosCreate((base + "\\OUT\\NEWDIR\\FILE.TXT").c_str());
    ASSERT_GE(h, 0);
    EXPECT_EQ(dosWrite(h, "abc", 3), 3);
    EXPECT_EQ(dosClose(h), 0);
    EXPECT_EQ(readFileBytes(t / "out/NEWDIR/FILE.TXT"), "abc");
    // Reaching it again in another letter case finds the same file.
    EXPECT_TRUE(dosExists((base + "\\Out\\newdir\\file.txt").c_str()));
}

TEST(PlatformDirs, CurrentDirIsDosFormNotUpperCased) {
    TempDir t;
    makeDir(t / "MixedCase");
    ScopedCwd cwd(t / "MixedCase");
    ASSERT_TRUE(cwd.ok());
    char real[4096];
    ASSERT_NE(getcwd(real, sizeof real), nullptr);
    EXPECT_EQ(dosCurrentDir(), dosForm(real));
    EXPECT_EQ(dosCurrentDrive(), 'C');
    ScopedCwd root("/");
    EXPECT_EQ(dosCurrentDir(), "C:\\");
}

TEST(PlatformDirs, RemovedCurrentDirKeepsRelativeTextsRelative) {
    TempDir t;
    makeDir(t / "gone");
    ScopedCwd cwd(t / "gone");
    ASSERT_TRUE(cwd.ok());
    ASSERT_EQ(rmdir((t / "gone").c_str()), 0);
    // Output paths are made absolute from this text: it must never name the root.
    std::string here = dosCurrentDir();
    EXPECT_NE(here, "C:\\");
    std::string out;
    DOSResolveRelativePath("OUT.TXT", out);
    std::string posix = toPosixPath(out.c_str());
    EXPECT_TRUE(!posix.empty() && posix[0] != '/') << out << " -> " << posix;
}

TEST(PlatformStatus, StatCodesAndAttributes) {
    TempDir t;
    writeFileBytes(t / "f", "12345");
    const std::string base = dosForm(t.path());
    DosStat st;
    ASSERT_EQ(dosStat((base + "\\F").c_str(), &st), 0);
    EXPECT_TRUE(st.isRegular);
    EXPECT_FALSE(st.isDirectory);
    EXPECT_EQ(st.size, 5);
    EXPECT_EQ(dosStat((base + "\\MISSING").c_str(), &st), 2);
    EXPECT_EQ(dosStat((base + "\\F\\UNDER").c_str(), &st), 2); // ENOTDIR
    uint16_t attributes = 0xFFFF;
    ASSERT_EQ(dosGetAttributes(base.c_str(), &attributes), 0);
    EXPECT_EQ(attributes & 0x10, 0x10);
    chmod((t / "f").c_str(), 0444);
    ASSERT_EQ(dosGetAttributes((base + "\\F").c_str(), &attributes), 0);
    EXPECT_EQ(attributes, 0x01);
    EXPECT_EQ(dosGetAttributes((base + "\\NONE").c_str(), &attributes), 2);
}

TEST(PlatformStatus, FreeSpaceOfAPathStillToBeMade) {
    TempDir t;
    uint64_t bytes = 0;
    EXPECT_TRUE(dosFreeSpace((dosForm(t.path()) + "\\NOT\\YET\\MADE.TXT").c_str(), &bytes));
    EXPECT_GT(bytes, 0u);
}

TEST(PlatformSearch, FindFirstFoldsCaseAndSkipsDirectories) {
    TempDir t;
    makeDir(t / "b.hmp");
    writeFileBytes(t / "c.Hmp", "");
    writeFileBytes(t / "a.txt", "");
    writeFileBytes(t / "d.HMP", "");
    std::string name;
    ASSERT_TRUE(dosFindFirst((dosForm(t.path()) + "\\*.HMP").c_str(), name));
    EXPECT_EQ(name, "c.Hmp");
    ASSERT_TRUE(dosFindFirst((dosForm(t.path()) + "\\?.TX?").c_str(), name));
    EXPECT_EQ(name, "a.txt");
    EXPECT_FALSE(dosFindFirst((dosForm(t.path()) + "\\*.ZIP").c_str(), name));
}

TEST(PlatformHandles, SeekDupAndTruncate) {
    TempDir t;
    int16_t h = dosCreate((t / "f").c_str());
    ASSERT_GE(h, 0);
    EXPECT_EQ(dosWrite(h, "0123456789", 10), 10);
    int16_t d = dosDup(h);
    ASSERT_GE(d, 0);
    EXPECT_EQ(dosSeek(h, 4, 0), 4);
    // A duplicate shares the position.
    EXPECT_EQ(dosSeek(d, 0, 1), 4);
    char buf[4];
    uint64_t before = dosReadCalls();
    EXPECT_EQ(dosRead(d, buf, 3), 3);
    EXPECT_EQ(dosReadCalls(), before + 1);
    EXPECT_EQ(std::string(buf, 3), "456");
    EXPECT_EQ(dosTruncate(h, 6), 0);
    EXPECT_EQ(dosSeek(h, 0, 2), 6);
    EXPECT_EQ(dosClose(d), 0);
    EXPECT_EQ(dosClose(h), 0);
    EXPECT_EQ(dosOpen((t / "missing").c_str(), 0), -1);
    EXPECT_EQ(dosOpen((t / "f").c_str(), 3), -1);
}

TEST(PlatformDates, WallTimeReadsBackTheLocalFieldsSet) {
    TempDir t;
    int16_t h = dosCreate((t / "f").c_str());
    ASSERT_GE(h, 0);
    struct {
        int y, mo, d, h, mi, s;
    } cases[] = {{2001, 2, 3, 4, 5, 6}, {1904, 1, 1, 0, 0, 0}, {1999, 12, 31, 23, 59, 0}};
    for (const auto& c : cases) {
        ASSERT_EQ(dosSetFileTime(h, c.y, c.mo, c.d, c.h, c.mi, c.s), 0);
        std::tm fields{};
        fields.tm_year = c.y - 1900;
        fields.tm_mon = c.mo - 1;
        fields.tm_mday = c.d;
        fields.tm_hour = c.h;
        fields.tm_min = c.mi;
        fields.tm_sec = c.s;
        uint32_t expected = static_cast<uint32_t>(static_cast<int64_t>(timegm(&fields)));
        uint32_t seen = 0;
        ASSERT_TRUE(dosGetFileWallTime((t / "f").c_str(), &seen));
        EXPECT_EQ(seen, expected) << c.y;
    }
    dosClose(h);
    uint32_t seen;
    EXPECT_FALSE(dosGetFileWallTime((t / "none").c_str(), &seen));
}

TEST(PlatformEnv, GetEnv) {
    setenv("DEHAMPER_TEST_VAR", "value", 1);
    std::string v;
    EXPECT_TRUE(dosGetEnv("DEHAMPER_TEST_VAR", v));
    EXPECT_EQ(v, "value");
    unsetenv("DEHAMPER_TEST_VAR");
    EXPECT_FALSE(dosGetEnv("DEHAMPER_TEST_VAR", v));
}

} // namespace
