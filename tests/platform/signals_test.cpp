// Ctrl-C: the handler is called and nothing else happens; the previous
// disposition comes back.
#include <gtest/gtest.h>

#include <csignal>

#include "platform/signals.h"

namespace {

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
