// Method 13 code tables: the constant tables against the format's own
// listing, canonical code assignment, long codes in the shared trees, and
// code lengths read through the pre-code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "decompress/preset.h"
#include "vex_access.h"

using A = VexDecompressTestAccess;

namespace {

// The pre-code as the format lists it, bits in the order they are read.
const char* const kPreCodeBits[kVexPreCodeSymbols] = {
    "00011011101",  "00011010",    "00000010",     "00000011",     "00000000",     "0001111",
    "110101",       "00101",       "00110",        "00111",        "11011",        "110100",
    "00001",        "000001",      "0001110",      "0001100",      "000110110",    "000110111101",
    "0000000110",   "00000001011", "00000001110",  "000000011111", "000000011110", "00000001001",
    "00000001000",  "00000001010", "000110111100", "000110111111", "000110111110", "000110111001",
    "000110111000", "00100",       "10",           "01",           "111",          "1100",
    "00010",
};

uint32_t streamValue(const char* bits) {
    uint32_t v = 0;
    for (int i = 0; bits[i]; ++i)
        if (bits[i] == '1') v |= 1u << i;
    return v;
}

// The preset sets as the format lists them: one character per length, 1-9
// and a (10) to i (18).
struct PresetText {
    int distCount;
    std::vector<int> dist;
    const char* first;
    const char* second;
};
const PresetText kPresets[kVexPresetCount] = {
    {11,
     {5, 6, 3, 3, 3, 3, 3, 3, 3, 4, 6},
     "45788999979998999999999a99aa9a9959999a9999999979989999999999999998998899999997897"
     "99779999a9aaa9995987598879988557a585899999a99a99aaaaaaa9aaaaaaa9aaaaaaaaaaaaaaa9a"
     "aaaaaa99aaaaaaaaaaaaaaaa9aaaaa9aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa9aaaaaaaaaaa99aa9aa"
     "aaaaa9aaa9a956558999999aaa9aaaaaaaaaaaaaaaaaaaaa9a999a9a9a9a9aaa9a9aa999699a95",
     "456677677768788889698989998a5979698a9a8899798989886998899a899a8a8888897a699b78898"
     "a7869a99a8b9b9a9898888a99aa89888b98899a8baa8a9a899b9b9aabac9cabab9aababababaaa999"
     "8768bb9cac9bbbacbbacabaaababbb9cacbcabacbcbcbcacbcbbacabacacacabbbabbbacbcaabb9cb"
     "cabacabacaba754667778877686779899abbbcbabcbcbccccbccbcbcbdbcadaeedefegffiii9i8"},
    {13,
     {5, 6, 4, 4, 3, 3, 3, 3, 3, 4, 4, 4, 6},
     "4778788887878798889999aa9aaaaa9959899ba9899989788899999a999a99a988777889889988787"
     "a8779999aabbba9868775777698676679666788889a9a9989aa9aa99aaaaaaa9aabaaaaaaababaa9b"
     "aaaaaa99abababacabacbcacababbb9abbbccaaabbabaa9bababbbabbcbbaaabaabbcaabbcbbab9ca"
     "bbbababab9a97356677888999baaacdbccbdccbccdcededfdeffedffefeffefddeffeeggfffcfa",
     "566667777778787778888989899979886989898989898988888989899a8a899888788989798a89898"
     "98889999a9b9a9a88898889989a89888b8789999a9a9a98899a9a9a8a9a9bab9baaab9b9a9b9baa9a"
     "998a9b999bab9b9b9bababab9aabaa8a9aab9b9aab9aa99a9a9a9a9b9baa9a9b9b9b9a9b9b9b9a8b9"
     "a9a9a8a898987445666777788878899aaaaaabbaacbbccbccbccccccbcbdcdcdeeefdedeiih7g9"},
    {14,
     {6, 7, 4, 4, 3, 3, 3, 3, 3, 4, 4, 4, 5, 7},
     "6666698849898999899a8aaa9aaa9aa9998a9a9a9a9a99898999aaaa999a9a9978898999899a99898"
     "988899999aaaaa98898978898aa89888a88889999aaaaa9799aaaaa9aaaaaa99aaaaaaaa9aaaaaa9a"
     "aaaaaa999aaaaaaaaaaaaaaa9aaaa989aaaaaaaaaa9aaa9aaaaaaaaaaaaaa99aaaaaa9aaaaaa999aa"
     "aaaa99a998989466678899aaa9aaaaaaaaaaaaaaaaa7aaa7aa7777767a77a77767667766969a6a",
     "56666777687879887789999a899a8a986a8a8a99999a998989899a9a998a9ba88889799a898b9a9a8"
     "9999899aaacabaa89998988a9ab8a998c8999989a9caaa87ba9ab9b7bacacab9b9cacaca9bcacab9a"
     "9a9bbc9a8cbc9cacadacacaca9aca98bacacacabac8cabaaac9bacacbca9ac9aacababac8c9c8c8ba"
     "bab9a8a99898743556566778887779899b9b9899bcbccddcdedededddcddcddeeddeeeefihi8ga"},
    {11,
     {3, 6, 5, 4, 2, 3, 3, 3, 4, 4, 6},
     "266778787889899988999aa98a9a9a9969899a999a9999888889999999999aa977888899789a88788"
     "a8889899a9bab998798868887a978778a77789999ab9ba979aaabbaabaaabba9aabababaaababaa9a"
     "abaaaa9aaaababababbbacabababba8aababbbabababbb9abbabbbabbbaaaaabaabbaa9baabbaaaba"
     "aaaaa9baa8a86566778889abaabbccabccccdddddcddfecefgccdfegfhifhgffffddaecdhhiah4",
     "4566667767796887788869887989898969898a998a8a8989887999998a9a9a98789989997a9a99898"
     "988899a998b9baa88a88999a9ab999989888aa998ababb989ab9abb9caaacbb9bbc9b9aaaac9bab9b"
     "bbabbc9aacbbab9babab9bb98babba7cbbbbbcacbdbacbabababbbacbbabaaabacbcab9bababac9bb"
     "b9baa9baa9a974555667687899788a9aacabbbbabcbbbbbdcbcdcccdb9cd7dbdbabdffcefff6f5"},
    {11,
     {6, 7, 7, 6, 4, 3, 2, 2, 3, 3, 6},
     "79999999989997999999999a9a9a9a995979999977797787887799997779999997977779979977777"
     "9787999999999999787778867977875695756779899999999a9aaa99aaaaaaa9aaaaaaaaaaa9aaa9a"
     "aa99a9999aaaaaaaaaaa9aaaaaaaaa9aaa9aaa999aaaaa9a9aa9aa9aaaaaaa9aaaaaaaaaaaaaaa9aa"
     "aaaaa9a9a9aa9568877799999999999999999999999999aaaaaaaaaaaaaaaaaaaaaaa9aa5a8989",
     "8abbbcbbc6bca5cccccccddeddcdcdcf4a79bba967896767877888888987a9aab786788987aa87887"
     "a767998bbbabbb8b676666876a967667a656777a8b9d7egceeffggeffffffffefdeegfhehfhcedgch"
     "dheddeecdffefhehfefgcgfefgfghhffhhdeffdcgghefgffddfdghfhhhghehegfhffehfhfgffggehh"
     "ffgfhfegggggc4455666777888899999aaababbbbbcccddcdceecddddecddeeedeeffdfdhhh9h7"},
};

} // namespace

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
    for (int i = 0; i < VexDecompress::kTableSize; ++i)
        ASSERT_NE(t[i].length, 0) << i;
}

TEST(VexTables, PresetSetsMatchTheFormatListing) {
    EXPECT_EQ(preset_array[0].firstLengths, nullptr);
    for (int p = 1; p <= kVexPresetCount; ++p) {
        const PresetText& want = kPresets[p - 1];
        const PresetSet& got = preset_array[p];
        ASSERT_EQ(strlen(want.first), size_t(kVexLitLenSymbols));
        ASSERT_EQ(strlen(want.second), size_t(kVexLitLenSymbols));
        for (int s = 0; s < kVexLitLenSymbols; ++s) {
            EXPECT_EQ(got.firstLengths[s], std::stoi(std::string(1, want.first[s]), nullptr, 36))
                << "preset " << p << " first, symbol " << s;
            EXPECT_EQ(got.secondLengths[s], std::stoi(std::string(1, want.second[s]), nullptr, 36))
                << "preset " << p << " second, symbol " << s;
        }
        ASSERT_EQ(got.distCount, want.distCount);
        EXPECT_EQ(std::vector<int>(got.distLengths, got.distLengths + got.distCount), want.dist);
    }
}

TEST(VexTables, CanonicalCodesFillTheTableByTheirLowBits) {
    VexOver v("");
    DehufEntry* t = A::lit1(*v);

    // One symbol of length 1: the even indices, the odd ones stay empty.
    A::initTree(*v);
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
        const int symbol = (i & 1) == 0 ? 0 : (i & 3) == 1 ? 1 : (i & 7) == 3 ? 2 : 3;
        ASSERT_EQ(t[i].value, symbol) << i;
        ASSERT_EQ(t[i].length, symbol == 0 ? 1 : symbol == 1 ? 2 : 3) << i;
    }

    // Symbols without codes (0 and -1) are skipped, lengths order the rest:
    // 2 gets 0, 0 gets 10, 3 gets 11.
    std::memset(t, 0, VexDecompress::kTableSize * sizeof(DehufEntry));
    ASSERT_TRUE(A::fromLengths(*v, t, {2, -1, 1, 2, 0}));
    EXPECT_EQ(t[0b0].value, 2);
    EXPECT_EQ(t[0b01].value, 0);
    EXPECT_EQ(t[0b11].value, 3);
}

TEST(VexTables, LongCodesShareTheNodeBelowTheirFirstTwelveBits) {
    VexOver v("");
    DehufEntry* t = A::lit1(*v);
    A::initTree(*v);
    ASSERT_TRUE(A::populate(*v, t, 0xABC | 1u << 12, 13, 5));
    const DehufEntry root = t[0xABC];
    EXPECT_EQ(root.length, VexDecompress::kLongCode);
    EXPECT_EQ(v->nextTreeNode, 3); // the root node and one leaf
    ASSERT_TRUE(A::populate(*v, t, 0xABC, 13, 6));
    EXPECT_EQ(t[0xABC].value, root.value);
    EXPECT_EQ(v->nextTreeNode, 4);
    const TreeNode& node = A::nodes(*v)[root.value];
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
    while (A::populate(*v, t, static_cast<uint32_t>(accepted), 32, 1))
        ++accepted;
    EXPECT_EQ(accepted, VexDecompress::kMaxTreeNodes / 21);
    EXPECT_EQ(v->nextTreeNode, VexDecompress::kMaxTreeNodes + 1);
    EXPECT_FALSE(A::populate(*v, t, 0xFFF, 13, 1));
    // Lengths no code of this format can have are refused before any entry.
    EXPECT_FALSE(A::fromLengths(*v, t, {1, 33}));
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
        VexOver v(bitsToBytes(c.bits));
        SortabEntry* list = A::sortab(*v);
        for (int i = 0; i < VexDecompress::kSortabSize; ++i)
            list[i] = SortabEntry{99, 999};
        A::buildPreCode(*v);
        A::initTree(*v);
        ASSERT_EQ(A::readLengths(*v, A::lit1(*v), c.count), c.built);
        for (int i = c.count; i < VexDecompress::kSortabSize; ++i)
            ASSERT_EQ(list[i].length, 99) << "written past the count at " << i;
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
        for (int i = 0; i < count; ++i)
            list[i] = SortabEntry{static_cast<int8_t>(static_cast<int>(rng() % 18) - 1),
                                  static_cast<uint16_t>(i)};
        std::shuffle(list.begin(), list.end(), rng);
        std::vector<SortabEntry> want = list;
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
    for (int i = 0; i < 324; ++i)
        ordered[i] = SortabEntry{5, static_cast<uint16_t>(i)};
    A::sort(ordered.data(), 324);
    for (int i = 0; i < 324; ++i)
        ASSERT_EQ(ordered[i].symbol, i);
}

TEST(VexTables, ReverseBits) {
    EXPECT_EQ(A::reverse(1), 0x80000000u);
    EXPECT_EQ(A::reverse(0x12345678u), 0x1E6A2C48u);
    EXPECT_EQ(A::reverse(0xFFFF0000u), 0x0000FFFFu);
}
