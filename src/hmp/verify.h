// The deep test: every fork of every file decoded (into nothing) and checked
// against its length and CRC. A damaged fork never stops the test of the
// others.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "hmp/facade.h"

struct ForkCheck {
    std::string path; // safe UTF-8 path of the file
    forkType fork;
    int method;     // method code (low nibble)
    int64_t length; // expanded length from the header
    ForkResult result;
};

struct VerifyReport {
    int files = 0;
    int64_t forksTested = 0; // forks that hold bytes
    int damaged = 0;         // forks whose status is not sound
};

// Runs the test. False, with `error`, only when no sink could be had at all.
// `tested` (may be empty) is told of each fork as soon as it is checked, in
// catalogue order; nothing is kept of it, so memory does not grow with the
// number of forks.
bool verifyArchive(HmpArchive& archive, VerifyReport& report, std::string& error,
                   const std::function<void(const ForkCheck&)>& tested = {});
