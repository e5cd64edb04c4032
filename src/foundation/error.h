// The one reporter of fatal errors.
//
// Every failure that ends the run goes through errTrap: it prints its message
// on standard output and ends the program with exit code 1. The message table
// errMsgs holds the user-facing formats with the program name written in.
#pragma once

#include <cstdint>

enum ErrorType : int16_t {
    etInternal = 0,
    etRead = 1,
    etWrite = 2,
    etMemory = 3,
    etCreate = 4,
    etArchiveRead = 5,
    etCRC = 6,
    etOpen = 7,
    etMethod5Stack = 8,
    etMethod5Code = 9,
    etDiskSpace = 10,
    etNotFound = 11,
};
using ErrorInfo = int16_t;

// The twelve message formats, indexed by ErrorType; rewritten with the
// program name when the ErrorTrap is made.
extern const char* errMsgs[12];

class ErrorTrap {
public:
    explicit ErrorTrap(const char* progName);
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // Prints the format with its arguments and ends with exit code 1. Further
    // arguments beyond those the format converts are ignored.
    [[noreturn]] void Fatal(const char* format, ...);
    // "\nA fatal Error occured!" and then reportInfo.
    [[noreturn]] void Fatal(ErrorType type, ErrorInfo info);
    // "\nFatal Error occured in file(%s) at line(%d)".
    [[noreturn]] void Fatal(ErrorType type, ErrorInfo info, const char* location, int16_t line);
    // The detail message of the recorded type, then exit code 1.
    [[noreturn]] void reportInfo();

    char* name = nullptr;
    ErrorType type = etInternal;
    ErrorInfo info = 0;
};

extern ErrorTrap* errTrap;
