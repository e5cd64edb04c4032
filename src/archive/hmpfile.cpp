// The archive object: opening the file, finding the archive in it, reading
// the catalogue, and letting it go.
#include "archive/hmpfile.h"

#include <cstring>
#include <new>

#include "archive/filefold.h"
#include "foundation/error.h"
#include "platform/console.h"
#include "platform/dosio.h"

DEFINE_CLASS(HamperFile, File)

const char fType[4] = {'H', 'M', 'P', '!'};
const char fCreat[4] = {'v', 'O', 'r', 'n'};

uint32_t gHmpHdrOff = 0;
ArchiveHdr gHmpHdr{};

namespace {

// The search reads windows of 44 bytes that advance by 22, so consecutive
// windows overlap by 22 and every four-byte run lies wholly in one of them.
// (Not named kWindow: inside HamperFile that name is File's own window.)
constexpr int32_t kSearchWindow = 44;
constexpr int32_t kStep = 22;
static_assert(kSearchWindow - kStep >= 4, "a signature must fit in the overlap");
static_assert(sizeof(ArchiveHdr) == kStep, "the search steps by one archive header");

} // namespace

HamperFile::HamperFile() = default;

HamperFile::HamperFile(const char* name, const char* program)
    : ExtFile(name), shownName(name), programName(program ? program : "") {
    openFile(name);
    readFile(name);
}

HamperFile::HamperFile(const char* name, SearchOnly, const char* program)
    : ExtFile(name), shownName(name), programName(program ? program : ""), readCatalogue_(false) {
    openFile(name);
    readFile(name);
}

void HamperFile::openFile(const char* name) {
    topCount = 0;
    archiveHdr = ArchiveHdr{};
    // A directory opens on POSIX but cannot be read; it is a name that exists
    // and cannot be opened, as a DOS open would have it.
    DosStat st;
    bool opened = open(fmRead);
    if (opened && dosStat(name, &st) == 0 && st.isDirectory) {
        close();
        opened = false;
    }
    if (!opened) {
        if (dosExists(name))
            errTrap->Fatal(errMsgs[etOpen], name);
        else
            errTrap->Fatal(errMsgs[etNotFound], name);
    }
}

HamperFile::~HamperFile() {
    if (root) root->free();
    root = nullptr;
    vexDecompressor.reset();
}

void HamperFile::readFile(const char* name) {
    uint8_t window[kSearchWindow];
    int32_t p = at();
    // Bytes of the window at p already in `window`: each step keeps the half
    // it shares with the one before, so a file with a size is read front to
    // back once; a rejected candidate starts the window afresh behind it.
    int32_t held = 0;
    for (;;) {
        int32_t n = held;
        if (held < kSearchWindow) {
            if (at() != p + held) at(p + held);
            const int32_t got = read(window + held, kSearchWindow - held);
            if (got > 0) n += got;
            else if (held == 0) n = got;
        }
        if (n < kStep) break;
        const uint8_t* hit = memmem(window, static_cast<int16_t>(n), reinterpret_cast<const uint8_t*>(fType),
                                    static_cast<int16_t>(4));
        if (hit) {
            int32_t c = p + static_cast<int32_t>(hit - window);
            archiveHdr = ArchiveHdr{};
            at(c);
            read(&archiveHdr, sizeof archiveHdr);
            if (std::memcmp(archiveHdr.signature2, fCreat, 4) == 0) {
                uint64_t first = static_cast<uint64_t>(c) +
                                 (archiveHdr.version > 1 ? archiveHdr.firstEntryOffset.get() : kStep);
                // A first entry beyond any file the archive can be: the end.
                at(first <= INT32_MAX ? static_cast<int32_t>(first) : size());
                gHmpHdrOff = static_cast<uint32_t>(c);
                gHmpHdr = archiveHdr;
                if (eof()) {
                    conPrintf("\"%s\" is an empty Hamper archive. There is nothing to Dehamper.\n", nameOf());
                    programExit(0);
                }
                if (!readCatalogue_) return;
                root = new (std::nothrow) HmpFolder(this, nullptr);
                if (!root) errTrap->Fatal(errMsgs[etMemory]);
                return;
            }
            p = c + kStep;
            held = 0;
        } else {
            p += kStep;
            held = n - kStep;
            std::memmove(window, window + kStep, static_cast<size_t>(held));
        }
        // A file that cannot be moved on to p has ended, also a device that
        // reads without end but has no size to seek in. Without a size, only
        // moving there tells, and the window is read again from p.
        if (size() >= 0) {
            if (p > size()) break;
        } else {
            if (at(p) != p) break;
            held = 0;
        }
    }
    conPrintf("File \"%s\" isn't a Hamper archive! %s could not continue.\n", name,
              programName.c_str());
    programExit(1);
}

const uint8_t* memmem(const uint8_t* haystack, int16_t haystackLength, const uint8_t* needle,
                      int16_t needleLength) {
    if (needleLength <= 0 || haystackLength < needleLength) return nullptr;
    const uint8_t* last = haystack + (haystackLength - needleLength);
    for (const uint8_t* p = haystack; p <= last; ++p) {
        if (*p == needle[0] && std::memcmp(p, needle, static_cast<size_t>(needleLength)) == 0) return p;
    }
    return nullptr;
}

void stripToASC(char* text) {
    for (unsigned char* p = reinterpret_cast<unsigned char*>(text); *p; ++p) {
        unsigned char c = *p & 0x7F;
        if (c < 0x20) c += 0x20;
        *p = c;
    }
}
