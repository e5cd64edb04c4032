// hmpwrite: builds Hamper archives for tests and examples.
//
//   hmpwrite [-1|-2] [-m METHOD] [-P PRESET] [--best] [--forks=FROM] -o OUT.hmp PATH...
//   hmpwrite -f DESCRIPTION -o OUT.hmp
//
// Exit status: 0 written, 1 bad usage, a path or name that cannot be packed,
// or a file that cannot be written, 2 a method this writer cannot encode.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hmpdesc.h"
#include "hmppack.h"

namespace {

const char kUsage[] =
    "usage: hmpwrite [-1|-2] [-m METHOD] [-P PRESET] [--best] [--forks=FROM] -o OUT.hmp PATH...\n"
    "       hmpwrite -f DESCRIPTION -o OUT.hmp\n"
    "  -1, -2      sequential (default) or linked chaining of entries\n"
    "  -m METHOD   compression method of both forks (default 0)\n"
    "  -P PRESET   method 13 with code preset 1-5 (otherwise codes are sent)\n"
    "  --best      method 13 with codes sent: slower, smaller\n"
    "  --forks=FROM  where resource forks and Finder info are taken from:\n"
    "              detect (the default: all of these), appledouble (._NAME files),\n"
    "              xattr (com.apple.* attributes), macbinary (MacBinary files),\n"
    "              none (every file is a data fork as it is)\n"
    "  -f FILE     build the archive a description file describes (tools/README.md)\n"
    "  -o OUT      the archive to write\n";

// A null `why` prints the usage text alone. Since this never returns, callers need no error path
// of their own after it.
[[noreturn]] void usage(const char* why) {
    if (why) std::fprintf(stderr, "hmpwrite: %s\n", why);
    std::fputs(kUsage, stderr);
    std::exit(1);
}

// Accepts a whole decimal number only: `*s` refuses an empty string and `!*end` refuses trailing
// text, so "13x" fails at the x. A number too large for long is clamped by strtol and then fails
// the range test. `v` is overwritten even on failure, which is harmless here because the callers
// exit.
bool parseNumber(const char* s, long lo, long hi, long& v) {
    char* end = nullptr;
    v = std::strtol(s, &end, 10);
    return *s && !*end && v >= lo && v <= hi;
}

// Matches the word exactly, case included, and leaves `out` as it was when nothing matches.
bool parseForkSource(const char* s, hmpw::ForkSource& out) {
    static const struct {
        const char* word;
        hmpw::ForkSource source;
    } words[] = {{"detect", hmpw::ForkSource::detect},
                 {"appledouble", hmpw::ForkSource::appleDouble},
                 {"xattr", hmpw::ForkSource::xattr},
                 {"macbinary", hmpw::ForkSource::macBinary},
                 {"none", hmpw::ForkSource::none}};
    for (const auto& w : words)
        if (!std::strcmp(s, w.word)) {
            out = w.source;
            return true;
        }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    int version = 1;
    long method = 0;
    // 0 means no preset was asked for; -P itself accepts only 1 to 5, so the two cannot be
    // confused.
    long preset = 0;
    bool best = false;
    // Tells an explicit "-m 0" from the default 0: "-P 3" alone selects method 13, while "-m 0 -P
    // 3" is refused.
    bool methodGiven = false;
    const char* outPath = nullptr;
    const char* description = nullptr;
    hmpw::ForkSource forks = hmpw::ForkSource::detect;
    bool forksGiven = false;
    std::vector<std::string> paths;

    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // Takes the next argument as the option's value and moves `i` past it, so the loop does
        // not see it again. The value is taken as it is, even with a leading dash: "-o -2" names
        // the output "-2".
        auto value = [&](const char* opt) -> const char* {
            if (i + 1 >= argc) usage((std::string(opt) + " needs a value").c_str());
            return argv[++i];
        };
        if (!std::strcmp(a, "-1") || !std::strcmp(a, "-2")) {
            version = a[1] - '0';
        } else if (!std::strcmp(a, "-m")) {
            if (!parseNumber(value("-m"), 0, 15, method)) usage("METHOD is a number from 0 to 15");
            methodGiven = true;
        } else if (!std::strcmp(a, "-P")) {
            if (!parseNumber(value("-P"), 1, 5, preset)) usage("PRESET is a number from 1 to 5");
        } else if (!std::strcmp(a, "--best")) {
            best = true;
        } else if (!std::strcmp(a, "-o")) {
            outPath = value("-o");
        } else if (!std::strcmp(a, "-f")) {
            description = value("-f");
        } else if (!std::strncmp(a, "--forks=", 8) || !std::strcmp(a, "--forks")) {
            // For a bare "--forks" a[7] is the terminating null, so the word is taken from the
            // next argument; for "--forks=xattr" it starts at a[8].
            const char* v = a[7] == '=' ? a + 8 : value("--forks");
            if (!parseForkSource(v, forks))
                usage("FROM is one of detect, appledouble, xattr, macbinary, none");
            forksGiven = true;
        } else if (!std::strcmp(a, "-h") || !std::strcmp(a, "--help")) {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a[0] == '-' && a[1]) {
            // A lone "-" does not come here but counts as a path. A path that begins with a dash
            // has to be written as "./-name".
            usage((std::string("unknown option ") + a).c_str());
        } else {
            paths.emplace_back(a);
        }
    }
    if (!outPath) usage("no output archive (-o OUT.hmp)");
    // Combinations are checked after the loop, so the order of options does not matter, and a
    // repeated option keeps its last value.
    if (preset && methodGiven && method != 13) usage("-P goes with method 13 only");
    // Set before the --best check, which looks at the final method.
    if (preset) method = 13;
    if (best && (method != 13 || preset)) usage("--best goes with method 13 and sent codes only");
    if (description && !paths.empty()) usage("-f takes no PATH arguments");
    if (description && forksGiven) usage("--forks goes with PATH arguments only");
    if (description && best) usage("--best goes with PATH arguments only");
    if (!description && paths.empty()) usage("nothing to pack");

    hmpw::Archive archive;
    std::string err;
    if (description) {
        std::ifstream in(description, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "hmpwrite: cannot read %s\n", description);
            return 1;
        }
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string dir = description;
        size_t slash = dir.rfind('/');
        // The slash is kept, so "a/b.txt" gives "a/" and "/b.txt" gives "/"; a bare "b.txt" gives
        // ".".
        dir = slash == std::string::npos ? "." : dir.substr(0, slash + 1);
        if (!hmpw::parseDescription(text, dir, archive, err)) {
            std::fprintf(stderr, "hmpwrite: %s: %s\n", description, err.c_str());
            return 1;
        }
    } else {
        hmpw::PackOptions options;
        options.method = static_cast<int>(method);
        options.encode.preset = static_cast<int>(preset);
        options.encode.best = best;
        options.forks = forks;
        // Encodes an empty fork and drops the result, just to learn whether the method and its
        // options can be encoded. Doing it before packing gives status 2 without reading any of
        // the files first.
        hmpw::Bytes probe;
        if (!hmpw::encodeFork(options.method, {}, options.encode, probe, err)) {
            std::fprintf(stderr, "hmpwrite: %s\n", err.c_str());
            return 2;
        }
        archive.version = version;
        std::vector<std::string> warnings;
        bool ok = hmpw::packPaths(paths, options, archive.entries, err, warnings);
        // Printed before `ok` is looked at, so what was passed over is reported even when the run
        // then fails. Warnings alone do not change the exit status.
        for (const std::string& w : warnings) std::fprintf(stderr, "hmpwrite: %s\n", w.c_str());
        if (!ok) {
            std::fprintf(stderr, "hmpwrite: %s\n", err.c_str());
            return 1;
        }
    }

    hmpw::Bytes bytes;
    // Separates a method that cannot be encoded (status 2) from other build failures (status 1).
    bool methodRefused = false;
    if (!hmpw::buildArchive(archive, bytes, err, &methodRefused)) {
        std::fprintf(stderr, "hmpwrite: %s\n", err.c_str());
        return methodRefused ? 2 : 1;
    }
    // The output is written only once the whole archive has been built in memory, so a failed
    // build leaves an existing file at that path alone.
    if (!hmpw::writeBytes(outPath, bytes)) {
        std::fprintf(stderr, "hmpwrite: cannot write %s\n", outPath);
        return 1;
    }
    return 0;
}
