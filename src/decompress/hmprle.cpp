#include "decompress/hmprle.h"

#include <bit>
#include <climits>
#include <cstddef>
#include <cstring>
#include <memory>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "mac/maclib.h"
#include "platform/dosio.h"
#include "platform/worker.h"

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
// Takes 64 bytes at a time: where the escapes of a block are is known at
// once, so its literal segments and the escapes' output follow one another
// without a reload between them. After a few blocks without an escape the
// rest of a literal span is looked for and copied in one piece. A block may
// start while its stores stay below oEnd. Returns the escapes taken.
uint32_t blockRange(const uint8_t*& from, const uint8_t* end, uint8_t*& to, uint8_t* oEnd,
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
                const void* const e = std::memchr(p, HmpRLE::kEscape, static_cast<size_t>(end - p));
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
uint32_t listedRange(uint16_t* escapes, const uint8_t*& from, const uint8_t* end, uint8_t*& to,
                     uint8_t* oEnd, uint8_t& runByte) {
    const uint8_t* const p = from; // locals, as in blockRange
    uint8_t* o = to;
    uint8_t* const oLast = oEnd - kStepReach; // a step may start while its segment ends here
    uint8_t last = runByte;
    uint32_t found = 0;
    const uint8_t* s = p; // where the literal segment before the next escape starts
    const uint8_t* q = p; // the first byte not yet looked at for escapes
    const uint8_t* const qEnd = p + (end - p - kBlock) / kBlock * kBlock;
    while (q < qEnd) {
        const uint8_t* const listEnd = qEnd - q > HmpRLE::kListSpan ? q + HmpRLE::kListSpan : qEnd;
        uint16_t* w = escapes;
        for (const uint8_t* b = q; b < listEnd; b += kBlock) {
            const Escapes f = escapesIn(b);
            if (f.mask) w = appendEscapes(w, f, static_cast<uint32_t>(b - q));
        }
        for (const uint16_t* r = escapes; r < w; ++r) {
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

// fastRange's ways chosen by the escapes of the last range: returns what
// the range took, as they do.
uint32_t decodeFast(HmpRLE::Ranges& r, const uint8_t*& p, const uint8_t* end, uint8_t*& o,
                    uint8_t* oEnd, uint8_t& runByte) {
    const uint8_t* const from = p;
    const uint32_t found = r.listed ? listedRange(r.escapes, p, end, o, oEnd, runByte)
                                    : blockRange(p, end, o, oEnd, runByte);
    // The next range takes the way that suits the escapes of this one.
    r.listed = static_cast<int64_t>(found) * kDenseEvery > p - from;
    return found;
}

// One byte of the fork as decodeRange takes it, into o (room for a run).
inline void decodeOne(const uint8_t*& p, uint8_t*& o, HmpRLE::State& st) {
    const uint8_t b = *p++;
    if (st.escaped) {
        st.escaped = false;
        if (b == 0) {
            *o++ = HmpRLE::kEscape;
            st.runByte = HmpRLE::kEscape;
        } else if (b > 1) {
            std::memset(o, st.runByte, b - 1u);
            o += b - 1u;
        }
    } else if (b == HmpRLE::kEscape) {
        st.escaped = true;
    } else {
        *o++ = b;
        st.runByte = b;
    }
}

static_assert(HmpRLE::kSides <= kSideWorkers);

// A fork is cut into segments and shared with the side threads where its
// first kSampleBytes hold an escape in every kShareEvery bytes or more
// often. Where escapes are rarer, decoding is little more than memchr and
// the copy into outBuf, and the side and the segments' writes (twice as
// many, half as large) cost more than the side saves (english, 77 escapes in
// 16 MiB: 10.8 -> 11.8 ms per 16 MiB). With an escape every few hundred
// bytes the fast loop takes them a 64-byte block at a time, and sharing pays:
// random bytes (one in 256) 11.9 -> 10.7 ms, source (one in 35) and records
// (one in 16) a sixth to a third.
constexpr int32_t kSampleBytes = 65536;
constexpr int64_t kShareEvery = 1024;

} // namespace

// The side thread's segment. The thread decodes from `start` until the next
// segment's start, the fork's end or outBuf's room (less a fast step's)
// runs out, into a spare buffer; reads go at offsets of the archive's
// handle, so the decoding thread's position stays its own.
struct HmpRLE::Side {
    // Given.
    int16_t handle = -1;
    int64_t base = 0;  // the archive's offset of the fork's first byte
    int64_t end = 0;   // the fork's compressed length
    int64_t start = 0; // a segment's start, and its window
    int64_t window = 0;
    uint8_t* out = nullptr;
    int32_t room = 0;
    // Given back: what was decoded (ok false: the fork's bytes could not
    // be read, and the decoding thread decodes the segment itself).
    bool ok = false;
    int32_t length = 0;
    uint16_t crc = 0;
    State state;
    Cursor cursor;
    // Owned.
    OwnedArray<uint8_t> in;
    Ranges ranges;
    int spare = -1;      // the writer's buffer it decodes into
    bool posted = false; // a segment was handed over and not yet taken back

    static void run(void* context) { static_cast<Side*>(context)->decode(); }
    void decode();
};

void HmpRLE::Side::decode() {
    ok = false;
    uint8_t before[2];
    if (dosReadAt(handle, before, 2, base + start - 2) != 2) return;
    Cursor c;
    c.at = start;
    c.nominal = c.candidate = window;
    c.toNextWindow();
    c.before2 = before[0];
    c.before1 = before[1];
    State st;
    st.runByte = before[1];
    uint8_t* o = out;
    uint8_t* const oEnd = out + room - 1; // the length stays under room
    uint8_t* crcFrom = out;
    uint16_t sum = 0;
    const uint8_t* p = in;
    const uint8_t* inEnd = in;
    int64_t readTo = start;
    for (;;) {
        if (c.at == c.candidate) {
            if (c.startsHere(end)) break;
            c.pass();
            continue;
        }
        if (c.at == end) break;
        if (p == inEnd) {
            calcCRC16(crcFrom, static_cast<uint32_t>(o - crcFrom), &sum);
            crcFrom = o;
            const int64_t left = end - readTo;
            const uint32_t want = left < kInBlock ? static_cast<uint32_t>(left) : kInBlock;
            if (dosReadAt(handle, in, want, base + readTo) != static_cast<int32_t>(want)) return;
            readTo += want;
            p = in;
            inEnd = in + want;
        }
        if (oEnd - o < kMargin) break;
        const uint8_t* limit = inEnd;
        if (c.candidate - c.at < inEnd - p) limit = p + (c.candidate - c.at);
        const uint8_t* const from = p;
        if (!st.escaped && limit - p > 2 * kBlock)
            decodeFast(ranges, p, limit, o, oEnd, st.runByte);
        if (p == from) decodeOne(p, o, st);
        c.took(from, p - from);
    }
    calcCRC16(crcFrom, static_cast<uint32_t>(o - crcFrom), &sum);
    length = static_cast<int32_t>(o - out);
    crc = sum;
    state = st;
    cursor = c;
    ok = true;
}

HmpRLE::HmpRLE(File* archive, ExtFile* output, int64_t compLength, int64_t expLength)
    : HmpDecompress(archive, output, compLength, expLength) {}

HmpRLE::~HmpRLE() { endSide(); }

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
    decodeFast(ranges_, p, end, o, oStart + room, runByte);
    const int32_t made = static_cast<int32_t>(o - oStart);
    outPos += made;
    bytesOut += made;
    return p != from;
}

// Where fastRange cannot go on (line ends translated, the kept length nearly
// reached, outBuf nearly full, the last few bytes in hand), literals between
// escapes are handed on a span at a time and runs in one piece, through
// outBuf: it is written when full, never sooner. The state carries over
// from one piece of the fork to the next.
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
        if (fastRange(p, end, state.runByte)) continue;
        // Spans shorter than writeBytes writes from where they are.
        const uint8_t* const last = end - p < kDirectRun ? end : p + (kDirectRun - 1);
        const void* const escape = std::memchr(p, kEscape, static_cast<size_t>(last - p));
        const uint8_t* const stop = escape ? static_cast<const uint8_t*>(escape) : last;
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

bool HmpRLE::decodeSegments(const uint8_t* p, uint32_t n, State& state) {
    if (!segmented_) {
        decodeRange(p, n, state);
        cursor_.took(p, n);
        return true;
    }
    for (;;) {
        Cursor& c = cursor_;
        if (c.at == c.candidate && c.at < end_) {
            if (c.startsHere(end_)) {
                c.toNextWindow();
                if (segmentStarts(state)) return false;
            } else {
                c.pass();
            }
            continue;
        }
        if (n == 0) return true;
        uint32_t take = n;
        if (c.candidate - c.at < take) take = static_cast<uint32_t>(c.candidate - c.at);
        decodeRange(p, take, state);
        c.took(p, take);
        p += take;
        n -= take;
    }
}

bool HmpRLE::segmentStarts(State& state) {
    // What the segment before left goes out, as at its end.
    flush();
    if (sideCount_ == 0) return false;
    while (pending_ > 0 && sides_[front_]->start <= cursor_.at) {
        Side& side = *sides_[front_];
        sideWorker(front_).wait();
        side.posted = false;
        ++front_;
        --pending_;
        if (side.start == cursor_.at && side.ok && adoptSpare(side.spare, side.length, side.crc)) {
            ++segmentsTakenOver;
            state = side.state;
            cursor_ = side.cursor;
            if (!seekInput(cursor_.at)) failRead();
            return true;
        }
    }
    // This thread decodes the segment starting here; the sides, the next ones.
    if (pending_ == 0) postNext();
    return false;
}

int64_t HmpRLE::firstStart(int64_t nominal, int64_t& window) {
    for (; nominal < end_; nominal += kSegment) {
        uint8_t b[kSyncWindow + 2];
        const int64_t stop = end_ - nominal < kSyncWindow ? end_ : nominal + kSyncWindow;
        const uint32_t want = static_cast<uint32_t>(stop - nominal + 2);
        if (dosReadAt(inHandle, b, want, base_ + nominal - 2) != static_cast<int32_t>(want))
            return -1;
        for (uint32_t i = 2; i < want; ++i)
            if (Cursor::startsAfter(b[i - 2], b[i - 1])) {
                window = nominal;
                return nominal + i - 2;
            }
    }
    return -1;
}

void HmpRLE::postNext() {
    front_ = 0;
    pending_ = 0;
    int64_t nominal = cursor_.nominal;
    for (int i = 0; i < sideCount_; ++i) {
        int64_t window = 0;
        const int64_t start = firstStart(nominal, window);
        if (start < 0) return;
        Side& side = *sides_[i];
        side.handle = inHandle;
        side.base = base_;
        side.end = end_;
        side.start = start;
        side.window = window;
        side.out = spareData(side.spare);
        side.room = outSize;
        side.posted = true;
        ++pending_;
        sideWorker(i).post(Side::run, &side);
        nominal = window + kSegment;
    }
}

bool HmpRLE::worthSharing() {
    OwnedArray<uint8_t> sample;
    const int32_t n = end_ < kSampleBytes ? static_cast<int32_t>(end_) : kSampleBytes;
    if (!sample.allocate(static_cast<size_t>(n)) ||
        dosReadAt(inHandle, sample, static_cast<uint32_t>(n), base_) != n)
        return false;
    int32_t escapes = 0;
    for (int32_t i = 0; i < n; ++i) escapes += sample[i] == kEscape;
    return static_cast<int64_t>(escapes) * kShareEvery >= n;
}

void HmpRLE::endSide() {
    for (int i = 0; i < sideCount_; ++i) {
        Side& side = *sides_[i];
        if (side.posted) sideWorker(i).wait();
        side.posted = false;
        if (side.spare >= 0) giveBackSpare(side.spare);
        sides_[i].reset();
    }
    sideCount_ = 0;
    pending_ = 0;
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
    const int64_t first = compRead - (inCount - inPos); // the fork's offset of inBuf's next byte
    cursor_ = Cursor{};
    cursor_.at = first;
    end_ = first + count;
    // A large fork whose escapes are dense enough is cut into segments, on
    // every path alike; where its writes are handed on, the side threads
    // take kSides of every kSides + 1 of them. The archive's positions must
    // stay within what a seek can reach.
    base_ = !translateCR && count >= kSplitFrom ? inputBase() : -1;
    segmented_ = base_ >= 0 && base_ + end_ <= INT32_MAX && worthSharing();
    if (segmented_ && useSides) {
        while (sideCount_ < kSides && sideWorker(sideCount_).open()) {
            auto side = std::make_unique<Side>();
            if (!side->in.allocate(kInBlock) || (side->spare = takeSpare()) < 0) break;
            sides_[sideCount_++] = std::move(side);
        }
        postNext();
    }
    // The side threads stop and their buffers go back however this ends.
    struct SideEnd {
        HmpRLE& d;
        ~SideEnd() { d.endSide(); }
    } sideEnd{*this};

    uint32_t n = static_cast<uint32_t>(inCount - inPos);
    if (n > count) n = count;
    const uint8_t* const head = inBuf + inPos;
    inPos = static_cast<int16_t>(inPos + n);
    decodeSegments(head, n, state);
    // The rest in blocks larger than inBuf's, which cost fewer calls, but
    // small enough that each stays in the cache while it is decoded; the CRC
    // takes each block's output while it is still there too. What the side
    // threads read is not read here.
    const int64_t left = end_ - cursor_.at;
    const int32_t size = left < kInBlock ? static_cast<int32_t>(left) : kInBlock;
    OwnedArray<uint8_t> chunk;
    if (cursor_.at < end_ && size > 0 && chunk.allocate(static_cast<size_t>(size))) {
        while (cursor_.at < end_ && compLeft > 0) {
            int64_t want = end_ - cursor_.at;
            if (want > size) want = size;
            if (pending_ > 0) {
                const int64_t next = sides_[front_]->start;
                if (next > cursor_.at && next - cursor_.at < want) want = next - cursor_.at;
            }
            bool shortRead = false;
            const uint32_t got =
                static_cast<uint32_t>(readChunk(chunk, static_cast<int32_t>(want), shortRead));
            const bool whole = decodeSegments(chunk, got, state);
            crcOutBuf();
            if (shortRead && whole) failRead();
        }
    }
    while (cursor_.at < end_ && readInput() > 0) {
        n = static_cast<uint32_t>(inCount);
        if (n > end_ - cursor_.at) n = static_cast<uint32_t>(end_ - cursor_.at);
        inPos = static_cast<int16_t>(n);
        decodeSegments(inBuf, n, state);
    }
}
