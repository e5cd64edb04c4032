// writeBytes promises exactly what the same bytes through writeByte give: the
// output, the CRC and the counters, at buffer boundaries, at the length test
// and with line-end translation. Each case decodes the same fork both ways.
#include <gtest/gtest.h>

#include <string>

#include "decompress/hmpdec.h"
#include "decompress/hmpnone.h"
#include "support/decode_harness.h"

namespace {

struct Counters {
    int64_t bytesOut = 0;
    int64_t bytesLeft = 0;
};
Counters gLast;

// Hands the fork over through writeByte, one byte per call.
class ByteByByte : public HmpDecompress {
public:
    using HmpDecompress::HmpDecompress;
    void decompress() override {
        for (int16_t c; (c = readByte()) != -1;) writeByte(c);
        flush();
        gLast = {bytesOut, bytesLeft};
    }
};

// Hands the fork over through writeBytes in pieces of gPiece bytes, with one
// writeByte first so that the runs start off the buffer's boundaries.
int32_t gPiece = 1;
class InPieces : public HmpDecompress {
public:
    using HmpDecompress::HmpDecompress;
    void decompress() override {
        std::string all;
        for (int16_t c; (c = readByte()) != -1;) all.push_back(static_cast<char>(c));
        size_t at = 0;
        if (!all.empty()) writeByte(static_cast<uint8_t>(all[at++]));
        while (at < all.size()) {
            const int32_t n = static_cast<int32_t>(std::min<size_t>(gPiece, all.size() - at));
            writeBytes(reinterpret_cast<const uint8_t*>(all.data()) + at, n);
            at += static_cast<size_t>(n);
        }
        flush();
        gLast = {bytesOut, bytesLeft};
    }
};

std::string sample(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i % 17 == 0 ? '\r' : 'a' + i % 23);
    return s;
}

TEST(HmpDecompressWriteBytes, SameResultAsOneWriteBytePerByte) {
    struct Case {
        size_t size;
        int32_t expanded; // the length test drops what passes expanded + 1
        int32_t piece;
    } cases[] = {
        {0, 0, 5},
        {1, 1, 5},
        {8192, 8192, 8192},
        {8193, 8193, 100000},
        {20000, 20000, 1},
        {20000, 20000, 7},
        {20000, 20000, 8191},
        {30000, 30000, 100000},
        {20000, 12345, 5000},
        {20000, 12345, 1},
        {20000, 0, 300},
        {20000, 8191, 8192},
    };
    for (const Case& c : cases) {
        for (bool translate : {false, true}) {
            const std::string data = sample(c.size);
            gPiece = c.piece;
            DecodeResult bulk = decodeFork<InPieces>(data, c.expanded, translate);
            const Counters bulkCounters = gLast;
            DecodeResult single = decodeFork<ByteByByte>(data, c.expanded, translate);
            SCOPED_TRACE(testing::Message() << "size " << c.size << " expanded " << c.expanded
                                            << " piece " << c.piece << " translate " << translate);
            EXPECT_EQ(bulk.out, single.out);
            EXPECT_EQ(bulk.crc, single.crc);
            EXPECT_EQ(bulkCounters.bytesOut, gLast.bytesOut);
            EXPECT_EQ(bulkCounters.bytesLeft, gLast.bytesLeft);
        }
    }
}

TEST(HmpDecompressWriteBytes, StoredMethodCopiesAsByteByByteDoes) {
    // The stored decoder hands the first input buffer to writeBytes and reads
    // the rest in large chunks of its own; the length test must still cut the
    // copy where single bytes would have been dropped, in every part, from
    // wherever the fork starts.
    const std::string data = sample(200000);
    for (const std::string& prefix : {std::string(), std::string(4097, 'p')}) {
        for (int32_t expanded : {0, 5000, 8192, 9000, 70000, 199999, 200000}) {
            for (bool translate : {false, true}) {
                DecodeResult stored =
                    decodeFork<HmpNoCompression>(data, expanded, translate, prefix);
                DecodeResult single = decodeFork<ByteByByte>(data, expanded, translate, prefix);
                SCOPED_TRACE(testing::Message() << "expanded " << expanded << " translate "
                                                << translate << " prefix " << prefix.size());
                EXPECT_EQ(stored.out, single.out);
                EXPECT_EQ(stored.crc, single.crc);
            }
        }
    }
    EXPECT_EQ(decodeFork<HmpNoCompression>(data, 9000).out, data.substr(0, 9001));
    // Across several chunks.
    const std::string big = sample(2 * HmpDecompress::kCopyChunk + 8192 + 5);
    for (int32_t expanded : {HmpDecompress::kCopyChunk, HmpDecompress::kCopyChunk + 8192 + 100,
                             static_cast<int32_t>(big.size())}) {
        SCOPED_TRACE(testing::Message() << "expanded " << expanded);
        DecodeResult stored = decodeFork<HmpNoCompression>(big, expanded, false, "x");
        DecodeResult single = decodeFork<ByteByByte>(big, expanded, false, "x");
        EXPECT_EQ(stored.out, single.out);
        EXPECT_EQ(stored.crc, single.crc);
    }
}

} // namespace
