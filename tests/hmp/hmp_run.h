// Running the built hmp on archives made by the writer, for the end-to-end
// tests of its inputs and features.
#pragma once

#include <gtest/gtest.h>

#include "hmparchive.h"
#include "support/run.h"

// Address space limits (RLIMIT_AS) mean nothing to a program built with the
// address sanitizer, which reserves terabytes up front.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__has_feature)
#define HMP_ADDRESS_LIMITS_WORK 1
#elif defined(__has_feature)
#if !__has_feature(address_sanitizer) && !defined(__SANITIZE_ADDRESS__)
#define HMP_ADDRESS_LIMITS_WORK 1
#endif
#endif

inline RunResult runHmp(const std::vector<std::string>& args, const std::string& input = "") {
    RunOptions o;
    o.stdinData = input;
    o.closeStdin = input.empty();
    return runProgram(HMP_BIN, args, o);
}

inline std::string archiveFile(const TempDir& dir, const hmpw::Archive& a, const std::string& name) {
    hmpw::Bytes bytes;
    std::string err;
    EXPECT_TRUE(hmpw::buildArchive(a, bytes, err)) << err;
    const std::string path = dir / name;
    EXPECT_TRUE(hmpw::writeBytes(path, bytes));
    return path;
}
