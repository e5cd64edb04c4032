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
    const uint16_t* const codes = codeTab;
    const bool history = h != nullptr;
    bool recording = false;
    uint32_t len = StringHistory::kStart;
    uint32_t written = len;
    // What the framework keeps beyond the bytes already handed to it.
    int64_t room = expandedSize - bytesOut;
    // Where the string written last lies, while it lies in the history.
    uint32_t prevPos = 0;
    uint32_t prevLen = 0;

    const auto deliver = [&] {
        if (len != written) {
            writeBytes(h + written, static_cast<int32_t>(len - written));
            written = len;
        }
        room = expandedSize - bytesOut;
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
    // given the history's span when it lies there.
    const auto put = [&](int32_t code, int32_t entry) -> bool {
        if (!history) return output(code);
        const StringHistory::Span s = tab[code];
        const bool held = s.len != 0 && need[code] <= kStackEntries;
        if (recording && held && len + s.len <= StringHistory::kRecordEnd) {
            StringHistory::copy(h + len, h + s.pos, s.len);
            if (entry) tab[entry] = {prevPos, prevLen + s.len};
            prevPos = len;
            prevLen = s.len;
            len += s.len;
            if (len - written >= StringHistory::kDeliverAt) deliver();
            return static_cast<int64_t>(len - written) <= room;
        }
        // Written some other way: the history records no more strings.
        recording = false;
        if (entry) tab[entry] = {0, 0};
        deliver();
        if (!held) return output(code);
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
                code = inchar(highest);
                if (code < 0) return;
                for (;;) {
                    if (highest == kLastEntry) return;
                    if (code > highest + 1) return;
                    if (code == highest + 1) break; // the reset code
                    ++highest;
                    codeTab[highest] = static_cast<uint16_t>(code);
                    if (history) {
                        // The depth output() would need: a left part is
                        // walked one place higher, a right part at the
                        // entry's own.
                        const int32_t left =
                            highest == kFirstEntry ? firstCode : codes[highest - 1];
                        const uint32_t needLeft = need[left] + 1u;
                        const uint32_t needRight = need[code];
                        const uint32_t depth = needLeft > needRight ? needLeft : needRight;
                        need[highest] = static_cast<uint16_t>(depth < 0xFFFF ? depth : 0xFFFF);
                    }
                    if (!put(code, highest)) return;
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
