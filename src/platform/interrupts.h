// Interruptions. For the second front end, Ctrl-C, SIGTERM and SIGHUP all
// ask the run to stop; a second one ends it at once. For dehamper, whose
// Ctrl-C lets the file being written finish (signals.h), SIGTERM and SIGHUP
// end the run at once. Output still being written is registered here, so
// that even the immediate end removes it.
//
// Contract:
// - catchInterrupts installs the handlers (sigaction, SA_RESTART) for SIGINT,
//   SIGTERM and SIGHUP, and ignores SIGXFSZ, so that a write past the file
//   size limit fails with EFBIG and is handled like any failed write. The
//   first signal calls `first` (from signal context: it must only store into
//   a volatile sig_atomic_t); a further one removes every registered file and
//   ends the process with 128 + the signal's number.
// - restoreInterrupts puts back the dispositions replaced; safe to call more
//   than once.
// - catchTerminations installs dehamper's handlers: SIGTERM and SIGHUP remove
//   every registered file, then end the process by the signal's default
//   action; SIGXFSZ is ignored, as above. A signal the program was started
//   with ignored (by nohup, say) stays ignored. restoreTerminations puts back
//   what was replaced.
// - A registered file is named by a directory handle (duplicated here, so the
//   caller may close its own) and one component. At most kPendingSlots are
//   registered at a time; beyond that registration fails and the caller goes
//   on without the guarantee for that file.
#pragma once

#include <string>

constexpr int kPendingSlots = 8;

void catchInterrupts(void (*first)());
void restoreInterrupts();
void catchTerminations();
void restoreTerminations();

// Registers a file to remove should the run be ended at once. Returns a slot
// (0 or more) for unregisterPending, or -1 when none is free.
int registerPending(int dir, const char* name);
// Forgets the slot (its file was renamed into place or removed by the caller).
void unregisterPending(int slot);
// Creates a fresh hidden temporary file in `dir` (hostCreateTempAt) and
// registers it, with SIGINT, SIGTERM and SIGHUP held off from before the
// file exists until it is registered, so that no signal can find it made
// but unknown. Returns its handle and sets `slot` (-1 when no slot was
// free), or -1 with `error` set and no file made.
int createPendingTemp(int dir, std::string& name, int& error, int& slot);
