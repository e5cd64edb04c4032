#include <gtest/gtest.h>

#include <random>
#include <string>

#include "decompress/hmplzah.h"
#include "encode.h"
#include "mac/maclib.h"
#include "support/decode_harness.h"

namespace {

using hmpw::Bytes;

Bytes randomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (uint8_t& x : b)
        x = static_cast<uint8_t>(rng());
    return b;
}

// Prose-like text: words of a small vocabulary, Mac line ends.
Bytes text(size_t n, uint32_t seed) {
    static const char* const words[] = {
        "the",   "archive", "folder", "file", "resource",  "fork",  "data",    "of",
        "and",   "a",       "to",     "is",   "window",    "match", "length",  "in",
        "that",  "with",    "old",    "disk", "Macintosh", "type",  "creator", "date",
        "which", "it",      "for",    "each", "copy",      "byte",  "tree",    "code",
    };
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n) {
        s += words[rng() % std::size(words)];
        const uint32_t r = rng() % 16;
        s += r == 0 ? ".\r" : r == 1 ? ", " : " ";
    }
    s.resize(n);
    return Bytes(s.begin(), s.end());
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Encodes, decodes through the fork decoder and checks bytes and CRC.
void expectRoundTrip(const Bytes& data, hmpw::LzahStats* stats = nullptr) {
    const Bytes packed = hmpw::encodeLZAH(data, {}, stats);
    const DecodeResult r = decodeFork<HmpDecompressLZAH>(std::string(packed.begin(), packed.end()),
                                                         static_cast<int32_t>(data.size()));
    ASSERT_EQ(r.out.size(), data.size());
    EXPECT_TRUE(r.out == std::string(data.begin(), data.end())) << "decoded bytes differ";
    uint16_t crc = 0;
    calcCRC16(data.data(), static_cast<uint32_t>(data.size()), &crc);
    EXPECT_EQ(r.crc, crc);
}

TEST(EncodeLzah, RoundTrips) {
    Bytes allValues;
    for (int i = 0; i < 256; ++i)
        allValues.push_back(static_cast<uint8_t>(i));
    for (int i = 255; i >= 0; --i)
        allValues.push_back(static_cast<uint8_t>(i));
    const Bytes r4096 = randomBytes(4096, 3);
    const Bytes r4097 = randomBytes(4097, 4);
    const Bytes tailOf4096(r4096.begin(), r4096.begin() + 60);
    const Bytes tailOf4097(r4097.begin(), r4097.begin() + 60);

    struct Case {
        const char* name;
        Bytes data;
    };
    const Case cases[] = {
        {"empty", {}},
        {"one byte", {0x41}},
        {"all byte values", allValues},
        {"long runs", concat({Bytes(300000, 0), Bytes(70001, 'A'), Bytes(5, 0x90)})},
        {"text", text(200000, 1)},
        {"random", randomBytes(100000, 2)},
        // The oldest byte of the window is 4096 back; one further is gone.
        {"window edge", concat({r4096, tailOf4096})},
        {"past the window edge", concat({r4097, tailOf4097})},
        {"mixed, large",
         concat({text(300000, 5), randomBytes(60000, 6), Bytes(9000, ' '), text(200000, 7)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectRoundTrip(c.data);
    }
}

TEST(EncodeLzah, EmptyInputGivesEmptyStream) {
    EXPECT_TRUE(hmpw::encodeLZAH({}, {}).empty());
}

TEST(EncodeLzah, IsTheWritersMethodFive) {
    const Bytes data = text(5000, 13);
    Bytes out;
    std::string err;
    ASSERT_TRUE(hmpw::encodeFork(5, data, {}, out, err)) << err;
    EXPECT_EQ(out, hmpw::encodeLZAH(data, {}));
}

TEST(EncodeLzah, LargeInputsRebuildTheTree) {
    hmpw::LzahStats small, large;
    expectRoundTrip(text(20000, 8), &small);
    EXPECT_EQ(small.rebuilds, 0u);
    expectRoundTrip(text(400000, 9), &large);
    EXPECT_GE(large.rebuilds, 2u);
}

TEST(EncodeLzah, MatchesIntoTheInitialSpaces) {
    hmpw::LzahStats stats;
    const std::string s = "          abc";
    expectRoundTrip(Bytes(s.begin(), s.end()), &stats);
    EXPECT_EQ(stats.matches, 1u);
    EXPECT_EQ(stats.literals, 3u);
}

TEST(EncodeLzah, ReachesTheOldestByteOfTheWindow) {
    // 60 repeated bytes exactly 4096 back cost one match, a few bytes; where
    // they lie one byte further back they must go out as literals.
    const Bytes r = randomBytes(4097, 10);
    const Bytes head4096(r.begin() + 1, r.end());
    const Bytes tail(r.begin() + 1, r.begin() + 61);
    const size_t base = hmpw::encodeLZAH(head4096, {}).size();
    EXPECT_LE(hmpw::encodeLZAH(concat({head4096, tail}), {}).size(), base + 4);
    const Bytes tooFar(r.begin(), r.begin() + 60);
    EXPECT_GE(hmpw::encodeLZAH(concat({r, tooFar}), {}).size(), base + 50);
}

TEST(EncodeLzah, CompressesText) {
    const Bytes t = text(200000, 11);
    const Bytes packed = hmpw::encodeLZAH(t, {});
    EXPECT_LT(packed.size(), t.size() * 35 / 100);
    // Incompressible data grows only by the cost of its codes.
    const Bytes r = randomBytes(100000, 12);
    EXPECT_LT(hmpw::encodeLZAH(r, {}).size(), r.size() * 102 / 100);
}

} // namespace
