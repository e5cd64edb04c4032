// The external status word and the abort flag.
//
// statusWord points to a 16-bit word that receives n at the start of stage n
// and n + 0x8000 at its end. It points to a word of the program's own unless a
// program that links the library points it elsewhere before the run; the
// program only stores into it.
#pragma once

#include <csignal>
#include <cstdint>

extern uint16_t* statusWord;
inline void setStatus(uint16_t value) { *statusWord = value; }

// Set to 1 by the Ctrl-C handler; nothing clears it.
extern volatile std::sig_atomic_t userAbort;
