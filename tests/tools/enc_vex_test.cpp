// The method-13 encoder: what it chooses (the decoder tests check that what
// it writes decodes).
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>

#include "decompress/ispumain.h"
#include "enc_vex.h"
#include "support/decode_harness.h"
#include "support/run.h"

using namespace hmpw;

namespace {

// Judges the method-13 encoder by the size of its output, the code lengths it fits and the tokens
// its parse yields, and decodes several outputs to see that the bytes come back. vexParse turns
// bytes into tokens, vexFitCodes turns tokens into code lengths, and encodeVex goes straight from
// bytes to a packed fork. Much of the input is the project's own src tree joined into one string,
// so it changes with the sources and its size bounds are ratios. The last test runs the writer
// program and cuts the fork out of the archive.
Bytes sourceText() {
    std::string text;
    for (const auto& e : std::filesystem::recursive_directory_iterator(SOURCE_DIR "/src"))
        if (e.is_regular_file()) text += readFileBytes(e.path().string());
    return Bytes(text.begin(), text.end());
}

// Sum of 2^-length over the coded symbols, in units of 2^-15.
template <size_t N>
uint64_t kraft(const std::array<uint8_t, N>& lengths, size_t count = N) {
    // Lengths 1, 2 and 2 give 16384 + 8192 + 8192 = 32768, exactly 2^15, so no bit pattern is left
    // over. A larger sum could not belong to a prefix code.
    uint64_t sum = 0;
    // Length 0 means no code and adds nothing. A length over 15 would make the shift count
    // negative, so check the limit before calling.
    for (size_t s = 0; s < count; ++s)
        if (lengths[s]) sum += uint64_t(1) << (15 - lengths[s]);
    return sum;
}

} // namespace

TEST(VexEncoder, CompressesTextWell) {
    const Bytes text = sourceText();
    ASSERT_GT(text.size(), 50000u);
    for (bool same : {false, true}) {
        EncodeOptions o;
        o.sameCode = same;
        const Bytes packed = encodeVex(text, o);
        // Multiplying both sides keeps the bound in whole numbers: 60000 bytes of text must pack
        // to fewer than 18000.
        EXPECT_LT(packed.size() * 100, text.size() * 30) << packed.size() << " of " << text.size();
    }
    EncodeOptions preset;
    preset.preset = 3;
    // A preset's codes are not fitted to this text, so its bound is 45 percent, not 30.
    EXPECT_LT(encodeVex(text, preset).size() * 100, text.size() * 45);
}

TEST(VexEncoder, PricedParseIsSmallerThanTheLazyOneAndDecodes) {
    // Long enough for several blocks of the priced parse.
    const Bytes text = sourceText();
    ASSERT_GT(text.size(), 300000u);
    const std::string want(text.begin(), text.end());
    for (bool same : {false, true}) {
        EncodeOptions lazy;
        lazy.sameCode = same;
        EncodeOptions best = lazy;
        best.best = true;
        const size_t a = encodeVex(text, lazy).size();
        const Bytes b = encodeVex(text, best);
        // The priced parse must save over 3 percent: against 100000 lazy bytes it has to stay
        // below 97000.
        EXPECT_LT(b.size() * 100, a * 97) << b.size() << " against " << a;
        const DecodeResult d =
            decodeFork<VexDecompress>(std::string(b.begin(), b.end()), int32_t(want.size()));
        EXPECT_EQ(d.streamError, 0);
        // Comparing inside EXPECT_TRUE keeps the whole text out of a failure message.
        EXPECT_TRUE(d.out == want);
    }
}

TEST(VexEncoder, RepeatsAfterIncompressibleStretchesAreFound) {
    // 60000 random bytes, then the same again: both parses search only now
    // and then deep into the first copy, yet must find the second.
    std::mt19937 rng(12);
    Bytes in(120000);
    for (size_t i = 0; i < 60000; ++i) in[i] = in[i + 60000] = static_cast<uint8_t>(rng());
    const std::string want(in.begin(), in.end());
    for (bool best : {false, true}) {
        SCOPED_TRACE(best ? "priced" : "usual");
        EncodeOptions o;
        o.best = best;
        const Bytes packed = encodeVex(in, o);
        // The first copy cannot shrink, so about 60000 bytes are the floor, and 1000 more are left
        // for codes and matches. A missed repeat would give about 120000.
        EXPECT_LT(packed.size(), 61000u);
        const DecodeResult d =
            decodeFork<VexDecompress>(std::string(packed.begin(), packed.end()), 120000);
        EXPECT_EQ(d.streamError, 0);
        EXPECT_TRUE(d.out == want);
    }
}

TEST(VexEncoder, FittedCodesAreCompletePrefixCodesOfAtMost15Bits) {
    std::mt19937 rng(5);
    Bytes skewed;
    while (skewed.size() < 200000) {
        // k is 0 about half the time, 1 a quarter, 2 an eighth, up to 30. Such halving counts push
        // an unlimited Huffman code towards one more bit per value, which puts the 15-bit limit to
        // work.
        int k = 0;
        while (k < 30 && (rng() & 1)) ++k;
        skewed.push_back(static_cast<uint8_t>(k * 3));
    }
    for (const Bytes& in : {sourceText(), skewed}) {
        for (bool same : {false, true}) {
            const VexCodes c = vexFitCodes(vexParse(in, kVexMaxDistance), same);
            // These are ASSERTs because kraft below shifts by 15 minus the length.
            for (uint8_t l : c.first) ASSERT_LE(l, 15);
            for (uint8_t l : c.second) ASSERT_LE(l, 15);
            for (uint8_t l : c.dist) ASSERT_LE(l, 15);
            EXPECT_EQ(kraft(c.first), 1u << 15);
            EXPECT_EQ(kraft(c.second), 1u << 15);
            // Only the first distCount entries belong to the distance code, so the sum stops
            // there.
            EXPECT_EQ(kraft(c.dist, c.distCount), 1u << 15);
            if (same) {
                EXPECT_EQ(c.first, c.second);
            }
        }
    }
}

TEST(VexEncoder, MatchesStayWithinTheDistanceLimitAndTheFork) {
    // Random blocks that come back 1500, 3000 and 50000 bytes later.
    std::mt19937 rng(8);
    Bytes in(120000);
    for (auto& b : in) b = static_cast<uint8_t>(rng());
    // The 400-byte sources and copies do not overlap one another, so each repeat has just one
    // distance at which it can be found.
    for (size_t i = 0; i < 400; ++i) {
        in[10000 + 1500 + i] = in[10000 + i];
        in[20000 + 3000 + i] = in[20000 + i];
        in[30000 + 50000 + i] = in[30000 + i];
    }
    for (uint32_t limit : {1024u, 4096u, kVexMaxDistance}) {
        SCOPED_TRACE(limit);
        uint32_t pos = 0;
        std::set<uint32_t> longRepeats; // distances of matches of 390 bytes or more
        for (const VexToken& t : vexParse(in, limit)) {
            if (t.length) {
                // pos counts the bytes covered so far; a larger distance would point before the
                // start of the input.
                ASSERT_LE(t.value, std::min(limit, pos));
                ASSERT_LE(t.length, kVexMaxMatch);
                if (t.length >= 390) longRepeats.insert(t.value);
            }
            // A literal has length 0 but still covers one byte.
            pos += t.length ? t.length : 1;
        }
        EXPECT_EQ(pos, in.size());
        // Limit 1024 reaches none of the three distances, 4096 reaches 1500 and 3000. Comparing
        // whole sets also catches a long match at a distance that was not planted.
        std::set<uint32_t> reachable;
        for (uint32_t d : {1500u, 3000u, 50000u})
            if (d <= limit) reachable.insert(d);
        EXPECT_EQ(longRepeats, reachable);
    }
}

TEST(VexEncoder, LongRunsUseTheLongestLength) {
    const Bytes zeros(100000, 0);
    const auto tokens = vexParse(zeros, kVexMaxDistance);
    ASSERT_GE(tokens.size(), 3u);
    // Nothing precedes the first byte, so it must be a literal. A match at distance 1 can then
    // copy bytes it has itself just produced.
    EXPECT_EQ(tokens[0].length, 0u);
    EXPECT_EQ(tokens[1].length, kVexMaxMatch);
    EXPECT_EQ(tokens[1].value, 1u);
}

TEST(VexEncoder, CodeLengthsOfAnEmptyForkCostAFewBytes) {
    // 321 + 321 + 10 lengths, nearly all "no code": repeats make them cheap.
    EXPECT_LE(encodeVex({}, EncodeOptions{}).size(), 20u);
    EncodeOptions same;
    same.sameCode = true;
    EXPECT_LE(encodeVex({}, same).size(), 12u);
}

TEST(VexEncoder, ArchiveWriterSendsCodesOrNamesThePreset) {
    TempDir dir;
    const Bytes text = sourceText();
    const std::string data(text.begin(), text.begin() + 30000);
    writeFileBytes(dir / "notes", data);
    struct Case {
        std::vector<std::string> options;
        uint8_t presetNibble;
    };
    // The second case names no method, yet the check below expects 13: -P alone selects it. Nibble
    // 0 means the fork carries its own codes.
    const Case cases[] = {{{"-m", "13"}, 0},
                          {{"-P", "4"}, 4},
                          {{"-m", "13", "-P", "2"}, 2},
                          {{"-m", "13", "--best"}, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.back());
        std::vector<std::string> args = c.options;
        for (const char* a : {"-o", "out.hmp", "notes"}) args.push_back(a);
        RunOptions o;
        o.cwd = dir.path();
        const RunResult r = runProgram(hmpwritePath(), args, o);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string archive = readFileBytes(dir / "out.hmp");
        // The archive header (22 bytes), then the file's entry header.
        const size_t hdr = 22;
        ASSERT_GT(archive.size(), hdr + 112);
        // The cast stops a char of 0x80 or more from sign-extending over the higher bytes.
        auto be32 = [&](size_t at) {
            uint32_t v = 0;
            for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<uint8_t>(archive[at + i]);
            return v;
        };
        EXPECT_EQ(static_cast<uint8_t>(archive[hdr + 1]) & 0x0F, 13);
        EXPECT_EQ(be32(hdr + 88), data.size());
        const uint32_t rsrcPacked = be32(hdr + 92);
        const uint32_t dataPacked = be32(hdr + 96);
        // substr would quietly return a shorter fork if the lengths ran past the archive.
        ASSERT_LE(hdr + 112 + rsrcPacked + dataPacked, archive.size());
        // The packed resource fork comes first, so its length gives the start of the data fork.
        const std::string fork = archive.substr(hdr + 112 + rsrcPacked, dataPacked);
        EXPECT_EQ(static_cast<uint8_t>(fork[0]) >> 4, c.presetNibble);
        EXPECT_LT(fork.size(), data.size() / 2);
        const DecodeResult d = decodeFork<VexDecompress>(fork, static_cast<int32_t>(data.size()));
        EXPECT_EQ(d.streamError, 0);
        EXPECT_TRUE(d.out == data);
    }
}
