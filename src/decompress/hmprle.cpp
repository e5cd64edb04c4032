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

// The escapes of a block: bit j set where b[j] is the escape, and how many.
struct Escapes {
    uint64_t mask;
    int count;
};
#if defined(__SSE2__)
inline Escapes escapesIn(const uint8_t* b) {
    const __m128i e = _mm_set1_epi8(static_cast<char>(HmpRLE::kEscape));
    uint64_t m = 0;
    __m128i sum = _mm_setzero_si128(); // minus the count, in each byte lane
    for (int j = 0; j < kBlock; j += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + j));
        const __m128i hit = _mm_cmpeq_epi8(v, e);
        sum = _mm_add_epi8(sum, hit);
        m |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(hit))) << j;
    }
    // The count without a call where the processor model has no popcount.
    const __m128i lanes = _mm_sad_epu8(_mm_sub_epi8(_mm_setzero_si128(), sum), _mm_setzero_si128());
    const int n = _mm_cvtsi128_si32(lanes) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(lanes, lanes));
    return {m, n};
}
#else
inline Escapes escapesIn(const uint8_t* b) {
    uint64_t m = 0;
    for (int j = 0; j < kBlock; ++j) m |= static_cast<uint64_t>(b[j] == HmpRLE::kEscape) << j;
    return {m, std::popcount(m)};
}
#endif

// How far past the end of its literal segment a step of the list's walk
// may store: the segment goes in whole copies of kPiece bytes (under kPiece
// past its end), the run in a 32-byte fill and 16-byte ones (up to 256).
constexpr int64_t kStepReach = 256;
// Segments at least this long are copied by one call.
constexpr ptrdiff_t kLongSegment = 2048;
// Clean blocks in a row after which the rest of a literal span is looked
// for and copied in one piece.
constexpr int kCleanBlocks = 8;
// Escapes more often than once in this many bytes are walked from a list
// (records: one in 16): with fewer (text and source: one in 35 or more),
// the list costs more than the ends of the per-block loops it saves.
constexpr int64_t kDenseEvery = 24;
// The list's walk copies literal segments in pieces of this many bytes:
// where escapes are that dense, nearly all segments are shorter.
constexpr int kPiece = 32;
// What a block of blockRange may add past o: 64 literals, or up to 32
// escapes with runs of 254, and the stores in whole 64-byte copies and
// 32-byte fills beyond. With less room than this, outBuf is written out
// before the fast loop goes on.
constexpr int64_t kMargin = 32 * 254 + 2 * kBlock + 32;

// Appends to w the offsets (from base) of the escapes f of a block, lowest
// first; returns w past them. Four go in unconditionally, so that the usual
// block costs no branch on its count; what lies past the count is
// overwritten by the next block's.
inline uint16_t* appendEscapes(uint16_t* w, Escapes f, uint32_t base) {
    uint64_t m = f.mask;
    // m | 2^63 is never 0: countr_zero needs no test for it, and bit 63 is
    // found only once every lower one is gone.
    constexpr uint64_t kTop = uint64_t{1} << 63;
    for (int j = 0; j < 4; ++j) {
        w[j] = static_cast<uint16_t>(base + static_cast<uint32_t>(std::countr_zero(m | kTop)));
        m &= m - 1;
    }
    if (f.count > 4) {
        for (int j = 4; j < 8; ++j) {
            w[j] = static_cast<uint16_t>(base + static_cast<uint32_t>(std::countr_zero(m | kTop)));
            m &= m - 1;
        }
        for (int j = 8; j < f.count; ++j) {
            w[j] = static_cast<uint16_t>(base + static_cast<uint32_t>(std::countr_zero(m)));
            m &= m - 1;
        }
    }
    return w + f.count;
}

// Makes the output of the escape at e, whose literal segment from s has
// just gone out before o: the byte 0x90 for a count of 0, or the run of the
// byte before it. Runs are mostly short: 32 bytes go without a branch.
// Keeps last, the byte written last, and returns where the output goes on.
inline uint8_t* expand(uint8_t* o, const uint8_t* e, const uint8_t* s, uint8_t& last) {
    const uint8_t before = e > s ? e[-1] : last;
    const uint8_t k = e[1];
    const uint8_t c = k ? before : HmpRLE::kEscape;
    const uint32_t n = k ? k - 1u : 1u;
    std::memset(o, c, 32);
    for (uint32_t j = 32; j < n; j += 16) std::memset(o + j, c, 16);
    last = n ? c : before;
    return o + n;
}
} // namespace

HmpRLE::~HmpRLE() = default;

void HmpRLE::decompress() {
    widenOutBuf(kOutBlock);
    hmp_rle(static_cast<uint32_t>(compSize));
}

// Decodes from p straight into outBuf while the bytes in hand leave room
// for the copies' over-reads and outBuf has room for a step's stores; the
// kept-length limit is counted in as well, so nothing is written that
// writeByte would drop. Moves p past what it took; false when it could not
// take a single byte.
bool HmpRLE::fastRange(const uint8_t*& p, const uint8_t* end, uint8_t& runByte) {
    int64_t room = outSize - outPos;
    const int64_t kept = static_cast<int64_t>(expandedSize) + 1 - bytesOut;
    if (kept < room) room = kept;
    if (translateCR || room < kMargin || end - p <= 2 * kBlock) return false;
    const uint8_t* const from = p;
    uint8_t* o = outBuf + outPos;
    uint8_t* const oStart = o;
    uint8_t* const oEnd = oStart + room;
    const uint32_t found =
        listed_ ? listedRange(p, end, o, oEnd, runByte) : blockRange(p, end, o, oEnd, runByte);
    // The next range takes the way that suits the escapes of this one.
    listed_ = static_cast<int64_t>(found) * kDenseEvery > p - from;
    const int32_t made = static_cast<int32_t>(o - oStart);
    outPos += made;
    bytesOut += made;
    return p != from;
}

// Takes 64 bytes at a time: where the escapes of a block are is known at
// once, so its literal segments and the escapes' output follow one another
// without a reload between them. After a few blocks without an escape the
// rest of a literal span is looked for and copied in one piece. A block may
// start while its stores stay below oEnd. Returns the escapes taken.
uint32_t HmpRLE::blockRange(const uint8_t*& from, const uint8_t* end, uint8_t*& to, uint8_t* oEnd,
                            uint8_t& runByte) {
    // Kept in locals: stores through byte pointers could otherwise reach
    // the callers' pointers, which would then be reloaded after each copy.
    const uint8_t* p = from;
    uint8_t* o = to;
    uint8_t* const oLast = oEnd - kMargin; // a block may start while o <= oLast
    uint8_t last = runByte;                // the byte written last, which a run repeats
    uint32_t found = 0;
    int clean = 0; // blocks without an escape in a row
    while (end - p > 2 * kBlock && o <= oLast) {
        uint64_t m = escapesIn(p).mask;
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
            o = expand(o, e, s, last);
            ++found;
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
    runByte = last;
    from = p;
    to = o;
    return found;
}

// Lists the escapes of kListSpan bytes at a time first, then walks the
// list in one loop, each step copying the literal segment before an escape
// (in copies of kPiece bytes) and making the escape's output: the loop's
// end is met once a list, not once every few escapes. Stops before a step
// whose stores would reach oEnd; the last 64 bytes in hand are left to the
// caller, for the copies' over-reads. Returns the escapes taken.
uint32_t HmpRLE::listedRange(const uint8_t*& from, const uint8_t* end, uint8_t*& to, uint8_t* oEnd,
                             uint8_t& runByte) {
    const uint8_t* const p = from; // locals, as in blockRange
    uint8_t* o = to;
    uint8_t* const oLast = oEnd - kStepReach; // a step may start while its segment ends here
    uint8_t last = runByte;
    uint32_t found = 0;
    const uint8_t* s = p; // where the literal segment before the next escape starts
    const uint8_t* q = p; // the first byte not yet looked at for escapes
    const uint8_t* const qEnd = p + (end - p - kBlock) / kBlock * kBlock;
    while (q < qEnd) {
        const uint8_t* const listEnd = qEnd - q > kListSpan ? q + kListSpan : qEnd;
        uint16_t* w = escapes_;
        for (const uint8_t* b = q; b < listEnd; b += kBlock) {
            const Escapes f = escapesIn(b);
            if (f.mask) w = appendEscapes(w, f, static_cast<uint32_t>(b - q));
        }
        for (const uint16_t* r = escapes_; r < w; ++r) {
            const uint8_t* const e = q + *r;
            // The count of the escape before, when it is the escape byte.
            if (e < s) continue;
            const ptrdiff_t len = e - s;
            if (o + len > oLast) goto done;
            // Segments are mostly short: one copy of kPiece bytes takes
            // them whole; longer ones go on kPiece bytes at a time, the
            // longest in one call.
            if (len < kLongSegment) {
                ptrdiff_t j = 0;
                do {
                    std::memcpy(o + j, s + j, kPiece);
                    j += kPiece;
                } while (j < len);
            } else {
                std::memcpy(o, s, static_cast<size_t>(len));
            }
            o += len;
            o = expand(o, e, s, last);
            ++found;
            s = e + 2;
        }
        q = listEnd;
    }
    // The literals after the last escape.
    if (s < q && o + (q - s) <= oLast) {
        std::memcpy(o, s, static_cast<size_t>(q - s));
        o += q - s;
        last = q[-1];
        s = q;
    }
done:
    runByte = last;
    from = s;
    to = o;
    return found;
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
