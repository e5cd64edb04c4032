// calcCRC16 takes different paths by block length (a table walk for short
// blocks and tails, folding for long ones where the processor allows), so the
// checks compare it with the bit-at-a-time definition across lengths,
// alignments, running values and ways of splitting a stream.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mac/maclib.h"
#include "support/crc.h"

namespace {

uint16_t bitwiseCRC(const uint8_t* p, size_t n, uint16_t crc) {
    while (n--) {
        crc ^= *p++;
        for (int b = 0; b < 8; ++b) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

std::vector<uint8_t> noise(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) b = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
    return v;
}

TEST(Crc16, KnownValues) {
    EXPECT_EQ(crcOf("123456789"), 0xBB3D);
    EXPECT_EQ(crcOf("abc"), 0x9738);
    EXPECT_EQ(crcOf(""), 0);
}

TEST(Crc16, MatchesBitwiseDefinitionAtEveryLengthAndAlignment) {
    const std::vector<uint8_t> data = noise(70000, 7);
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 600; ++n) lengths.push_back(n);
    for (size_t n = 1000; n <= 1600; ++n) lengths.push_back(n);
    for (size_t n : {1023u, 4096u, 8191u, 8192u, 8193u, 65535u, 69000u}) lengths.push_back(n);
    for (size_t offset : {0u, 1u, 3u, 15u}) {
        for (size_t n : lengths) {
            if (offset + n > data.size()) continue;
            for (uint16_t start : {uint16_t{0}, uint16_t{0xFFFF}, uint16_t{0x1234}}) {
                uint16_t crc = start;
                calcCRC16(data.data() + offset, static_cast<uint32_t>(n), &crc);
                ASSERT_EQ(crc, bitwiseCRC(data.data() + offset, n, start))
                    << "length " << n << " offset " << offset << " start " << start;
            }
        }
    }
}

TEST(Crc16, StreamFedInBlocksEqualsOneBlock) {
    const std::vector<uint8_t> data = noise(200000, 99);
    const uint16_t whole = bitwiseCRC(data.data(), data.size(), 0);
    for (size_t piece : {1u, 7u, 64u, 127u, 128u, 129u, 8192u, 65535u}) {
        uint16_t crc = 0;
        for (size_t at = 0; at < data.size(); at += piece) {
            size_t n = std::min(piece, data.size() - at);
            calcCRC16(data.data() + at, static_cast<uint32_t>(n), &crc);
        }
        EXPECT_EQ(crc, whole) << "pieces of " << piece;
    }
}

// Two blocks' CRCs joined equal the CRC of both, at every kind of split
// (empty either side, one byte, lengths with many and few bits set).
TEST(Crc16, JoinedCrcsEqualTheCrcOfBothBlocks) {
    const std::vector<uint8_t> data = noise(300000, 5);
    for (size_t cut : {0u, 1u, 2u, 17u, 4096u, 65535u, 131072u, 299999u, 300000u}) {
        const uint16_t a = bitwiseCRC(data.data(), cut, 0);
        const uint16_t b = bitwiseCRC(data.data() + cut, data.size() - cut, 0);
        EXPECT_EQ(crc16Join(a, b, data.size() - cut), bitwiseCRC(data.data(), data.size(), 0))
            << "cut at " << cut;
    }
}

} // namespace
