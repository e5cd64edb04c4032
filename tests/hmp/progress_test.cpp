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

TEST(HmpProgress, RateAndTimeLeftForLongRuns) {
    std::vector<std::string> frames;
    double now = 100;
    ProgressBar bar([&](const std::string& f) { frames.push_back(f); }, 200, [&] { return now; });
    constexpr uint64_t MiB = 1u << 20;
    bar.start(100 * MiB);
    now += 1;
    bar.update(10 * MiB, "a");
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].find("MiB/s"), std::string::npos) << frames[0]; // too early to tell
    now += 4; // 5 s for 50 MiB: 10 MiB/s, 50 MiB to go
    bar.update(50 * MiB, "a");
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_NE(frames[1].find("10.0 MiB/s, 0:05 left"), std::string::npos) << frames[1];
    // The percentage stands still, but the time left moves: once a second.
    now += 0.5;
    bar.update(50 * MiB + 1, "a");
    EXPECT_EQ(frames.size(), 2u);
    now += 0.6;
    bar.update(50 * MiB + 2, "a");
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_NE(frames[2].find("MiB/s, 0:06 left"), std::string::npos) << frames[2];
    // Hours when it comes to that.
    EXPECT_NE(progressLine(MiB, 10000 * MiB, "x", 200, 4).find("0.2 MiB/s, 11:06:36 left"),
              std::string::npos);
}

TEST(HmpProgress, LinesGoAboveTheBar) {
    std::vector<std::string> frames;
    ProgressBar bar([&](const std::string& f) { frames.push_back(f); }, 80);
    bar.above([&] { frames.push_back("before\n"); });
    EXPECT_EQ(frames, std::vector<std::string>{"before\n"}); // no bar yet: nothing to clear
    bar.start(1000);
    bar.update(500, "p");
    bar.above([&] { frames.push_back("line\n"); });
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(frames[2], "\r\x1b[K");
    EXPECT_EQ(frames[3], "line\n");
    EXPECT_EQ(frames[4], frames[1]); // drawn again as it was
}

} // namespace
