// The run-length decoder decodes straight into its output buffer, either 64 bytes of the fork at
// a time or, where escapes are dense, from a list of a stretch's escapes (literal segments and
// the escapes' output in whole copies and fills); it copies long literal spans at once, and where
// it cannot (line ends translated, the kept length near, the last bytes of a block) hands literal
// spans and whole runs to the framework. It must give what taking one byte at a time gives: these
// tests decode random streams dense with escapes (at buffer edges, at the fork's end, counts of 0,
// 1, 255 and of the escape byte itself) both ways and compare.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "decompress/hmprle.h"
#include "decompress/rle_reference.h"
#include "support/decode_harness.h"

namespace {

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

// Stretches that take each way of the fast loop in turn: escapes every few
// bytes, with counts that are the escape byte and segments of every length
// around the copies' sizes, then sparse ones, then long literal spans.
std::string mixedRle(std::mt19937& rng, size_t size) {
    static const uint32_t kSegments[] = {0, 1, 2, 5, 13, 31, 32, 33, 63, 64, 65, 2047, 2048, 2049};
    static const uint8_t kCounts[] = {0, 1, 2, 3, 0x8F, 0x90, 0x91, 254, 255};
    std::string s;
    for (uint32_t kind = 0; s.size() < size; kind = (kind + 1) % 4) {
        // Each longer than the 128 KiB reads, so that whole reads take the
        // way that suits them.
        const size_t stretch = s.size() + (kind % 2 == 0 ? 150000 + rng() % 50000 : 140000);
        while (s.size() < stretch) {
            // Dense: mostly short segments, now and then one of the listed
            // lengths. Sparse: a few hundred literals a segment.
            uint32_t n = kind % 2 == 0 ? (rng() % 64 == 0 ? kSegments[rng() % 14] : rng() % 16)
                         : kind == 1   ? 150 + rng() % 300
                                       : 3000 + rng() % 9000;
            while (n-- > 0) s += static_cast<char>('a' + rng() % 26);
            s += '\x90';
            s += static_cast<char>(kCounts[rng() % 9]);
        }
    }
    s.resize(size);
    return s;
}

// Where the dense stretches are walked from a list of their escapes: an
// escape pair at every place around the list's, the blocks' and the 128 KiB
// reads' edges (the stream shifted one byte at a time), a count that is the
// escape byte across such an edge, the ways changing with the density, and
// a fork cut short inside such a stretch.
TEST(HmpRLESpans, SameAsOneByteAtATimeWhereTheEscapesAreListed) {
    std::mt19937 rng(11);
    const std::string base = mixedRle(rng, 800000);
    for (int shift = 0; shift < 70; ++shift) {
        const std::string stream = std::string(static_cast<size_t>(shift), 'z') + base;
        SCOPED_TRACE(testing::Message() << "shift " << shift);
        const DecodeResult fast = decodeFork<HmpRLE>(stream, 3000000);
        const DecodeResult slow = decodeFork<RleByteByByte>(stream, 3000000);
        ASSERT_EQ(fast.out, slow.out);
        ASSERT_EQ(fast.crc, slow.crc);
    }
    // A fork cut short fails once what its last read brought is decoded:
    // the output is that of the bytes there.
    for (int32_t cut : {8192 + 131072 - 1, 8192 + 131072 + 9000, 500001}) {
        SCOPED_TRACE(testing::Message() << "cut at " << cut);
        const std::string part = base.substr(0, static_cast<size_t>(cut));
        const int32_t claimed = static_cast<int32_t>(base.size());
        const DecodeResult fast = decodeCutArchiveUntilExit<HmpRLE>(part, claimed, 3000000);
        EXPECT_NE(fast.exitCode, -1);
        EXPECT_EQ(fast.out, decodeFork<RleByteByByte>(part, 3000000).out);
    }
}

// The list's walk stops before a segment that would end too near the kept
// length: these kept lengths put that end at every place across a long
// segment that follows dense escapes, and across the last one before the end
// of a 128 KiB read.
TEST(HmpRLESpans, SameAsOneByteAtATimeWhereAListedSegmentMeetsTheKeptLength) {
    std::mt19937 rng(23);
    std::string dense;
    while (dense.size() < 20000) {
        for (uint32_t n = rng() % 12; n > 0; --n) dense += static_cast<char>('a' + rng() % 26);
        dense += '\x90';
        dense += static_cast<char>(1 + rng() % 40);
    }
    std::string longSpan(10000, 'q');
    for (size_t i = 0; i < longSpan.size(); ++i) longSpan[i] = static_cast<char>('a' + i % 19);
    // The long span's last bytes among the last 64 of the first 128 KiB read.
    std::string toReadEnd = dense;
    while (toReadEnd.size() < 8192 + 131072 - 10000 - 40) toReadEnd += dense.substr(0, 997);
    toReadEnd.resize(8192 + 131072 - 10000 - 40);
    const std::string streams[] = {dense + longSpan + dense, toReadEnd + longSpan + dense};
    for (const std::string& stream : streams) {
        // The output before the long span.
        const size_t before = decodeFork<RleByteByByte>(
                                  stream.substr(0, stream.size() - 10000 - dense.size()), 100000000)
                                  .out.size();
        for (int64_t kept = static_cast<int64_t>(before) + 9700;
             kept <= static_cast<int64_t>(before) + 10400; kept += 3) {
            SCOPED_TRACE(testing::Message() << "kept " << kept);
            const DecodeResult fast = decodeFork<HmpRLE>(stream, static_cast<int32_t>(kept));
            const DecodeResult slow = decodeFork<RleByteByByte>(stream, static_cast<int32_t>(kept));
            ASSERT_EQ(fast.out, slow.out);
            ASSERT_EQ(fast.crc, slow.crc);
        }
    }
}

} // namespace
