#include "decompress/hmplzah.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "decompress/codec_support.h"
#include "encode.h"

namespace {

hmpw::Bytes toBytes(const std::string& s) { return hmpw::Bytes(s.begin(), s.end()); }

DecodeResult decodeLZAH(const std::string& compressed, int32_t expandedSize) {
    return decodeFork<HmpDecompressLZAH>(compressed, expandedSize);
}

TEST(LzahPositionTables, MatchTheRuleForEveryExampleByte) {
    struct Range {
        int first, last, upper, len;
    };
    const Range ranges[] = {
        {0x00, 0x1F, 0, 3},  {0x20, 0x2F, 1, 4},  {0x30, 0x3F, 2, 4},
        {0x50, 0x57, 4, 5},  {0x58, 0x5F, 5, 5},  {0x90, 0x93, 12, 6},
        {0xC0, 0xC1, 24, 7}, {0xF0, 0xF0, 48, 8}, {0xFF, 0xFF, 63, 8},
    };
    for (const Range& r : ranges) {
        for (int i = r.first; i <= r.last; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(HmpDecompressLZAH::d_code[i], r.upper);
            EXPECT_EQ(HmpDecompressLZAH::d_len[i], r.len);
        }
    }
}

// The initial tree pairs the leaves in symbol order, so the first symbol's
// code follows from the node numbering alone: all zero bits reach 't' after
// 8 bits, all one bits reach node 371, whose children 'r' and 's' need a
// ninth bit.
TEST(LzahDecode, FirstSymbolOfTheInitialTree) {
    struct Case {
        std::string compressed;
        int32_t size;
        std::string expected;
    };
    const Case cases[] = {
        {std::string(1, '\0'), 1, "t"},
        {"\xFF\x80", 1, "s"},
        // The ninth bit lies past the end of the data, where bits are 0.
        {"\xFF", 1, "r"},
        // Symbol 256 (a 3-byte match) is 10001100; then position byte 00:
        // a 3-bit prefix whose other 5 bits and one more bit give 0, so the
        // copy starts one byte back, in the initial spaces, and overlaps
        // the bytes it writes.
        {std::string("\x8C\x00\x00", 3), 3, "   "},
        // Position byte 1F: upper bits 0, lower bits 11111 and one more 1.
        {std::string("\x8C\x1F\x80", 3), 3, "   "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(decodeLZAH(c.compressed, c.size).out, c.expected);
    }
}

TEST(LzahDecode, TargetZeroWritesNothing) {
    const DecodeResult r = decodeLZAH("\x12\x34\x56", 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.crc, 0);
}

TEST(LzahDecode, MatchIsCutAtTheExpectedLength) {
    // 120 spaces: two 60-byte matches into the initial spaces.
    hmpw::LzahStats stats;
    const hmpw::Bytes packed = hmpw::encodeLZAH(hmpw::Bytes(120, ' '), {}, &stats);
    ASSERT_EQ(stats.matches, 2u);
    ASSERT_EQ(stats.literals, 0u);
    // Decoding stops inside the second match; the framework would have let
    // one more byte through, so exactly 100 shows the decoder stopped.
    EXPECT_EQ(decodeLZAH(toString(packed), 100).out, std::string(100, ' '));

    // The same after literals, with the cut one byte into a 60-byte match.
    const std::string data = "head" + std::string(61, 'x');
    const hmpw::Bytes packed2 = hmpw::encodeLZAH(toBytes(data), {}, &stats);
    ASSERT_EQ(stats.literals, 5u);
    ASSERT_EQ(stats.matches, 1u);
    EXPECT_EQ(decodeLZAH(toString(packed2), 6).out, data.substr(0, 6));
}

TEST(LzahDecode, DamagedStreamsEndAtTheExpectedLengthOrAreRefused) {
    const hmpw::Bytes text = testText(50000);
    const std::string packed = toString(hmpw::encodeLZAH(text, {}));
    const int32_t size = static_cast<int32_t>(text.size());

    const std::string damaged[] = {packed.substr(0, packed.size() / 2),
                                   toString(testRandom(4000, 7)), ""};
    for (const std::string& d : damaged) {
        SCOPED_TRACE(d.size());
        const DecodeResult r = decodeLZAH(d, size);
        EXPECT_LE(r.out.size(), text.size());
        EXPECT_TRUE(r.streamError || r.out.size() == text.size());
        EXPECT_NE(r.crc, crcOf(text));
    }
    // What was decoded before the cut is intact; the rest is not invented
    // out of the zero bits past the end.
    const DecodeResult cut = decodeLZAH(damaged[0], size);
    EXPECT_EQ(cut.out.substr(0, 10000), toString(text).substr(0, 10000));
    EXPECT_TRUE(cut.streamError);
    EXPECT_LT(cut.out.size(), text.size());
}

TEST(LzahDecode, PromisedLengthBeyondTheDataIsRefusedQuickly) {
    // A header that promises 100 MB for a fork of a few bytes: decoding stops
    // a few bytes past the data's end instead of writing 100 MB of nothing.
    const DecodeResult r = decodeLZAH(std::string("\x8C\x00\x00", 3), 100000000);
    EXPECT_TRUE(r.streamError);
    EXPECT_LT(r.out.size(), 1000u);
    EXPECT_EQ(r.out.substr(0, 3), "   ");
    // A sound stream that reads a little past its last byte is not refused.
    const hmpw::Bytes text = testText(3000);
    const DecodeResult ok =
        decodeLZAH(toString(hmpw::encodeLZAH(text, {})), static_cast<int32_t>(text.size()));
    EXPECT_FALSE(ok.streamError);
    EXPECT_EQ(ok.crc, crcOf(text));
}

struct TreeTables {
    std::vector<uint16_t> freq = std::vector<uint16_t>(lzah::kNodes + 1);
    std::vector<uint16_t> parent = std::vector<uint16_t>(lzah::kNodes + lzah::kSymbols);
    std::vector<uint16_t> child = std::vector<uint16_t>(lzah::kNodes);
    lzah::Tree tree() { return {freq.data(), parent.data(), child.data()}; }
};

// Worked by hand from the initial tree: symbol 't' (116) counted once
// outweighs the leaves 117..313, so it trades places with node 313, the last
// node still lighter than it (node 314 already counts 2); the counts above
// then grow without further swaps.
TEST(LzahTree, FirstUpdateSwapsWithTheLastLighterNode) {
    using namespace lzah;
    TreeTables t;
    startTree(t.tree());
    EXPECT_FALSE(updateTree(t.tree(), 't'));
    EXPECT_EQ(t.parent[kNodes + 't'], 313);
    EXPECT_EQ(t.child[313], kNodes + 't');
    EXPECT_EQ(t.parent[kNodes + 313], 116);
    EXPECT_EQ(t.child[116], kNodes + 313);
    EXPECT_EQ(t.freq[116], 1);
    EXPECT_EQ(t.freq[313], 2);
    EXPECT_EQ(t.freq[470], 3); // the parent of node 313
    EXPECT_EQ(t.freq[kRoot], kSymbols + 1);
}

// With all counts equal every new inner node goes after the nodes of its own
// count, so rebuilding the initial tree gives the initial tree again.
TEST(LzahTree, RebuildPlacesNewNodesAfterEqualCounts) {
    TreeTables fresh, rebuilt;
    lzah::startTree(fresh.tree());
    lzah::startTree(rebuilt.tree());
    lzah::rebuildTree(rebuilt.tree());
    EXPECT_EQ(rebuilt.freq, fresh.freq);
    EXPECT_EQ(rebuilt.child, fresh.child);
    EXPECT_EQ(rebuilt.parent, fresh.parent);
}

// What is wrong with the tree, or "" when the counts are sorted, every inner
// count is the sum of its children's and parent and child links agree.
std::string treeFault(const std::vector<uint16_t>& freq, const std::vector<uint16_t>& parent,
                      const std::vector<uint16_t>& child) {
    using namespace lzah;
    if (freq[kNodes] != 0xFFFF) return "sentinel overwritten";
    if (freq[kRoot] > kFreqLimit) return "root count above the limit";
    for (int i = 0; i < kNodes; ++i) {
        auto at = [i] { return " at node " + std::to_string(i); };
        if (i > 0 && freq[i - 1] > freq[i]) return "counts out of order" + at();
        const int c = child[i];
        if (c >= kNodes) {
            if (c - kNodes >= kSymbols) return "bad leaf symbol" + at();
            if (parent[c] != i) return "leaf link broken" + at();
        } else {
            if (c + 1 >= kNodes) return "child out of range" + at();
            if (parent[c] != i || parent[c + 1] != i) return "child link broken" + at();
            if (freq[i] != freq[c] + freq[c + 1]) return "count is not the children's sum" + at();
        }
    }
    return "";
}

// Long sequences of updates that force several rebuilds, with the tree
// checked after every update and each symbol's leaf holding its own count
// (halved, rounding up, at every rebuild): skewed, as in text, where the
// nodes that trade places are mostly far apart, and even over the 256 bytes,
// as in random data, where long runs of equal counts are crossed and the
// nodes just below the root keep trading places.
TEST(LzahTree, StaysConsistentThroughUpdatesAndRebuilds) {
    using namespace lzah;
    for (const bool even : {false, true}) {
        SCOPED_TRACE(even ? "even" : "skewed");
        // A second tree counts each symbol by the path of its code instead,
        // and must stay the same as the first.
        TreeTables tables, byPath;
        lzah::startTree(byPath.tree());
        const std::vector<uint16_t>& freq = tables.freq;
        const std::vector<uint16_t>& parent = tables.parent;
        const std::vector<uint16_t>& child = tables.child;
        const Tree t = tables.tree();
        startTree(t);
        ASSERT_EQ(treeFault(freq, parent, child), "");
        std::vector<uint32_t> expected(kSymbols, 1);

        std::mt19937 rng(42);
        std::geometric_distribution<int> skew(0.02);
        int rebuilds = 0;
        for (int n = 0; n < 200000; ++n) {
            const int s = even ? static_cast<int>(rng() % 256) : skew(rng) % kSymbols;
            const bool due = freq[kRoot] >= kFreqLimit;
            std::vector<uint16_t> path; // the nodes below the root, the leaf's last
            for (uint32_t c = byPath.parent[s + kNodes]; c != kRoot; c = byPath.parent[c])
                path.insert(path.begin(), static_cast<uint16_t>(c));
            const bool rebuilt = updateTree(t, s);
            ASSERT_EQ(rebuilt, due) << "update " << n;
            if (rebuildDue(byPath.tree())) {
                rebuildTree(byPath.tree());
                countSymbol(byPath.tree(), s);
            } else {
                countPath(byPath.tree(), path.data(), static_cast<int32_t>(path.size()));
            }
            ASSERT_TRUE(byPath.freq == freq && byPath.parent == parent && byPath.child == child)
                << "update " << n;
            if (rebuilt) {
                ++rebuilds;
                for (uint32_t& e : expected) e = (e + 1) / 2;
            }
            ++expected[s];
            ASSERT_EQ(treeFault(freq, parent, child), "") << "update " << n;
            if (n % 1000 == 0 || rebuilt) {
                for (int sym = 0; sym < kSymbols; ++sym)
                    ASSERT_EQ(freq[parent[sym + kNodes]], expected[sym]) << "symbol " << sym;
            }
        }
        EXPECT_GE(rebuilds, 5);
    }
}

} // namespace
