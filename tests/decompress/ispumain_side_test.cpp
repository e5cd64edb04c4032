// A large method-13 fork's segments shared with side threads: decoded that
// way, with two sides or one, a fork must give what decoding it all on one
// thread gives (the bytes, the CRC, the refusal, how the run ends) in writes
// of the same sizes, whether the writes are handed to the writer thread or
// not. The forks make a side's bytes depend on the fork before its start for
// a short stretch (text) or to the end of its segment (records that copy
// their fields from the record before), give it nothing but literals (random
// bytes, also in segments long enough to go far past the listing's end), end
// the kept length inside its segment, cut the archive inside one, and damage
// a stream inside one.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "decompress/ispumain.h"
#include "decompress/side_ways.h"
#include "enc_vex.h"
#include "support/decode_harness.h"

using namespace hmpw;

namespace {

// cutTo >= 0: the archive holds only that many of the fork's bytes.
// Small forks share, in segments of about `segment` bytes of output, with
// `sides` side threads.
Decoded decodeAs(Way way, const std::string& stream, int32_t expanded, int32_t cutTo = -1,
                 int64_t segment = 1 << 18, int sides = VexDecompress::kSides) {
    HmpDecompress::behindFrom = way == Way::plain ? INT64_MAX : 0;
    VexDecompress::useSide = way == Way::split;
    VexDecompress::sideLimit = sides;
    VexDecompress::shareFrom = 1 << 18;
    VexDecompress::segmentOutput = segment;
    gWrites.clear();
    decodeWritten = recordWrite;
    Decoded d;
    const uint64_t takenBefore = VexDecompress::segmentsTakenOver;
    if (cutTo >= 0)
        d.r =
            decodeCutArchiveUntilExit<VexDecompress>(stream.substr(0, static_cast<size_t>(cutTo)),
                                                     static_cast<int32_t>(stream.size()), expanded);
    else
        d.r = decodeFork<VexDecompress>(stream, expanded);
    d.taken = VexDecompress::segmentsTakenOver - takenBefore;
    decodeWritten = nullptr;
    HmpDecompress::behindFrom = HmpDecompress::kBehindFrom;
    VexDecompress::useSide = true;
    VexDecompress::sideLimit = VexDecompress::kSides;
    VexDecompress::shareFrom = VexDecompress::kShareFrom;
    VexDecompress::segmentOutput = VexDecompress::kSegmentOutput;
    d.writes = gWrites;
    return d;
}

// Words of a small vocabulary: matches of every length, most of them near.
std::string wordText(std::mt19937& rng, size_t size) {
    static const char* const kWords[] = {"the ",    "fork ",  "archive ", "of ",    "resource ",
                                         "data ",   "and ",   "window ",  "match ", "literal ",
                                         "to ",     "in ",    "Mac ",     "file ",  "\n",
                                         "folder ", "bytes ", "a ",       "is ",    "code "};
    std::string s;
    while (s.size() < size) {
        s += kWords[rng() % 20];
        if (rng() % 50 == 0) s += static_cast<char>('A' + rng() % 26);
    }
    s.resize(size);
    return s;
}

// Records of 64 bytes that keep the last one's fields but a counter: each
// field is copied from the record before, so a side's bytes depend on the
// fork before its start to the end of its segment.
std::string records(std::mt19937& rng, size_t size) {
    std::string rec(64, ' ');
    for (char& c : rec) c = static_cast<char>('a' + rng() % 26);
    std::string s;
    for (uint32_t n = 0; s.size() < size; ++n) {
        rec[rng() % 48] = static_cast<char>('a' + rng() % 26);
        for (int k = 0; k < 8; ++k) rec[56 + k] = static_cast<char>('0' + (n >> (3 * k)) % 8);
        s += rec;
    }
    s.resize(size);
    return s;
}

std::string randomBytes(std::mt19937& rng, size_t size) {
    std::string s(size, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

std::string encode(const std::string& data, int preset) {
    EncodeOptions o;
    o.preset = preset;
    const Bytes b = encodeVex(Bytes(data.begin(), data.end()), o);
    return std::string(b.begin(), b.end());
}

TEST(VexSideSegments, SharedWithASideThreadAsDecodedOnOne) {
    std::mt19937 rng(5);
    const std::string text = wordText(rng, 3 << 20);
    const std::string textStream = encode(text, 1);
    struct Case {
        const char* name;
        std::string data; // what the fork decodes to, when it is sound
        std::string stream;
        bool shares = true; // segments are taken over from the side
        double keptShare = 1.0;
        double cutShare = -1.0; // of the stream, where the archive ends
        int64_t segment = 1 << 18;
    };
    std::vector<Case> cases;
    cases.push_back({"text, preset 1", text, textStream});
    {
        const std::string d = wordText(rng, 2 << 20);
        cases.push_back({"text, preset 3 (8 KiB back)", d, encode(d, 3)});
    }
    {
        const std::string d = records(rng, 3 << 20);
        cases.push_back({"records copied from the one before", d, encode(d, 2)});
    }
    {
        const std::string d = randomBytes(rng, 2 << 20);
        cases.push_back({"random bytes", d, encode(d, 1)});
    }
    {
        // Segments of 1 MiB: the sides go on far past their listing's end
        // (and the reach of the marks they kept while listing).
        const std::string d = randomBytes(rng, 4 << 20);
        cases.push_back(
            {"random bytes in long segments", d, encode(d, 1), true, 1.0, -1.0, 1 << 20});
    }
    // A kept length of 30 %: the segments, sized by it, make more than it
    // takes, and each is decoded here.
    cases.push_back({"kept length inside a side's segment", text, textStream, false, 0.3});
    // Cuts in the side's segments and in this thread's after a segment taken
    // over: the blocks of the stream asked for are those of decoding it here.
    for (const double cut : {0.3, 0.37, 0.52, 0.61, 0.77})
        cases.push_back({"cut", text, textStream, true, 1.0, cut});
    {
        // Damage in the side's first segment and in the fourth.
        std::string s = textStream;
        for (const double at : {0.12, 0.45})
            for (int k = 0; k < 3; ++k)
                s[static_cast<size_t>(static_cast<double>(s.size()) * at) + 97 * k] ^= 0x5A;
        cases.push_back({"damaged inside a side's segment", "", s, false});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) +
                     (c.cutShare >= 0 ? " at " + std::to_string(c.cutShare) : ""));
        const int32_t whole = static_cast<int32_t>(c.data.empty() ? text.size() : c.data.size());
        const int32_t expanded = static_cast<int32_t>(static_cast<double>(whole) * c.keptShare);
        const int32_t cutTo =
            c.cutShare < 0
                ? -1
                : static_cast<int32_t>(static_cast<double>(c.stream.size()) * c.cutShare);
        const Decoded split = decodeAs(Way::split, c.stream, expanded, cutTo, c.segment);
        // As on a machine where only one side thread can be had.
        const Decoded oneSide = decodeAs(Way::split, c.stream, expanded, cutTo, c.segment, 1);
        const Decoded behind = decodeAs(Way::behind, c.stream, expanded, cutTo, c.segment);
        const Decoded plain = decodeAs(Way::plain, c.stream, expanded, cutTo, c.segment);
        EXPECT_EQ(decodeDifference(split.r, behind.r), "");
        EXPECT_EQ(decodeDifference(oneSide.r, behind.r), "");
        EXPECT_EQ(decodeDifference(split.r, plain.r), "");
        // Without the writer thread the writes are told piece by piece.
        EXPECT_EQ(split.writes, behind.writes);
        EXPECT_EQ(oneSide.writes, behind.writes);
        EXPECT_EQ(behind.taken + plain.taken, 0u);
        if (c.shares) {
            EXPECT_GT(split.taken, 0u);
            EXPECT_GT(oneSide.taken, 0u);
        }
        if (c.cutShare >= 0) {
            EXPECT_NE(split.r.exitCode, -1);
        } else if (!c.data.empty() && c.keptShare == 1.0) {
            EXPECT_TRUE(split.r.out == c.data);
            EXPECT_EQ(split.r.streamError, 0);
        }
    }
}

} // namespace
