// Method 13: the decoder object, the fork set-up and the decoding loop.
#include "decompress/ispumain.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#include "foundation/error.h"

namespace {

const char kNoMemory[] =
    "\nInsufficient memory to complete Dehamper operation.\nHamprex could not continue.";

constexpr uint32_t kTableBytes = VexDecompress::kTableSize * sizeof(DehufEntry);
static_assert(kTableBytes % 8 == 0);
static_assert(sizeof(DehufEntry) == 4, "one aligned load per table look-up");

// Zeroed storage, or the end of the run.
template <class T> void zeroedOrFatal(OwnedArray<T>& array, size_t bytes, int16_t line) {
    if (!array.allocate((bytes + sizeof(T) - 1) / sizeof(T), true))
        errTrap->Fatal(kNoMemory, "Vex30Main", line);
}

inline uint64_t loadLE64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

// Copies n bytes, sizeof(Word) <= n <= 2 * sizeof(Word), as two words that
// may overlap each other: both are loaded before either is stored.
template <class Word> inline void copyTwoWords(uint8_t* d, const uint8_t* s, uint32_t n) {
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
        for (uint32_t i = 0; i < n; ++i)
            d[i] = s[i];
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
        for (uint32_t i = 0; i < n; ++i)
            d[i] = s[i];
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

// One stretch of a match in which neither range passes the ring's end.
inline void copyRun(uint8_t* window, uint32_t dst, uint32_t src, uint32_t n) {
    if (src < dst) copyBehind(window + dst, window + src, n);
    // A source ahead of the destination (reached across the ring's end) is
    // read before it is overwritten, exactly as memmove does.
    else if (src > dst)
        std::memmove(window + dst, window + src, n);
    // src == dst: a distance of a whole ring leaves the bytes in place.
}

} // namespace

VexDecompress::VexDecompress(File* archive, ExtFile* output, int32_t compLength, int32_t expLength)
    : HmpDecompress(archive, output, compLength, expLength) {
    zeroedOrFatal(window, kWindowSize, 79);
    zeroedOrFatal(litTable1, kTableBytes, 100);
    zeroedOrFatal(litTable2, kTableBytes, 100);
    zeroedOrFatal(preTable, kTableBytes, 119);
    zeroedOrFatal(distTable, kTableBytes, 138);
    zeroedOrFatal(treeNodes, kNodeStorage * sizeof(TreeNode), 154);
    zeroedOrFatal(sortab, kSortabSize * sizeof(SortabEntry), 170);
}

VexDecompress::~VexDecompress() = default;

void VexDecompress::reInitialize(File* archive, ExtFile* output, int32_t compLength,
                                 int32_t expLength) {
    bitBuf = 0;
    bitCount = 0;
    nextTreeNode = 1;
    pastEndBytes = 0;
    HmpDecompress::reInitialize(archive, output, compLength, expLength);
}

void VexDecompress::decompress() {
    unisp_decode();
    flush();
}

void VexDecompress::unisp_init() {
    clear_mem_8(preTable, kTableBytes / 8);
    make_huff_dehuff();
}

void VexDecompress::unisp_flush(int32_t count) {
    writeBlock(window, count);
}

void VexDecompress::BlockMove(const void* source, void* destination, uint32_t count) {
    std::memmove(destination, source, count);
}

void VexDecompress::unisp_decode() {
    unisp_init();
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
    init_minitree();
    clear_mem_8(litTable1, kTableBytes / 8);
    clear_mem_8(litTable2, kTableBytes / 8);
    clear_mem_8(distTable, kTableBytes / 8);
    bitCount = 0;
    bitBuf = 0;
    pastEndBytes = 0;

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
    if (!built) {
        streamError = 1;
        return;
    }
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

// Decodes symbols until the end symbol, with the window as the output buffer.
//
// The loop keeps its bit buffer in a 64-bit local, refilled to at least 56
// bits before each literal/length symbol and before each distance symbol:
// a code is at most kMaxCodeLength bits and its extra bits at most 15, so one
// refill serves a symbol whole. Bits are the same, in the same order, as a
// byte-at-a-time reader delivers, all ones past the data's end.
//
// Refused (streamError set, nothing more written): a code that no entry or
// node covers, a distance beyond the ring, a symbol that would start past the
// fork's data, and output that would pass the expected length. Every symbol
// but the end takes at least one bit and yields at least one byte, so the
// last two bound the loop.
void VexDecompress::unisp_decompress_loop() {
    static_assert(kMaxCodeLength + 16 <= 56);
    uint8_t* const win = window;
    uint64_t bits = bitCount ? bitBuf & (~uint32_t(0) >> (32 - bitCount)) : 0;
    unsigned nbits = bitCount;
    const uint8_t* in = inBuf + inPos;
    const uint8_t* inEnd = inBuf + inCount;
    // Members copied to locals: stores into the window could alias them.
    const DehufEntry* const first = litTable1;
    const DehufEntry* const second = litTable2;
    const DehufEntry* const distances = distTable;
    const TreeNode* const nodes = treeNodes;
    const DehufEntry* table = first;
    uint32_t pos = 0;
    int64_t delivered = 0; // bytes handed to writeBlock so far

    auto refill = [&]() __attribute__((always_inline))->bool {
        if (inEnd - in >= 8) {
            bits |= loadLE64(in) << nbits;
            in += (63 - nbits) >> 3;
            nbits |= 56;
            return true;
        }
        inPos = static_cast<int16_t>(in - inBuf);
        const WideBits b = refillByBytes(WideBits{bits, nbits});
        bits = b.bits;
        nbits = b.count;
        in = inBuf + inPos;
        inEnd = inBuf + inCount;
        // At least one bit of the fork's own data must remain.
        return uint64_t(pastEndBytes) * 8 < nbits;
    };
    auto drop = [&](unsigned n) {
        bits >>= n;
        nbits -= n;
    };
    // The next symbol by `t`, or -1 for bits that no code covers.
    auto decode = [&](const DehufEntry* t) -> int {
        const DehufEntry e = t[bits & (kTableSize - 1)];
        if (e.length - 1u < unsigned(kTableBits)) {
            drop(e.length);
            return e.value;
        }
        if (e.length == 0) return -1;
        drop(kTableBits);
        const TreeNode* node = &nodes[e.value];
        while (node->value < 0) {
            const uint16_t next = node->child[bits & 1];
            drop(1);
            if (next == 0) return -1;
            node = &nodes[next];
        }
        return node->value;
    };
    // The ring is full: hand it on whole and start the next pass.
    auto passDone = [&]() -> bool {
        if (delivered + kRing > expandedSize) return false;
        unisp_flush(static_cast<int32_t>(kRing));
        delivered += kRing;
        pos = 0;
        return true;
    };

    for (;;) {
        if (!refill()) break;
        const int sym = decode(table);
        if (sym < 256) {
            if (sym < 0) break;
            win[pos++] = static_cast<uint8_t>(sym);
            table = first;
            if (pos == kRing && !passDone()) break;
            continue;
        }
        table = second;
        uint32_t length;
        if (sym < 318) {
            length = static_cast<uint32_t>(sym) - 253;
        } else if (sym < kVexEndSymbol) {
            const unsigned n = sym == 318 ? 10 : 15;
            length = 65 + static_cast<uint32_t>(bits & bitMask[n]);
            drop(n);
        } else {
            if (delivered + pos > expandedSize) break;
            inPos = static_cast<int16_t>(in - inBuf);
            unisp_flush(static_cast<int32_t>(pos));
            return;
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
        // The ring holds 65535 bytes; one further back is gone.
        if (distance > kRing) break;

        uint32_t src = pos >= distance ? pos - distance : pos + kRing - distance;
        if (src + length < kRing && pos + length < kRing) {
            copyRun(win, pos, src, length);
            pos += length;
            continue;
        }
        bool ok = true;
        while (length) {
            uint32_t n = length;
            if (n > kRing - pos) n = kRing - pos;
            if (n > kRing - src) n = kRing - src;
            copyRun(win, pos, src, n);
            pos += n;
            src += n;
            length -= n;
            if (src == kRing) src = 0;
            if (pos == kRing && !passDone()) {
                ok = false;
                break;
            }
        }
        if (!ok) break;
    }
    inPos = static_cast<int16_t>(in - inBuf);
    streamError = 1;
}
