#include "decompress/hmplzw.h"

#include <cstring>
#include <new>

#include "foundation/error.h"

namespace {

constexpr const char* kLocation = "Decompress 2";
// Lengths are kept up to here; a longer string never fits outBuf anyway,
// and a damaged dictionary's lengths cannot grow without bound.
constexpr uint16_t kLengthCap = HmpLZWDecompress::kStackBytes + 1;

// The widest code is 14 bits, so every code, and so every value stored in
// prefixTab, indexes the tables safely.
static_assert((1 << 14) <= HmpLZWDecompress::kTabEntries, "codes index the tables");

} // namespace

const uint8_t HmpLZWDecompress::rmask[9] = {0x00, 0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F, 0xFF};
const uint8_t HmpLZWDecompress::lmask[9] = {0xFF, 0xFE, 0xFC, 0xF8, 0xF0, 0xE0, 0xC0, 0x80, 0x00};

HmpLZWDecompress::HmpLZWDecompress(File* archive, ExtFile* output, int64_t compLength,
                                   int64_t expLength)
    : HmpDecompress(archive, output, compLength, expLength) {
    // Zeroed, so that a damaged stream that names a slot never filled reads
    // a defined (and in-range) prefix rather than stale memory.
    if (!prefixTab.allocate(kTabEntries, true) || !decodeStack.allocate(kStackBytes, true) ||
        !suffixTab.allocate(kTabEntries, true) || !lengthTab.allocate(kTabEntries, true)) {
        initFailed = 1;
        errTrap->Fatal(etMemory, 3, kLocation, 59);
    }
    initFailed = 0;
    // Without these the decoder is only slower.
    hist.allocate(kTabEntries);
}

HmpLZWDecompress::~HmpLZWDecompress() = default;

/*
 * Fills groupBuf with the next group: up to codeBits bytes, fewer only where
 * the fork's bytes end. Takes the whole group from inBuf when it is there.
 */
int16_t HmpLZWDecompress::readGroup() {
    if (inCount - inPos >= codeBits) {
        std::memcpy(groupBuf, inBuf + inPos, static_cast<size_t>(codeBits));
        inPos = static_cast<int16_t>(inPos + codeBits);
        return codeBits;
    }
    int16_t n = 0;
    while (n < codeBits) {
        const int16_t c = readByte();
        if (c < 0) break;
        groupBuf[n++] = static_cast<uint8_t>(c);
    }
    return n;
}

/*
 * The next code of the stream, or -1 at the end of the fork's bytes.
 * A new group starts when a clear code came, the group is used up, or the
 * dictionary has outgrown the width; in the last two cases the unread rest
 * of the old group is skipped, since it was read whole. A short last group
 * yields only the codes it holds entirely.
 */
inline int32_t HmpLZWDecompress::getcode() {
    if (clearFlag || bitOffset >= bitSize || nextFree > maxCode) {
        if (nextFree > maxCode) {
            ++codeBits;
            maxCode = codeBits == maxBits ? maxMaxCode : static_cast<int16_t>((1 << codeBits) - 1);
        }
        if (clearFlag) {
            codeBits = 9;
            maxCode = 511;
            clearFlag = 0;
        }
        codeMask = (static_cast<uint32_t>(rmask[codeBits - 8]) << 8) | 0xFF;
        const int16_t n = readGroup();
        if (n == 0) return -1;
        bitOffset = 0;
        bitSize = static_cast<int16_t>(8 * n - (codeBits - 1));
    }
    // bitOffset < bitSize <= 7 * 14 + 1, so the load stays inside groupBuf.
    static_assert(sizeof(groupBuf) >= (7 * 14 + 1) / 8 + 4, "code load fits the group buffer");
    const uint8_t* p = groupBuf + (bitOffset >> 3);
    const uint32_t window = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                            (static_cast<uint32_t>(p[2]) << 16) |
                            (static_cast<uint32_t>(p[3]) << 24);
    const int32_t code = static_cast<int32_t>((window >> (bitOffset & 7)) & codeMask);
    bitOffset = static_cast<int16_t>(bitOffset + codeBits);
    if (code > maxCode) errTrap->Fatal(etMethod5Code, 3, kLocation, 244);
    return code;
}

void HmpLZWDecompress::stackOverflow(const uint8_t* top) {
    writeBytes(top, static_cast<int32_t>(decodeStack + kStackBytes - top));
    flush();
    errTrap->Fatal(etMethod5Stack, 3, kLocation, 145);
}

/*
 * The fast way to deliver a string: built back to front in outBuf itself,
 * its length taken from lengthTab. It applies only where writeByte would
 * store every byte unchanged (no line-end translation, nothing dropped by the
 * expected-length cut), and only when the prefix chain ends in a single byte
 * after exactly the recorded length; a damaged dictionary fails that check
 * and is decoded by the general way, which gives it its defined outcome.
 */
inline bool HmpLZWDecompress::writeDirect(int32_t code, int32_t oldCode) {
    // The code being defined by this very step is the previous string
    // followed by its own first byte, finChar.
    const bool defining = code >= nextFree;
    if (defining) code = oldCode;
    const int32_t n = lengthTab[code] + (defining ? 1 : 0);
    if (translateCR || static_cast<int64_t>(bytesOut) + n > static_cast<int64_t>(expandedSize) + 1)
        return false;
    if (n > outSize - outPos) {
        if (n > outSize) return false;
        flush();
    }
    uint8_t* const start = outBuf + outPos;
    uint8_t* p = start + n;
    if (defining) *--p = finChar;
    // Locals, since the byte stores could otherwise alias the members.
    const uint8_t* const suffix = suffixTab;
    const uint16_t* const prefix = prefixTab;
    while (code >= 256 && p > start + 1) {
        *--p = suffix[code];
        code = prefix[code];
    }
    if (code >= 256 || p != start + 1) return false;
    *start = static_cast<uint8_t>(code);
    finChar = static_cast<uint8_t>(code);
    outPos += static_cast<int32_t>(n);
    bytesOut += n;
    return true;
}

/*
 * Writes the string of `code` from the history, for a single byte, an entry
 * made since the last clear that the history vouches for, or the code being
 * defined by this step (nextCode and above: the previous string and its own
 * first byte). The bytes go through writeBytes, so line ends, the length test
 * and the CRC are as for any other string; while the history is still being
 * built, the string is appended to it as well.
 */
inline bool HmpLZWDecompress::writeFromHistory(int32_t code, int32_t nextCode) {
    if (code < 256) {
        finChar = static_cast<uint8_t>(code);
        writeByte(finChar);
        hist.append(&finChar, 1);
        return true;
    }
    if (code >= nextCode) {
        if (!prevInHist) return false;
        // Built in the history first, then written from there.
        const uint8_t* const at = hist.appendLastAnd(finChar);
        if (!at) return false;
        writeBytes(at, static_cast<int32_t>(hist.last().len));
        return true;
    }
    if (code < 257 || code >= histValidEnd) return false;
    const StringHistory::Span e = hist.entry(code);
    const uint8_t* const from = hist.at(e);
    finChar = *from;
    writeShort(from, e.len); // the history's slack covers the 16-byte read
    if (hist.on()) hist.appendCopy(e);
    return true;
}

/*
 * Decodes the whole fork. Input: the fork's compressed bytes (untrusted).
 * Strings go straight into outBuf where they can (writeDirect); otherwise
 * they are built backwards from the end of decodeStack, so a finished string
 * lies in order from the stack pointer to the end and is written in one
 * piece.
 */
void HmpLZWDecompress::decompress() {
    if (initFailed) return;
    codeBits = 9;
    maxCode = 511;
    maxBits = kMaxBits;
    maxMaxCode = kMaxMaxCode;
    clearFlag = 0;
    bitOffset = 0;
    bitSize = 0;
    codeMask = 0x1FF;
    for (int c = 0; c < 256; ++c) {
        prefixTab[c] = 0;
        suffixTab[c] = static_cast<uint8_t>(c);
        lengthTab[c] = 1;
    }
    nextFree = kFirstFree;

    hist.restart();
    histValidEnd = kFirstFree;

    int32_t code = getcode();
    if (code == -1) return;
    int32_t oldCode = code; // the code of the string written last
    finChar = static_cast<uint8_t>(code);
    writeByte(finChar);
    hist.append(&finChar, 1);
    prevInHist = code < 256;

    uint8_t* const stackEnd = decodeStack + kStackBytes;
    while ((code = getcode()) != -1) {
        if (code == kClearCode) {
            for (int c = 0; c < 256; ++c) prefixTab[c] = 0;
            clearFlag = 1;
            // The entry the next code makes lands in slot 256 and is never
            // named, so the dictionary effectively restarts at 257.
            nextFree = kClearCode;
            // The strings from before the clear are named no more.
            hist.restart();
            histValidEnd = kFirstFree;
            prevInHist = false;
            code = getcode();
            if (code == -1) break;
        }
        const int32_t inCode = code;
        const int32_t definedBefore = nextFree;
        const StringHistory::Span prevBefore = hist.last();
        const bool prevBeforeOk = prevInHist;
        if (writeFromHistory(code, nextFree)) {
            // written
        } else if (const int64_t before = bytesOut; writeDirect(code, oldCode)) {
            hist.append(outBuf + outPos - (bytesOut - before),
                        static_cast<uint32_t>(bytesOut - before));
        } else {
            uint8_t* sp = stackEnd;
            if (code >= nextFree) {
                // The code being defined by this very step: the previous
                // string followed by its own first byte.
                *--sp = finChar;
                code = oldCode;
            }
            while (code >= 256) {
                if (sp == decodeStack) stackOverflow(sp);
                *--sp = suffixTab[code];
                code = prefixTab[code];
            }
            if (sp == decodeStack) stackOverflow(sp);
            finChar = static_cast<uint8_t>(code);
            *--sp = finChar;
            writeBytes(sp, static_cast<int32_t>(stackEnd - sp));
            hist.append(sp, static_cast<uint32_t>(stackEnd - sp));
        }

        if (nextFree < maxMaxCode) {
            prefixTab[nextFree] = static_cast<uint16_t>(oldCode);
            suffixTab[nextFree] = finChar;
            const uint16_t length = lengthTab[oldCode];
            lengthTab[nextFree] =
                length < kLengthCap ? static_cast<uint16_t>(length + 1) : kLengthCap;
            // The new entry is the previous string and the first byte of the
            // one just written, which follows it in the history.
            if (hist.on() && prevBeforeOk && nextFree == histValidEnd) {
                hist.entry(nextFree) = {prevBefore.pos, prevBefore.len + 1};
                histValidEnd = nextFree + 1;
            }
            ++nextFree;
            // With the dictionary frozen no entry is made, and no code can
            // be the one being defined, until a clear: the history is read
            // for the entries it holds but need take no more strings.
            if (nextFree == maxMaxCode) hist.stop();
        }
        // A code above the next free one was decoded as the one being
        // defined, which is not what its own (stale) chain says.
        prevInHist = hist.on() && inCode <= definedBefore;
        oldCode = inCode;
    }
}
