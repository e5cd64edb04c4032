// Method 13 code tables: from code lengths (sent in the stream through the
// pre-code, or taken from a preset set) to 12-bit decoding tables with trees
// for the longer codes.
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
    for (int i = 0; i < kNodeStorage; ++i)
        treeNodes[i] = TreeNode{-1, {0, 0}};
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
    for (int k = 0; k < count; ++k)
        sortab[k].symbol = static_cast<uint16_t>(k);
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
