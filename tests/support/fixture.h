// What the end-to-end tests share: archives from the writer saved to a
// directory, the built hmp run with closed input, the DOS form in which the
// programs print POSIX paths, and the small conversions between the writer's
// bytes and strings.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hmparchive.h"
#include "support/crc.h"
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

// "C:" and the path with '/' turned into '\', letters kept as they are: the
// DOS text that names a POSIX path.
inline std::string dosForm(const std::string& posix) {
    std::string s = "C:" + posix;
    for (char& c : s)
        if (c == '/') c = '\\';
    return s;
}

// The same, upper-cased: the form dehamper prints its output paths in.
inline std::string upperDosForm(const std::string& posix) {
    std::string s = dosForm(posix);
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

// The built hmp with `input` on its standard input (closed when empty).
inline RunResult runHmp(const std::vector<std::string>& args, const std::string& input = "") {
    RunOptions o;
    o.stdinData = input;
    o.closeStdin = input.empty();
    return runProgram(hmpPath(), args, o);
}

// The archive's bytes as the writer builds them; a failure fails the test.
inline hmpw::Bytes archiveBytes(const hmpw::Archive& a) {
    hmpw::Bytes bytes;
    std::string err;
    EXPECT_TRUE(hmpw::buildArchive(a, bytes, err)) << err;
    return bytes;
}

// The archive written as `name` in `dir`; its path.
inline std::string writeArchive(const TempDir& dir, const hmpw::Archive& a,
                                const std::string& name = "a.hmp") {
    const std::string path = dir / name;
    EXPECT_TRUE(hmpw::writeBytes(path, archiveBytes(a))) << path;
    return path;
}

// The entry with a resource fork of the given bytes and method.
inline hmpw::Entry withRsrc(hmpw::Entry e, const std::string& rsrc, int method = 0) {
    e.rsrc.content = hmpw::toBytes(rsrc);
    e.rsrc.method = method;
    return e;
}

// A run-length fork of `length` bytes all `byte`, stored as the byte and then
// runs of at most 254 more, so that forks of gigabytes cost only a few MB in
// the archive. `withCrc` false leaves the CRC field 0.
inline hmpw::Fork runLengthFork(uint8_t byte, uint64_t length, bool withCrc = true) {
    hmpw::Fork f;
    f.method = 1;
    hmpw::Bytes stored{byte};
    stored.reserve(static_cast<size_t>(length / 127) + 2);
    for (uint64_t left = length - 1; left > 0;) {
        const uint64_t more = left < 254 ? left : 254;
        stored.push_back(0x90);
        stored.push_back(static_cast<uint8_t>(more + 1));
        left -= more;
    }
    f.stored = std::move(stored);
    f.length = static_cast<uint32_t>(length);
    f.crc = withCrc ? crcOfRun(byte, length) : 0;
    return f;
}

// A file whose data fork's stored CRC does not match its bytes.
inline hmpw::Entry damagedFile(const std::string& name, const std::string& data) {
    hmpw::Entry e = hmpw::makeFile(name, data);
    e.data.crc = 0x1234;
    return e;
}
