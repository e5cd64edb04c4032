// Path conversion: DOS texts to POSIX paths, with names folded to find what
// exists; the current directory in DOS form; the first match of a pattern.
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "mac/dospath.h"
#include "platform/dosio.h"
#include "support/cwd.h"
#include "support/fixture.h"
#include "support/run.h"

namespace {

void makeDir(const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0777), 0) << p; }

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

// Output paths are made absolute from the current directory and upper-cased
// (as output naming does).
// Such a text names the directory the program stands in, the one its
// relative writes go to, even where a case variant of it stands beside it;
// once the process moves, or the directory is renamed, the fold applies again.
TEST(PlatformDirs, UpperCasedCurrentDirNamesTheCurrentDir) {
    TempDir t;
    makeDir(t / "a");
    makeDir(t / "a/x");
    makeDir(t / "a/X");
    makeDir(t / "a/x/Sub");
    writeFileBytes(t / "a/x/Sub/Note.txt", "here");
    std::string out;
    {
        ScopedCwd cwd(t / "a/x");
        ASSERT_TRUE(cwd.ok());
        DOSResolveRelativePath("SUB\\NOTE.TXT", out);
        toUpperAscii(out);
        EXPECT_EQ(toPosixPath(out.c_str()), t / "a/x/Sub/Note.txt");
        DOSResolveRelativePath("NEW.TXT", out);
        toUpperAscii(out);
        EXPECT_EQ(toPosixPath(out.c_str()), t / "a/x/NEW.TXT");
        DOSResolveRelativePath(".", out);
        toUpperAscii(out);
        EXPECT_EQ(toPosixPath(out.c_str()), t / "a/x");
        // Written as it exists, a name is taken as written.
        EXPECT_EQ(toPosixPath(dosForm(t / "a/X/NEW.TXT").c_str()), t / "a/X/NEW.TXT");
        // Only whole components count: "XY" is not the current "x".
        makeDir(t / "a/xy");
        EXPECT_EQ(toPosixPath((upperDosForm(t / "a/xy") + "\\F").c_str()), t / "a/xy/F");

        ASSERT_EQ(rename((t / "a/x").c_str(), (t / "a/x2").c_str()), 0);
        ASSERT_EQ(mkdir((t / "a/x").c_str(), 0777), 0);
        // Renamed: the text names whatever the fold finds now.
        EXPECT_EQ(toPosixPath(out.c_str()), t / "a/X");
    }
    ScopedCwd elsewhere(t / "a");
    ASSERT_TRUE(elsewhere.ok());
    // Moved away without asking for the new directory's name.
    EXPECT_EQ(toPosixPath(out.c_str()), t / "a/X");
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

} // namespace
