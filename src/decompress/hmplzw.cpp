#include "decompress/hmplzw.h"

#include <cstring>
#include <new>

#include "foundation/error.h"

namespace {

constexpr const char* kLocation = "Decompress 2";

// The widest code is 14 bits, so every code, and so every value stored in
// prefixTab, indexes the tables safely.
static_assert((1 << 14) <= HmpLZWDecompress::kTabEntries, "codes index the tables");

// A group read in place is also copied to groupBuf, exactly its n bytes (9
// to 14, two 8-byte moves): a short last group is read into groupBuf, and a
// code it does not hold whole takes its missing bits from the bytes the
// groups before it left there.
inline void keepGroup(uint8_t* groupBuf, const uint8_t* group, int32_t n) {
    uint64_t head;
    uint64_t tail;
    std::memcpy(&head, group, 8);
    std::memcpy(&tail, group + n - 8, 8);
    std::memcpy(groupBuf, &head, 8);
    std::memcpy(groupBuf + n - 8, &tail, 8);
}

} // namespace

const uint8_t HmpLZWDecompress::rmask[9] = {0x00, 0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F, 0xFF};
const uint8_t HmpLZWDecompress::lmask[9] = {0xFF, 0xFE, 0xFC, 0xF8, 0xF0, 0xE0, 0xC0, 0x80, 0x00};

HmpLZWDecompress::HmpLZWDecompress(File* archive, ExtFile* output, int64_t compLength,
                                   int64_t expLength)
    : HmpDecompress(archive, output, compLength, expLength) {
    // Zeroed, so that a damaged stream that names a slot never filled reads
    // a defined (and in-range) prefix rather than stale memory.
    if (!prefixTab.allocate(kTabEntries, true) || !decodeStack.allocate(kStackBytes, true) ||
        !suffixTab.allocate(kTabEntries, true)) {
        initFailed = 1;
        errTrap->Fatal(etMemory, 3, kLocation, 59);
    }
    initFailed = 0;
    // Without it the decoder is only slower.
    hist.allocate(kTabEntries);
}

HmpLZWDecompress::~HmpLZWDecompress() = default;

int16_t HmpLZWDecompress::readGroup() {
    int16_t n = 0;
    while (n < codeBits) {
        const int16_t c = readByte();
        if (c < 0) break;
        groupBuf[n++] = static_cast<uint8_t>(c);
    }
    return n;
}

void HmpLZWDecompress::deliver() {
    if (histLen == written) return;
    writeBytes(hist.bytes() + written, static_cast<int32_t>(histLen - written));
    written = histLen;
}

void HmpLZWDecompress::stackOverflow(const uint8_t* top) {
    deliver();
    writeBytes(top, static_cast<int32_t>(decodeStack + kStackBytes - top));
    finishOutput();
    errTrap->Fatal(etMethod5Stack, 3, kLocation, 145);
}

/*
 * Decodes the whole fork. Input: the fork's compressed bytes (untrusted).
 *
 * Codes are taken from their group where it lies in inBuf, or from a copy
 * in groupBuf near inBuf's end; before any group that may need the next
 * read of the fork, what waits in the history is handed on, so that a read
 * that fails finds every string decoded before it delivered. A new group
 * starts when a clear code came, the group is used up, or the dictionary has
 * outgrown the width; in the last two cases the unread rest of the old group
 * is skipped. A short last group yields only the codes it holds entirely.
 *
 * Each string is written into the history: copied from the span of the code
 * where the history vouches for it (literals included), built from the
 * previous string for the code being defined, or else built by walking the
 * prefix chain backwards from the end of decodeStack. Without the history's
 * storage every string takes the chain walk and goes out through writeBytes.
 */
void HmpLZWDecompress::decompress() {
    if (initFailed) return;
    maxBits = kMaxBits;
    maxMaxCode = kMaxMaxCode;
    for (int c = 0; c < 256; ++c) {
        prefixTab[c] = 0;
        suffixTab[c] = static_cast<uint8_t>(c);
    }

    // The code reader, in locals (see the history's note on aliasing).
    int32_t bits = 9;
    int32_t maxCodeNow = 511;
    uint32_t mask = 0x1FF;
    int32_t next = kFirstFree;
    bool clearing = false;
    const uint8_t* group = groupBuf;
    // Signed: a last group shorter than one code has a size below 0, and
    // starts a new group (which finds the fork's end) at the next read.
    int32_t bitOffset = 0;
    int32_t bitSize = 0;

    uint8_t* const h = hist.bytes();
    StringHistory::Span* const tab = hist.table();
    const bool history = h != nullptr;
    // Slot 256 is never copied from (the code is the clear code, or defined
    // by its own step right after one); a length that fits nowhere keeps the
    // fast loop off it.
    if (history) tab[kClearCode] = {0, StringHistory::kNever};
    // Strings go below `limit`; the recording area ends at `recordEnd`
    // (where recording stopped, once it has).
    bool recording = history;
    uint32_t limit = StringHistory::kRecordEnd;
    uint32_t recordEnd = StringHistory::kRecordEnd;
    uint32_t len = StringHistory::kStart;
    written = len;
    histLen = len;
    // Codes below this are copied from their spans: the byte values, and the
    // entries made since the last clear that the history vouches for.
    int32_t vouchedEnd = history ? kFirstFree : 0; // entries from 257 up to here
    int32_t vouched = history ? kClearCode : 0;    // min(vouchedEnd, next)
    // The suffixes of vouched entries are set from their spans only when a
    // chain walk may read them, or the history is about to be reused.
    int32_t suffixesSettled = kFirstFree;
    const auto settleSuffixes = [&] {
        for (; suffixesSettled < vouchedEnd; ++suffixesSettled) {
            const StringHistory::Span e = tab[suffixesSettled];
            suffixTab[suffixesSettled] = h[e.pos + e.len - 1];
        }
    };

    const auto nextCode = [&]() -> int32_t {
        if (clearing || bitOffset >= bitSize || next > maxCodeNow) {
            if (next > maxCodeNow) {
                ++bits;
                maxCodeNow = bits == kMaxBits ? kMaxMaxCode : (1 << bits) - 1;
            }
            if (clearing) {
                bits = 9;
                maxCodeNow = 511;
                clearing = false;
            }
            mask = (static_cast<uint32_t>(rmask[bits - 8]) << 8) | 0xFF;
            codeBits = static_cast<int16_t>(bits);
            int32_t n;
            // A code is fetched with a 32-bit load at most 12 bytes into its
            // group, so a group read in place needs 16 bytes of inBuf.
            if (inCount - inPos >= 16) {
                group = inBuf + inPos;
                keepGroup(groupBuf, group, bits);
                inPos = static_cast<int16_t>(inPos + bits);
                n = bits;
            } else {
                histLen = len;
                deliver();
                n = readGroup();
                if (n == 0) return -1;
                group = groupBuf;
            }
            bitOffset = 0;
            bitSize = 8 * n - (bits - 1);
        }
        // bitOffset < bitSize <= 7 * 14 + 1: the load stays inside the group.
        static_assert(sizeof(groupBuf) >= (7 * 14 + 1) / 8 + 4, "code load fits the group buffer");
        const uint8_t* p = group + (bitOffset >> 3);
        const uint32_t window = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) |
                                (static_cast<uint32_t>(p[3]) << 24);
        const int32_t code = static_cast<int32_t>((window >> (bitOffset & 7)) & mask);
        bitOffset += bits;
        // Codes are cut to the width, so none exceeds maxCode.
        return code;
    };

    // Makes room for a string of n bytes (at most kScratchBytes) at len: a
    // string that does not fit the recording area ends the recording, and
    // one that does not fit the scratch area waits until the scratch area
    // has been handed on and is reused.
    const auto makeRoom = [&](uint32_t n) {
        if (recording) {
            recording = false;
            recordEnd = len;
            limit = StringHistory::kEnd;
        }
        if (len + n > limit) {
            histLen = len;
            deliver();
            len = written = recordEnd;
        }
    };

    int32_t code = nextCode();
    if (code == -1) return;
    int32_t oldCode = code; // the code of the string written last
    finChar = static_cast<uint8_t>(code);
    // Where the string written last lies, and whether it is what its code's
    // chain says, in the history's recording area.
    uint32_t prevPos = len;
    uint32_t prevLen = 1;
    bool prevInHist = history && code < 256;
    if (history) {
        h[len++] = finChar;
    } else {
        writeByte(finChar);
    }

    uint8_t* const stackEnd = decodeStack + kStackBytes;
    for (;;) {
        // A code read by the fast loop below that it left to this one.
        bool pending = false;
        if (history && !clearing &&
            (recording ? prevInHist && next == vouchedEnd && next < kMaxMaxCode
                       : next == kMaxMaxCode)) {
            // The common step in a loop of its own, on copies in registers:
            // a code read from a group in place in inBuf whose string is
            // copied from its span, which makes the next entry (while the
            // dictionary grows, when every entry is vouched for) or none
            // (frozen). It leaves to the general step below a code it does
            // not take, and to the general reader a group that is not in
            // place; it stops after the step that freezes the dictionary or
            // leaves output to hand on.
            const bool growing = recording;
            int32_t bo = bitOffset;
            int32_t bs = bitSize;
            const uint8_t* grp = group;
            int32_t b = bits;
            uint32_t m = mask;
            int32_t mc = maxCodeNow;
            int32_t nx = next;
            int32_t vch = vouched;
            uint32_t at = len;
            uint32_t pp = prevPos;
            uint32_t pl = prevLen;
            int32_t oc = oldCode;
            const uint8_t* ip = inBuf + inPos;
            const uint8_t* const inEnd = inBuf + inCount;
            const uint32_t lim = limit;
            const uint32_t deliverAt = written + StringHistory::kDeliverAt;
            uint8_t* const kept = groupBuf;
            uint16_t* const prefix = prefixTab;
            // The next code, or -1 where its group is not in place.
            const auto fetch = [&]() -> int32_t {
                if (bo >= bs || nx > mc) {
                    if (inEnd - ip < 16) return -1;
                    if (nx > mc) {
                        ++b;
                        mc = b == kMaxBits ? kMaxMaxCode : (1 << b) - 1;
                        m = (1u << b) - 1;
                    }
                    grp = ip;
                    keepGroup(kept, grp, b);
                    ip += b;
                    bo = 0;
                    bs = 8 * b - (b - 1);
                }
                const uint8_t* p = grp + (bo >> 3);
                const uint32_t window =
                    static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                    (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
                const int32_t c = static_cast<int32_t>((window >> (bo & 7)) & m);
                bo += b;
                return c;
            };
            // (Slot 256, the clear code, has a span too long to fit.)
            if (growing) {
                // Here every entry is vouched for (vouched is next), the
                // strings lie in the recording area one after the other
                // (the last one ends at `at`), and the area ends at
                // kRecordEnd.
                for (;;) {
                    const int32_t c = fetch();
                    if (c < 0) break;
                    const StringHistory::Span s = tab[c];
                    if (c >= nx || at + s.len > StringHistory::kRecordEnd) {
                        code = c;
                        pending = true;
                        break;
                    }
                    StringHistory::copy(h + at, h + s.pos, s.len);
                    prefix[nx] = static_cast<uint16_t>(oc);
                    tab[nx] = {at - pl, pl + 1};
                    ++nx;
                    pl = s.len;
                    at += s.len;
                    oc = c;
                    if (at >= deliverAt || nx == kMaxMaxCode) break;
                }
                pp = at - pl;
            } else {
                // Frozen: the last string's place matters only on leaving.
                const uint32_t start = at;
                uint32_t last = at;
                int32_t c = oc;
                for (;;) {
                    const int32_t got = fetch();
                    if (got < 0) break;
                    const StringHistory::Span s = tab[got];
                    if (got >= vch || at + s.len > lim) {
                        code = got;
                        pending = true;
                        break;
                    }
                    StringHistory::copy(h + at, h + s.pos, s.len);
                    last = at;
                    c = got;
                    at += s.len;
                    if (at >= deliverAt) break;
                }
                if (at != start) {
                    pp = last;
                    pl = at - last;
                    oc = c;
                }
            }
            bitOffset = bo;
            bitSize = bs;
            group = grp;
            bits = b;
            mask = m;
            maxCodeNow = mc;
            inPos = static_cast<int16_t>(ip - inBuf);
            len = at;
            prevPos = pp;
            prevLen = pl;
            oldCode = oc;
            if (growing) {
                next = vouchedEnd = vouched = nx;
                if (nx == kMaxMaxCode) {
                    recording = false;
                    recordEnd = at;
                    limit = StringHistory::kEnd;
                    prevInHist = false;
                }
            }
            if (len - written >= StringHistory::kDeliverAt) {
                histLen = len;
                deliver();
            }
        }
        if (!pending) {
            code = nextCode();
            if (code == -1) break;
        }
        if (code == kClearCode) {
            for (int c = 0; c < 256; ++c) prefixTab[c] = 0;
            clearing = true;
            // The entry the next code makes lands in slot 256 and is never
            // named, so the dictionary effectively restarts at 257.
            next = kClearCode;
            // The strings from before the clear are named no more.
            if (history) {
                settleSuffixes();
                suffixesSettled = kFirstFree;
                histLen = len;
                deliver();
                len = written = StringHistory::kStart;
                recording = true;
                limit = recordEnd = StringHistory::kRecordEnd;
                vouchedEnd = kFirstFree;
                vouched = kClearCode;
            }
            prevInHist = false;
            code = nextCode();
            if (code == -1) break;
        }
        const int32_t inCode = code;
        const int32_t definedBefore = next;
        uint32_t n;
        if (code < vouched) {
            const StringHistory::Span s = tab[code];
            n = s.len;
            if (len + n > limit) makeRoom(n);
            StringHistory::copy(h + len, h + s.pos, n);
        } else if (code >= next && prevInHist) {
            // The code being defined by this very step: the previous string
            // followed by its own first byte.
            n = prevLen + 1;
            if (len + n > limit) makeRoom(n);
            StringHistory::copy(h + len, h + prevPos, prevLen);
            h[len + prevLen] = h[prevPos];
        } else {
            uint8_t* sp = stackEnd;
            if (history) {
                // The chain may pass through entries the history vouches for.
                settleSuffixes();
                finChar = h[prevPos];
            }
            if (code >= next) {
                *--sp = finChar;
                code = oldCode;
            }
            while (code >= 256) {
                if (sp == decodeStack) {
                    histLen = len;
                    stackOverflow(sp);
                }
                *--sp = suffixTab[code];
                code = prefixTab[code];
            }
            if (sp == decodeStack) {
                histLen = len;
                stackOverflow(sp);
            }
            finChar = static_cast<uint8_t>(code);
            *--sp = finChar;
            n = static_cast<uint32_t>(stackEnd - sp);
            if (history) {
                if (len + n > limit) makeRoom(n);
                std::memcpy(h + len, sp, n);
            } else {
                writeBytes(sp, static_cast<int32_t>(n));
                written += n; // nothing waits: len only keeps step
            }
        }
        const uint32_t pos = len;
        len += n;

        if (next < kMaxMaxCode) {
            prefixTab[next] = static_cast<uint16_t>(oldCode);
            // The new entry is the previous string and the first byte of the
            // one just written, which follows it in the history; its suffix is
            // the last byte of its span (settled when a chain needs it).
            if (recording && prevInHist && next == vouchedEnd) {
                tab[next] = {prevPos, prevLen + 1};
                vouchedEnd = next + 1;
            } else {
                suffixTab[next] = history ? h[pos] : finChar;
            }
            ++next;
            // With the dictionary frozen no entry is made, and no code can
            // be the one being defined, until a clear: what follows goes to
            // the scratch area.
            if (next == kMaxMaxCode && recording) {
                recording = false;
                recordEnd = len;
                limit = StringHistory::kEnd;
            }
            vouched = vouchedEnd < next ? vouchedEnd : next;
        }
        // A code above the next free one was decoded as the one being
        // defined, which is not what its own (stale) chain says.
        prevInHist = recording && inCode <= definedBefore;
        prevPos = pos;
        prevLen = n;
        oldCode = inCode;
        if (len - written >= StringHistory::kDeliverAt) {
            histLen = len;
            deliver();
        }
    }
    histLen = len;
    deliver();
    codeBits = static_cast<int16_t>(bits);
    maxCode = static_cast<int16_t>(maxCodeNow);
    nextFree = static_cast<int16_t>(next);
    clearFlag = clearing ? 1 : 0;
}
