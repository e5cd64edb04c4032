// The selection pattern matcher on arbitrary subjects and patterns.
//
// Input: the pattern, a NUL, then the subject (a Mac path joined by colons).
// The library's answer is compared with a plain model of the matching rules:
// backslashes (and slashes) of the pattern become colons except that two
// backslashes stand for one, letters match regardless of case, "?" takes any
// character, and "*" jumps to the last occurrence of the character after it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "archive/hmpfile.h"
#include "fuzz_support.h"

struct HamperFileTestAccess {
    static int16_t match(HamperFile& h, const char* subject, const char* pattern) {
        return h.matchFolder(subject, pattern);
    }
};

namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

int modelMatch(const std::string& subject, const std::string& pattern) {
    std::string p;
    for (size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        if (c == '\\' && i + 1 < pattern.size() && pattern[i + 1] == '\\') {
            p += '\\';
            ++i;
        } else if (c == '\\' || c == '/') {
            p += ':';
        } else {
            p += upper(c);
        }
    }
    std::string s;
    for (char c : subject) s += upper(c);
    size_t si = 0, pi = 0;
    while (si < s.size() && pi < p.size()) {
        char c = p[pi];
        if (c == '*') {
            if (pi + 1 == p.size()) return 1;
            size_t at = s.rfind(p[pi + 1]);
            if (at == std::string::npos || at < si) return 0;
            si = at + 1;
            pi += 2;
        } else if (c == '?' || c == s[si]) {
            ++si;
            ++pi;
        } else {
            return 0;
        }
    }
    return si == s.size() && pi == p.size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::init();
    fuzz::resetLibraryState();
    const char* text = reinterpret_cast<const char*>(data);
    const void* nul = std::memchr(data, 0, size);
    const size_t patternLength = nul ? static_cast<const uint8_t*>(nul) - data : size;
    const std::string pattern(text, patternLength);
    const std::string subject =
        nul ? std::string(text + patternLength + 1, size - patternLength - 1) : std::string();
    // The library's texts end at their first NUL.
    const std::string subjectText(subject.c_str());

    static HamperFile archive;
    const int16_t got = HamperFileTestAccess::match(archive, subjectText.c_str(), pattern.c_str());
    if (got != modelMatch(subjectText, pattern)) std::abort();
    return 0;
}
