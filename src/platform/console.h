// Console services: formatted output to standard output, one key with echo,
// one word from standard input, and the one way the program ends.
//
// All program output goes through conWrite so that the last byte written is
// known: when the program ends having written something whose last byte is not
// a line end, programExit adds one "\n" (a POSIX shell does not start its
// prompt on a new line by itself).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

// Formatted print to standard output; returns the number of bytes written.
int conPrintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int conVPrintf(const char* fmt, va_list ap);
// Raw bytes to standard output.
void conWrite(const char* bytes, size_t count);
void conFlush();

// Reads one key, echoed, without waiting for Enter when standard input is a
// terminal; one byte from a pipe or file. Standard output is flushed first.
// Returns 0..255, or -1 at the end of standard input.
int conGetKey();
// Reads one word (text up to white space, leading white space skipped) from
// standard input into `word`. Returns false when the input ended before any
// character of a word.
bool conGetWord(std::string& word);

// Functions run by programExit before the process ends, last registered first.
void conAtExit(void (*fn)());

// Ends the program with the exit code: runs the exit functions, completes the
// last output line, flushes and closes standard output, and exits. When
// anything printed did not reach standard output, it says so on standard
// error and the exit code becomes 1 (unless it was nonzero already). In
// embedded mode it throws ProgramExit instead, so that a program linking the
// library (a fuzz target, the second front end) survives the library's own
// fatal exits.
struct ProgramExit {
    int code;
};
[[noreturn]] void programExit(int code);

// Embedded mode, for programs that link the library: console output is
// collected in memory instead of being written to standard output (take it
// with conTakeCaptured), and programExit throws ProgramExit. The exit
// functions still run. Switching it off returns to the program's own ways.
void conSetEmbedded(bool embedded);
bool conEmbedded();
std::string conTakeCaptured();
