// The run-length decoder decodes straight into its output buffer 64 bytes of
// the fork at a time (literal segments and the escapes' output in whole
// copies and fills), copies long literal spans at once, and where it cannot (line ends translated,
// the kept length near, the last bytes of a block) hands literal spans and whole runs to the
// framework. It must give what taking one byte at a time gives: these tests decode random streams
// dense with escapes (at buffer edges, at the fork's end, counts of 0, 1 and 255) both ways and
// compare.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "decompress/hmprle.h"
#include "support/decode_harness.h"

namespace {

// The method as described, one readByte and one writeByte per byte.
class RleByteByByte : public HmpDecompress {
public:
    using HmpDecompress::HmpDecompress;
    void decompress() override {
        uint32_t n = static_cast<uint32_t>(compSize);
        uint8_t runByte = 0;
        while (n != 0) {
            const int16_t c = readByte();
            --n;
            if (c < 0) break;
            if (c != 0x90) {
                runByte = static_cast<uint8_t>(c);
                writeByte(runByte);
                continue;
            }
            if (n == 0) break;
            const int16_t k = readByte();
            --n;
            if (k < 0) break;
            if (k == 0) {
                runByte = 0x90;
                writeByte(runByte);
                continue;
            }
            for (int16_t i = 1; i < k; ++i) writeByte(runByte);
        }
    }
};

// Escapes in `perTenThousand` of 10,000 places.
std::string randomRle(std::mt19937& rng, size_t size, uint32_t perTenThousand = 1500) {
    std::string s;
    while (s.size() < size) {
        const uint32_t roll = rng() % 10000;
        if (roll < perTenThousand) {
            s += '\x90';
            const uint32_t pick = rng() % 4;
            s += static_cast<char>(pick == 0 ? 0 : pick == 1 ? 1 : pick == 2 ? 255 : rng() % 256);
        } else {
            s += static_cast<char>(rng() % 7 == 0 ? '\r' : 'a' + rng() % 26);
        }
    }
    s.resize(size);
    return s;
}

TEST(HmpRLESpans, SameAsOneByteAtATime) {
    std::mt19937 rng(77);
    // 600000 crosses the decoder's own 128 KiB input blocks; with 3000000
    // bytes kept it also fills its 2 MiB output buffer.
    for (size_t size : {size_t{1}, size_t{2}, size_t{8191}, size_t{8192}, size_t{8193},
                        size_t{50000}, size_t{600000}}) {
        for (int variant = 0; variant < 6; ++variant) {
            // Variants 4 and 5: literal spans of about 100 and 10,000 bytes
            // between the escapes (the longest are written from where they are).
            std::string stream = randomRle(rng, size, variant == 4 ? 100 : variant == 5 ? 1 : 1500);
            if (variant == 1) stream.back() = '\x90'; // escape without its count
            if (variant == 2 && size > 2)
                stream[0] = '\x90', stream[1] = '\x05'; // run before any literal
            for (int32_t expanded : {0, 100, 9000, 70000, 1000000, 3000000}) {
                for (bool translate : {false, true}) {
                    SCOPED_TRACE(testing::Message()
                                 << "size " << size << " variant " << variant << " expanded "
                                 << expanded << " translate " << translate);
                    const DecodeResult fast = decodeFork<HmpRLE>(stream, expanded, translate);
                    const DecodeResult slow =
                        decodeFork<RleByteByByte>(stream, expanded, translate);
                    ASSERT_EQ(fast.out, slow.out);
                    ASSERT_EQ(fast.crc, slow.crc);
                }
            }
        }
    }
}

// The fast loop's room ends where the kept length does, 8288 bytes before
// it: each of these lengths puts that end at another place within the
// blocks, the long spans and the runs of these streams.
TEST(HmpRLESpans, SameAsOneByteAtATimeNearTheKeptLength) {
    std::mt19937 rng(5);
    std::string maximal = "a"; // every block makes as much as a block can
    while (maximal.size() < 12000) maximal += "\x90\xff";
    // Escapes 62 bytes apart: the longest segments that follow an escape
    // within a block, at every place in the blocks.
    std::string longest;
    while (longest.size() < 12000) {
        longest += "\x90\x05";
        for (int j = 0; j < 60; ++j) longest += static_cast<char>('a' + longest.size() % 23);
    }
    const struct {
        std::string stream;
        int32_t from, to; // the kept lengths tried
    } cases[] = {
        // From where the room is just enough for a block to ten blocks more.
        {randomRle(rng, 12000, 0), 8287, 8927},
        {randomRle(rng, 12000, 300), 8287, 8927},
        {randomRle(rng, 12000, 9000), 8287, 8927},
        {longest, 8287, 8927},
        // Around where a second block of the most output starts.
        {maximal, 16000, 16600},
    };
    for (const auto& c : cases) {
        for (int32_t expanded = c.from; expanded <= c.to; ++expanded) {
            SCOPED_TRACE(testing::Message() << "expanded " << expanded);
            const DecodeResult fast = decodeFork<HmpRLE>(c.stream, expanded);
            const DecodeResult slow = decodeFork<RleByteByByte>(c.stream, expanded);
            ASSERT_EQ(fast.out, slow.out);
            ASSERT_EQ(fast.crc, slow.crc);
        }
    }
}

} // namespace
