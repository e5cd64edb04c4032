#include "decompress/hmpmw.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "foundation/error.h"

namespace {

static_assert(HmpMWDecompress::kLastEntry < HmpMWDecompress::kCodeTabEntries,
              "every entry has a codeTab slot");

// The length in the span of an entry that is not copied from the history:
// its string does not lie there, or its expansion would outgrow expandStack.
// The test for room then rules out both.
constexpr uint32_t kUnheld = StringHistory::kNever;

// An entry's expansion needs at most one stack place more than the entry
// below it (the literal that starts the dictionary needs none), so the
// depth of entry e is at most e - 255 and fits its 16 bits.
static_assert(HmpMWDecompress::kLastEntry - 255 < 0xFFFF, "depths fit needTab");

} // namespace

HmpMWDecompress::HmpMWDecompress(File* archive, ExtFile* output, int64_t compLength,
                                 int64_t expLength)
    : HmpDecompress(archive, output, compLength, expLength) {
    if (!codeTab.allocate(kCodeTabEntries, true) || !expandStack.allocate(kStackEntries, true))
        errTrap->Fatal(etMemory, 3, "Decompress 3", 58);
    // Without these the decoder is only slower. needTab is zeroed: a literal
    // needs no room on the stack.
    if (!hist.allocate(kCodeTabEntries) || !needTab.allocate(kCodeTabEntries, true)) {
        hist = StringHistory();
        needTab.reset();
    }
}

HmpMWDecompress::~HmpMWDecompress() = default;

void HmpMWDecompress::decompress() { DecodeMW(); }

/*
 * Writes the string of `code`, which must be a literal or an entry already
 * made. An entry's parts are both lower codes (its right part was at most the
 * highest entry when it arrived, its left part made the entry below it), so
 * the expansion always ends; its depth is what has to be bounded.
 */
bool HmpMWDecompress::output(int32_t code) {
    uint16_t* sp = expandStack;
    uint16_t* const limit = expandStack + kStackEntries;
    *sp++ = static_cast<uint16_t>(code);
    while (sp != expandStack) {
        int32_t c = *--sp;
        while (c >= kFirstEntry) {
            if (sp == limit) {
                streamError = 1;
                return false;
            }
            *sp++ = codeTab[c];
            c = c == kFirstEntry ? firstCode : codeTab[c - 1];
        }
        writeByte(static_cast<int16_t>(c));
        // Everything further would be dropped by the framework.
        if (bytesOut > expandedSize) return false;
    }
    return true;
}

/*
 * Decodes the whole fork. Input: the fork's compressed bytes (untrusted).
 * The outer loop runs once per dictionary (the stream's start and each
 * reset); the inner loop once per code that makes an entry.
 *
 * Codes are as wide as highest + 1 needs: 9 bits for 255..510, 10 from 511,
 * up to 15 at 16383 and beyond; the fork's end drops an incomplete code.
 *
 * While the history records, each string is copied into it from its span
 * (literals included) and waits there to be handed on in large pieces; the
 * test against the framework's cut counts what waits as written, so decoding
 * stops where it stopped when every string was written at once, and what
 * waits is handed on before any read that may fail. Once the history stops
 * recording (it is full, or a string had to be expanded), strings it holds
 * are written from where they lie and the others are expanded.
 */
void HmpMWDecompress::DecodeMW() {
    // In locals (see the history's note on aliasing).
    uint64_t bitBuf = 0;
    int32_t bitCount = 0;
    uint8_t* const h = hist.bytes();
    StringHistory::Span* const tab = hist.table();
    uint16_t* const need = needTab;
    const bool history = h != nullptr;
    bool recording = false;
    uint32_t len = StringHistory::kStart;
    uint32_t written = len;
    // What the framework keeps beyond the bytes already handed to it.
    int64_t room = 0;
    uint32_t checkAt = 0;
    // Where the string written last lies, while it lies in the history.
    uint32_t prevPos = 0;
    uint32_t prevLen = 0;

    const auto deliver = [&] {
        if (len != written) {
            writeBytes(h + written, static_cast<int32_t>(len - written));
            written = len;
        }
        room = expandedSize - bytesOut;
        checkAt = room < StringHistory::kDeliverAt ? static_cast<uint32_t>(room + 1)
                                                   : StringHistory::kDeliverAt;
    };
    // Past checkAt of output waiting, it is handed on or decoding stops.
    const auto waitingOk = [&] {
        if (len - written >= StringHistory::kDeliverAt) deliver();
        return static_cast<int64_t>(len - written) <= room;
    };

    const auto inchar = [&](int32_t highest) -> int32_t {
        const int width = std::bit_width(static_cast<uint32_t>(highest + 1));
        if (bitCount < width) {
            if (inCount - inPos >= 8) {
                // Eight bytes of inBuf at once; only whole bytes are counted,
                // the rest lies above bitCount as the next bits.
                uint64_t v;
                std::memcpy(&v, inBuf + inPos, 8);
                if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
                bitBuf |= v << bitCount;
                const int taken = (63 - bitCount) >> 3;
                inPos = static_cast<int16_t>(inPos + taken);
                bitCount += 8 * taken;
            } else {
                deliver();
                while (bitCount < width) {
                    const int16_t c = readByte();
                    if (c < 0) return -1;
                    bitBuf |= static_cast<uint64_t>(c) << bitCount;
                    bitCount += 8;
                }
            }
        }
        const int32_t code = static_cast<int32_t>(bitBuf & ((1u << width) - 1));
        bitBuf >>= width;
        bitCount -= width;
        return code;
    };

    // Writes the string of `code`; false when decoding has to stop. `entry`
    // is the entry the code makes (0 for a dictionary's first literal),
    // given the history's span when it lies there. (The loop below has its
    // own copy of the first branch, for the common case.) Without the
    // history every string is expanded.
    const auto put = [&](int32_t code, int32_t entry) -> bool {
        if (!history) return output(code);
        const StringHistory::Span s = tab[code];
        if (recording && len + s.len <= StringHistory::kRecordEnd) {
            StringHistory::copy(h + len, h + s.pos, s.len);
            if (entry)
                tab[entry] = {prevPos, need[entry] > kStackEntries ? kUnheld : prevLen + s.len};
            prevPos = len;
            prevLen = s.len;
            len += s.len;
            return waitingOk();
        }
        // Written some other way: the history records no more strings.
        recording = false;
        if (entry) tab[entry] = {0, kUnheld};
        deliver();
        if (s.len == kUnheld) return output(code);
        writeBytes(h + s.pos, static_cast<int32_t>(s.len));
        return bytesOut <= expandedSize;
    };

    const auto decode = [&] {
        int32_t highest = kFirstEntry - 1;
        int32_t code = inchar(highest);
        if (code < 0) return;
        for (;;) {
            if (code > kFirstEntry) return;
            if (code < kFirstEntry) {
                firstCode = static_cast<int16_t>(code);
                // The strings of the last dictionary are named no more.
                deliver();
                len = written = StringHistory::kStart;
                recording = history;
                if (!put(code, 0)) return;
                // The code that made the entry below (the left part of the
                // next entry).
                int32_t left = code;
                code = inchar(highest);
                if (code < 0) return;
                for (;;) {
                    bool stepped = false;
                    if (recording) {
                        // The common case in a loop of its own, on copies in
                        // registers: a code that makes an entry whose string
                        // the history holds and records, then the next code
                        // from the bits or eight bytes of inBuf. It stops
                        // before a step it does not take (the code is
                        // unread by it), or after a step when output waits
                        // to be checked or the next code needs a read of the
                        // fork; the general code below goes on from there.
                        int32_t c = code;
                        int32_t hi = highest;
                        uint64_t bb = bitBuf;
                        int32_t bc = bitCount;
                        uint32_t at = len;
                        uint32_t pp = prevPos;
                        uint32_t pl = prevLen;
                        const uint8_t* ip = inBuf + inPos;
                        const uint8_t* const ipEnd = inBuf + inCount;
                        const uint32_t waitLimit = written + checkAt;
                        uint16_t* const made = codeTab;
                        // The depth of the left part of the next entry.
                        uint32_t needLeft = need[left];
                        // The width of the next code, its mask, and the entry
                        // at which the width grows or decoding ends.
                        int width = std::bit_width(static_cast<uint32_t>(hi + 1));
                        uint32_t mask = (1u << width) - 1;
                        int32_t edge = mask < kLastEntry ? static_cast<int32_t>(mask) : kLastEntry;
                        while (hi != kLastEntry && c <= hi) {
                            const StringHistory::Span s = tab[c];
                            if (at + s.len > StringHistory::kRecordEnd) break;
                            ++hi;
                            made[hi] = static_cast<uint16_t>(c);
                            const uint32_t needRight = need[c];
                            const uint32_t depth =
                                needLeft + 1 > needRight ? needLeft + 1 : needRight;
                            need[hi] = static_cast<uint16_t>(depth);
                            needLeft = needRight;
                            StringHistory::copy(h + at, h + s.pos, s.len);
                            tab[hi] = {pp, depth > kStackEntries ? kUnheld : pl + s.len};
                            pp = at;
                            pl = s.len;
                            at += s.len;
                            stepped = true;
                            if (at >= waitLimit) break;
                            if (hi == edge) {
                                // After entry 16384 one more code is read,
                                // by the general code, and decoding ends.
                                if (hi == kLastEntry) break;
                                ++width;
                                mask = mask * 2 + 1;
                                edge = mask < kLastEntry ? static_cast<int32_t>(mask) : kLastEntry;
                            }
                            if (bc < width) {
                                if (ipEnd - ip < 8) break;
                                uint64_t v;
                                std::memcpy(&v, ip, 8);
                                if constexpr (std::endian::native == std::endian::big)
                                    v = __builtin_bswap64(v);
                                bb |= v << bc;
                                const int taken = (63 - bc) >> 3;
                                ip += taken;
                                bc += 8 * taken;
                            }
                            c = static_cast<int32_t>(bb & mask);
                            bb >>= width;
                            bc -= width;
                            stepped = false;
                        }
                        // The code that made the highest entry is the left
                        // part of the next (after a step the general code
                        // sets it itself).
                        if (hi != highest && !stepped) left = made[hi];
                        code = c;
                        highest = hi;
                        bitBuf = bb;
                        bitCount = bc;
                        len = at;
                        prevPos = pp;
                        prevLen = pl;
                        inPos = static_cast<int16_t>(ip - inBuf);
                    }
                    if (!stepped) {
                        if (highest == kLastEntry) return;
                        if (code > highest + 1) return;
                        if (code == highest + 1) break; // the reset code
                        ++highest;
                        codeTab[highest] = static_cast<uint16_t>(code);
                        if (history) {
                            // The depth output() would need: a left part is
                            // walked one place higher, a right part at the
                            // entry's own.
                            const uint32_t needLeft = need[left] + 1u;
                            const uint32_t needRight = need[code];
                            need[highest] =
                                static_cast<uint16_t>(needLeft > needRight ? needLeft : needRight);
                        }
                        if (!put(code, highest)) return;
                    } else if (len - written >= checkAt && !waitingOk()) {
                        return;
                    }
                    left = code;
                    code = inchar(highest);
                    if (code < 0) return;
                }
            }
            highest = kFirstEntry - 1;
            code = inchar(highest);
            if (code < 0) return;
        }
    };
    decode();
    deliver();
}
