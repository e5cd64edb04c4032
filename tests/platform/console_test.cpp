#include <gtest/gtest.h>

#include <csignal>

#include "platform/console.h"
#include "platform/signals.h"
#include "platform/status.h"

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
    EXPECT_EQ(conTakeCaptured(), "Dehampering \"a?[2Jb?c?\"\tdone\n");
}

volatile std::sig_atomic_t gSeen = 0;

TEST(SignalsTest, CtrlCOnlyCallsTheHandlerAndIsRestored) {
    catchCtrlC([] { gSeen = 1; });
    std::raise(SIGINT);
    EXPECT_EQ(gSeen, 1);
    restoreCtrlC();
    restoreCtrlC(); // a second restore does nothing
    struct sigaction now {};
    sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

} // namespace
