// DOS path helpers on the real file system, from inside a temporary
// current directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "mac/dospath.h"
#include "platform/dosio.h"
#include "support/run.h"

namespace {

class InTempDir : public ::testing::Test {
protected:
    void SetUp() override {
        old = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
        cwd = dosCurrentDir(); // "C:\tmp\..." as the platform reports it
    }
    void TearDown() override { std::filesystem::current_path(old); }
    TempDir dir;
    std::filesystem::path old;
    std::string cwd;
};

std::string resolved(const char* text) {
    std::string out;
    DOSResolveRelativePath(text, out);
    return out;
}

TEST_F(InTempDir, ResolvesRelativeTexts) {
    const std::string parent = cwd.substr(0, cwd.rfind('\\'));
    const struct {
        const char* in;
        std::string out;
    } cases[] = {
        {"b/c", cwd + "\\B\\C"},
        {".\\x.txt", cwd + "\\X.TXT"},
        {"..\\X.TXT", parent + "\\X.TXT"},
        {"..", parent},
        {"", cwd},
        {".", cwd},
        {"c:", cwd},
        {"d:", "D" + cwd.substr(1)},
        {"a:\\tmp\\.\\f", "A:\\TMP\\F"},
        {"D:\\A\\\\B", "D:\\A\\\\B"},
        {"D:\\P\\Q\\..\\S", "D:\\P\\S"},
        {"D:\\P\\.", "D:\\P\\"},
        {"D:\\P\\Q\\..", "D:\\P"},
        {"D:\\P\\..", "D:\\"},
        {"OUT\\SUB\\", cwd + "\\OUT\\SUB"},
        // A name that only begins with a dot is a name, not "." or "..".
        {".login", cwd + "\\.LOGIN"},
        {"OUT\\.log", cwd + "\\OUT\\.LOG"},
        // ".." never climbs above the root.
        {"D:\\..\\A", "D:\\A"},
        {"D:\\..", "D:\\"},
        {"C:\\X\\..\\..\\..\\Y", "C:\\Y"},
    };
    for (const auto& c : cases) EXPECT_EQ(resolved(c.in), c.out) << c.in;
}

TEST(DOSResolveRelativePath, FromTheRoot) {
    auto old = std::filesystem::current_path();
    std::filesystem::current_path("/");
    EXPECT_EQ(resolved(".\\X.TXT"), "C:\\X.TXT");
    EXPECT_EQ(resolved(".."), "C:\\");
    EXPECT_EQ(resolved("..\\A"), "C:\\A");
    EXPECT_EQ(resolved("c:"), "C:\\");
    std::filesystem::current_path(old);
}

TEST_F(InTempDir, ExistenceTests) {
    mkdir("WORK", 0777);
    writeFileBytes("WORK/A.TXT", "a");
    writeFileBytes("WORK/RO.TXT", "r");
    chmod("WORK/RO.TXT", 0444);
    EXPECT_EQ(DOSDirExists("C:\\"), 1);
    EXPECT_EQ(DOSDirExists("C:"), 1);
    EXPECT_EQ(DOSDirExists("WORK\\"), 1);
    EXPECT_EQ(DOSDirExists("WORK/"), 1);
    EXPECT_EQ(DOSDirExists("WORK\\A.TXT"), 1);
    EXPECT_EQ(DOSDirExists("WORK\\NONE"), 0);
    EXPECT_EQ(DOSDirExists(""), 0);
    EXPECT_EQ(DOSDirExists("\\"), 0);

    EXPECT_EQ(DOSFileExists("WORK"), 0);
    EXPECT_EQ(DOSFileExists("WORK\\NONE"), 0);
    EXPECT_EQ(DOSFileExists("NONE\\NONE"), 0);
    EXPECT_EQ(DOSFileExists("WORK\\A.TXT"), 1);
    EXPECT_EQ(DOSFileExists("WORK\\RO.TXT"), 1);
    // Output paths are upper case; the file system's names need not be.
    writeFileBytes("WORK/lower.txt", "l");
    EXPECT_EQ(DOSFileExists((cwd + "\\WORK\\LOWER.TXT").c_str()), 1);

    // A query that fails for another reason does not say that a file is
    // there: a path past the system's length limit, a loop of links.
    std::string tooLong = "WORK";
    while (tooLong.size() < 5000) tooLong += "\\SUBDIRECTORY";
    EXPECT_EQ(DOSFileExists((tooLong + "\\A.TXT").c_str()), 0);
    symlink("LOOPB", "LOOPA");
    symlink("LOOPA", "LOOPB");
    EXPECT_EQ(DOSFileExists("LOOPA\\A.TXT"), 0);
}

TEST(DOSGetPath, TakesTheDirectoryPart) {
    const struct {
        const char* in;
        const char* dir;
        int16_t result;
    } cases[] = {
        {"D:\\A\\B.TXT", "D:\\A\\", 0}, {"NAME.TXT", "", 1},
        {"\\NAME.TXT", "\\", 0},        {"A:B.TXT", "", 1},
        {"out/B.TXT", "out/", 0},
    };
    for (const auto& c : cases) {
        std::string dir = "junk";
        EXPECT_EQ(DOSGetPath(dir, c.in), c.result) << c.in;
        EXPECT_EQ(dir, c.dir) << c.in;
    }
}

TEST_F(InTempDir, MakesAMissingChainFromTheTop) {
    EXPECT_EQ(DOSMakeDirs((cwd + "\\A\\B\\C\\").c_str()), 0);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "A/B/C"));
    EXPECT_EQ(DOSMakeDirs("REL\\X/Y"), 0);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "REL/X/Y"));
    // Anything existing under the name counts, even a file.
    writeFileBytes("F", "");
    EXPECT_EQ(DOSMakeDirs("F\\"), 0);
    EXPECT_FALSE(std::filesystem::is_directory(dir / "F"));
    // Below a file nothing can be made.
    EXPECT_EQ(DOSMakeDirs("F\\SUB\\DEEP"), 1);
    EXPECT_EQ(DOSMakeDirs(""), 1);
}

} // namespace
