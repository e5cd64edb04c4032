#include "decompress/hmprle.h"

#include <cstddef>
#include <cstring>

namespace {
// A literal span that fastSpan leaves to writeBytes.
constexpr ptrdiff_t kLongSpan = HmpDecompress::kDirectRun;
} // namespace

HmpRLE::~HmpRLE() = default;

void HmpRLE::decompress() { hmp_rle(static_cast<uint32_t>(compSize)); }

namespace {

// True when one of the eight bytes of w is the escape.
inline bool hasEscape(uint64_t w) {
    const uint64_t x = w ^ (0x0101010101010101ull * HmpRLE::kEscape);
    return ((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0;
}

} // namespace

// Decodes from p straight into outBuf while the bytes in hand hold whole
// escapes and outBuf has room for the most one can make (a run of 255) and
// for a run's 16-byte stores; the kept-length limit is counted in as well, so
// nothing is written that writeByte would drop. Moves p past what it took;
// false when it could not take a single byte. Stops, setting longSpan, at a
// literal span long enough for writeBytes to write from where it is.
bool HmpRLE::fastSpan(const uint8_t*& p, const uint8_t* end, uint8_t& runByte, bool& longSpan) {
    constexpr int64_t kRoom = 255 + 16;
    int64_t room = outSize - outPos;
    const int64_t kept = static_cast<int64_t>(expandedSize) + 1 - bytesOut;
    if (kept < room) room = kept;
    if (translateCR || room < kRoom) return false;
    const uint8_t* const from = p;
    uint8_t* o = outBuf + outPos;
    uint8_t* const oStart = o;
    uint8_t* const oLast = o + (room - kRoom); // o may start a step while o <= oLast
    uint8_t last = runByte;
    int clean = 0; // words without an escape since the last escape
    while (p < end && o <= oLast) {
        if (end - p >= 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            if (!hasEscape(w)) {
                // After a few clean words, the span's end is looked for all
                // at once, and the span copied at once; a long one is better
                // written from where it is (writeBytes does so), so
                // decodeRange takes it from here.
                if (++clean == 4) {
                    const void* const e = std::memchr(p, kEscape, static_cast<size_t>(end - p));
                    const ptrdiff_t span = (e ? static_cast<const uint8_t*>(e) : end) - p;
                    if (span >= kLongSpan) {
                        longSpan = true;
                        break;
                    }
                    const ptrdiff_t fit = oStart + room - o < span ? oStart + room - o : span;
                    std::memcpy(o, p, static_cast<size_t>(fit));
                    o += fit;
                    p += fit;
                    last = p[-1];
                    clean = 0;
                    continue;
                }
                std::memcpy(o, &w, 8);
                last = p[7];
                p += 8;
                o += 8;
                continue;
            }
        }
        const uint8_t b = *p;
        if (b != kEscape) {
            *o++ = last = b;
            ++p;
            continue;
        }
        if (end - p < 2) break; // the count byte is not in hand
        const uint8_t k = p[1];
        p += 2;
        clean = 0;
        if (k == 0) {
            *o++ = last = kEscape;
        } else if (k > 1) {
            uint8_t pattern[16];
            std::memset(pattern, last, sizeof pattern);
            for (int i = 0; i < k - 1; i += 16) std::memcpy(o + i, pattern, 16);
            o += k - 1;
        }
    }
    const int32_t made = static_cast<int32_t>(o - oStart);
    outPos += made;
    bytesOut += made;
    runByte = last;
    return p != from;
}

// Where fastSpan cannot go on (line ends translated, outBuf nearly full, the
// kept length nearly reached, an escape at the end of the bytes in hand),
// literals between escapes are handed on a span at a time and runs in one
// piece. The state carries over from one piece of the fork to the next.
void HmpRLE::decodeRange(const uint8_t* p, uint32_t n, State& state) {
    const uint8_t* const end = p + n;
    while (p < end) {
        if (state.escaped) {
            state.escaped = false;
            const uint8_t k = *p++;
            if (k == 0) {
                state.runByte = kEscape;
                writeByte(kEscape);
            } else if (k > 1) {
                uint8_t run[255];
                std::memset(run, state.runByte, static_cast<size_t>(k - 1));
                writeBytes(run, k - 1);
            }
            continue;
        }
        bool longSpan = false;
        if (fastSpan(p, end, state.runByte, longSpan) && !longSpan) continue;
        const void* const escape = std::memchr(p, kEscape, static_cast<size_t>(end - p));
        const uint8_t* const stop = escape ? static_cast<const uint8_t*>(escape) : end;
        if (stop != p) {
            writeBytes(p, static_cast<int32_t>(stop - p));
            state.runByte = stop[-1];
            p = stop;
            continue;
        }
        ++p;
        state.escaped = true;
    }
}

// A run before any literal has no byte to repeat; it repeats 0, the value
// the run byte starts with. An escape that is the fork's last byte has no
// count inside the fork: it ends the fork and writes nothing.
//
// The bytes, their order and the input read are those of taking each byte
// from readByte and giving each to writeByte: what inBuf holds first, then
// large blocks of the fork's rest (or, when memory for them is short, blocks
// read into inBuf). A short read fails the run after what it brought is
// decoded.
void HmpRLE::hmp_rle(uint32_t count) {
    State state;
    uint32_t n = static_cast<uint32_t>(inCount - inPos);
    if (n > count) n = count;
    decodeRange(inBuf + inPos, n, state);
    inPos = static_cast<int16_t>(inPos + n);
    count -= n;
    // The rest in blocks larger than inBuf's, which cost fewer calls.
    const int32_t size = compLeft < kCopyChunk ? compLeft : kCopyChunk;
    OwnedArray<uint8_t> chunk;
    if (count != 0 && size > 0 && chunk.allocate(static_cast<size_t>(size))) {
        while (count != 0 && compLeft > 0) {
            bool shortRead = false;
            uint32_t got = static_cast<uint32_t>(readChunk(chunk, size, shortRead));
            if (got > count) got = count;
            decodeRange(chunk, got, state);
            count -= got;
            if (shortRead) failRead();
        }
    }
    while (count != 0 && readInput() > 0) {
        n = static_cast<uint32_t>(inCount);
        if (n > count) n = count;
        decodeRange(inBuf, n, state);
        inPos = static_cast<int16_t>(n);
        count -= n;
    }
}
