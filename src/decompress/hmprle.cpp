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

// The fast loop takes the fork's bytes in blocks of 64: where the escapes of
// a block are is known at once, so its literal segments and the escapes'
// output follow one another without a reload between them.
constexpr int kBlock = 64;

// Bit j set where b[j] is the escape.
#if defined(__SSE2__)
inline uint64_t escapesIn(const uint8_t* b) {
    const __m128i e = _mm_set1_epi8(static_cast<char>(HmpRLE::kEscape));
    uint64_t m = 0;
    for (int j = 0; j < kBlock; j += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + j));
        m |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, e))))
             << j;
    }
    return m;
}
#else
inline uint64_t escapesIn(const uint8_t* b) {
    uint64_t m = 0;
    for (int j = 0; j < kBlock; ++j) m |= static_cast<uint64_t>(b[j] == HmpRLE::kEscape) << j;
    return m;
}
#endif

// What a block may add past o: 64 literals, or up to 32 escapes with runs
// of 254, and the stores in whole 64-byte copies and 32-byte fills beyond.
constexpr int64_t kMargin = 32 * 254 + 2 * kBlock + 32;
// Clean blocks in a row after which the rest of a literal span is looked
// for and copied in one piece.
constexpr int kCleanBlocks = 8;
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
// Decodes from p straight into outBuf while a block and the byte after it
// (an escape's count) and the block's over-reads are in hand and outBuf has
// room for a block's stores; the kept-length limit is counted in as well, so
// nothing is written that writeByte would drop. Moves p past what it took;
// false when it could not take a single byte.
bool HmpRLE::fastRange(const uint8_t*& p, const uint8_t* end, uint8_t& runByte) {
    int64_t room = outSize - outPos;
    const int64_t kept = static_cast<int64_t>(expandedSize) + 1 - bytesOut;
    if (kept < room) room = kept;
    if (translateCR || room < kMargin || end - p <= 2 * kBlock) return false;
    const uint8_t* const from = p;
    uint8_t* o = outBuf + outPos;
    uint8_t* const oStart = o;
    uint8_t* const oLast = o + (room - kMargin); // a block may start while o <= oLast
    uint8_t last = runByte;                      // the byte written last, which a run repeats
    int clean = 0;                               // blocks without an escape in a row
    while (end - p > 2 * kBlock && o <= oLast) {
        uint64_t m = escapesIn(p);
        if (m == 0) {
            std::memcpy(o, p, kBlock);
            p += kBlock;
            o += kBlock;
            last = p[-1];
            if (++clean == kCleanBlocks) {
                clean = 0;
                const void* const e = std::memchr(p, kEscape, static_cast<size_t>(end - p));
                ptrdiff_t span = (e ? static_cast<const uint8_t*>(e) : end) - p;
                const ptrdiff_t fit = oLast - o; // the block just taken may have gone past oLast
                if (span > fit) span = fit > 0 ? fit : 0;
                if (span > 0) {
                    std::memcpy(o, p, static_cast<size_t>(span));
                    p += span;
                    o += span;
                    last = p[-1];
                }
            }
            continue;
        }
        clean = 0;
        // s: where the literal segment before the next escape starts. The
        // copies move whole 64 bytes from s; what they put past the
        // segment is overwritten by what follows.
        const uint8_t* s = p;
        do {
            const unsigned i = static_cast<unsigned>(std::countr_zero(m));
            const uint8_t* const e = p + i;
            // A segment within a block is under 64 bytes: one copy of 64
            // takes it whole, without a branch on its length.
            std::memcpy(o, s, kBlock);
            o += e - s;
            const uint8_t before = e > s ? e[-1] : last;
            const uint8_t k = e[1];
            const uint8_t b = k ? before : kEscape;
            const uint32_t n = k ? k - 1u : 1u;
            // Runs are mostly short: 32 bytes go without a branch.
            std::memset(o, b, 32);
            for (uint32_t j = 32; j < n; j += 16) std::memset(o + j, b, 16);
            o += n;
            last = n ? b : before;
            s = e + 2;
            // The count is no escape even when it is 0x90; past the block's
            // end it is the next block's first byte, which s passes.
            m &= ~(uint64_t{3} << i);
        } while (m);
        const uint8_t* const next = p + kBlock;
        if (s < next) {
            std::memcpy(o, s, kBlock);
            o += next - s;
            last = next[-1];
            s = next;
        }
        p = s;
    }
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
