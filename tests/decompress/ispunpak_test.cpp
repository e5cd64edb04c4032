// Method 13 code tables: the constant tables against the format's own
// listing, canonical code assignment, long codes in the shared trees, and
// code lengths read through the pre-code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "decompress/preset.h"
#include "vex_access.h"
#include "vex_format_tables.h"

using A = VexDecompressTestAccess;

namespace {

// Packs a bit string with its first character in bit 0, the order in which the tables are indexed:
// "110" gives 3, not 6.
uint32_t streamValue(const char* bits) {
    uint32_t v = 0;
    for (int i = 0; bits[i]; ++i)
        if (bits[i] == '1') v |= 1u << i;
    return v;
}

} // namespace

// A symbol whose code has n bits must own every 12-bit index whose low n bits are that code,
// whatever stands above them. That is 2^(12-n) entries, so a 5-bit code fills 128.
TEST(VexTables, PreCodeTableDecodesEverySymbolAndLeavesNoEntryEmpty) {
    VexOver v("");
    A::buildPreCode(*v);
    const DehufEntry* t = A::pre(*v);
    for (int s = 0; s < kVexPreCodeSymbols; ++s) {
        const int length = static_cast<int>(strlen(kPreCodeBits[s]));
        EXPECT_EQ(prefix_tab_huff[s].length, length) << s;
        EXPECT_EQ(prefix_tab_huff[s].code, streamValue(kPreCodeBits[s])) << s;
        for (uint32_t high = 0; high < (1u << (12 - length)); ++high) {
            const DehufEntry& e = t[streamValue(kPreCodeBits[s]) | high << length];
            ASSERT_EQ(e.value, s);
            ASSERT_EQ(e.length, length);
        }
    }
    // With no zero length left, any 12 bits of input select a symbol, so the pre-code has no gaps.
    for (int i = 0; i < VexDecompress::kTableSize; ++i) ASSERT_NE(t[i].length, 0) << i;
}

TEST(VexTables, PresetSetsMatchTheFormatListing) {
    // Presets count from 1 and slot 0 holds no lengths, hence the p - 1 into the listing, which
    // starts at 0.
    EXPECT_EQ(preset_array[0].firstLengths, nullptr);
    for (int p = 1; p <= kVexPresetCount; ++p) {
        const PresetText& want = kPresets[p - 1];
        const PresetSet& got = preset_array[p];
        // The listing writes each length as one base-36 digit, so 'a' is 10. Its string lengths
        // are asserted first because the loop below indexes them by symbol.
        ASSERT_EQ(strlen(want.first), size_t(kVexLitLenSymbols));
        ASSERT_EQ(strlen(want.second), size_t(kVexLitLenSymbols));
        for (int s = 0; s < kVexLitLenSymbols; ++s) {
            EXPECT_EQ(got.firstLengths[s], std::stoi(std::string(1, want.first[s]), nullptr, 36))
                << "preset " << p << " first, symbol " << s;
            EXPECT_EQ(got.secondLengths[s], std::stoi(std::string(1, want.second[s]), nullptr, 36))
                << "preset " << p << " second, symbol " << s;
        }
        // Asserted before the vector is built, since distCount sets how far distLengths is read.
        ASSERT_EQ(got.distCount, want.distCount);
        EXPECT_EQ(std::vector<int>(got.distLengths, got.distLengths + got.distCount), want.dist);
    }
}

TEST(VexTables, CanonicalCodesFillTheTableByTheirLowBits) {
    VexOver v("");
    DehufEntry* t = A::lit1(*v);

    // One symbol of length 1: the even indices, the odd ones stay empty.
    A::initTree(*v);
    // An incomplete code is accepted here: half of the table is left at length 0 and the build
    // still succeeds.
    ASSERT_TRUE(A::fromLengths(*v, t, {1}));
    for (int i = 0; i < VexDecompress::kTableSize; ++i) {
        ASSERT_EQ(t[i].length, i % 2 ? 0 : 1) << i;
        if (i % 2 == 0) {
            ASSERT_EQ(t[i].value, 0);
        }
    }

    // 1, 2, 3, 3: the codes 0, 10, 110, 111, first bit lowest in the index.
    std::memset(t, 0, VexDecompress::kTableSize * sizeof(DehufEntry));
    ASSERT_TRUE(A::fromLengths(*v, t, {1, 2, 3, 3}));
    for (int i = 0; i < VexDecompress::kTableSize; ++i) {
        // Tests the low bits in the order they are read. Index 3 is 0b011, read as 1, 1, 0, which
        // is the code 110 of symbol 2; index 5 is 0b101, read as 1, 0, which is symbol 1.
        const int symbol = (i & 1) == 0 ? 0 : (i & 3) == 1 ? 1 : (i & 7) == 3 ? 2 : 3;
        ASSERT_EQ(t[i].value, symbol) << i;
        ASSERT_EQ(t[i].length, symbol == 0 ? 1 : symbol == 1 ? 2 : 3) << i;
    }

    // Symbols without codes (0 and -1) are skipped, lengths order the rest:
    // 2 gets 0, 0 gets 10, 3 gets 11.
    std::memset(t, 0, VexDecompress::kTableSize * sizeof(DehufEntry));
    ASSERT_TRUE(A::fromLengths(*v, t, {2, -1, 1, 2, 0}));
    EXPECT_EQ(t[0b0].value, 2);
    // The code 10 has its first bit lowest, so it is found at index 0b01, not 0b10.
    EXPECT_EQ(t[0b01].value, 0);
    EXPECT_EQ(t[0b11].value, 3);
}

TEST(VexTables, LongCodesShareTheNodeBelowTheirFirstTwelveBits) {
    VexOver v("");
    DehufEntry* t = A::lit1(*v);
    A::initTree(*v);
    // The low 12 bits, 0xABC, pick the table entry and bit 12 is the 13th bit of the code. The
    // entry then holds kLongCode as its length and the index of a tree node as its value.
    ASSERT_TRUE(A::populate(*v, t, 0xABC | 1u << 12, 13, 5));
    const DehufEntry root = t[0xABC];
    EXPECT_EQ(root.length, VexDecompress::kLongCode);
    EXPECT_EQ(v->nextTreeNode, 3); // the root node and one leaf
    // Same first 12 bits with a 13th bit of 0: the root node is reused and only a leaf is added,
    // so the counter moves by one.
    ASSERT_TRUE(A::populate(*v, t, 0xABC, 13, 6));
    EXPECT_EQ(t[0xABC].value, root.value);
    EXPECT_EQ(v->nextTreeNode, 4);
    const TreeNode& node = A::nodes(*v)[root.value];
    // An inner node is marked by the value -1, and its child is chosen by the next bit of the
    // code.
    EXPECT_EQ(node.value, -1);
    EXPECT_EQ(A::nodes(*v)[node.child[1]].value, 5);
    EXPECT_EQ(A::nodes(*v)[node.child[0]].value, 6);
}

TEST(VexTables, TreeNodesRunningOutRefuseTheCodeWithoutOverrun) {
    VexOver v("");
    DehufEntry* t = A::lit1(*v);
    A::initTree(*v);
    // Every 32-bit code with its own first 12 bits takes 21 nodes.
    int accepted = 0;
    while (A::populate(*v, t, static_cast<uint32_t>(accepted), 32, 1)) ++accepted;
    // A 32-bit code has 20 bits beyond the table's 12, so it takes a root and 20 nodes below it.
    EXPECT_EQ(accepted, VexDecompress::kMaxTreeNodes / 21);
    // Numbering starts at 1, so this count means that the last node was handed out and none after
    // it.
    EXPECT_EQ(v->nextTreeNode, VexDecompress::kMaxTreeNodes + 1);
    EXPECT_FALSE(A::populate(*v, t, 0xFFF, 13, 1));
    // Lengths no code of this format can have are refused before any entry.
    EXPECT_FALSE(A::fromLengths(*v, t, {1, 33}));
    // -1 is still a valid "no code" mark, which makes -2 the first length refused at the low end.
    EXPECT_FALSE(A::fromLengths(*v, t, {1, -2}));
}

TEST(VexTables, LengthsReadThroughThePreCode) {
    struct Case {
        const char* name;
        std::string bits;
        int count;
        bool built;
        std::vector<std::pair<int, int>> sorted; // (length, symbol) after the build
    };
    const std::string sym0 = kPreCodeBits[0];   // length 1
    const std::string sym30 = kPreCodeBits[30]; // length 31
    // Pre-code symbol s below 31 sets the length s + 1. In the first case symbol 0 gets length 1,
    // symbols 1 and 2 repeat it and symbol 3 drops to 0, so sorting moves symbol 3 to the front.
    const Case cases[] = {
        // +1 from 0, repeat it once more (extra bit 1), -1: the last has no code.
        {"32 34 33",
         "10"
         "111"
         "1"
         "01",
         4,
         true,
         {{0, 3}, {1, 0}, {1, 1}, {1, 2}}},
        // 74 repeats with only 3 symbols left: the rest is ignored.
        {"repeat past the count",
         sym0 + "00010"
                "111111",
         4,
         true,
         {{1, 0}, {1, 1}, {1, 2}, {1, 3}}},
        // "no code", then 3 + 0 repeats of it.
        {"31 35",
         "00100"
         "1100"
         "000" +
             sym0,
         5,
         true,
         {{-1, 0}, {-1, 1}, {-1, 2}, {-1, 3}, {1, 4}}},
        // 31, +1 to 32, +1 to 33: no such code.
        {"length 33",
         sym30 + "10"
                 "10",
         3,
         false,
         {}},
        // "no code" then -1: below -1.
        {"length -2",
         "00100"
         "01",
         2,
         false,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VexOver v(lsbBits(c.bits));
        SortabEntry* list = A::sortab(*v);
        // Fills the list with a length and symbol that no case produces, so an entry written past
        // the count shows up below.
        for (int i = 0; i < VexDecompress::kSortabSize; ++i) list[i] = SortabEntry{99, 999};
        // The pre-code table and an empty tree must be ready before the lengths are read, as
        // reading decodes through the one and building may add to the other.
        A::buildPreCode(*v);
        A::initTree(*v);
        ASSERT_EQ(A::readLengths(*v, A::lit1(*v), c.count), c.built);
        for (int i = c.count; i < VexDecompress::kSortabSize; ++i)
            ASSERT_EQ(list[i].length, 99) << "written past the count at " << i;
        // For a refused case only the bounds of the list matter; its contents are not compared.
        if (!c.built) continue;
        for (int i = 0; i < c.count; ++i) {
            EXPECT_EQ(list[i].length, c.sorted[i].first) << i;
            EXPECT_EQ(list[i].symbol, c.sorted[i].second) << i;
        }
    }
}

TEST(VexTables, SortOrdersByLengthThenSymbol) {
    std::mt19937 rng(7);
    for (int count : {0, 1, 2, 13, 321, 324}) {
        std::vector<SortabEntry> list(count);
        // Lengths run from -1 to 16, so lists beyond 18 entries must contain ties. The cast to int
        // comes before the subtraction, which would otherwise wrap for 0.
        for (int i = 0; i < count; ++i)
            list[i] = SortabEntry{static_cast<int8_t>(static_cast<int>(rng() % 18) - 1),
                                  static_cast<uint16_t>(i)};
        // Symbols were handed out in rising order; without the shuffle a sort that ignored them on
        // equal lengths could still pass.
        std::shuffle(list.begin(), list.end(), rng);
        std::vector<SortabEntry> want = list;
        // Symbols are unique, so no two entries compare equal and std::sort has just one possible
        // result even though it is not stable.
        std::sort(want.begin(), want.end(), [](const SortabEntry& a, const SortabEntry& b) {
            return a.length != b.length ? a.length < b.length : a.symbol < b.symbol;
        });
        A::sort(list.data(), count);
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(list[i].length, want[i].length) << count << " at " << i;
            ASSERT_EQ(list[i].symbol, want[i].symbol) << count << " at " << i;
        }
    }
    // Already in order, as the lists arrive.
    std::vector<SortabEntry> ordered(324);
    // With all lengths equal, only the symbols decide, and the list must come back unchanged.
    for (int i = 0; i < 324; ++i) ordered[i] = SortabEntry{5, static_cast<uint16_t>(i)};
    A::sort(ordered.data(), 324);
    for (int i = 0; i < 324; ++i) ASSERT_EQ(ordered[i].symbol, i);
}

// Bit i moves to bit 31 - i, so the last hex digit comes first with its own bits turned: the 8
// that ends 0x12345678 becomes the leading 1.
TEST(VexTables, ReverseBits) {
    EXPECT_EQ(A::reverse(1), 0x80000000u);
    EXPECT_EQ(A::reverse(0x12345678u), 0x1E6A2C48u);
    EXPECT_EQ(A::reverse(0xFFFF0000u), 0x0000FFFFu);
}
