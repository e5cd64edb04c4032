// Ctrl-C: SIGINT caught with sigaction (SA_RESTART, so interrupted system
// calls go on). The handler given is called from signal context and must do
// no more than store into a volatile sig_atomic_t.
#pragma once

// Installs `handler` for SIGINT, remembering the previous disposition.
void catchCtrlC(void (*handler)());
// Restores the disposition that catchCtrlC replaced; does nothing when none
// is in force. Safe to call more than once.
void restoreCtrlC();
