// A large fork's segments shared with a side thread: decoded that way, a
// fork must give what decoding it all on one thread gives (the bytes, the
// CRC, how the run ends) in writes of the same sizes, whether the writes are
// handed to the writer thread or not, and what the method as described
// gives. The streams put escapes where segments may start (which moves the
// start, or leaves a window without one), make a segment's output larger
// than a buffer, end the kept length inside a segment decoded on the side,
// and cut the archive inside one.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "decompress/hmprle.h"
#include "decompress/rle_reference.h"
#include "decompress/side_ways.h"
#include "support/decode_harness.h"

namespace {

// cutTo >= 0: the archive holds only that many of the fork's bytes.
Decoded decodeAs(Way way, const std::string& stream, int32_t expanded, int32_t cutTo = -1) {
    HmpDecompress::behindFrom = way == Way::plain ? INT64_MAX : 0;
    HmpRLE::useSides = way == Way::split;
    gWrites.clear();
    decodeWritten = recordWrite;
    Decoded d;
    if (cutTo >= 0)
        d.r = decodeCutArchiveUntilExit<HmpRLE>(stream.substr(0, static_cast<size_t>(cutTo)),
                                                static_cast<int32_t>(stream.size()), expanded);
    else
        d.r = decodeFork<HmpRLE>(stream, expanded);
    decodeWritten = nullptr;
    HmpDecompress::behindFrom = HmpDecompress::kBehindFrom;
    HmpRLE::useSides = true;
    d.writes = gWrites;
    return d;
}

// Literals with escapes among them, counts of every kind.
std::string randomRle(std::mt19937& rng, size_t size) {
    std::string s;
    while (s.size() < size) {
        if (rng() % 100 < 8) {
            s += '\x90';
            const uint32_t pick = rng() % 5;
            s += static_cast<char>(pick == 0 ? 0 : pick == 1 ? 1 : pick == 2 ? 0x90 : rng() % 256);
        } else {
            s += static_cast<char>('a' + rng() % 26);
        }
    }
    s.resize(size);
    return s;
}

void put(std::string& s, int64_t at, const std::string& bytes) {
    s.replace(static_cast<size_t>(at), bytes.size(), bytes);
}

constexpr int64_t kS = HmpRLE::kSegment;

TEST(HmpRLESegments, SharedWithASideThreadAsDecodedOnOne) {
    std::mt19937 rng(3);
    const std::string base = randomRle(rng, static_cast<size_t>(3 * kS + 300000));
    struct Case {
        const char* name;
        std::string stream;
        double keptShare = 1.0; // of the whole output
        int32_t cutTo = -1;
    };
    std::vector<Case> cases;
    cases.push_back({"random", base});
    {
        // Escapes before and at each window's first places: the segments
        // start 3 and 2 bytes on, and at the window's last place; each
        // starts with a run of the literal before it.
        std::string s = base;
        put(s, kS - 2,
            "\x90\x90\x90\x05"
            "a\x90\x07");
        put(s, 2 * kS - 2,
            "a\x90"
            "\x00"
            "b\x90\x03");
        put(s, 3 * kS - 2, std::string(HmpRLE::kSyncWindow - 1, '\x90') + "cd\x90\x04");
        cases.push_back({"starts moved on", s});
    }
    {
        // No place in the first window: the first segment runs to the second.
        std::string s = base;
        put(s, kS - 2, std::string(HmpRLE::kSyncWindow + 2, '\x90'));
        cases.push_back({"a window without a start", s});
    }
    {
        // The side's segment makes about 5 MiB: more than its buffer holds.
        std::string s = base;
        for (int64_t at = kS; at + 3 <= 2 * kS; at += 3) put(s, at, "a\x90\x10");
        cases.push_back({"a segment larger than a buffer", s});
    }
    cases.push_back({"kept length inside the side's segment", base, 0.4});
    cases.push_back({"cut inside the side's segment", base, 1.0, static_cast<int32_t>(kS + 5000)});
    cases.push_back({"cut inside the next one", base, 1.0, static_cast<int32_t>(2 * kS + 70000)});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodeResult reference = decodeFork<RleByteByByte>(
            c.cutTo >= 0 ? c.stream.substr(0, static_cast<size_t>(c.cutTo)) : c.stream, INT32_MAX);
        const int32_t expanded =
            static_cast<int32_t>(static_cast<double>(reference.out.size()) * c.keptShare);
        const uint64_t takenBefore = HmpRLE::segmentsTakenOver;
        const Decoded split = decodeAs(Way::split, c.stream, expanded, c.cutTo);
        const uint64_t taken = HmpRLE::segmentsTakenOver - takenBefore;
        const Decoded behind = decodeAs(Way::behind, c.stream, expanded, c.cutTo);
        const Decoded plain = decodeAs(Way::plain, c.stream, expanded, c.cutTo);
        EXPECT_EQ(decodeDifference(split.r, behind.r), "");
        EXPECT_EQ(decodeDifference(split.r, plain.r), "");
        EXPECT_EQ(split.writes, behind.writes);
        EXPECT_EQ(split.writes, plain.writes);
        if (c.cutTo >= 0) {
            EXPECT_NE(split.r.exitCode, -1);
            EXPECT_EQ(split.r.out, reference.out);
        } else {
            EXPECT_EQ(split.r.exitCode, -1);
            EXPECT_EQ(split.r.out, reference.out.substr(0, static_cast<size_t>(expanded) + 1));
            EXPECT_EQ(split.r.crc, decodeFork<RleByteByByte>(c.stream, expanded).crc);
        }
        // Where nothing stops it, the side's work is taken over.
        if (c.keptShare == 1.0 && c.cutTo < 0) {
            EXPECT_GT(taken, 0u);
        }
    }
}

} // namespace
