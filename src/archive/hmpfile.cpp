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

// The search, as the windows see it: windows of 44 bytes from p on, 22
// apart, up to the last that starts at or before the file's size and still
// holds 22 bytes; a window that holds a signature wholly yields its first.
// Since consecutive windows overlap by 22, that is the first signature at or
// after p within the bytes the windows cover, so it is found by reading
// those bytes front to back in blocks. Returns where it starts, or -1.
int64_t HamperFile::nextSignature(int32_t p) {
    const int32_t end = size();
    if (end < p) return -1;
    // Bytes past the last window are never looked at (a device without end
    // may report a size of 0).
    const int64_t last = p + int64_t{kStep} * ((end - p) / kStep) + kSearchWindow;
    constexpr int32_t kBlock = 16384;
    uint8_t block[kBlock];
    // Straight from the file, in blocks larger than the window, without
    // moving the handle the window relies on.
    if (!flush()) return -1;
    int64_t base = p; // the file position of block[0]
    int32_t held = 0;
    for (bool first = true;; first = false) {
        const int64_t room = last - (base + held);
        const int32_t want = room < kBlock - held ? static_cast<int32_t>(room) : kBlock - held;
        int32_t got = 0;
        while (got < want) {
            const int32_t n = dosReadAt(handle, block + held + got,
                                        static_cast<uint32_t>(want - got), base + held + got);
            if (n <= 0) break;
            got += n;
        }
        // A first window of fewer than 22 bytes is not searched.
        if (first && got < kStep) return -1;
        held += got;
        const uint8_t* hit =
            memmem(block, static_cast<int16_t>(held), reinterpret_cast<const uint8_t*>(fType),
                   static_cast<int16_t>(4));
        if (hit) return base + (hit - block);
        if (got == 0) return -1;
        // A signature may start in the last three bytes.
        const int32_t keep = held < 3 ? held : 3;
        std::memmove(block, block + held - keep, static_cast<size_t>(keep));
        base += held - keep;
        held = keep;
    }
}

void HamperFile::readFile(const char* name) {
    uint8_t window[kSearchWindow];
    int32_t p = at();
    for (;;) {
        int64_t found = -1;
        if (size() >= 0) {
            found = nextSignature(p);
            if (found < 0) break;
        } else {
            // Without a size (nothing to seek in), window by window, as far
            // as moving on works.
            const int32_t n = read(window, kSearchWindow);
            if (n < kStep) break;
            const uint8_t* hit =
                memmem(window, static_cast<int16_t>(n), reinterpret_cast<const uint8_t*>(fType),
                       static_cast<int16_t>(4));
            if (!hit) {
                p += kStep;
                if (at(p) != p) break;
                continue;
            }
            found = p + (hit - window);
        }
        const int32_t c = static_cast<int32_t>(found);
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
                conPrintf("\"%s\" is an empty Hamper archive. There is nothing to Dehamper.\n",
                          nameOf());
                programExit(0);
            }
            if (!readCatalogue_) return;
            root = new (std::nothrow) HmpFolder(this, nullptr);
            if (!root) errTrap->Fatal(errMsgs[etMemory]);
            return;
        }
        // The candidate's 22 bytes are passed over whole.
        const int64_t next = int64_t{c} + kStep;
        if (size() >= 0 ? next > size()
                        : next > INT32_MAX || at(static_cast<int32_t>(next)) != next)
            break;
        p = static_cast<int32_t>(next);
    }
    // The search reached only as far as file positions do.
    if (dosFileSize(handle) > INT32_MAX) {
        conPrintf("File \"%s\" holds no Hamper archive in its first 2 GiB, and an archive that "
                  "starts beyond them lies past what %s can address. %s could not continue.\n",
                  name, programName.c_str(), programName.c_str());
        programExit(1);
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
        if (*p == needle[0] && std::memcmp(p, needle, static_cast<size_t>(needleLength)) == 0)
            return p;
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
