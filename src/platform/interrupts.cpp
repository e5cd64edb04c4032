/*
 * Removes half-written files when a signal ends the program. Files are entered in gPending, which
 * both handlers walk through removePending. catchInterrupts lets the first signal merely call back
 * and the second end the process; catchTerminations installs a handler that cleans up and ends at
 * once. Each has its own restore call that puts back the saved actions, and a slot must be
 * released with unregisterPending once its file is finished.
 */
#include "platform/interrupts.h"

#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/hostfs.h"

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];

void (*gFirst)() = nullptr;
struct sigaction gPrevious[kSignalCount];
bool gInstalled = false;
volatile std::sig_atomic_t gSeen = 0;

// One file being written. `used` is set last when a slot is filled and
// cleared first when it is emptied, so the handler never reads a half-made
// entry.
struct Pending {
    volatile std::sig_atomic_t used = 0;
    int dir = -1;
    char name[NAME_MAX + 1] = {};
};
Pending gPending[kPendingSlots];

// Async-signal-safe.
void removePending() {
    for (Pending& p : gPending)
        if (p.used) ::unlinkat(p.dir, p.name, 0);
}

extern "C" void onInterrupt(int signo) {
    // gFirst runs inside the handler, so it must keep to async-signal-safe work too. The flag is
    // shared by all signals: SIGINT followed by SIGTERM counts as the second, and exits with 128 +
    // 15 = 143.
    if (!gSeen) {
        gSeen = 1;
        if (gFirst) gFirst();
        return;
    }
    // Only async-signal-safe calls from here on.
    removePending();
    ::_exit(128 + signo);
}

constexpr int kTerminations[] = {SIGTERM, SIGHUP, SIGXFSZ};
constexpr int kTerminationCount = sizeof kTerminations / sizeof kTerminations[0];
struct sigaction gTerminationPrevious[kTerminationCount];
bool gTerminationsInstalled = false;

extern "C" void onTermination(int signo) {
    removePending();
    // The default action then ends the process as the signal says; the
    // signal stays blocked until this handler returns.
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    ::sigaction(signo, &sa, nullptr);
    ::raise(signo);
}

} // namespace

void catchInterrupts(void (*first)()) {
    gFirst = first;
    gSeen = 0;
    for (int i = 0; i < kSignalCount; ++i) {
        struct sigaction sa {};
        // With SIGXFSZ ignored, a write past the file size limit fails with EFBIG instead of
        // killing the process, so the ordinary error path handles it.
        sa.sa_handler = kSignals[i] == SIGXFSZ ? SIG_IGN : onInterrupt;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        // Only the first installation saves the old actions; a repeated call would otherwise save
        // our own handler as the one to restore.
        sigaction(kSignals[i], &sa, gInstalled ? nullptr : &gPrevious[i]);
    }
    gInstalled = true;
}

void restoreInterrupts() {
    if (!gInstalled) return;
    for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &gPrevious[i], nullptr);
    gInstalled = false;
}

void catchTerminations() {
    for (int i = 0; i < kTerminationCount; ++i) {
        struct sigaction previous {};
        if (::sigaction(kTerminations[i], nullptr, &previous) != 0) continue;
        // Saved before the ignored case is skipped, so that restoreTerminations has a valid entry
        // for that signal as well.
        if (!gTerminationsInstalled) gTerminationPrevious[i] = previous;
        // A signal the program was started with ignored (nohup) stays so.
        if (previous.sa_handler == SIG_IGN) continue;
        struct sigaction sa {};
        sa.sa_handler = kTerminations[i] == SIGXFSZ ? SIG_IGN : onTermination;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        ::sigaction(kTerminations[i], &sa, nullptr);
    }
    gTerminationsInstalled = true;
}

void restoreTerminations() {
    if (!gTerminationsInstalled) return;
    for (int i = 0; i < kTerminationCount; ++i)
        ::sigaction(kTerminations[i], &gTerminationPrevious[i], nullptr);
    gTerminationsInstalled = false;
}

int registerPending(int dir, const char* name) {
    if (std::strlen(name) > NAME_MAX) return -1;
    for (int i = 0; i < kPendingSlots; ++i) {
        Pending& p = gPending[i];
        if (p.used) continue;
        // The slot owns a duplicate of the directory handle, so the caller may close its own while
        // the entry is live.
        p.dir = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
        if (p.dir < 0) return -1;
        std::strcpy(p.name, name);
        p.used = 1;
        return i;
    }
    return -1;
}

void unregisterPending(int slot) {
    // The -1 of a failed registration and a slot already released are accepted and do nothing.
    if (slot < 0 || slot >= kPendingSlots || !gPending[slot].used) return;
    Pending& p = gPending[slot];
    p.used = 0;
    ::close(p.dir);
    p.dir = -1;
}

int createPendingTemp(int dir, std::string& name, int& error, int& slot) {
    sigset_t held, before;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGTERM);
    sigaddset(&held, SIGHUP);
    // A signal between creating the file and registering it would leave the file behind, so these
    // signals wait until the slot is filled.
    sigprocmask(SIG_BLOCK, &held, &before);
    const int fd = hostCreateTempAt(dir, name, error);
    // With no slot free the file is still returned, with `slot` at -1; the handlers then know
    // nothing of it.
    slot = fd >= 0 ? registerPending(dir, name.c_str()) : -1;
    // Puts back the caller's mask rather than unblocking, so signals it had blocked stay so;
    // others held meanwhile arrive now.
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return fd;
}
