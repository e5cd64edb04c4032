#include "decompress/hmpmw.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "foundation/error.h"

namespace {

static_assert(HmpMWDecompress::kLastEntry < HmpMWDecompress::kCodeTabEntries,
              "every entry has a codeTab slot");

} // namespace

HmpMWDecompress::HmpMWDecompress(File* archive, ExtFile* output, int64_t compLength,
                                 int64_t expLength)
    : HmpDecompress(archive, output, compLength, expLength) {
    if (!codeTab.allocate(kCodeTabEntries, true) || !expandStack.allocate(kStackEntries, true))
        errTrap->Fatal(etMemory, 3, "Decompress 3", 58);
    // Without these the decoder is only slower.
    if (!hist.allocate(kCodeTabEntries) || !needTab.allocate(kCodeTabEntries)) {
        hist = StringHistory();
        needTab.reset();
    }
}

HmpMWDecompress::~HmpMWDecompress() = default;

void HmpMWDecompress::decompress() {
    DecodeMW();
    deliver();
}

/*
 * Codes are as wide as highest + 1 needs: 9 bits for 255..510, 10 from 511,
 * up to 15 at 16383 and beyond. Returns -1 when the fork's bytes end before
 * the code is complete; the incomplete code is dropped.
 */
inline int32_t HmpMWDecompress::inchar(int32_t highest) {
    const int width = std::bit_width(static_cast<uint32_t>(highest + 1));
    if (bitCount < width && inCount - inPos >= 8) {
        // Eight bytes of inBuf at once; only whole bytes are counted, the
        // rest lies above bitCount as the next bits.
        uint64_t v;
        std::memcpy(&v, inBuf + inPos, 8);
        if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
        bitBuf |= v << bitCount;
        const int taken = (63 - bitCount) >> 3;
        inPos = static_cast<int16_t>(inPos + taken);
        bitCount += 8 * taken;
    }
    while (bitCount < width) {
        const int16_t c = readByte();
        if (c < 0) return -1;
        bitBuf |= static_cast<uint64_t>(c) << bitCount;
        bitCount += 8;
    }
    const int32_t code = static_cast<int32_t>(bitBuf & ((1u << width) - 1));
    bitBuf >>= width;
    bitCount -= width;
    return code;
}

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

void HmpMWDecompress::deliver() {
    const uint32_t n = hist.size() - written;
    if (n == 0) return;
    writeBytes(hist.at({written, n}), static_cast<int32_t>(n));
    written = hist.size();
}

/*
 * A string the history takes stays there to be delivered later (deliver);
 * anything written another way first delivers what waits. The test against
 * the framework's cut counts what waits as written, so decoding stops where
 * it stopped when every string was written at once.
 */
inline bool HmpMWDecompress::put(int32_t code) {
    constexpr uint32_t kDeliverAt = 1u << 16;
    if (code < kFirstEntry) {
        const uint8_t byte = static_cast<uint8_t>(code);
        hist.append(&byte, 1);
        if (!hist.on()) {
            deliver();
            writeByte(byte);
            return bytesOut <= expandedSize;
        }
    } else {
        const uint8_t* to = nullptr;
        if (hist.on()) {
            const StringHistory::Span s = hist.entry(code);
            if (s.len != 0 && needTab[code] <= kStackEntries) to = hist.appendCopy(s);
        }
        if (!to) {
            hist.stop();
            deliver();
            return output(code);
        }
    }
    const uint32_t waiting = hist.size() - written;
    if (waiting >= kDeliverAt) deliver();
    return static_cast<int64_t>(bytesOut) + (hist.size() - written) <= expandedSize;
}

/*
 * Decodes the whole fork. Input: the fork's compressed bytes (untrusted).
 * The outer loop runs once per dictionary (the stream's start and each
 * reset); the inner loop once per code that makes an entry.
 */
void HmpMWDecompress::DecodeMW() {
    bitBuf = 0;
    bitCount = 0;
    int32_t highest = kFirstEntry - 1;
    int32_t code = inchar(highest);
    if (code < 0) return;
    const bool history = hist.available();
    for (;;) {
        if (code > kFirstEntry) return;
        if (code < kFirstEntry) {
            firstCode = static_cast<int16_t>(code);
            if (history) {
                deliver(); // the restart empties the history
                hist.restart();
                written = 0;
            }
            if (!(history ? put(code) : output(code))) return;
            code = inchar(highest);
            if (code < 0) return;
            for (;;) {
                if (highest == kLastEntry) return;
                if (code > highest + 1) return;
                if (code == highest + 1) break; // the reset code
                ++highest;
                codeTab[highest] = static_cast<uint16_t>(code);
                if (!history) {
                    if (!output(code)) return;
                } else {
                    // The depth output() would need: a left part is walked
                    // one place higher, a right part at the entry's own.
                    const int32_t left = highest == kFirstEntry ? firstCode : codeTab[highest - 1];
                    const uint32_t needLeft = left < kFirstEntry ? 0 : needTab[left];
                    const uint32_t needRight = code < kFirstEntry ? 0 : needTab[code];
                    const uint32_t need = std::max(needLeft + 1, needRight);
                    needTab[highest] = static_cast<uint16_t>(std::min<uint32_t>(need, 0xFFFF));
                    const StringHistory::Span before = hist.last();
                    const bool beforeHeld = hist.on();
                    if (!put(code)) return;
                    // The new entry: the string before and the one just
                    // written, which follows it in the history.
                    hist.entry(highest) =
                        beforeHeld && hist.on() && before.len != 0
                            ? StringHistory::Span{before.pos, before.len + hist.last().len}
                            : StringHistory::Span{0, 0};
                }
                code = inchar(highest);
                if (code < 0) return;
            }
        }
        highest = kFirstEntry - 1;
        code = inchar(highest);
        if (code < 0) return;
    }
}
