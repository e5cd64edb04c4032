// When the progress bar is drawn, and what a frame holds.
#include <gtest/gtest.h>

#include "hmp/progress.h"

namespace {

TEST(HmpProgress, DrawnOnlyWhenAskedOnATerminalForLargeArchives) {
    struct {
        bool asked, terminal;
        uint64_t total;
        bool want;
    } cases[] = {
        {true, true, kProgressThreshold, true},
        {true, true, kProgressThreshold - 1, false},
        {true, false, 1u << 30, false},
        {false, true, 1u << 30, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(progressWanted(c.asked, c.terminal, c.total), c.want)
            << c.asked << c.terminal << c.total;
}

TEST(HmpProgress, FrameFitsTheTerminalAndCutsThePathAtCharacters) {
    const std::string path = "Dossier/\xC3\xA9t\xC3\xA9/" + std::string(200, 'x') + "\xC3\xA9";
    const std::string frame = progressLine(512, 1024, path, 80);
    EXPECT_EQ(frame.rfind("\r[###############---------------]  50%", 0), 0u) << frame;
    ASSERT_GE(frame.size(), 3u);
    EXPECT_EQ(frame.substr(frame.size() - 3), "\x1b[K");
    // Columns: count characters, not bytes, between the carriage return and
    // the erase sequence.
    const std::string shown = frame.substr(1, frame.size() - 4);
    int columns = 0;
    for (unsigned char c : shown)
        if ((c & 0xC0) != 0x80) ++columns;
    EXPECT_EQ(columns, 79);
    EXPECT_NE(shown.find("...x"), std::string::npos);
    EXPECT_EQ(shown.substr(shown.size() - 2), "\xC3\xA9"); // the end of the path is kept whole
}

TEST(HmpProgress, RedrawsOnlyWhenThePercentageMoves) {
    std::vector<std::string> frames;
    ProgressBar bar([&](const std::string& f) { frames.push_back(f); }, 80);
    bar.finish();
    EXPECT_TRUE(frames.empty()); // nothing drawn, nothing to clear
    bar.start(1000);
    bar.update(1, "a");
    bar.update(5, "b"); // still 0 %
    bar.update(500, "c");
    bar.update(1000, "d");
    bar.finish();
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_NE(frames[1].find(" 50%"), std::string::npos);
    EXPECT_NE(frames[2].find("100%"), std::string::npos);
    EXPECT_EQ(frames[3], "\r\x1b[K");
}

} // namespace
