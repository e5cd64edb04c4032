// Method 13 code tables: from code lengths (sent in the stream through the
// pre-code, or taken from a preset set) to 12-bit decoding tables with trees
// for the longer codes.
#include <algorithm>
#include <array>
#include <cstring>

#include "decompress/ispumain.h"

namespace {

// Lengths outside this range cannot come from any code that was ever
// written; taking them would need shifts wider than the code value.
inline bool validLength(int length) {
    return length >= -1 && length <= VexDecompress::kMaxCodeLength;
}

} // namespace

void VexDecompress::init_minitree() {
    for (int i = 0; i < kNodeStorage; ++i) treeNodes[i] = TreeNode{-1, {0, 0}};
    nextTreeNode = 1;
}

uint32_t VexDecompress::reversebits(uint32_t value) {
    uint32_t reversed = 0;
    for (int i = 0; i < 8; ++i) {
        reversed = (reversed << 4) | fourbitmap[value & 15];
        value >>= 4;
    }
    return reversed;
}

// Enters one code into `table`. `code` holds the code's bits in stream order
// (bit 0 first), `length` is 1..kMaxCodeLength. Codes of up to 12 bits fill
// every entry whose low bits match; longer ones hang below the entry of their
// first 12 bits in the shared node storage. Returns false, having written
// nothing outside the storage, when the nodes run out (a length list that is
// no prefix code at all).
bool VexDecompress::populate_harray(DehufEntry* table, uint32_t code, int length, uint16_t symbol) {
    if (length <= kTableBits) {
        const uint32_t step = 1u << length;
        for (uint32_t i = code & (step - 1); i < kTableSize; i += step)
            table[i] = DehufEntry{symbol, static_cast<uint8_t>(length), 0};
        return true;
    }
    DehufEntry& root = table[code & (kTableSize - 1)];
    if (root.length != kLongCode) {
        if (nextTreeNode > kMaxTreeNodes) return false;
        root = DehufEntry{nextTreeNode++, kLongCode, 0};
    }
    uint16_t node = root.value;
    for (int i = kTableBits; i < length; ++i) {
        uint16_t& child = treeNodes[node].child[(code >> i) & 1];
        if (child == 0) {
            if (nextTreeNode > kMaxTreeNodes) return false;
            child = nextTreeNode++;
        }
        node = child;
    }
    treeNodes[node].value = static_cast<int16_t>(symbol);
    return true;
}

// Assigns the canonical codes (in order of length, then symbol; each the next
// value at its length, most significant bit first in the stream) and enters
// them. The list is sorted in place. Lengths that overfill or underfill the
// code space are used as they come: colliding codes overwrite each other and
// uncovered entries stay empty. Returns false for a length outside
// -1..kMaxCodeLength or when the tree nodes run out.
bool VexDecompress::lenarray_to_dehufftab(DehufEntry* table, int count, SortabEntry* list) {
    for (int i = 0; i < count; ++i)
        if (!validLength(list[i].length)) return false;
    sortab_qsort(list, count);
    uint64_t space = 0; // the code space the lengths take, of 2^32
    for (int i = 0; i < count; ++i)
        if (list[i].length >= 1) space += uint64_t(1) << (32 - list[i].length);
    if (table == litTable1) firstIsPrefixCode = space <= uint64_t(1) << 32;
    uint32_t code = 0;
    uint32_t step = 0;
    int previous = 0;
    for (int i = 0; i < count; ++i) {
        const int length = list[i].length;
        code += step;
        if (length != previous) step = length >= 1 ? 1u << (32 - length) : 0;
        previous = length;
        if (length >= 1 && !populate_harray(table, reversebits(code), length, list[i].symbol))
            return false;
    }
    return true;
}

void VexDecompress::make_huff_dehuff() {
    for (int s = 0; s < kVexPreCodeSymbols; ++s)
        populate_harray(preTable, prefix_tab_huff[s].code, prefix_tab_huff[s].length,
                        static_cast<uint16_t>(s));
}

bool VexDecompress::preset_dehuff(DehufEntry* table, int count, const uint8_t* lengths) {
    for (int i = 0; i < count; ++i)
        sortab[i] = SortabEntry{static_cast<int8_t>(lengths[i]), static_cast<uint16_t>(i)};
    return lenarray_to_dehufftab(table, count, sortab);
}

// Reads `count` code lengths through the pre-code and builds the table.
// Untrusted: the stream. Repeats that run past the count are cut at the
// count; a length outside -1..kMaxCodeLength refuses the list (false).
bool VexDecompress::make_dehuff(DehufEntry* table, int count) {
    static_assert(kVexLitLenSymbols <= kSortabSize);
    int previous = 0;
    int i = 0;
    while (i < count) {
        // The pre-code is complete and at most 12 bits long: every entry of
        // its table is a code, so each step takes at least one bit.
        fillBits(16);
        const DehufEntry e = preTable[bitBuf & (kTableSize - 1)];
        bitBuf >>= e.length;
        bitCount -= e.length;
        const int s = e.value;
        int repeat = 0;
        int length = 0;
        if (s <= 30)
            length = s + 1;
        else if (s == 31)
            length = -1;
        else if (s == 32)
            length = previous + 1;
        else if (s == 33)
            length = previous - 1;
        else if (s == 34)
            repeat = 1 + static_cast<int>(getBits(1));
        else if (s == 35)
            repeat = 3 + static_cast<int>(getBits(3));
        else
            repeat = 11 + static_cast<int>(getBits(6));
        if (repeat) {
            for (; repeat > 0 && i < count; --repeat)
                sortab[i++].length = static_cast<int8_t>(previous);
            continue;
        }
        if (!validLength(length)) return false;
        sortab[i++].length = static_cast<int8_t>(length);
        previous = length;
    }
    for (int k = 0; k < count; ++k) sortab[k].symbol = static_cast<uint16_t>(k);
    return lenarray_to_dehufftab(table, count, sortab);
}

void VexDecompress::clear_mem_8(void* storage, uint32_t count) {
    std::memset(storage, 0, static_cast<size_t>(count) * 8);
}

// Tops the set-up's bit buffer up to at least `need` (at most 24) bits. Past
// the fork's data every bit reads as 1.
void VexDecompress::fillBits(int need) {
    while (bitCount < need) {
        const int16_t c = M_unisp_getc();
        if (c < 0) ++pastEndBytes;
        bitBuf |= static_cast<uint32_t>(static_cast<int32_t>(c)) << bitCount;
        bitCount += 8;
    }
}

uint32_t VexDecompress::getBits(int count) {
    fillBits(count);
    const uint32_t value = bitBuf & ((1u << count) - 1);
    bitBuf >>= count;
    bitCount -= count;
    return value;
}

namespace {

using namespace vexfast;

// What a stream whose first `known` bits are `bits` (known >= 12) decodes to
// by `table` and its trees, exactly as the decoding loop walks them: the
// symbol and the bits its code takes, or symbol -1 when no code covers the
// bits or the code is longer than `known`.
struct Probe {
    int symbol;
    int length;
};
Probe probe(const DehufEntry* table, const TreeNode* nodes, uint32_t bits, int known) {
    const DehufEntry e = table[bits & (VexDecompress::kTableSize - 1)];
    if (e.length - 1u < unsigned(VexDecompress::kTableBits)) return {e.value, e.length};
    if (e.length == 0) return {-1, 0};
    const TreeNode* node = &nodes[e.value];
    int at = VexDecompress::kTableBits;
    while (node->value < 0) {
        if (at >= known) return {-1, 0};
        const uint16_t next = node->child[(bits >> at) & 1];
        ++at;
        if (next == 0) return {-1, 0};
        node = &nodes[next];
    }
    return {node->value, at};
}

// The bits the longest code below `node` takes, counting `depth` for the
// node itself; stops counting at `cap`.
int deepest(const TreeNode* nodes, uint16_t node, int depth, int cap) {
    if (nodes[node].value >= 0 || depth >= cap) return depth;
    int most = depth;
    for (const uint16_t child : nodes[node].child)
        if (child) most = std::max(most, deepest(nodes, child, depth + 1, cap));
    return most;
}

uint32_t directEntry(uint32_t value, int codeLength, int extraBits) {
    return value << 16 | uint32_t(codeLength) << 8 | uint32_t(codeLength + extraBits);
}

uint32_t literalLengthEntry(const Probe& p) {
    if (p.symbol < 0) return kSlow;
    if (p.symbol < 256) return uint32_t(p.symbol) << 8 | kOneLiteral | uint32_t(p.length);
    if (p.symbol < 318) return directEntry(uint32_t(p.symbol) - 253, p.length, 0);
    if (p.symbol < kVexEndSymbol) return directEntry(65, p.length, p.symbol == 318 ? 10 : 15);
    return kSlow; // the end of the fork
}

uint32_t distanceEntry(const Probe& p) {
    if (p.symbol < 0) return kSlow;
    if (p.symbol == 0) return directEntry(1, p.length, 0);
    return directEntry((1u << (p.symbol - 1)) + 1, p.length, p.symbol - 1);
}

// The entry at index i, `e`, followed by the literal or the length (one
// without extra bits) of `next` that the bits after e's code select, where e
// is one literal and the two fit the first level.
uint32_t joined(uint32_t e, uint32_t i, const uint32_t* next) {
    if ((e & kLiteralCount) != kOneLiteral) return e;
    const uint32_t taken = e & kTotalBits;
    const uint32_t e2 = next[i >> taken];
    const uint32_t all = taken + (e2 & kTotalBits);
    if (all > uint32_t(VexDecompress::kFastLitBits)) return e;
    if ((e2 & kLiteralCount) == kOneLiteral)
        return (e & 0xFF00) | (e2 & 0xFF00) << 8 | 2u << 6 | all;
    const bool plainLength = (e2 & (kLiteralCount | kLiteralLink)) == 0 && (e2 & kTotalBits) != 0 &&
                             ((e2 >> 8) & 31) == (e2 & kTotalBits);
    if (plainLength) return (e & 0xFF00) | (e2 >> 16) << kLengthShift | kOneLiteral | all;
    return e;
}

} // namespace

// Each entry is what the decoding loop would make of the same bits with
// `table` and the trees, so the two loops agree by construction: an index
// whose extensions to 12 bits all hold one code of at most `bits` bits is
// that code; otherwise a subtable below it covers the next bits up to its
// longest code (at least to 12 bits, at most kMaxSubBits), and bits that
// even the subtable cannot settle are left to the careful loop.
void VexDecompress::build_fast(uint32_t* fast, uint32_t entries, const DehufEntry* table, int bits,
                               bool literals) const {
    auto entryOf = [&](const Probe& p) {
        return literals ? literalLengthEntry(p) : distanceEntry(p);
    };
    const uint32_t size = 1u << bits;
    const uint32_t spread = kTableSize >> bits; // 12-bit extensions of an index
    uint32_t next = size;                       // the next free subtable entry
    for (uint32_t i = 0; i < size; ++i) {
        const DehufEntry e = table[i];
        bool same = e.length >= 1 && e.length <= bits;
        for (uint32_t k = 1; same && k < spread; ++k) {
            const DehufEntry x = table[i | k << bits];
            same = x.length == e.length && x.value == e.value;
        }
        if (same) {
            fast[i] = entryOf(Probe{e.value, e.length});
            continue;
        }
        int longest = kTableBits;
        bool covered = false;
        for (uint32_t k = 0; k < spread; ++k) {
            const DehufEntry x = table[i | k << bits];
            covered = covered || x.length != 0;
            if (x.length != 0 && x.length - 1u >= unsigned(kTableBits))
                longest =
                    std::max(longest, deepest(treeNodes, x.value, kTableBits, bits + kMaxSubBits));
        }
        const int sub = longest - bits;
        if (!covered || next + (1u << sub) > entries) {
            fast[i] = kSlow;
            continue;
        }
        fast[i] = (literals ? kLiteralLink : kDistanceLink) | next << 8 | uint32_t(sub);
        for (uint32_t k = 0; k < (1u << sub); ++k)
            fast[next + k] = entryOf(probe(table, treeNodes, i | k << bits, longest));
        next += 1u << sub;
    }
}

// Entries of one literal whose code leaves room in the first level take the
// literal or length of the first code (which follows every literal) that the
// further bits select. The first code must be a prefix code: only then does an entry
// hold for every value of the bits beyond its code's length.
void VexDecompress::join_literals() {
    if (!firstIsPrefixCode) return;
    constexpr uint32_t kSize = 1u << kFastLitBits;
    std::array<uint32_t, kSize> single;
    const uint32_t* const built = fastLit1;
    std::copy(built, built + kSize, single.begin());
    for (uint32_t i = 0; i < kSize; ++i) fastLit1[i] = joined(single[i], i, single.data());
    if (fastSecond != fastLit1)
        for (uint32_t i = 0; i < kSize; ++i) fastLit2[i] = joined(fastLit2[i], i, single.data());
}
