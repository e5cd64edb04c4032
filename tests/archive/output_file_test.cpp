// Output files in the making, in-process: a file appears under its name only
// when placed, what stands there decides whether it may be, and a removal
// that fails is said with the name of what is left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/hmpfile.h"
#include "platform/console.h"
#include "platform/dosio.h"
#include "platform/outtree.h"
#include "support/fixture.h"
#include "support/run.h"

namespace fs = std::filesystem;

namespace {

class OutputFile : public ::testing::Test {
protected:
    void SetUp() override {
        root = upperDosForm(dir.path());
        dosOutSetRoot(dir.path().c_str(), root.c_str());
    }
    void TearDown() override { dosOutClose(); }
    // Starts the output file X in the root and writes `text` into it.
    void start(const std::string& text) {
        int error = 0;
        handle = dosOutCreate((root + "\\X").c_str(), error);
        ASSERT_GE(handle, 0) << error;
        ASSERT_EQ(dosWrite(handle, text.data(), static_cast<uint32_t>(text.size())),
                  static_cast<int32_t>(text.size()));
    }
    // What the directory holds, temporary files as "temp".
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir.path())) {
            const std::string n = e.path().filename().string();
            out.push_back(n[0] == '.' ? "temp" : n);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    TempDir dir;
    std::string root;
    int16_t handle = -1;
};

TEST_F(OutputFile, PlacedOnlyOverARegularFileAndThenNeverAgain) {
    writeFileBytes(dir / "X", "old");
    start("new");
    EXPECT_EQ(names(), (std::vector<std::string>{"X", "temp"}));
    EXPECT_EQ(readFileBytes(dir / "X"), "old"); // kept until the new one is complete
    EXPECT_EQ(dosOutLookup((root + "\\X").c_str()).writtenThisRun, false);
    ASSERT_EQ(dosOutPlace(), 0);
    dosClose(handle);
    EXPECT_EQ(names(), std::vector<std::string>{"X"});
    EXPECT_EQ(readFileBytes(dir / "X"), "new");
    const DosOutEntry placed = dosOutLookup((root + "\\X").c_str());
    EXPECT_EQ(placed.kind, DosOutKind::file);
    EXPECT_TRUE(placed.writtenThisRun);

    // A link that came to stand at the name meanwhile is not replaced; the
    // temporary file waits for the caller's decision.
    fs::remove(dir / "X");
    start("newer");
    fs::create_symlink(dir / "elsewhere", dir / "X");
    EXPECT_EQ(dosOutPlace(), EEXIST);
    EXPECT_EQ(dosOutDiscard(), 0);
    dosClose(handle);
    EXPECT_EQ(names(), std::vector<std::string>{"X"});
    EXPECT_TRUE(fs::is_symlink(dir / "X"));
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));
    EXPECT_EQ(dosOutLookup((root + "\\X").c_str()).kind, DosOutKind::other);
}

TEST_F(OutputFile, ARemovalThatFailsIsSaid) {
    start("partial");
    const std::string left = dosOutTemporaryText();
    ASSERT_EQ(left.rfind(root + "\\.", 0), 0u) << left;
    // Someone else takes the file away first.
    for (const auto& e : fs::directory_iterator(dir.path())) fs::remove(e.path());
    conSetEmbedded(true);
    discardUnfinishedOutput();
    conSetEmbedded(false);
    dosClose(handle);
    EXPECT_EQ(conTakeCaptured(), "Unable to delete " + left + ": No such file or directory.\n");
    // Nothing is left in the making.
    EXPECT_EQ(dosOutTemporaryText(), "");
    EXPECT_EQ(dosOutDiscard(), 0);
}

} // namespace
