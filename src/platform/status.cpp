/*
 * Gives statusWord a default target, so setStatus works without an outside word.
 */
#include "platform/status.h"

namespace {
uint16_t gOwnStatusWord = 0;
}

uint16_t* statusWord = &gOwnStatusWord;
volatile std::sig_atomic_t userAbort = 0;
