/*
 * Routes SIGINT through one fixed C function to a replaceable handler, and puts the earlier
 * disposition back on request.
 */
#include "platform/signals.h"

#include <csignal>

namespace {

void (*gHandler)() = nullptr;
struct sigaction gPrevious;
bool gInstalled = false;

extern "C" void onSigint(int) {
    if (gHandler) gHandler();
}

} // namespace

void catchCtrlC(void (*handler)()) {
    gHandler = handler;
    struct sigaction sa {};
    sa.sa_handler = onSigint;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    // Saving on a repeat call would overwrite gPrevious with onSigint itself.
    if (sigaction(SIGINT, &sa, gInstalled ? nullptr : &gPrevious) == 0) gInstalled = true;
}

void restoreCtrlC() {
    if (!gInstalled) return;
    sigaction(SIGINT, &gPrevious, nullptr);
    gInstalled = false;
}
