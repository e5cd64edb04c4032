/*
 * Tests the LZAH encoder by decoding its output with the program's own decoder and comparing bytes
 * and CRC. A round trip would also pass for an encoder that never finds a match, so other tests
 * look at the encoder's counts of matches, literals and rebuilds and at the packed size.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "decompress/codec_support.h"
#include "decompress/hmplzah.h"
#include "encode.h"

namespace {

using hmpw::Bytes;

// Encodes, decodes through the fork decoder and checks bytes and CRC.
void expectRoundTrip(const Bytes& data, hmpw::LzahStats* stats = nullptr) {
    const Bytes packed = hmpw::encodeLZAH(data, {}, stats);
    const DecodeResult r = decodeFork<HmpDecompressLZAH>(std::string(packed.begin(), packed.end()),
                                                         static_cast<int32_t>(data.size()));
    // A wrong size ends only this helper; the caller goes on with its next case.
    ASSERT_EQ(r.out.size(), data.size());
    // Compared inside EXPECT_TRUE so that a failure does not print hundreds of thousands of bytes.
    EXPECT_TRUE(r.out == std::string(data.begin(), data.end())) << "decoded bytes differ";
    EXPECT_EQ(r.crc, crcOf(data));
}

TEST(EncodeLzah, RoundTrips) {
    const Bytes r4096 = testRandom(4096, 3);
    const Bytes r4097 = testRandom(4097, 4);
    // Each tail repeats the first 60 bytes of its block, so once appended it lies exactly 4096 or
    // 4097 bytes after its first copy.
    const Bytes tailOf4096(r4096.begin(), r4096.begin() + 60);
    const Bytes tailOf4097(r4097.begin(), r4097.begin() + 60);

    struct Case {
        const char* name;
        Bytes data;
    };
    const Case cases[] = {
        {"empty", {}},
        {"one byte", {0x41}},
        {"all byte values", testAllBytes(1024)},
        {"long runs", concat({Bytes(300000, 0), Bytes(70001, 'A'), Bytes(5, 0x90)})},
        {"text", testText(200000)},
        {"random", testRandom(100000, 2)},
        // The oldest byte of the window is 4096 back; one further is gone.
        {"window edge", concat({r4096, tailOf4096})},
        {"past the window edge", concat({r4097, tailOf4097})},
        {"mixed, large",
         concat({testText(300000), testRandom(60000, 6), Bytes(9000, ' '), testText(200000)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectRoundTrip(c.data);
    }
}

TEST(EncodeLzah, EmptyInputGivesEmptyStream) { EXPECT_TRUE(hmpw::encodeLZAH({}, {}).empty()); }

TEST(EncodeLzah, IsTheWritersMethodFive) {
    const Bytes data = testText(5000);
    Bytes out;
    std::string err;
    ASSERT_TRUE(hmpw::encodeFork(5, data, {}, out, err)) << err;
    // Equal bytes mean that what the other tests show for encodeLZAH holds for method 5 of the
    // dispatcher too.
    EXPECT_EQ(out, hmpw::encodeLZAH(data, {}));
}

TEST(EncodeLzah, LargeInputsRebuildTheTree) {
    hmpw::LzahStats small, large;
    expectRoundTrip(testText(20000), &small);
    EXPECT_EQ(small.rebuilds, 0u);
    // The decoded bytes must still match after the rebuilds, so the decoder has to stay in step
    // with them.
    expectRoundTrip(testText(400000), &large);
    EXPECT_GE(large.rebuilds, 2u);
}

TEST(EncodeLzah, MatchesIntoTheInitialSpaces) {
    hmpw::LzahStats stats;
    const std::string s = "          abc";
    expectRoundTrip(Bytes(s.begin(), s.end()), &stats);
    // The ten leading spaces go out as a single match although nothing precedes them in the input,
    // so the match must refer to the window's initial content. The three literals are a, b and c.
    EXPECT_EQ(stats.matches, 1u);
    EXPECT_EQ(stats.literals, 3u);
}

TEST(EncodeLzah, ReachesTheOldestByteOfTheWindow) {
    // 60 repeated bytes exactly 4096 back cost one match, a few bytes; where
    // they lie one byte further back they must go out as literals.
    const Bytes r = testRandom(4097, 10);
    // Dropping the first of the 4097 bytes leaves 4096, and `tail` repeats the start of that
    // shorter block. `tooFar` repeats the start of the full block, one byte out of reach, so its
    // 60 random bytes must add nearly their own size.
    const Bytes head4096(r.begin() + 1, r.end());
    const Bytes tail(r.begin() + 1, r.begin() + 61);
    const size_t base = hmpw::encodeLZAH(head4096, {}).size();
    EXPECT_LE(hmpw::encodeLZAH(concat({head4096, tail}), {}).size(), base + 4);
    const Bytes tooFar(r.begin(), r.begin() + 60);
    EXPECT_GE(hmpw::encodeLZAH(concat({r, tooFar}), {}).size(), base + 50);
}

TEST(EncodeLzah, CompressesText) {
    const Bytes t = testText(200000);
    const Bytes packed = hmpw::encodeLZAH(t, {});
    // For 200000 bytes of text the limit is 70000 packed bytes; for the 100000 random bytes below
    // it is 102000.
    EXPECT_LT(packed.size(), t.size() * 35 / 100);
    // Incompressible data grows only by the cost of its codes.
    const Bytes r = testRandom(100000, 12);
    EXPECT_LT(hmpw::encodeLZAH(r, {}).size(), r.size() * 102 / 100);
}

} // namespace
