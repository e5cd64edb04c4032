// DOSResolveRelativePath on arbitrary path texts.
//
// Besides staying inside its strings, the result must be a full path with a
// drive ("X:\..."), hold no component made only of dots (no "." or ".." is
// left to climb when the path is used), and resolve to itself again (upper
// case: the current directory's text comes as the platform reports it, the
// text given is upper-cased; and up to trailing backslashes, of which one
// resolution removes only the last).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "fuzz_support.h"
#include "mac/dospath.h"

namespace {

bool onlyDots(const std::string& s) {
    return !s.empty() && s.find_first_not_of('.') == std::string::npos;
}

void checkResolved(const std::string& r) {
    if (r.size() < 3 || r[1] != ':' || r[2] != '\\') std::abort();
    size_t start = 3;
    while (start <= r.size()) {
        size_t end = r.find('\\', start);
        if (end == std::string::npos) end = r.size();
        if (onlyDots(r.substr(start, end - start))) std::abort();
        start = end + 1;
    }
}

std::string withoutTrailingSeparators(std::string s) {
    while (!s.empty() && s.back() == '\\') s.pop_back();
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool inDir = [] {
        fuzz::init();
        // A few levels below the root, so that ".." has something to climb.
        const std::string deep = fuzz::scratchDir() + "/one";
        std::string cmd = deep + "/two";
        if (mkdir(deep.c_str(), 0777) != 0 || mkdir(cmd.c_str(), 0777) != 0 || chdir(cmd.c_str()))
            std::abort();
        return true;
    }();
    (void)inDir;
    fuzz::resetLibraryState();
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string out;
    DOSResolveRelativePath(text.c_str(), out);
    checkResolved(out);
    std::string again;
    DOSResolveRelativePath(out.c_str(), again);
    toUpperAscii(out);
    if (withoutTrailingSeparators(again) != withoutTrailingSeparators(out)) std::abort();
    return 0;
}
