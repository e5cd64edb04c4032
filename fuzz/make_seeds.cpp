// Writes the seed corpora of the fuzz targets, made by the archive writer:
//   make_seeds DIR
// gives DIR/catalogue (whole archives: every method, folders, both chainings,
// an archive behind other data), DIR/m<N> for each decoder (forks in the
// targets' input layout: expected length, flags, compressed bytes), and
// DIR/pattern and DIR/dospath (a few texts each), and DIR/hmp (small
// archives with what extraction meets: damage, names that meet, resource
// forks and Finder information, wrappers).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "hmparchive.h"
#include "wrap_encode.h"

namespace fs = std::filesystem;
using hmpw::Bytes;

namespace {

// Counted instead of ending the run, so the remaining seeds are still written; main turns a
// non-zero count into exit code 1.
int gFailures = 0;

// Creates the directory and its missing parents on each call, which does nothing when they exist,
// so callers can name a new subdirectory without preparing it.
void put(const fs::path& dir, const std::string& name, const Bytes& bytes) {
    fs::create_directories(dir);
    if (!hmpw::writeBytes((dir / name).string(), bytes)) {
        std::fprintf(stderr, "make_seeds: cannot write %s\n", (dir / name).c_str());
        ++gFailures;
    }
}

void putText(const fs::path& dir, const std::string& name, const std::string& text) {
    put(dir, name, hmpw::toBytes(text));
}

// Gives 1990 bytes: 40 lines of 48 bytes plus one or two digits, each ended by a carriage return
// as in Mac text. The lines differ only in their number, which leaves a compressor plenty to
// match.
std::string sampleText() {
    std::string s;
    for (int i = 0; i < 40; ++i)
        s += "Line " + std::to_string(i) + " of the sample, with some repeats repeats.\r";
    return s;
}

// Gives 1800 bytes, the same on every run because the generator starts from a constant. Each
// seventh byte, from index 0, is the low byte of x >> 16; the others cycle through A to E by
// index, so index 1 is B and index 5 is A. The 300 zeros at the end make one long run.
std::string sampleBinary() {
    std::string s;
    uint32_t x = 12345;
    for (int i = 0; i < 1500; ++i) {
        x = x * 1103515245u + 12345u;
        s += static_cast<char>(i % 7 == 0 ? (x >> 16) : 'A' + i % 5);
    }
    return s + std::string(300, '\0');
}

// Every method over both kinds of content, in the fork targets' layout.
void forkSeeds(const fs::path& out) {
    const std::vector<std::string> contents = {"", "A", sampleText(), sampleBinary()};
    const int methods[] = {0, 1, 2, 3, 5, 8, 13};
    for (int method : methods) {
        const fs::path dir = out / ("m" + std::to_string(method));
        int n = 0;
        for (const std::string& content : contents) {
            // Starts with one default set of options, so each method gets at least one variant.
            // Method 13 ends up with seven, which over four contents and two flag values makes 56
            // seeds; methods 2 and 8 have two variants and make 16 each.
            std::vector<hmpw::EncodeOptions> variants(1);
            if (method == 13) {
                for (int preset = 1; preset <= 5; ++preset) {
                    hmpw::EncodeOptions o;
                    o.preset = preset;
                    variants.push_back(o);
                }
                hmpw::EncodeOptions same;
                same.sameCode = true;
                variants.push_back(same);
            }
            if (method == 2) {
                hmpw::EncodeOptions o;
                o.lzwClearEvery = 50;
                variants.push_back(o);
            }
            if (method == 8) {
                hmpw::EncodeOptions o;
                o.mwResetAt = 300;
                variants.push_back(o);
            }
            for (const hmpw::EncodeOptions& options : variants) {
                Bytes fork;
                std::string message;
                if (!hmpw::encodeFork(method, hmpw::toBytes(content), options, fork, message)) {
                    std::fprintf(stderr, "make_seeds: method %d: %s\n", method, message.c_str());
                    ++gFailures;
                    // A failed encoding uses up no number, so the seed names stay consecutive.
                    continue;
                }
                // The length before compression, not that of the fork. It is stored low byte
                // first: 1800 is 0x0708 and gives 08 07 00.
                const uint32_t length = static_cast<uint32_t>(content.size());
                for (uint8_t flags : {uint8_t(0), uint8_t(1)}) {
                    // Contents are shorter than 65536 bytes: no shift.
                    Bytes seed = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                                  0, flags, 0x80};
                    seed.insert(seed.end(), fork.begin(), fork.end());
                    put(dir, "seed" + std::to_string(n++), seed);
                }
            }
        }
    }
}

void archiveSeeds(const fs::path& out) {
    const fs::path dir = out / "catalogue";
    using hmpw::Entry;
    // Sets the method of the data fork only; a resource fork has to be filled in by the caller.
    auto file = [](const std::string& name, const std::string& data, int method,
                   const std::string& type = "BINA") {
        Entry e = hmpw::makeFile(name, data, type);
        e.data.method = method;
        return e;
    };
    std::vector<Entry> entries = {
        file("Read Me", "Plain text\rof two lines\r", 0, "TEXT"),
        file("runs.bin", std::string(400, 'x') + "tail", 1),
        hmpw::makeFolder("Docs", {file("notes.txt", sampleText(), 2, "TEXT"),
                                  hmpw::makeFolder("Old", {file("huff", sampleText(), 3)}),
                                  hmpw::makeFolder("Empty")}),
        file("lzah.dat", sampleBinary(), 5),
        file("mw.dat", sampleText(), 8),
        file("vex.dat", sampleText(), 13),
    };
    // One entry with both forks under different methods, so a reader has to keep the two apart.
    Entry withRsrc = file("Control Panel", "data", 0);
    withRsrc.type = "cdev";
    withRsrc.rsrc.content = hmpw::toBytes("resource bytes");
    withRsrc.rsrc.method = 1;
    entries.push_back(withRsrc);

    int n = 0;
    // Version 1 entries are found by adding up packed lengths, version 2 entries by stored links,
    // so the same tree is written for both. If all four build, archive0 and archive1 are version
    // 1, archive2 and archive3 version 2, the odd ones prefixed.
    for (int version : {1, 2}) {
        for (bool prefixed : {false, true}) {
            hmpw::Archive a;
            a.version = version;
            a.entries = entries;
            // Puts the archive at offset 128, where a link taken as a plain file position would
            // miss its entry.
            if (prefixed) a.prefix = Bytes(128, 0);
            Bytes bytes;
            std::string err;
            if (!hmpw::buildArchive(a, bytes, err)) {
                std::fprintf(stderr, "make_seeds: archive: %s\n", err.c_str());
                ++gFailures;
                continue;
            }
            put(dir, "archive" + std::to_string(n++), bytes);
        }
    }
    // A small one, so mutations reach every field quickly.
    hmpw::Archive small;
    small.entries = {hmpw::makeFolder("F", {file("a.txt", "ab", 0, "TEXT")}), file("b", "c", 1)};
    Bytes bytes;
    std::string err;
    if (hmpw::buildArchive(small, bytes, err)) put(dir, "small", bytes);
    // Just the archive header: the empty archive.
    hmpw::Archive empty;
    if (hmpw::buildArchive(empty, bytes, err)) put(dir, "empty", bytes);
}

// Small archives for the second front end's path: each holds something that
// extraction must handle, and none expands to much.
void hmpSeeds(const fs::path& out) {
    const fs::path dir = out / "hmp";
    using hmpw::Entry;
    auto file = [](const std::string& name, const std::string& data, int method = 0) {
        Entry e = hmpw::makeFile(name, data);
        e.data.method = method;
        return e;
    };
    Entry badCrc = file("bad crc", "damaged data", 0);
    // Only the recorded checksum is set by hand; the content stays as given.
    badCrc.data.crc = 0x1234;
    Entry shortRun = file("short", std::string(300, 'r'), 1);
    shortRun.data.length = 400; // the stream ends before the length recorded
    Entry badRsrc = file("bad rsrc", "fine data");
    badRsrc.rsrc.content = hmpw::toBytes("resource");
    badRsrc.rsrc.crc = 0x4321;
    Entry both = file("both", "data fork", 2);
    both.rsrc.content = hmpw::toBytes(std::string(200, 'R') + "end");
    both.rsrc.method = 1;
    Entry flagged = file("flagged", "x");
    flagged.finderFlags = 0x2100;
    Entry encrypted = file("locked", "x");
    encrypted.data.methodByte = 0x10;
    Entry unknown = file("method 9", "x");
    unknown.data.methodByte = 0x09;
    // Each group sets up one situation. A file and a folder both called "dir" cannot share a host
    // directory, and "a/b", "." and ".." cannot serve as host file names as they stand. "after"
    // follows two entries with altered method bytes, and the last group puts the bad checksum two
    // folders deep with a good file behind it.
    const std::vector<std::vector<Entry>> archives = {
        {file("a", "sound"), badCrc, shortRun},
        {badRsrc, both, flagged},
        {file("same", "first"), file("same", "second"), file("same.bin", "third"),
         file("._same", "fourth")},
        {hmpw::makeFolder("dir", {file("x", "in the folder")}), file("dir", "a file named so"),
         file("a/b", "slash"), file(".", "dot"), file("..", "dots")},
        {encrypted, unknown, file("after", "still extracted")},
        {hmpw::makeFolder("F", {hmpw::makeFolder("G", {badCrc}), file("ok", "ok", 3)})},
    };
    int n = 0;
    Bytes first;
    for (const std::vector<Entry>& entries : archives) {
        hmpw::Archive a;
        a.entries = entries;
        Bytes bytes;
        std::string err;
        if (!hmpw::buildArchive(a, bytes, err)) {
            std::fprintf(stderr, "make_seeds: hmp archive: %s\n", err.c_str());
            ++gFailures;
            continue;
        }
        // Keeps the first archive that was built, which is not the first group if that one failed.
        if (first.empty()) first = bytes;
        put(dir, "archive" + std::to_string(n++), bytes);
    }
    // The first again, inside each wrapper hmp takes off.
    hmpw::WrapFile wrapped;
    wrapped.name = "a.hmp";
    wrapped.data = first;
    putText(dir, "binhex", hmpw::encodeBinHex(wrapped));
    put(dir, "macbinary", hmpw::encodeMacBinary(wrapped, 2));
}

void textSeeds(const fs::path& out) {
    // Pairs of pattern and subject, with mismatches among them. "*AB*" fails on "ABXA": the star
    // jumps to the last A, at index 3, which uses up the subject while "B*" is still left. A lone
    // "*" fails on the empty subject too.
    const char* patterns[][2] = {
        {"DOCS", "DOCS"},
        {"DOCS\\READ.ME", "DOCS:READ ME"},
        {"*.TXT", "A:B:C.TXT"},
        {"*AB*", "ABXA"},
        {"A\\\\B", "A\\B"},
        {"d?cs/*", "DOCS:OLD"},
        {"*", ""},
    };
    int n = 0;
    for (const auto& p : patterns) {
        // The NUL is added as a single char, since inside a literal it would end the text. "DOCS"
        // against "DOCS" gives 9 bytes, split again at the first NUL.
        std::string s = std::string(p[0]) + '\0' + p[1];
        putText(out / "pattern", "seed" + std::to_string(n++), s);
    }
    // Covers the empty path, drives with and without a root, doubled separators, and ".." steps
    // that climb above the start, as in D:\..\A.
    const char* paths[] = {"",
                           ".",
                           "..",
                           "b/c",
                           ".\\X.TXT",
                           "..\\X.TXT",
                           "d:",
                           "a:\\tmp\\.\\f",
                           "D:\\A\\\\B",
                           "D:\\P\\Q\\..\\S",
                           "D:\\..\\A",
                           "...\\x",
                           "c:x\\..\\..\\y"};
    // Numbering restarts because these go to a directory of their own.
    n = 0;
    for (const char* p : paths) putText(out / "dospath", "seed" + std::to_string(n++), p);
}

} // namespace

// Returns 2 for wrong usage and 1 for counted failures. The four steps write to separate
// subdirectories, so their order does not matter.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds DIR\n");
        return 2;
    }
    const fs::path out = argv[1];
    forkSeeds(out);
    archiveSeeds(out);
    textSeeds(out);
    hmpSeeds(out);
    return gFailures ? 1 : 0;
}
