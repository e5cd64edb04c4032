#include "decompress/hmplzw.h"

#include <gtest/gtest.h>

#include <random>

#include "codec_support.h"
#include "encode.h"
#include "mac/maclib.h"
#include "platform/console.h"
#include "support/bitpack.h"
#include "support/decode_harness.h"

namespace {

std::string lzwCodes(std::initializer_list<uint32_t> codes) { return packCodes(codes, 9); }

struct LzwCase {
    const char* name;
    std::string stream;
    std::string expected;
};

// Streams built by hand, each showing one rule of the code reader or the
// dictionary.
std::vector<LzwCase> handCases() {
    std::vector<LzwCase> cases;
    cases.push_back({"empty fork", "", ""});
    // One 9-bit code and seven zero bits: a 2-byte group holds one whole code.
    cases.push_back({"short last group", std::string("\x41\x00", 2), "A"});
    // 257 names the entry this very code defines: previous string + its first byte.
    cases.push_back({"code being defined", lzwCodes({0x41, 257}), "AAA"});
    {
        // The clear code abandons its group (the FF padding must be skipped);
        // the next code makes the entry in slot 256, so 43 makes 257 = "BC".
        LsbPacker p;
        p.put(0x41, 9);
        p.put(256, 9);
        p.padTo(9, 1);
        p.put(0x42, 9);
        p.put(0x43, 9);
        p.put(257, 9);
        cases.push_back({"clear skips its group, next entry lands in 256", p.bytes(), "ABCBC"});
    }
    {
        // 256 codes fill 32 groups of 9 bits and bring nextFree to 512; the
        // next code is read as 10 bits.
        LsbPacker p;
        p.put(0x41, 9);
        for (int i = 0; i < 255; ++i) p.put(0x42, 9);
        p.put(0x43, 10);
        p.put(0x44, 10);
        const std::string expected = "A" + std::string(255, 'B') + "CD";
        cases.push_back({"width grows to 10 at nextFree 512", p.bytes(), expected});
    }
    {
        // A last group of one byte still yields its first 10-bit code (and
        // no more): its missing bits are what the last 9-bit group left in
        // the group buffer, here bit 8 of entry 321, so the code is 0x143.
        // Entries from 258 on are all "BB".
        LsbPacker p;
        p.put(0x41, 9);
        for (int i = 1; i < 256; ++i) p.put(i == 248 ? 0x141 : i == 255 ? 511 : 0x42, 9);
        p.put(0x43, 8);
        cases.push_back({"last group shorter than a code", p.bytes(), "A" + std::string(259, 'B')});
    }
    return cases;
}

TEST(LzwDecoder, HandBuiltStreams) {
    for (const LzwCase& c : handCases()) {
        SCOPED_TRACE(c.name);
        const DecodeResult r =
            decodeFork<HmpLZWDecompress>(c.stream, static_cast<int32_t>(c.expected.size() + 100));
        EXPECT_EQ(r.out, c.expected);
    }
}

struct RoundTrip {
    const char* name;
    hmpw::Bytes data;
};

std::vector<RoundTrip> roundTripData() {
    return {{"text", testText(400000)},
            {"random", testRandom(120000, 7)},
            {"zeros", hmpw::Bytes(100000, 0)},
            {"all byte values", testAllBytes(50000)}};
}

// Long enough to take the width to 14 bits and fill the dictionary, with
// clears on the encoder's own judgement, often (width never passes 12), and
// never within the data (the dictionary stays frozen to the end).
TEST(LzwDecoder, RoundTripsThroughEveryWidthClearAndFreeze) {
    for (const RoundTrip& d : roundTripData()) {
        for (uint32_t every : {0u, 3000u, 1000000u}) {
            SCOPED_TRACE(std::string(d.name) + " clear every " + std::to_string(every));
            hmpw::EncodeOptions o;
            o.lzwClearEvery = every;
            const hmpw::Bytes z = hmpw::encodeLZW(d.data, o);
            const DecodeResult r = decodeFork<HmpLZWDecompress>(
                std::string(z.begin(), z.end()), static_cast<int32_t>(d.data.size()));
            ASSERT_EQ(r.out, std::string(d.data.begin(), d.data.end()));
            EXPECT_EQ(r.crc, crcOf(d.data));
        }
    }
}

TEST(LzwEncoder, CompressesTextAndRepeats) {
    hmpw::EncodeOptions o;
    EXPECT_LT(hmpw::encodeLZW(testText(400000), o).size(), 400000u / 3);
    EXPECT_LT(hmpw::encodeLZW(hmpw::Bytes(100000, 0), o).size(), 1000u);
}

TEST(LzwEncoder, SingleByteIsTheWorkedExample) {
    EXPECT_EQ(hmpw::encodeLZW({0x41}, {}), (hmpw::Bytes{0x41, 0x00}));
}

// The decoder copies whole strings into the output buffer; line-end
// translation and the expected-length cut must still see every byte.
TEST(LzwDecoder, StringOutputKeepsByteOutputRules) {
    hmpw::Bytes text = testText(60000);
    for (size_t i = 0; i < text.size(); i += 37) text[i] = '\r';
    const hmpw::Bytes z = hmpw::encodeLZW(text, {});
    const std::string zs(z.begin(), z.end());
    const std::string plain(text.begin(), text.end());

    std::string crlf;
    for (char c : plain) {
        crlf += c;
        if (c == '\r') crlf += '\n';
    }
    const DecodeResult translated =
        decodeFork<HmpLZWDecompress>(zs, static_cast<int32_t>(text.size()), true);
    EXPECT_EQ(translated.out, crlf);
    EXPECT_EQ(translated.crc, crcOf(text));

    // Bytes beyond expandedSize + 1 are dropped, wherever a string ends.
    for (int32_t expected : {0, 1, 1000, 8191, 8192, 30001}) {
        SCOPED_TRACE(expected);
        const DecodeResult cut = decodeFork<HmpLZWDecompress>(zs, expected);
        EXPECT_EQ(cut.out, plain.substr(0, static_cast<size_t>(expected) + 1));
    }
}

// A damaged stream whose dictionary becomes cyclic: 258 arrives before it is
// defined, so entry 258 is made with itself as prefix, and naming it again
// nests forever. The stack contents are written, then the run ends.
TEST(LzwDecoder, CyclicDictionaryEndsWithTheStackError) {
    const DecodeResult r =
        decodeForkUntilExit<HmpLZWDecompress>(lzwCodes({0x41, 258, 258, 258}), 100000);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.printed.find("Fatal Error occured in file(Decompress 2) at line(145)"),
              std::string::npos)
        << r.printed;
    // "A", "AA", "\0\0A", then the whole stack of zero suffixes.
    EXPECT_EQ(r.out.size(), 6u + HmpLZWDecompress::kStackBytes);
    EXPECT_EQ(r.out.substr(0, 6), std::string("AAA\0\0A", 6));
}

} // namespace
