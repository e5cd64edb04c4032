#include "decompress/hmpdeh1.h"

#include <gtest/gtest.h>

#include "codec_support.h"
#include "encode.h"
#include "support/bitpack.h"
#include "support/decode_harness.h"

namespace {

struct HuffCase {
    const char* name;
    std::string stream;
    int32_t expandedSize;
    std::string expected;
    int16_t refused = 0;
};

DecodeResult decodeHuffman(const std::string& stream, int32_t expandedSize) {
    return decodeFork<HmpDecompressHuffman>(stream, expandedSize);
}

TEST(HuffmanDecoder, HandBuiltStreamsAndRefusals) {
    const HuffCase cases[] = {
        // A single leaf: every byte is that leaf and no code bits are read.
        {"single leaf", msbBits("1 01000001"), 5, "AAAAA"},
        // 0, leaf A, leaf B, then the codes 0 1 1 0; leaf B's value straddles
        // the second and third bytes.
        {"two leaves", msbBits("0 1 01000001 1 01000010 0110"), 4, "ABBA"},
        // Seven inner nodes end the first byte, so the leaf value is the whole
        // next byte.
        {"value read as a whole byte",
         msbBits("0000000 1 01000001 1 01000010 1 01000011 1 01000100 1 01000101 1 01000110"
                 " 1 01000111 1 01001000 0000000 1"),
         2, "AH"},
        // The description ends with five zero pad bits (five A codes); the
        // codes missing after the fork's end read as 1.
        {"bits past the end read as 1", msbBits("0 1 01000001 1 01000010"), 7, "AAAAABB"},
        // A promised length far beyond the data: the codes read as 1 past the
        // end for a few bytes, then the stream is refused instead of being
        // decoded to 100 MB out of nothing.
        {"promised length beyond the data", msbBits("0 1 01000001 1 01000010"), 100000000,
         // nine whole bytes of ones and one more code from the tenth
         "AAAAA" + std::string(9 * 8 + 1, 'B'), 1},
        // A lone leaf reads no bits at all, so it is never refused.
        {"single leaf for a long fork", msbBits("1 01000001"), 100000, std::string(100000, 'A')},
        // Refused, without a byte written: 512 inner nodes fill the storage
        // before any leaf arrives;
        {"more than 512 nodes", std::string(64, '\0') + std::string(8, '\xFF'), 10, "", 1},
        // inner nodes are still open when the fork's bytes run out;
        {"description unfinished at the end", std::string(2, '\0'), 10, "", 1},
        // a leaf's value is cut off by the end of the fork.
        {"leaf value cut off", msbBits("0 1 01000001 1 0100"), 10, "", 1},
    };
    for (const HuffCase& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodeResult r = decodeHuffman(c.stream, c.expandedSize);
        EXPECT_EQ(r.streamError, c.refused);
        EXPECT_EQ(r.out, c.expected);
    }
}

std::string valueBits(int v) {
    std::string s;
    for (int b = 7; b >= 0; --b) s += ((v >> b) & 1) ? '1' : '0';
    return s;
}

// The preorder of a complete tree of the given depth whose leaves are the
// values from `next` on, left to right.
std::string completeTree(int depth, int& next) {
    if (depth == 0) return "1" + valueBits(next++);
    std::string s = "0" + completeTree(depth - 1, next);
    return s + completeTree(depth - 1, next);
}

// A complete tree of 256 leaves uses 511 of the 512 records; a degenerate
// tree nests 255 levels deep.
TEST(HuffmanDecoder, LargestAndDeepestTreesAreAccepted) {
    int next = 0;
    // In the complete tree every code is the byte's own 8 bits.
    const std::string full =
        completeTree(8, next) + valueBits(0x00) + valueBits(0xFF) + valueBits(0x5A);
    DecodeResult r = decodeHuffman(msbBits(full), 3);
    EXPECT_EQ(r.streamError, 0);
    EXPECT_EQ(r.out, std::string("\x00\xFF\x5A", 3));

    // Each inner node's 0-side is a leaf: 0 codes byte 0, 10 byte 1, and
    // 255 ones reach byte 255.
    std::string deep;
    for (int v = 0; v < 255; ++v) deep += "0 1 " + valueBits(v) + " ";
    deep += "1 " + valueBits(255) + " 0 10 " + std::string(255, '1');
    r = decodeHuffman(msbBits(deep), 3);
    EXPECT_EQ(r.streamError, 0);
    EXPECT_EQ(r.out, std::string("\x00\x01\xFF", 3));
}

TEST(HuffmanCodec, RoundTrips) {
    const std::pair<const char*, hmpw::Bytes> cases[] = {
        {"text", testText(100000)},
        {"random", testRandom(50000, 3)},
        {"every byte value", testAllBytes(70000)},
        {"one distinct byte", hmpw::Bytes(3000, 0x5A)},
        {"one byte", hmpw::Bytes{0x00}},
        {"skewed",
         [] {
             // Frequencies doubling from value to value give the longest codes.
             hmpw::Bytes b;
             for (int v = 0; v < 17; ++v)
                 b.insert(b.end(), size_t{1} << v, static_cast<uint8_t>(v));
             return b;
         }()},
    };
    for (const auto& [name, data] : cases) {
        SCOPED_TRACE(name);
        const hmpw::Bytes z = hmpw::encodeHuffman(data);
        const DecodeResult r = decodeFork<HmpDecompressHuffman>(std::string(z.begin(), z.end()),
                                                                static_cast<int32_t>(data.size()));
        ASSERT_EQ(r.out, std::string(data.begin(), data.end()));
        EXPECT_EQ(r.crc, crcOf(data));
    }
}

TEST(HuffmanEncoder, WritesTheWorkedExamples) {
    EXPECT_EQ(hmpw::encodeHuffman({'A', 'B', 'B', 'A'}), (hmpw::Bytes{0x50, 0x68, 0x4C}));
    // One distinct byte: the leaf alone, no code bits.
    EXPECT_EQ(hmpw::encodeHuffman(hmpw::Bytes(1000, 'A')), (hmpw::Bytes{0xA0, 0x80}));
    // Nothing to code still gets a well-formed description.
    const hmpw::Bytes empty = hmpw::encodeHuffman({});
    EXPECT_EQ(decodeFork<HmpDecompressHuffman>(std::string(empty.begin(), empty.end()), 0).out, "");
    EXPECT_EQ(empty, (hmpw::Bytes{0x80, 0x00}));
}

TEST(HuffmanEncoder, Compresses) {
    EXPECT_LT(hmpw::encodeHuffman(testText(100000)).size(), 100000u * 6 / 10);
}

} // namespace
