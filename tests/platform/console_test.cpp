/*
 * Checks that embedded mode collects console output for conTakeCaptured, which empties the store
 * as it reads, and turns programExit into a thrown ProgramExit with the exit handler run once.
 */
#include <gtest/gtest.h>

#include "platform/console.h"

namespace {

int gExitCalls = 0;

TEST(ConsoleTest, EmbeddedModeCapturesOutputAndTurnsExitIntoException) {
    conSetEmbedded(true);
    gExitCalls = 0;
    conAtExit([] { ++gExitCalls; });
    conPrintf("%s %d", "abc", 42);
    conWrite("\n", 1);
    int code = -1;
    try {
        programExit(3);
    } catch (const ProgramExit& e) {
        code = e.code;
    }
    conSetEmbedded(false);
    EXPECT_EQ(code, 3);
    EXPECT_EQ(gExitCalls, 1);
    EXPECT_EQ(conTakeCaptured(), "abc 42\n");
    EXPECT_EQ(conTakeCaptured(), "");
}

TEST(ConsoleTest, ControlBytesOfNamesAreShownAsQuestionMarks) {
    conSetEmbedded(true);
    conPrintf("Dehampering \"%s\"\tdone\n", "a\x1b[2Jb\rc\x7f");
    conSetEmbedded(false);
    // The format's tab and newline stay, while escape, carriage return and 0x7F become question
    // marks.
    EXPECT_EQ(conTakeCaptured(), "Dehampering \"a?[2Jb?c?\"\tdone\n");
}

} // namespace
