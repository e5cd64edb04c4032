// The LZAH decoder takes its code bits straight from inBuf while far from the
// block's end and gathers its output behind the match history; near the end
// of a block, and past the fork's end, it reads a byte at a time. These tests
// decode sound, cut and random streams both by the decoder and by a plain
// reference (one bit buffer topped up a byte at a time, a 4096-byte ring, one
// writeByte per byte) and compare the bytes, the CRC, the refusal, and what
// stands in the output when an archive cut short ends the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decompress/codec_support.h"
#include "decompress/hmplzah.h"
#include "encode.h"

namespace {

class PlainLzah : public HmpDecompress {
public:
    using HmpDecompress::HmpDecompress;
    void decompress() override {
        using namespace lzah;
        std::vector<uint16_t> freq(kNodes + 1), parent(kNodes + kSymbols), child(kNodes);
        const Tree t{freq.data(), parent.data(), child.data()};
        startTree(t);
        std::vector<uint8_t> ring(kWindowSize, ' ');
        uint32_t r = kStartPos;
        auto put = [&](uint32_t b) {
            writeByte(static_cast<int16_t>(b));
            ring[r] = static_cast<uint8_t>(b);
            r = (r + 1) % kWindowSize;
        };
        for (int64_t count = 0; count < expandedSize;) {
            if (pastEnd > 8) {
                streamError = 1;
                return;
            }
            uint32_t c = child[kRoot];
            while (c < kNodes) c = child[c + bits(1)];
            const uint32_t s = c - kNodes;
            updateTree(t, static_cast<int32_t>(s));
            if (s < 256) {
                put(s);
                ++count;
                continue;
            }
            const uint32_t first = bits(8);
            const uint32_t j = HmpDecompressLZAH::d_len[first] - 2u;
            const uint32_t position =
                (uint32_t{HmpDecompressLZAH::d_code[first]} << 6) | (((first << j) | bits(j)) & 63);
            const uint32_t from = r - position - 1;
            for (uint32_t k = 0; k < s - 256 + kMinMatch && count < expandedSize; ++k, ++count)
                put(ring[(from + k) % kWindowSize]);
        }
    }

private:
    // The next n (1 to 8) bits; past the fork's end they read as 0.
    uint32_t bits(uint32_t n) {
        if (held <= 8) {
            int16_t b = readByte();
            if (b < 0) {
                b = 0;
                ++pastEnd;
            }
            buf = static_cast<uint16_t>(buf | (b << (8 - held)));
            held += 8;
        }
        const uint32_t v = buf >> (16 - n);
        buf = static_cast<uint16_t>(buf << n);
        held -= n;
        return v;
    }
    uint16_t buf = 0;
    uint32_t held = 0;
    uint32_t pastEnd = 0;
};

std::string packed(const hmpw::Bytes& data) {
    const hmpw::Bytes p = hmpw::encodeLZAH(data, {});
    return std::string(p.begin(), p.end());
}

// A pattern of `period` bytes over and over: matches at each distance around
// the copy's 8-byte steps, overlapping the bytes they produce.
hmpw::Bytes periodic(size_t period, size_t size) {
    hmpw::Bytes out(size);
    for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>('a' + (i % period) * 3);
    return out;
}

TEST(LzahFastLoop, AgreesWithThePlainDecoder) {
    struct Case {
        std::string name;
        std::string stream;
        int32_t size; // of the sound stream's data, or what a random stream is asked for
    };
    std::vector<Case> cases;
    auto sound = [&](const std::string& name, const hmpw::Bytes& data) {
        cases.push_back({name, packed(data), static_cast<int32_t>(data.size())});
    };
    sound("text", testText(300000));
    sound("random", testRandom(70000, 5));
    sound("mixed", concat({testText(50000), testRandom(9000, 6), hmpw::Bytes(20000, ' '),
                           testAllBytes(3000), testText(40000)}));
    for (size_t period : {1, 2, 3, 5, 7, 8, 9, 13, 61})
        sound("period " + std::to_string(period), periodic(period, 30000));
    for (uint32_t seed : {1u, 2u, 3u})
        cases.push_back(
            {"random stream " + std::to_string(seed), toString(testRandom(20000, seed)), 400000});

    int refused = 0;
    for (const Case& c : cases) {
        const int32_t n = static_cast<int32_t>(c.stream.size());
        // The whole stream, and cut at a block's edge, near it and in the middle:
        // the last bits run past the fork's end into the zeros and on to the
        // refusal.
        const std::string streams[] = {c.stream, c.stream.substr(0, n / 2),
                                       c.stream.substr(0, std::min(n, 8192)),
                                       c.stream.substr(0, std::min(n, 8192 + 20))};
        for (const std::string& s : streams) {
            for (int32_t size : {c.size, c.size - 1, c.size / 3 + 1}) {
                for (bool translate : {false, true}) {
                    SCOPED_TRACE(testing::Message() << c.name << ", " << s.size() << " bytes, size "
                                                    << size << (translate ? ", CR" : ""));
                    const DecodeResult fast = decodeFork<HmpDecompressLZAH>(s, size, translate);
                    const DecodeResult plain = decodeFork<PlainLzah>(s, size, translate);
                    ASSERT_EQ(decodeDifference(fast, plain), "");
                    refused += fast.streamError;
                }
            }
        }
    }
    EXPECT_GT(refused, 0);
}

// An archive that ends before the fork does: the read of the missing block
// ends the run, and what was written by then stays in the file. A long
// compressible lead puts the end of the first block, where the run ends, at
// output counts all around the first 64 KiB the framework writes.
TEST(LzahFastLoop, ArchiveCutShortLeavesTheSameOutput) {
    int written = 0;
    for (int32_t lead = 56000; lead < 66000; lead += 250) {
        const hmpw::Bytes data = concat({periodic(7, static_cast<size_t>(lead)),
                                         testRandom(20000, static_cast<uint32_t>(lead))});
        const std::string stream = packed(data);
        const int32_t n = static_cast<int32_t>(stream.size());
        const int32_t size = static_cast<int32_t>(data.size());
        for (int32_t cut : {8191, 8192, 8193, 16384}) {
            SCOPED_TRACE(testing::Message() << "lead " << lead << " cut " << cut);
            const std::string part = stream.substr(0, static_cast<size_t>(cut));
            const DecodeResult fast = decodeCutArchiveUntilExit<HmpDecompressLZAH>(part, n, size);
            const DecodeResult plain = decodeCutArchiveUntilExit<PlainLzah>(part, n, size);
            ASSERT_NE(plain.exitCode, -1);
            ASSERT_EQ(decodeDifference(fast, plain), "");
            written += !plain.out.empty();
        }
    }
    EXPECT_GT(written, 0); // output was written before the run ended
}

} // namespace
