// Method 13: the decoder object, the fork set-up and the decoding loop.
#include "decompress/ispumain.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/error.h"
#include "platform/dosio.h"
#include "platform/worker.h"

namespace {

const char kNoMemory[] =
    "\nInsufficient memory to complete Dehamper operation.\nHamprex could not continue.";

constexpr uint32_t kTableBytes = VexDecompress::kTableSize * sizeof(DehufEntry);
static_assert(kTableBytes % 8 == 0);
static_assert(sizeof(DehufEntry) == 4, "one aligned load per table look-up");

// Zeroed storage, or the end of the run.
template <class T>
void zeroedOrFatal(OwnedArray<T>& array, size_t bytes, int16_t line) {
    if (!array.allocate((bytes + sizeof(T) - 1) / sizeof(T), true))
        errTrap->Fatal(kNoMemory, "Vex30Main", line);
}

__attribute__((always_inline)) inline uint64_t loadLE64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

// Copies n bytes, sizeof(Word) <= n <= 2 * sizeof(Word), as two words that
// may overlap each other: both are loaded before either is stored.
template <class Word>
inline void copyTwoWords(uint8_t* d, const uint8_t* s, uint32_t n) {
    Word a, b;
    std::memcpy(&a, s, sizeof a);
    std::memcpy(&b, s + n - sizeof b, sizeof b);
    std::memcpy(d, &a, sizeof a);
    std::memcpy(d + n - sizeof b, &b, sizeof b);
}

// Copies n bytes between ranges that do not overlap.
inline void copyDisjoint(uint8_t* d, const uint8_t* s, uint32_t n) {
    if (n > 16)
        std::memcpy(d, s, n);
    else if (n >= 8)
        copyTwoWords<uint64_t>(d, s, n);
    else if (n >= 4)
        copyTwoWords<uint32_t>(d, s, n);
    else
        for (uint32_t i = 0; i < n; ++i) d[i] = s[i];
}

// Copies n bytes from s to d, s < d, with the result of a byte-by-byte
// forward copy: a source that overlaps the destination repeats its pattern.
inline void copyBehind(uint8_t* d, const uint8_t* s, uint32_t n) {
    const uint32_t distance = static_cast<uint32_t>(d - s);
    if (distance >= n) {
        copyDisjoint(d, s, n);
    } else if (distance == 1) {
        std::memset(d, *s, n);
    } else if (n <= 16) {
        for (uint32_t i = 0; i < n; ++i) d[i] = s[i];
    } else {
        // [s, d) is one period; each copy doubles the periodic run behind d.
        while (n) {
            uint32_t k = static_cast<uint32_t>(d - s);
            if (k > n) k = n;
            std::memcpy(d, s, k);
            d += k;
            n -= k;
        }
    }
}

// copyBehind of n bytes from `distance` back, for the listed matches that
// are copied again where the output is final: a copy of at most 16 bytes
// from at least 16 back is one 16-byte load blended into the 16 bytes at d,
// those past n kept as they are. d must have 16 bytes of room.
inline void copyListed(uint8_t* d, uint32_t n, uint32_t distance) {
#if defined(__SSE2__)
    if (n <= 16 && distance >= 16) {
        alignas(16) static constexpr uint8_t kMasks[32] = {
            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0,    0,    0,    0,    0,    0};
        const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kMasks + 16 - n));
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d - distance));
        const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                         _mm_or_si128(_mm_and_si128(m, v), _mm_andnot_si128(m, o)));
        return;
    }
#endif
    copyBehind(d, d - distance, n);
}

// copyBehind for the fast loop, `distance` = d - s: whole words at a time,
// the first 32 bytes (16 when the distance is under 16) whatever the length,
// so that up to 31 bytes past d + n are overwritten with junk.
__attribute__((always_inline)) inline void copyMatchOver(uint8_t* d, const uint8_t* s, uint32_t n,
                                                         uint32_t distance) {
    uint8_t* const end = d + n;
    if (distance >= 16) {
        // Each 16 bytes are loaded after the ones before them are stored.
        std::memcpy(d, s, 16);
        std::memcpy(d + 16, s + 16, 16);
        if (n <= 32) return;
        d += 32;
        s += 32;
        do {
            std::memcpy(d, s, 16);
            d += 16;
            s += 16;
        } while (d < end);
    } else if (distance >= 8) {
        std::memcpy(d, s, 8);
        std::memcpy(d + 8, s + 8, 8);
        if (n <= 16) return;
        d += 16;
        s += 16;
        do {
            std::memcpy(d, s, 8);
            d += 8;
            s += 8;
        } while (d < end);
    } else if (distance == 1) {
        const uint64_t v = 0x0101010101010101u * *s;
        do {
            std::memcpy(d, &v, 8);
            d += 8;
        } while (d < end);
    } else {
        do *d++ = *s++;
        while (d < end);
    }
}

// A match of the side's segment whose bytes come, or may come, from before
// the segment's start.
struct DirtyMatch {
    uint32_t at; // in the segment's output
    uint16_t length;
    uint16_t distance;
};

// The fast loop's state: the bit buffer, both buffers' positions and the
// points it may not pass, the tables, and on return why it stopped.
struct FastRun {
    uint64_t bits;
    unsigned nbits;
    const uint8_t* in;
    uint8_t* out;
    const uint8_t* inEnd; // a step may start before this; it refills up to three times
    uint8_t* outEnd;      // a symbol may start before this
    const uint32_t* fast1;
    const uint32_t* fast2;
    const uint32_t* fastD;
    const uint16_t* octet; // the literal of each 8-bit first code, or kNotOctet
    bool groups;
    bool shortCodes; // no first-code or distance code leaves the first level
    bool afterMatch;
    uint32_t pending; // a match length whose distance the careful loop decodes
    bool slow;        // the next symbol is the careful loop's
    bool far;         // a distance beyond the ring
    // Tracked runs only (the side's): each output byte has a mark, 1 where
    // it may depend on the fork before the segment's start, at `marks` bytes
    // from it, cleared ahead of the output (so literals and matches that
    // copy no marked byte leave theirs clear); a match that copies a marked
    // byte is listed and copies its marks, and the run stops once the list
    // is full.
    ptrdiff_t marks = 0;
    const uint8_t* outBase = nullptr; // the segment's output starts here
    DirtyMatch* listed = nullptr;
    int32_t listedCount = 0;
    int32_t listedCap = 0;
    int64_t lastListed = 0; // the end of the last listed match, from outBase
};

// Whether any of the n bytes (n >= 1) at p is set; reads up to 15 bytes
// past them.
inline bool anyMarked(const uint8_t* p, uint32_t n) {
    uint64_t a, b;
    while (n > 16) {
        std::memcpy(&a, p, 8);
        std::memcpy(&b, p + 8, 8);
        if (a | b) return true;
        p += 16;
        n -= 16;
    }
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + 8, 8);
    if constexpr (std::endian::native == std::endian::big) {
        a = __builtin_bswap64(a);
        b = __builtin_bswap64(b);
    }
    if (n < 8) {
        a &= (uint64_t(1) << (8 * n)) - 1;
        b = 0;
    } else {
        b &= n == 8 ? 0 : ~uint64_t(0) >> (8 * (16 - n));
    }
    return (a | b) != 0;
}

// Decodes symbols while both positions are short of their ends, and stops at
// a symbol the fast tables leave to the careful loop.
//
// A refill leaves all 64 bits of the buffer as the stream has them: those
// above the count are the first bits of the next byte, which the next refill
// puts there again. So a look-up may use bits beyond the count, up to 64
// less those taken since the refill.
//
// The bit buffer is refilled to at least 56 bits at the top of each step; a
// step takes a literal entry and then a literal entry or a length, or a
// length, and the length's distance after a second refill. Each entry is
// looked up as soon as the bits before it are taken (a refill only adds bits
// above those already held, so an entry looked up before it stays valid):
// the look-ups do not wait on the refills, stores and copies.
//
// With kShort (the first code and the distance code need no subtables, as
// under the preset sets), a run of literals takes four first-code entries
// per refill: each takes at most kFastLitBits bits.
template <bool kGroups, bool kShort, bool kTrack>
__attribute__((always_inline)) inline void runFast(FastRun& r) {
    using namespace vexfast;
    constexpr int kLit = VexDecompress::kFastLitBits;
    constexpr int kDist = VexDecompress::kFastDistBits;
    constexpr int kLitMost = kLit + VexDecompress::kMaxSubBits; // one literal/length code
    constexpr int kDistMost = kDist + VexDecompress::kMaxSubBits + 15;
    static_assert(2 * kLitMost + kLitMost <= 56, "two literals and the next look-up");
    static_assert(kLitMost + kLitMost + 15 <= 56, "a literal and a length");
    static_assert(kDistMost + kLitMost <= 56, "a distance and the next look-up");
    static_assert(kDistMost + kLit <= 62, "the look-up after a distance, by lookUp");
    static_assert(kLitMost + kLitMost + 15 + kDist + VexDecompress::kMaxSubBits <= 64,
                  "a literal, a length and the distance's look-up");
    // The literal run never goes back to the octet groups.
    static_assert(!(kGroups && kShort), "a fork of octet groups keeps its groups loop");
    uint64_t fb = r.bits;
    unsigned fn = r.nbits;
    const uint8_t* ip = r.in;
    uint8_t* op = r.out;
    const uint8_t* const ipEnd = r.inEnd;
    uint8_t* const opEnd = r.outEnd;
    const uint32_t* const fast1 = r.fast1;
    const uint32_t* const fast2 = r.fast2;
    const uint32_t* const fastD = r.fastD;
    const uint16_t* const octet = r.octet;
    const ptrdiff_t marks = r.marks;
    const uint32_t* t = r.afterMatch ? fast2 : fast1;
    // Only the low six bits of fn count: takeEntry subtracts whole entries.
    auto fill = [&]() __attribute__((always_inline)) {
        const unsigned n = fn & 63;
        fb |= loadLE64(ip) << n;
        ip += (63 - n) >> 3;
        fn = n | 56;
    };
    auto look = [&](const uint32_t* table, int width, uint32_t link)
        __attribute__((always_inline)) {
        uint32_t e = table[fb & ((1u << width) - 1)];
        if (e & link) e = table[((e >> 8) & 0xFFFF) + ((fb >> width) & ((1u << (e & 31)) - 1))];
        return e;
    };
    auto lookLit = [&](const uint32_t* table) __attribute__((always_inline)) {
        return look(table, kLit, kLiteralLink);
    };
    auto take = [&](unsigned k) __attribute__((always_inline)) {
        fb >>= k;
        fn -= k;
    };
    // Takes an entry's bits. Subtracting the whole entry from fn leaves its
    // low six bits right and keeps the shift's count straight from the entry,
    // off the chain from one look-up to the next.
    auto takeEntry = [&](uint32_t e) __attribute__((always_inline)) {
        // A copy the compiler cannot share with other uses of e & 63, so that
        // the mask folds into the shift (which masks its count anyway).
        uint32_t count = e;
        asm("" : "+r"(count));
        fb >>= count & kTotalBits;
        fn -= e;
    };
    // The literal or two of an entry: both bytes are stored, the pointer
    // moves by the count.
    auto put = [&](uint32_t e) __attribute__((always_inline)) {
        if constexpr (std::endian::native == std::endian::little) {
            const uint16_t v = static_cast<uint16_t>(e >> 8);
            std::memcpy(op, &v, 2);
        } else {
            op[0] = static_cast<uint8_t>(e >> 8);
            op[1] = static_cast<uint8_t>(e >> 16);
        }
        op += (e & kLiteralCount) >> 6;
    };
    // A copy of an entry's bit count that the compiler cannot share with other
    // uses of e & 63 (see takeEntry).
    auto countOf = [](uint32_t e) __attribute__((always_inline)) {
        asm("" : "+r"(e));
        return e & kTotalBits;
    };
    // The entry of `table` (`width` bits) that starts `count` bits into
    // `ahead` (the bit buffer moved up by two bits, whose top two are gone),
    // looked up by byte offset: no scaled index, a cycle less on the chain.
    auto lookUp = [](const uint32_t* table, int width, uint64_t ahead, unsigned count)
        __attribute__((always_inline)) {
        uint32_t e;
        std::memcpy(&e,
                    reinterpret_cast<const uint8_t*>(table) +
                        ((ahead >> count) & (((uint64_t(1) << width) - 1) << 2)),
                    4);
        return e;
    };
    // The value of a length or distance entry, its bits taken.
    auto value = [&](uint32_t e) __attribute__((always_inline)) {
        const unsigned all = e & kTotalBits;
        const uint32_t v =
            (e >> 16) + static_cast<uint32_t>((fb & ((uint64_t(1) << all) - 1)) >> ((e >> 8) & 31));
        takeEntry(e);
        return v;
    };
    // The next step, refilled, while both positions are short of their ends.
    auto more = [&]() __attribute__((always_inline)) {
        if (op >= opEnd || ip >= ipEnd) return false;
        fill();
        return true;
    };
    fill();
    uint32_t e = lookLit(t);
    do {
        if (kGroups && t == fast1) {
            // Seven literals of 8 bits each in a row, as long as that is
            // what the next 56 bits are: each byte of the bit buffer is then
            // one code, and the look-ups do not wait on each other.
            static_assert(8 * 7 <= 56, "seven literals from one refill");
            const uint16_t* const o = octet;
            for (;;) {
                const uint16_t l0 = o[fb & 0xFF], l1 = o[(fb >> 8) & 0xFF],
                               l2 = o[(fb >> 16) & 0xFF], l3 = o[(fb >> 24) & 0xFF],
                               l4 = o[(fb >> 32) & 0xFF], l5 = o[(fb >> 40) & 0xFF],
                               l6 = o[(fb >> 48) & 0xFF];
                if ((l0 | l1 | l2 | l3 | l4 | l5 | l6) & kNotOctet) break;
                if constexpr (std::endian::native == std::endian::little) {
                    // The eighth byte is junk, overwritten by what follows.
                    const uint64_t w = l0 | uint64_t(l1) << 8 | uint64_t(l2) << 16 |
                                       uint64_t(l3) << 24 | uint64_t(l4) << 32 |
                                       uint64_t(l5) << 40 | uint64_t(l6) << 48;
                    std::memcpy(op, &w, 8);
                } else {
                    const uint16_t l[7] = {l0, l1, l2, l3, l4, l5, l6};
                    for (int k = 0; k < 7; ++k) op[k] = static_cast<uint8_t>(l[k]);
                }
                op += 7;
                take(56);
                if (!more()) goto stop;
            }
            e = lookLit(fast1);
        }
        uint32_t length;
        // Where the distance's entry starts: `count` bits into `ahead`.
        uint64_t ahead;
        unsigned count;
        if constexpr (kShort) {
            // Look-ups by lookUp reach 62 bits at most.
            static_assert(kLitMost + 3 * kLit + kLit <= 62, "a run of four literal entries");
            static_assert(kLitMost + 3 * kLit + kDist <= 62, "a run's length and its distance");
            static_assert(kLitMost + kLit + kLit + 15 + kDist <= 62,
                          "a length after two literal entries and its distance");
            if (e & kLiteralCount) {
                t = fast1;
                // The first entry may be the second code's and have come
                // from a subtable; the others are the first code's.
                auto literal = [&]() __attribute__((always_inline)) {
                    const uint64_t next = fb << 2;
                    const unsigned taken = countOf(e);
                    takeEntry(e);
                    put(e);
                    length = e >> kLengthShift;
                    e = lookUp(fast1, kLit, next, taken);
                };
                for (;;) {
                    literal();
                    if (length) goto joined;
                    if (!(e & kLiteralCount)) goto lengthCode;
                    literal();
                    if (length) goto joined;
                    if (!(e & kLiteralCount)) goto lengthCode;
                    literal();
                    if (length) goto joined;
                    if (!(e & kLiteralCount)) break;
                    literal();
                    if (length) goto joined;
                    if (!more()) goto stop;
                    if (!(e & kLiteralCount)) goto lengthCode;
                }
                // Three entries taken: the length and its distance's look-up
                // need a refill.
                fill();
                goto lengthCode;
            joined: // the entry held a length too
                ahead = fb << 2;
                count = 0;
                goto distance;
            }
        lengthCode:
            if ((e & kTotalBits) == 0) {
                r.slow = true;
                break;
            }
            ahead = fb << 2;
            count = countOf(e);
            length = value(e);
            goto distance;
        }
        if (e & kLiteralCount) {
            take(e & kTotalBits);
            put(e);
            t = fast1;
            if (e >> kLengthShift) {
                length = e >> kLengthShift;
                goto distance;
            }
            e = lookLit(fast1);
            if (e & kLiteralCount) {
                take(e & kTotalBits);
                put(e);
                if (e >> kLengthShift) {
                    length = e >> kLengthShift;
                    goto distance;
                }
                e = lookLit(fast1);
                continue;
            }
        }
        if ((e & kTotalBits) == 0) {
            r.slow = true;
            break;
        }
        length = value(e);
    distance:
        t = fast2;
        // The distance's entry is looked up before the refill, in bits that
        // the count may no longer include.
        uint32_t d;
        if constexpr (kShort)
            d = lookUp(fastD, kDist, ahead, count);
        else
            d = look(fastD, kDist, kDistanceLink);
        fill();
        ahead = fb << 2;
        count = countOf(d);
        if ((d & kTotalBits) == 0) {
            r.pending = length;
            break;
        }
        const uint32_t distance = value(d);
        // The ring holds 65535 bytes; one further back is gone.
        if (distance > VexDecompress::kRing) {
            r.far = true;
            break;
        }
        e = lookUp(fast2, kLit, ahead, count);
        if (e & kLiteralLink)
            e = fast2[((e >> 8) & 0xFFFF) + ((fb >> kLit) & ((1u << (e & 31)) - 1))];
        if constexpr (kTrack) {
            // Marks are clear unless a listed match set them.
            uint8_t* const m = op + marks;
            if (anyMarked(m - distance, length < distance ? length : distance)) {
                const int64_t at = op - r.outBase;
                r.listed[r.listedCount++] =
                    DirtyMatch{static_cast<uint32_t>(at), static_cast<uint16_t>(length),
                               static_cast<uint16_t>(distance)};
                r.lastListed = at + length;
                copyListed(m, length, distance);
            }
        }
        copyMatchOver(op, op - distance, length, distance);
        op += length;
        if (kTrack && r.listedCount == r.listedCap) break;
    } while (more());
stop:
    r.bits = fb;
    r.nbits = fn & 63;
    r.in = ip;
    r.out = op;
    r.afterMatch = t != fast1;
}

// The loop's builds by the fork's tables. Octet groups come first: the
// short-code literal run never goes back to them, so a fork of bytes that do
// not compress would stay in the slower run.
template <bool kTrack>
__attribute__((always_inline)) inline void runFastFor(FastRun& r) {
    if (r.groups)
        runFast<true, false, kTrack>(r);
    else if (r.shortCodes)
        runFast<false, true, kTrack>(r);
    else
        runFast<false, false, kTrack>(r);
}

void runFastPlain(FastRun& r) { runFastFor<false>(r); }
void runTrackedPlain(FastRun& r) { runFastFor<true>(r); }

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The same loop where the processor has BMI2's shifts and bit masks.
__attribute__((target("bmi2"))) void runFastBmi2(FastRun& r) { runFastFor<false>(r); }
__attribute__((target("bmi2"))) void runTrackedBmi2(FastRun& r) { runFastFor<true>(r); }
#endif

using RunFastFn = void (*)(FastRun&);
RunFastFn pickRunFast(bool tracked) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (__builtin_cpu_supports("bmi2")) return tracked ? runTrackedBmi2 : runFastBmi2;
#endif
    return tracked ? runTrackedPlain : runFastPlain;
}

// The next symbol by `t`, its bits taken, or -1 for bits that no code
// covers. The buffer must hold the longest code.
inline int decodeSymbol(const DehufEntry* t, const TreeNode* nodes, uint64_t& bits,
                        unsigned& nbits) {
    const DehufEntry e = t[bits & (VexDecompress::kTableSize - 1)];
    if (e.length - 1u < unsigned(VexDecompress::kTableBits)) {
        bits >>= e.length;
        nbits -= e.length;
        return e.value;
    }
    if (e.length == 0) return -1;
    bits >>= VexDecompress::kTableBits;
    nbits -= VexDecompress::kTableBits;
    const TreeNode* node = &nodes[e.value];
    while (node->value < 0) {
        const uint16_t next = node->child[bits & 1];
        bits >>= 1;
        --nbits;
        if (next == 0) return -1;
        node = &nodes[next];
    }
    return node->value;
}

// The side's bit reader over its block of the fork.
struct SideBits {
    uint64_t bits = 0;
    unsigned nbits = 0;
    const uint8_t* ip = nullptr; // 8 bytes readable
    void fill() {
        bits |= loadLE64(ip) << nbits;
        ip += (63 - nbits) >> 3;
        nbits |= 56;
    }
};

// The careful tables, which the side shares with the decoding thread (they
// do not change while a fork is decoded).
struct SideCodes {
    const DehufEntry* first;
    const DehufEntry* second;
    const DehufEntry* distances;
    const TreeNode* nodes;
};

// One symbol the careful way on the side: a literal (length 0) or a match,
// the distance of a `pending` length only. False, with c and afterMatch
// unchanged, for bits that no code covers, the end symbol or a distance
// beyond the ring: the side stops before them.
bool sideStep(const SideCodes& k, SideBits& c, bool& afterMatch, uint32_t pending, uint32_t& length,
              uint32_t& distance, uint8_t& literal) {
    SideBits b = c;
    length = pending;
    if (length == 0) {
        b.fill();
        const int sym = decodeSymbol(afterMatch ? k.second : k.first, k.nodes, b.bits, b.nbits);
        if (sym < 0 || sym >= kVexEndSymbol) return false;
        if (sym < 256) {
            literal = static_cast<uint8_t>(sym);
            c = b;
            afterMatch = false;
            return true;
        }
        if (sym < 318) {
            length = static_cast<uint32_t>(sym) - 253;
        } else {
            const unsigned n = sym == 318 ? 10 : 15;
            length = 65 + static_cast<uint32_t>(b.bits & bitMask[n]);
            b.bits >>= n;
            b.nbits -= n;
        }
    }
    b.fill();
    const int d = decodeSymbol(k.distances, k.nodes, b.bits, b.nbits);
    if (d < 0) return false;
    distance = 1;
    if (d > 0) {
        const unsigned n = static_cast<unsigned>(d) - 1;
        distance = (1u << n) + 1 + static_cast<uint32_t>(b.bits & ((uint64_t(1) << n) - 1));
        b.bits >>= n;
        b.nbits -= n;
    }
    if (distance > VexDecompress::kRing) return false;
    c = b;
    afterMatch = true;
    return true;
}

// The side's read block, and how many matches it lists at most: a segment
// that needs more ends there, the decoding thread decoding the rest.
constexpr int32_t kSideIn = 65536;
constexpr int32_t kMaxDirty = 7 << 14;
// The side's output starts this far into its buffer, so that the fast
// loop's matches may read (junk) before it; its marks have as many set
// before them.
constexpr int64_t kLead = 65536;
static_assert(kLead > VexDecompress::kRing);
// How far before a place to be met the fast loop stops: a step reads at
// most three refills' bytes.
constexpr int64_t kStepBytes = 64;
// A side's segment is at least this long and ends at least this far before
// the fork's end; the side reads at most kOverRead past its segment's end.
constexpr int64_t kTailBytes = 65536;
constexpr int64_t kOverRead = 4096;
// The side's fast runs take this many bytes of the fork at most.
constexpr int64_t kRunBytes = 8192;
// How many starts the side tries.
constexpr int kSyncTries = 4;
// The side clears its marks ahead of its output this many at a time.
constexpr int64_t kClearStep = 98304;
static_assert(kClearStep > 2 * (VexDecompress::kMaxMatch + 64));
// The marks are a window onto the output: kLead before the output byte it
// starts at, then room for a few steps of clearing ahead. When the next step
// would not fit, the marks from kLead before the output to those cleared move
// to its front.
constexpr int64_t kMarkBytes = kLead + 4 * kClearStep + 64;
static_assert(kMarkBytes >= kLead + 2 * kClearStep + 64);

static_assert(VexDecompress::kSides <= kSideWorkers);

RunFastFn runFastBest(bool tracked = false) {
    static const RunFastFn fn = pickRunFast(false), trackedFn = pickRunFast(true);
    return tracked ? trackedFn : fn;
}

} // namespace

// The side thread's segment: it decodes from `start` until a symbol starts
// at or past `stop` or its buffer's room runs out, reading at offsets of the
// archive's handle, so that the decoding thread's position stays its own.
struct VexDecompress::Side {
    // Given.
    int16_t handle = -1;
    int64_t base = 0;    // the archive's offset of the fork's first byte
    int64_t start = 0;   // the fork's offsets: where to start,
    int64_t stop = 0;    // where to stop,
    int64_t readEnd = 0; // and the end of what may be read
    uint32_t reach = 0;  // the farthest back a match reaches
    SideCodes codes{};
    const uint32_t* fast1 = nullptr;
    const uint32_t* fast2 = nullptr;
    const uint32_t* fastD = nullptr;
    const uint16_t* octet = nullptr;
    bool groups = false;
    bool shortCodes = false;
    RunFastFn runFast = nullptr;
    RunFastFn runTracked = nullptr;
    uint8_t* out = nullptr; // kLead into the spare buffer
    int32_t room = 0;
    // Given back. ok false: the segment is the decoding thread's.
    bool ok = false;
    int64_t syncBits = 0; // the segment's start: a bit of the fork and the code there
    bool syncAfterMatch = false;
    int64_t endBits = 0; // where the side stopped
    bool endAfterMatch = false;
    int32_t length = 0;
    int32_t dirtyCount = 0;
    // Owned.
    OwnedArray<uint8_t> in;
    // The marks (kMarkBytes), a window onto the output's.
    OwnedArray<uint8_t> marks;
    OwnedArray<DirtyMatch> dirty;
    int worker = 0;      // the side worker it runs on
    int spare = -1;      // the writer's buffer it decodes into
    bool posted = false; // a segment was handed over and not yet taken back
    // Set by the decoding thread once it has come to the segment: the side
    // stops at the next symbol, having found its start.
    std::atomic<bool> hurry{false};

    static void run(void* context) { static_cast<Side*>(context)->decode(); }
    void decode();

private:
    int64_t inBase_ = 0; // the fork's offset of in[0]
    int32_t fill_ = 0;   // the bytes in `in`
    int64_t bitPos(const SideBits& c) const {
        return 8 * (inBase_ + (c.ip - in)) - static_cast<int64_t>(c.nbits);
    }
    // At least kStepBytes * 2 bytes in hand after c.ip, reading more when
    // there are fewer; false where the bytes allowed end first or cannot be
    // read.
    bool ensure(SideBits& c);
};

bool VexDecompress::Side::ensure(SideBits& c) {
    const int32_t keep = static_cast<int32_t>(in + fill_ - c.ip);
    if (keep >= 2 * kStepBytes) return true;
    std::memmove(in, c.ip, static_cast<size_t>(keep));
    inBase_ += c.ip - in;
    c.ip = in;
    fill_ = keep;
    const int64_t from = inBase_ + fill_;
    int64_t want = readEnd - from;
    if (want > kSideIn - fill_) want = kSideIn - fill_;
    if (want > 0) {
        if (dosReadAt(handle, in + fill_, static_cast<uint32_t>(want), base + from) != want)
            return false;
        fill_ += static_cast<int32_t>(want);
    }
    return fill_ >= 2 * kStepBytes;
}

void VexDecompress::Side::decode() {
    ok = false;
    inBase_ = start;
    fill_ = 0;
    SideBits c;
    c.ip = in;
    bool am = false;
    uint32_t len = 0, dist = 0;
    uint8_t lit = 0;
    // One bit passed, the first code taken to come next.
    auto passBit = [&] {
        c.fill();
        c.bits >>= 1;
        --c.nbits;
        am = false;
    };
    // A start the side has not truly fallen in step at shows soon, as a
    // code that cannot come there (the end, or bits no code covers): it
    // looks for the next a bit further on, a few times.
    for (int attempt = 0; attempt < kSyncTries; ++attempt) {
        if (attempt > 0) passBit();
        // In step: kSyncSymbols symbols from wherever `start` falls; bits that
        // no code covers are passed one at a time.
        for (int k = 0; k < kSyncSymbols;) {
            if (!ensure(c)) return;
            if (sideStep(codes, c, am, 0, len, dist, lit))
                ++k;
            else
                passBit();
        }
        syncBits = bitPos(c);
        syncAfterMatch = am;
        dirtyCount = 0;
        bool lost = false;

        uint8_t* const o0 = out;
        uint8_t* o = out;
        uint8_t* const oEnd = out + room - (kMaxMatch + 64);
        const int64_t stopBits = 8 * stop;
        // Until the output after the last listed match is as long as the
        // farthest reach, a match may take bytes that depend on the fork before
        // the start: each byte carries a mark of that (those before the start
        // are marked), and a match that copies a marked byte is listed.
        // The mark of output byte j is t[j - markBase]; those before the
        // start are set.
        uint8_t* const t = marks + kLead;
        int64_t markBase = 0;
        std::memset(marks, 1, kLead);
        int64_t lastDirty = 0;
        bool tracking = true;
        // The marks from o0 are clear up to this far; a tracked run stops short
        // of it by a match.
        int64_t cleared = 0;
        const int64_t markRoom = room + 64;
        for (;;) {
            if (tracking && (o - o0) - lastDirty >= reach) tracking = false;
            if (bitPos(c) >= stopBits || o >= oEnd || dirtyCount == kMaxDirty ||
                hurry.load(std::memory_order_relaxed))
                break;
            if (!ensure(c)) {
                lost = true;
                break;
            }
            while (tracking && cleared < markRoom && cleared - (o - o0) < kClearStep) {
                const int64_t n = std::min(kClearStep, markRoom - cleared);
                if (kLead + (cleared + n - markBase) > kMarkBytes - 64) {
                    const int64_t j = o - o0;
                    std::memmove(marks, t + (j - markBase) - kLead,
                                 static_cast<size_t>(kLead + (cleared - j)));
                    markBase = j;
                }
                std::memset(t + (cleared - markBase), 0, static_cast<size_t>(n));
                cleared += n;
            }
            // A run passes its end by a match at most, and a careful step
            // after it makes one more.
            uint8_t* const outEnd =
                tracking ? std::min(oEnd, o0 + cleared - 2 * (kMaxMatch + 64)) : oEnd;
            uint32_t pending = 0;
            // Runs of kRunBytes at most, so that a hurry is heard soon.
            const int64_t toStop = std::max<int64_t>(stop - inBase_, 0);
            const uint8_t* const ipEnd =
                in + std::min({toStop, int64_t{fill_} - 2 * kStepBytes, (c.ip - in) + kRunBytes});
            if (c.ip < ipEnd && o < outEnd) {
                FastRun r{c.bits, c.nbits, c.ip,   o,          ipEnd, outEnd, fast1, fast2,
                          fastD,  octet,   groups, shortCodes, am,    0,      false, false};
                if (tracking) {
                    r.marks = t - (o0 + markBase);
                    r.outBase = o0;
                    r.listed = dirty;
                    r.listedCount = dirtyCount;
                    r.listedCap = kMaxDirty;
                    r.lastListed = lastDirty;
                }
                (tracking ? runTracked : runFast)(r);
                c.bits = r.bits;
                c.nbits = r.nbits;
                c.ip = r.in;
                o = r.out;
                am = r.afterMatch;
                if (tracking) {
                    dirtyCount = r.listedCount;
                    lastDirty = r.lastListed;
                }
                if (r.far) {
                    lost = true;
                    break;
                }
                pending = r.pending;
                if (!r.slow && pending == 0) continue;
            }
            if (pending == 0 && (o >= oEnd || dirtyCount == kMaxDirty)) break;
            if (!sideStep(codes, c, am, pending, len, dist, lit)) {
                lost = true;
                break;
            }
            const int64_t j = o - o0;
            if (len == 0) {
                *o++ = lit;
                // Marks are kept only while listing.
                if (tracking) t[j - markBase] = 0;
                continue;
            }
            if (tracking) {
                uint8_t* const m = t + (j - markBase);
                const uint8_t* const from = m - dist;
                uint8_t marked = 0;
                for (uint32_t i = 0; i < len; ++i) {
                    marked |= from[i];
                    m[i] = from[i];
                }
                if (marked) {
                    if (dirtyCount == kMaxDirty) {
                        lost = true;
                        break;
                    }
                    dirty[dirtyCount++] =
                        DirtyMatch{static_cast<uint32_t>(j), static_cast<uint16_t>(len),
                                   static_cast<uint16_t>(dist)};
                    lastDirty = j + len;
                }
            }
            copyBehind(o, o - dist, len);
            o += len;
        }
        if (lost) continue;
        endBits = bitPos(c);
        endAfterMatch = am;
        length = static_cast<int32_t>(o - o0);
        ok = true;
        return;
    }
}

VexDecompress::VexDecompress(File* archive, ExtFile* output, int64_t compLength, int64_t expLength)
    : HmpDecompress(archive, output, compLength, expLength) {
    zeroedOrFatal(window, kWindowBytes, 79);
    zeroedOrFatal(litTable1, kTableBytes, 100);
    zeroedOrFatal(litTable2, kTableBytes, 100);
    zeroedOrFatal(preTable, kTableBytes, 119);
    zeroedOrFatal(distTable, kTableBytes, 138);
    zeroedOrFatal(treeNodes, kNodeStorage * sizeof(TreeNode), 154);
    zeroedOrFatal(sortab, kSortabSize * sizeof(SortabEntry), 170);
    zeroedOrFatal(fastLit1, kFastLitEntries * sizeof(uint32_t), 100);
    zeroedOrFatal(fastLit2, kFastLitEntries * sizeof(uint32_t), 100);
    zeroedOrFatal(fastDist, kFastDistEntries * sizeof(uint32_t), 138);
    zeroedOrFatal(ahead, kReadAhead, 79);
    block = inBuf;
}

VexDecompress::~VexDecompress() { endSides(); }

int64_t VexDecompress::blockOffset() const {
    if (block == static_cast<const uint8_t*>(inBuf)) return compRead - inCount;
    return compRead - aheadCount + (block - static_cast<const uint8_t*>(ahead));
}

bool VexDecompress::shareFork() {
    if (!useSide || carefulOnly || translateCR || compSize < shareFrom || expandedSize <= 0 ||
        reach_ > kShareReach)
        return false;
    const int64_t base = inputBase();
    if (base < 0 || base + compSize > INT32_MAX) return false;
    // Segments whose output is about kSegmentOutput bytes, by the fork's
    // lengths.
    const double perByte = static_cast<double>(compSize) / static_cast<double>(expandedSize);
    segBytes_ = static_cast<int64_t>(static_cast<double>(segmentOutput) * std::min(perByte, 8.0));
    segBytes_ = std::max<int64_t>(segBytes_, kTailBytes);
    planEnd_ = segBytes_;
    sideCount_ = 0;
    for (int k = 0; k < std::min(kSides, sideLimit) && sideWorker(k).open(); ++k) {
        if (!sides_[k]) {
            auto side = std::make_unique<Side>();
            if (!side->in.allocate(kSideIn) || !side->marks.allocate(kMarkBytes) ||
                !side->dirty.allocate(kMaxDirty))
                break;
            sides_[k] = std::move(side);
        }
        Side& side = *sides_[k];
        side.spare = takeSpare();
        if (side.spare < 0) break;
        sideCount_ = k + 1;
        side.worker = k;
        side.handle = inHandle;
        side.base = base;
        side.reach = std::min<uint32_t>(reach_, kRing);
        side.codes = SideCodes{litTable1, litTable2, distTable, treeNodes};
        side.fast1 = fastLit1;
        side.fast2 = fastSecond;
        side.fastD = fastDist;
        side.octet = octetLiterals;
        side.groups = octets;
        side.shortCodes = shortFirst;
        side.runFast = plainFastLoop ? runFastPlain : runFastBest();
        side.runTracked = plainFastLoop ? runTrackedPlain : runFastBest(true);
        side.room = static_cast<int32_t>(WriteBehind::kBufferBytes - kLead);
        if (!postSegment(side)) break;
    }
    // Each side holds a buffer, and the writer still needs two.
    if (sideCount_ > 1) writeBehind().useBuffers(WriteBehind::kCommonBuffers + sideCount_ - 1);
    if (nextSide()) return true;
    endSides();
    return false;
}

bool VexDecompress::postSegment(Side& side) {
    const int64_t start = planEnd_;
    const int64_t stop = std::min(start + 2 * segBytes_, compSize - kTailBytes);
    if (side.spare < 0 || stop - start < kTailBytes) return false;
    side.start = start;
    side.stop = stop;
    side.readEnd = std::min(stop + kOverRead, compSize);
    side.out = spareData(side.spare) + kLead;
    side.hurry.store(false, std::memory_order_relaxed);
    side.posted = true;
    planEnd_ = stop;
    sideWorker(side.worker).post(Side::run, &side);
    return true;
}

VexDecompress::Side* VexDecompress::nextSide() const {
    Side* next = nullptr;
    for (int k = 0; k < sideCount_; ++k) {
        Side* side = sides_[k].get();
        if (side->posted && (!next || side->start < next->start)) next = side;
    }
    return next;
}

void VexDecompress::endSides() {
    // Whatever they have decoded is not wanted: each stops at its next run.
    for (int k = 0; k < sideCount_; ++k)
        if (sides_[k]->posted) sides_[k]->hurry.store(true, std::memory_order_relaxed);
    for (int k = 0; k < sideCount_; ++k) {
        Side& side = *sides_[k];
        if (side.posted) sideWorker(side.worker).wait();
        side.posted = false;
        if (side.spare >= 0) giveBackSpare(side.spare);
        side.spare = -1;
    }
    if (sideCount_ > 0) writeBehind().useBuffers(WriteBehind::kCommonBuffers);
    sideCount_ = 0;
}

void VexDecompress::reInitialize(File* archive, ExtFile* output, int64_t compLength,
                                 int64_t expLength) {
    bitBuf = 0;
    bitCount = 0;
    nextTreeNode = 1;
    pastEndBytes = 0;
    HmpDecompress::reInitialize(archive, output, compLength, expLength);
    block = inBuf;
    aheadPos = aheadCount = 0;
    aheadShort = false;
}

void VexDecompress::nextBlock() {
    if (aheadPos == aheadCount) {
        // The read of the block after a short read's whole ones fails.
        if (aheadShort) failRead();
        bool shortRead = false;
        const int32_t got = readChunk(ahead, kReadAhead, shortRead);
        aheadCount = shortRead ? got / kBufSize * kBufSize : got;
        aheadPos = 0;
        aheadShort = shortRead;
        if (shortRead && aheadCount == 0) failRead();
    }
    const int32_t n = std::min(kBufSize, aheadCount - aheadPos);
    block = ahead + aheadPos;
    aheadPos += n;
    inPos = 0;
    inCount = static_cast<int16_t>(n);
}

void VexDecompress::decompress() {
    unisp_decode();
    flush();
}

void VexDecompress::unisp_init() {
    clear_mem_8(preTable, kTableBytes / 8);
    make_huff_dehuff();
}

void VexDecompress::unisp_flush(const uint8_t* from, int32_t count) { writeBlock(from, count); }

void VexDecompress::BlockMove(const void* source, void* destination, uint32_t count) {
    std::memmove(destination, source, count);
}

// Builds the three codes' tables and fast tables from the preset set or
// from the code lengths the stream sends; false for lengths that break them.
bool VexDecompress::build_tables(int preset, bool sameCode, int distCount) {
    unisp_init();
    init_minitree();
    clear_mem_8(litTable1, kTableBytes / 8);
    clear_mem_8(litTable2, kTableBytes / 8);
    clear_mem_8(distTable, kTableBytes / 8);
    bool built;
    if (preset) {
        const PresetSet& set = preset_array[preset];
        built = preset_dehuff(litTable1, kVexLitLenSymbols, set.firstLengths) &&
                preset_dehuff(litTable2, kVexLitLenSymbols, set.secondLengths) &&
                preset_dehuff(distTable, set.distCount, set.distLengths);
    } else {
        built = make_dehuff(litTable1, kVexLitLenSymbols);
        if (built) {
            // The copy shares the first table's tree nodes.
            if (sameCode)
                BlockMove(litTable1, litTable2, kTableBytes);
            else
                built = make_dehuff(litTable2, kVexLitLenSymbols);
        }
        built = built && make_dehuff(distTable, distCount);
    }
    if (!built) return false;
    build_fast(fastLit1, kFastLitEntries, litTable1, kFastLitBits, true);
    if (sameCode && !preset) {
        fastSecond = fastLit1;
    } else {
        build_fast(fastLit2, kFastLitEntries, litTable2, kFastLitBits, true);
        fastSecond = fastLit2;
    }
    build_fast(fastDist, kFastDistEntries, distTable, kFastDistBits, false);
    // A first code that gives nearly every literal 8 bits (data that do not
    // compress) is worth looking seven symbols ahead at once.
    // An 8-bit code fills 2^(kFastLitBits - 8) entries.
    uint32_t eightBit = 0;
    for (uint32_t i = 0; i < (1u << kFastLitBits); ++i)
        eightBit += (fastLit1[i] & 0xFF) == (vexfast::kOneLiteral | 8);
    octets = eightBit >= 240u << (kFastLitBits - 8);
    // An 8-bit pattern is a literal's whole code where every entry that
    // starts with it says so (lengths that overfill the code make codes
    // overwrite each other's entries).
    if (octets) {
        for (uint32_t i = 0; i < 256; ++i) {
            const DehufEntry c = litTable1[i];
            bool whole = c.length == 8 && c.value < 256;
            for (uint32_t k = i + 256; whole && k < kTableSize; k += 256)
                whole = litTable1[k].length == 8 && litTable1[k].value == c.value;
            octetLiterals[i] = whole ? c.value : vexfast::kNotOctet;
        }
    }
    join_literals();
    // Codes that all fit their first level: no link in either table.
    shortFirst = true;
    for (uint32_t i = 0; i < (1u << kFastLitBits); ++i)
        shortFirst = shortFirst && !(fastLit1[i] & vexfast::kLiteralLink);
    for (uint32_t i = 0; i < (1u << kFastDistBits); ++i)
        shortFirst = shortFirst && !(fastDist[i] & vexfast::kDistanceLink);
    return true;
}

void VexDecompress::unisp_decode() {
    const int16_t header = M_unisp_getc();
    if (header < 0) {
        streamError = 1; // no header byte
        return;
    }
    const int preset = header >> 4;
    const bool sameCode = (header & 8) != 0;
    const int distCount = (header & 7) + kVexMinDistSymbols;
    if (preset > kVexPresetCount) {
        streamError = 1; // no such preset set
        return;
    }
    bitCount = 0;
    bitBuf = 0;
    pastEndBytes = 0;
    // A preset set's tables never change: they are built once and kept while
    // fork after fork names the same set.
    if (preset == 0 || preset != builtPreset) {
        builtPreset = 0;
        if (!build_tables(preset, sameCode, distCount)) {
            streamError = 1;
            return;
        }
        builtPreset = preset;
    }
    // Distance symbol d reaches 2^(d - 1) + 1 to 2^d back.
    reach_ = 1u << ((preset ? preset_array[preset].distCount : distCount) - 1);
    unisp_decompress_loop();
}

// The loop's refill near the end of the input buffer: byte by byte through
// the framework, all ones past the fork's data.
__attribute__((noinline)) VexDecompress::WideBits VexDecompress::refillByBytes(WideBits b) {
    while (b.count < 56) {
        const int16_t c = M_unisp_getc();
        if (c < 0) {
            ++pastEndBytes;
            b.bits |= ~uint64_t(0) << b.count;
        } else {
            b.bits |= uint64_t(c) << b.count;
        }
        b.count += 8;
    }
    return b;
}

// Decodes symbols until the end symbol.
//
// The loop keeps its bit buffer in a 64-bit local, refilled to at least 56
// bits before each literal/length symbol and before each distance symbol:
// a code is at most kMaxCodeLength bits and its extra bits at most 15, so one
// refill serves a symbol whole; runFast above has its own budget. Bits are
// the same, in the same order, as a byte-at-a-time reader delivers, all ones
// past the data's end.
//
// The output goes into the linear buffer behind the ring's 65535 bytes, so
// that the byte `distance` back is always `distance` bytes before the next
// one. It leaves in the ring's blocks, 65535 bytes each and the rest at the
// end symbol: when the buffer slides, before the next block of the fork is
// asked for (a cut archive ends the run there), and at the end.
//
// Refused (streamError set, the whole rings decoded written but the one that
// reached the expected length, nothing after): a code that no entry or
// node covers, a distance beyond the ring, a symbol that would start past the
// fork's data, and output that would pass the expected length, which stops
// decoding at the first whole ring beyond that length, or at the end symbol.
// Every symbol but the end takes at least one bit and yields at least one
// byte, so the last two bound the loop.
void VexDecompress::unisp_decompress_loop() {
    using namespace vexfast;
    static_assert(kMaxCodeLength + 16 <= 56);
    uint64_t bits = bitCount ? bitBuf & (~uint32_t(0) >> (32 - bitCount)) : 0;
    unsigned nbits = bitCount;
    const uint8_t* base = block;
    const uint8_t* in = base + inPos;
    const uint8_t* inEnd = base + inCount;
    const uint8_t* fastIn = inCount >= 24 ? inEnd - 23 : base;
    // Members copied to locals: stores into the window could alias them.
    const DehufEntry* const first = litTable1;
    const DehufEntry* const second = litTable2;
    const DehufEntry* const distances = distTable;
    const TreeNode* const nodes = treeNodes;
    const uint32_t* const fast1 = fastLit1;
    const uint32_t* const fast2 = fastSecond;
    const uint32_t* const fastD = fastDist;
    const bool useFast = !carefulOnly;
    const bool groups = octets;
    const bool shortCodes = shortFirst;
    const RunFastFn runFastFn = runFastBest();
    bool afterMatch = false;

    uint8_t* const buf = window;
    uint8_t* const origin = buf + kRing; // where the output starts after each slide
    uint8_t* out = origin;
    uint8_t* written = origin; // the output before this has been handed on
    int64_t slid = 0;          // the fork's bytes decoded = slid + (out - origin)
    const int64_t limit = (int64_t(std::max<int32_t>(expandedSize, 0)) / kRing + 1) * kRing;
    uint8_t* fastOut = origin;
    auto setFastOut = [&] {
        const int64_t room = limit - slid - (kMaxMatch + 8);
        fastOut = origin + (room < 0 ? 0 : room > kChunk ? kChunk : room);
    };
    setFastOut();
    auto decoded = [&] { return slid + (out - origin); };

    auto drop = [&](unsigned n) {
        bits >>= n;
        nbits -= n;
    };
    // The next symbol by `t`, or -1 for bits that no code covers.
    auto decode = [&](const DehufEntry* t) { return decodeSymbol(t, nodes, bits, nbits); };
    // Hands on the rings filled since the last time, one block each, up to
    // the fork's byte `end`.
    auto handOnRingsTo = [&](int64_t end) {
        uint8_t* const whole = origin + ((end - end % kRing) - slid);
        for (; written < whole; written += kRing) unisp_flush(written, static_cast<int32_t>(kRing));
    };
    auto handOnWholeRings = [&] { handOnRingsTo(decoded()); };
    auto refill = [&]() __attribute__((always_inline))->bool {
        if (inEnd - in >= 8) {
            bits |= loadLE64(in) << nbits;
            in += (63 - nbits) >> 3;
            nbits |= 56;
            return true;
        }
        inPos = static_cast<int16_t>(in - base);
        // The next block may not come (a cut archive ends the run there):
        // every whole ring decoded goes out first, whatever way decoding
        // took to it.
        handOnWholeRings();
        const WideBits b = refillByBytes(WideBits{bits, nbits});
        bits = b.bits;
        nbits = b.count;
        base = block;
        in = base + inPos;
        inEnd = base + inCount;
        fastIn = inCount >= 24 ? inEnd - 23 : base;
        // At least one bit of the fork's own data must remain.
        return uint64_t(pastEndBytes) * 8 < nbits;
    };
    // Hands on the whole rings decoded so far and moves the last 65535 bytes
    // to the front.
    auto slide = [&] {
        handOnWholeRings();
        const int64_t by = out - origin;
        std::memmove(buf, out - kRing, kRing);
        out -= by;
        written -= by;
        slid += by;
        setFastOut();
    };
    // Leaves the ring as the byte-by-byte rule leaves it: each of its
    // positions holds the last byte the fork decoded there (its offset modulo
    // 65535), or what it held before.
    auto keepRing = [&] {
        const int64_t j = decoded();
        if (slid == 0 && j < kRing) {
            std::memcpy(buf, origin, static_cast<size_t>(j));
            return;
        }
        const uint32_t r = static_cast<uint32_t>(j % kRing);
        std::rotate(out - kRing, out - r, out);
        std::memmove(buf, out - kRing, kRing);
    };

    // The segments shared with the sides: the next side this thread comes
    // to, and the fork's offset at which it stops to wait for it, then to
    // look for its start.
    Side* side = shareFork() ? nextSide() : nullptr;
    struct SideEnd {
        VexDecompress& d;
        ~SideEnd() { d.endSides(); }
    } sideEnd{*this};
    int64_t meetAt = side ? side->start - kStepBytes : INT64_MAX;
    bool waited = false;
    auto bitPos = [&] { return 8 * (blockOffset() + (in - base)) - static_cast<int64_t>(nbits); };
    // The rest of the fork is decoded here.
    auto endSharing = [&] {
        endSides();
        side = nullptr;
        meetAt = INT64_MAX;
    };
    // The side just met takes the segment after every other side's, and
    // this thread goes on to the next.
    auto nextSegment = [&] {
        waited = false;
        postSegment(*side);
        side = nextSide();
        if (side)
            meetAt = side->start - kStepBytes;
        else
            endSharing();
    };
    // This thread stands where the side's segment starts: its output is the
    // fork's up to there. Takes the side's over and goes on from where the
    // side stopped (true).
    auto adopt = [&]() -> bool {
        const int64_t at = decoded();
        const uint32_t n = static_cast<uint32_t>(side->length);
        // The input goes on from the block where the side stopped, so that
        // the fork's blocks are asked for as they would have been.
        const int64_t resume = side->endBits / 8 / kBufSize * kBufSize;
        if (at + n + 2 * int64_t(kRing) > limit || !seekInput(resume)) return false;
        uint8_t* const sb = side->out;
        // The listed matches copied again, from this thread's output before
        // the start where they reach back so far.
        for (int32_t i = 0; i < side->dirtyCount; ++i) {
            const DirtyMatch m = side->dirty[i];
            uint32_t k = 0;
            for (; k < m.length && m.at + k < m.distance; ++k)
                sb[m.at + k] = out[int64_t(m.at) + k - m.distance];
            if (k < m.length) copyListed(sb + m.at + k, m.length - k, m.distance);
        }
        slide();
        // Whole rings go out as they would have: the one in hand completed
        // here, those the side's output holds straight from its buffer.
        const uint32_t inHand = static_cast<uint32_t>(at % kRing);
        const uint32_t toRing = inHand ? kRing - inHand : 0;
        if (n <= kChunk - kRing) {
            std::memcpy(out, sb, n);
            out += n;
        } else {
            std::memcpy(out, sb, toRing);
            out += toRing;
            handOnWholeRings();
            const uint32_t whole = (n - toRing) / kRing * kRing;
            const uint32_t rest = n - toRing - whole;
            std::memcpy(buf, sb + toRing + whole - kRing, kRing + rest);
            if (!handOnSpare(side->spare, static_cast<uint32_t>(kLead) + toRing, whole, kRing))
                for (uint32_t k = 0; k < whole; k += kRing)
                    unisp_flush(sb + toRing + k, static_cast<int32_t>(kRing));
            out = origin + rest;
            written = origin;
            slid = at + toRing + whole;
            setFastOut();
        }
        // The input from where the side stopped.
        afterMatch = side->endAfterMatch;
        aheadPos = aheadCount = 0;
        aheadShort = false;
        block = inBuf;
        inPos = inCount = 0;
        base = in = inEnd = fastIn = block;
        bits = 0;
        nbits = 0;
        for (int64_t skip = side->endBits - 8 * resume; skip > 0;) {
            refill();
            const unsigned k = skip < 32 ? static_cast<unsigned>(skip) : 32;
            drop(k);
            skip -= k;
        }
        ++segmentsTakenOver;
        return true;
    };

    uint32_t pending = 0; // a match length whose distance is still to come
    for (;;) {
        if (out >= origin + kChunk) slide();
        bool careful = false;
        if (side && pending == 0 && blockOffset() + (in - base) >= meetAt) {
            if (!waited) {
                // The side ends its segment where it is, at the next symbol.
                side->hurry.store(true, std::memory_order_relaxed);
                sideWorker(side->worker).wait();
                side->posted = false;
                waited = true;
                if (side->ok)
                    meetAt = side->syncBits / 8 - kStepBytes;
                else
                    nextSegment();
                continue;
            }
            const int64_t at = bitPos();
            if (at < side->syncBits) {
                careful = true;
            } else {
                // Passed by (the fork does not fall in step where the side
                // starts: a code of nearly one length does not), or output
                // that would come near the expected length: the rest of the
                // fork is decoded here.
                if (at == side->syncBits && afterMatch == side->syncAfterMatch && adopt())
                    nextSegment();
                else
                    endSharing();
                continue;
            }
        }
        // The fast loop stops short of where the side is to be met.
        const uint8_t* stopIn = fastIn;
        if (side && meetAt - blockOffset() < stopIn - base)
            stopIn = base + std::max<int64_t>(meetAt - blockOffset(), 0);
        if (!careful && useFast && pending == 0 && out < fastOut && in < stopIn) {
            FastRun r{bits,  nbits,         in,     out,        stopIn,     fastOut, fast1, fast2,
                      fastD, octetLiterals, groups, shortCodes, afterMatch, 0,       false, false};
            (plainFastLoop ? runFastPlain : runFastFn)(r);
            bits = r.bits;
            nbits = r.nbits;
            in = r.in;
            out = r.out;
            afterMatch = r.afterMatch;
            pending = r.pending;
            if (r.far) break;
            if (!r.slow && pending == 0) continue;
        }

        // One symbol the careful way.
        uint32_t length = pending;
        pending = 0;
        if (length == 0) {
            if (!refill()) break;
            const int sym = decode(afterMatch ? second : first);
            if (sym < 256) {
                if (sym < 0) break;
                *out++ = static_cast<uint8_t>(sym);
                afterMatch = false;
                if (decoded() == limit) break;
                continue;
            }
            afterMatch = true;
            if (sym < 318) {
                length = static_cast<uint32_t>(sym) - 253;
            } else if (sym < kVexEndSymbol) {
                const unsigned n = sym == 318 ? 10 : 15;
                length = 65 + static_cast<uint32_t>(bits & bitMask[n]);
                drop(n);
            } else {
                if (decoded() > expandedSize) break;
                inPos = static_cast<int16_t>(in - base);
                handOnWholeRings();
                unisp_flush(written, static_cast<int32_t>(out - written));
                keepRing();
                return;
            }
        }
        if (!refill()) break;
        const int d = decode(distances);
        if (d < 0) break;
        uint32_t distance = 1;
        if (d > 0) {
            const unsigned n = static_cast<unsigned>(d) - 1;
            distance = (1u << n) + 1 + static_cast<uint32_t>(bits & ((uint64_t(1) << n) - 1));
            drop(n);
        }
        if (distance > kRing) break;
        const int64_t room = limit - decoded();
        if (length >= room) {
            copyBehind(out, out - distance, static_cast<uint32_t>(room));
            out += room;
            break;
        }
        copyBehind(out, out - distance, length);
        out += length;
    }
    inPos = static_cast<int16_t>(in - base);
    streamError = 1;
    // A refused fork leaves every whole ring it decoded, but for the ring
    // that reached the limit: nothing past the expected length is written.
    handOnRingsTo(std::min(decoded(), limit - 1));
    keepRing();
}
