// Selection patterns and output naming, on an archive object without an
// archive behind it.
#include <gtest/gtest.h>

#include "fixture.h"

#include <cstring>
#include <filesystem>
#include <string>

#include "archive/hmpfile.h"
#include "platform/dosio.h"
#include "support/run.h"

struct HamperFileTestAccess {
    static int16_t topCountAfterMarking(HamperFile& h) {
        h.markTree(nullptr, 1);
        return h.topCount;
    }
    static int16_t extractMatch(HamperFile& h, const char* subject, const char* pattern) {
        return h.matchFolder(subject, pattern);
    }
    static std::string extractOutputPath(HamperFile& h, const char* dosName, const char* dir,
                                         const char* macName, const char* type) {
        HmpfileHdr header{};
        // macName and its terminator must fit fileName, and type must supply four bytes, which are
        // copied without a terminator.
        strcpy(header.fileName, macName);
        memcpy(header.fileType, type, 4);
        std::string path;
        // The path is built first, from the DOS name and the directory; setFileExt then settles
        // its extension from the Mac name and type in the header.
        h.CreateOutputFileName(dosName, dir, path);
        h.setFileExt(&header, path);
        return path;
    }
};

namespace {

TEST(MatchFolder, PatternTable) {
    HamperFile h;
    // Subjects separate folders with ":", while patterns use a single "\" or "/". A "*" skips to
    // the last place where the character after it occurs and tries no earlier one: in
    // "NOTES.TXT.OLD" that is the dot before OLD, so "*.TXT" fails there.
    const struct {
        const char* pattern;
        const char* subject;
        int16_t match;
    } cases[] = {
        {"DOCS", "DOCS", 1},
        {"DOCS\\READ.ME", "DOCS:READ.ME", 1},
        {"DOCS/READ.ME", "DOCS:READ.ME", 1},
        {"DOCS\\READ.ME", "DOCS:READ.ME2", 0},
        {"DOCS\\*", "DOCS", 0},
        {"DOCS\\*", "DOCS:OLD:X", 1},
        {"DOCS\\", "DOCS", 0},
        {"*.TXT", "A.TXT", 1},
        {"*.TXT", "DOCS:OLD:NOTES.TXT", 1},
        {"*.TXT", "NOTES.TXT.OLD", 0},
        {"*AB*", "ABXA", 0}, // the "*" jumps to the last A
        {"*AB*", "XXABYY", 1},
        {"readme", "ReadMe", 1},
        {"?OCS", "DOCS", 1},
        {"DOC?", "DOC", 0},
        {"A*?", "AB?", 1}, // the character after "*" is literal
        {"A*?", "ABC", 0},
        {"A\\\\B", "A\\B", 1}, // a doubled backslash is a backslash of the name
        {"A\\\\B", "A:B", 0},
        {"*", "", 0},
        {"", "", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HamperFileTestAccess::extractMatch(h, c.subject, c.pattern), c.match)
            << c.pattern << " against " << c.subject;
}

class Naming : public ::testing::Test {
protected:
    void SetUp() override {
        old = std::filesystem::current_path();
        // The move comes before dosCurrentDir, so that cwd names the temporary directory.
        std::filesystem::current_path(dir.path());
        cwd = dosCurrentDir();
        // Output paths come out in upper case, so the expected prefix is folded too.
        for (char& c : cwd) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
        // h keeps a pointer to cmd, so a test can change options between calls; cmd is declared
        // before h and so outlives it.
        h.settings = &cmd;
    }
    void TearDown() override { std::filesystem::current_path(old); }
    std::string path(const char* dosName, const char* dirText, const char* macName,
                     const char* type = "????") {
        return HamperFileTestAccess::extractOutputPath(h, dosName, dirText, macName, type);
    }
    TempDir dir;
    std::filesystem::path old;
    std::string cwd;
    ArchiveSettings cmd;
    HamperFile h;
};

TEST_F(Naming, ExtensionsFromTheNameOrTheType) {
    const struct {
        const char* dosName;
        const char* dir;
        const char* macName;
        const char* type;
        const char* tail;
    } cases[] = {
        {"report.t", "", "report.txt", "????", "\\REPORT.TXT"},
        {"archive.sea", "", "archive.sea.hqx", "????", "\\ARCHIVE.HQX"},
        {"ab.cde", "", "ab.cdef", "TEXT", "\\AB.TXT"},
        {"ReadMe", "", "Read Me", "TEXT", "\\README.TXT"},
        {"ReadMe", "OLD.DIR\\", "Read Me", "TEXT", "\\OLD.DIR\\README.TXT"},
        {"x.y", "", "x.y", "TEXT", "\\X.TXT"},
        {"Letterto.Bob", "", "Letter to Bob.text", "WDBN", "\\LETTERTO.DOC"},
        {"data.x", "", "data.x!y", "XLS3", "\\DATA.XLS"},
        {"Picture", "", "Picture", "PICT", "\\PICTURE"},
        {"photo.GIF", "", "photo.gif", "GIFf", "\\PHOTO.GIF"},
        {".log", "SUB\\", ".login", "TEXT", "\\SUB\\.TXT"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(path(c.dosName, c.dir, c.macName, c.type), cwd + c.tail) << c.macName;
}

TEST_F(Naming, BaseDirectoryFollowsTheOptions) {
    EXPECT_EQ(path("A", "FOLDER\\", "A"), cwd + "\\FOLDER\\A");
    cmd.makeDirs = 0; // -d: the folder's directory is not used
    EXPECT_EQ(path("A", "FOLDER\\", "A"), cwd + "\\A");
    // Settings carry over, so makeDirs is still 0. The relative text is appended to the current
    // directory in upper case, with "/" turned into "\".
    cmd.outDir = "out/x\\";
    EXPECT_EQ(path("A", "FOLDER\\", "A"), cwd + "\\OUT\\X\\A");
    cmd.outDir = "/abs/";
    EXPECT_EQ(path("A", "FOLDER\\", "A"), "C:\\ABS\\A");
}

TEST_F(Naming, PathsFoldToSevenBitUpperCase) {
    cmd.makeDirs = 0;
    // 0xE9 loses its top bit and becomes "i", then "I"; 0x01 is raised by 0x20 to "!".
    cmd.outDir = "\xE9t\xE9\x01\\";
    EXPECT_EQ(path("a", "", "a"), cwd + "\\ITI!\\A");
}

// The count of top-level items decides whether a directory named after the
// archive is made; it must not wrap to a value that says "one item or none".
TEST_F(ArchiveTest, TopLevelCountDoesNotWrap) {
    hmpw::Archive a;
    // One more than a signed 16-bit count can hold: 32768 would wrap to -32768.
    a.entries.assign(32768, hmpw::makeFile("f", ""));
    write(a);
    Opened o = open();
    ASSERT_TRUE(o.archive) << o.out;
    EXPECT_GT(HamperFileTestAccess::topCountAfterMarking(*o.archive), 1);
}

} // namespace
