// What every fuzz target shares: the library's fatal exits turned into a
// catchable ProgramExit, console output kept in memory, a scratch directory
// for the files the library reads and writes, and the process-wide state the
// library keeps between runs put back before each input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/console.h"

namespace fuzz {

// Once per process: the error reporter, embedded console mode, the scratch
// directory. Safe to call on every input.
void init();

// The scratch directory (on a memory file system when there is one).
const std::string& scratchDir();

// Writes the bytes to a file of the scratch directory and returns its path.
std::string writeScratch(const char* name, const uint8_t* data, size_t size);

// Puts back what a previous input may have left: the abort flag and the
// captured console output.
void resetLibraryState();

// Runs fn, turning the library's ProgramExit into its exit code (-1 when fn
// returned normally). Anything else thrown is a finding and is not caught.
template <class Fn>
int runGuarded(Fn&& fn) {
    try {
        fn();
    } catch (const ProgramExit& e) {
        return e.code;
    }
    return -1;
}

} // namespace fuzz
