#include "decompress/hmprle.h"

#include <bit>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// outBuf's size for this method: literals are copied into it a block at a
// time, and each write call into a file costs a fixed amount besides the
// copy, so a fork leaves in writes as large as the stored method's.
constexpr int32_t kOutBlock = HmpDecompress::kCopyChunk;
// The size of the fork's blocks read after inBuf's first.
constexpr int32_t kInBlock = 131072;

// Byte lanes for the fast loop. copy moves kWidth bytes from p to o and
// returns the index of the first escape among them, or kWidth when there is
// none; fill stores whole lanes of b from o on, at least n bytes.
#if defined(__SSE2__)
struct Lanes {
    static constexpr int kWidth = 16;
    static uint32_t copy(const uint8_t* p, uint8_t* o) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
        const __m128i e = _mm_set1_epi8(static_cast<char>(HmpRLE::kEscape));
        const uint32_t m = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, e)));
        return m ? static_cast<uint32_t>(std::countr_zero(m)) : kWidth;
    }
    static void fill(uint8_t* o, uint8_t b, uint32_t n) {
        const __m128i v = _mm_set1_epi8(static_cast<char>(b));
        for (uint32_t i = 0; i < n; i += kWidth)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i), v);
    }
};
#else
struct Lanes {
    static constexpr int kWidth = 8;
    static uint32_t copy(const uint8_t* p, uint8_t* o) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        std::memcpy(o, &w, 8);
        // The lowest flagged byte is the first escape (a flag above it may
        // be a borrow's, which does not matter here).
        const uint64_t x = w ^ (0x0101010101010101ull * HmpRLE::kEscape);
        const uint64_t m = (x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull;
        if (m == 0) return kWidth;
        uint8_t lane[8];
        std::memcpy(lane, &w, 8);
        uint32_t i = 0;
        while (lane[i] != HmpRLE::kEscape) ++i; // the byte order of w is the machine's
        return i;
    }
    static void fill(uint8_t* o, uint8_t b, uint32_t n) {
        const uint64_t w = 0x0101010101010101ull * b;
        for (uint32_t i = 0; i < n; i += kWidth) std::memcpy(o + i, &w, 8);
    }
};
#endif

// What the fast loop needs past o: a copy's lane, and a run (at most 254
// bytes) filled in whole lanes after up to a lane's literals.
constexpr int64_t kMargin = 256 + 2 * Lanes::kWidth;
// Clean lanes in a row after which the rest of a literal span is copied in
// one piece.
constexpr int kCleanLanes = 4;

} // namespace

HmpRLE::~HmpRLE() = default;

void HmpRLE::decompress() {
    widenOutBuf(kOutBlock);
    hmp_rle(static_cast<uint32_t>(compSize));
}

// Decodes from p straight into outBuf while a lane and an escape's count are
// in hand and outBuf has room for a step's stores; the kept-length limit is
// counted in as well, so nothing is written that writeByte would drop.
// Moves p past what it took; false when it could not take a single byte.
bool HmpRLE::fastRange(const uint8_t*& p, const uint8_t* end, uint8_t& runByte) {
    constexpr int kW = Lanes::kWidth;
    int64_t room = outSize - outPos;
    const int64_t kept = static_cast<int64_t>(expandedSize) + 1 - bytesOut;
    if (kept < room) room = kept;
    if (translateCR || room < kMargin || end - p <= kW + 1) return false;
    const uint8_t* const from = p;
    uint8_t* o = outBuf + outPos;
    uint8_t* const oStart = o;
    uint8_t* const oLast = o + (room - kMargin); // a step may start while o <= oLast
    uint8_t last = runByte;                      // the byte written last, which a run repeats
    // Each step copies a lane and, when an escape is among its bytes, puts
    // the escape's output after the literals before it in one lane's store
    // (a run longer than a lane takes more).
    int clean = 0; // lanes without an escape since the last escape
    while (end - p > kW + 1 && o <= oLast) {
        const uint32_t i = Lanes::copy(p, o);
        if (i == kW) {
            p += kW;
            o += kW;
            // After a few clean lanes the span is likely long: its end is
            // looked for all at once and the span copied at once.
            if (++clean == kCleanLanes) {
                clean = 0;
                const void* const e = std::memchr(p, kEscape, static_cast<size_t>(end - p));
                ptrdiff_t span = (e ? static_cast<const uint8_t*>(e) : end) - p;
                // The lane just taken may have gone past oLast.
                const ptrdiff_t fit = oLast - o;
                if (span > fit) span = fit > 0 ? fit : 0;
                std::memcpy(o, p, static_cast<size_t>(span));
                p += span;
                o += span;
            }
            continue;
        }
        clean = 0;
        // The literals before the escape are in place; its count is in hand.
        const uint8_t before = i ? p[i - 1] : o == oStart ? last : o[-1];
        const uint8_t k = p[i + 1];
        const uint8_t b = k ? before : kEscape;
        const uint32_t n = k ? k - 1u : 1u;
        Lanes::fill(o + i, b, kW);
        if (n > static_cast<uint32_t>(kW)) Lanes::fill(o + i + kW, b, n - kW);
        p += i + 2;
        o += i + n;
    }
    if (o != oStart) last = o[-1];
    const int32_t made = static_cast<int32_t>(o - oStart);
    runByte = last;
    outPos += made;
    bytesOut += made;
    return p != from;
}

// Where fastRange cannot go on (line ends translated, the kept length nearly
// reached, the last few bytes in hand), literals between escapes are handed
// on a span at a time and runs in one piece. The state carries over from one
// piece of the fork to the next.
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
        // A nearly full outBuf goes out first, so that the fast loop has room.
        if (!translateCR && outSize - outPos < kMargin) flush();
        if (fastRange(p, end, state.runByte)) continue;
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
    // The rest in blocks larger than inBuf's, which cost fewer calls, but
    // small enough that each stays in the cache while it is decoded; the CRC
    // takes each block's output while it is still there too.
    const int32_t size = compLeft < kInBlock ? static_cast<int32_t>(compLeft) : kInBlock;
    OwnedArray<uint8_t> chunk;
    if (count != 0 && size > 0 && chunk.allocate(static_cast<size_t>(size))) {
        while (count != 0 && compLeft > 0) {
            bool shortRead = false;
            uint32_t got = static_cast<uint32_t>(readChunk(chunk, size, shortRead));
            if (got > count) got = count;
            decodeRange(chunk, got, state);
            crcOutBuf();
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
