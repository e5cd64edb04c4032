#include "decompress/hmpmw.h"

#include <gtest/gtest.h>

#include <bit>

#include "codec_support.h"
#include "encode.h"
#include "support/bitpack.h"
#include "support/decode_harness.h"

namespace {

// Packs codes at the width the decoder reads each one with: that of the
// highest entry made before it.
class MwStream {
public:
    // The literal that starts a dictionary.
    void literalStart(uint32_t literal) { put(literal); }
    // A code that makes an entry (any code after a dictionary's first).
    void entryCode(uint32_t code) {
        put(code);
        ++highest_;
    }
    void reset() {
        put(static_cast<uint32_t>(highest_ + 1));
        highest_ = 255;
    }
    int highest() const { return highest_; }
    std::string bytes() const { return packer_.bytes(); }

private:
    void put(uint32_t code) {
        packer_.put(code, std::bit_width(static_cast<uint32_t>(highest_ + 1)));
    }
    LsbPacker packer_;
    int highest_ = 255;
};

DecodeResult decodeMW(const std::string& stream, int32_t expandedSize) {
    return decodeFork<HmpMWDecompress>(stream, expandedSize);
}

std::string codes9(std::initializer_list<uint32_t> codes) { return packCodes(codes, 9); }

struct MwCase {
    const char* name;
    std::string stream;
    std::string expected;
};

std::vector<MwCase> handCases() {
    std::vector<MwCase> cases = {
        {"empty fork", "", ""},
        // 42 makes entry 256 = 41 42, which 100 then names.
        {"entry from the last two codes", codes9({0x41, 0x42, 0x100}), "ABAB"},
        // 100 right after the literal is the reset code; 43 then makes 256 = "BC".
        {"reset after the first literal", codes9({0x41, 0x100, 0x42, 0x43, 0x100}), "ABCBC"},
        {"code above the reset code", codes9({0x41, 0x101, 0x42}), "A"},
        {"first code after a reset above 256", codes9({0x41, 0x100, 0x101, 0x42}), "A"},
        {"code above the next entry", codes9({0x41, 0x42, 0x102, 0x43}), "AB"},
    };
    {
        // Eight bits after the code: too few for another, so they are dropped.
        LsbPacker p;
        p.put(0x41, 9);
        p.padTo(3, 1);
        cases.push_back({"incomplete last code", p.bytes(), "A"});
    }
    {
        // Entry 511 makes the next width 10 bits.
        MwStream s;
        s.literalStart('A');
        for (int i = 0; i < 256; ++i) s.entryCode('B');
        EXPECT_EQ(s.highest(), 511);
        s.entryCode('C');
        s.entryCode('D');
        cases.push_back({"width 10 from entry 511", s.bytes(), "A" + std::string(256, 'B') + "CD"});
    }
    {
        // At highest 16383 the reset code 16384 is 15 bits wide and still read.
        MwStream s;
        s.literalStart('A');
        while (s.highest() < 16383) s.entryCode('B');
        s.reset();
        s.literalStart('C');
        s.entryCode('D');
        cases.push_back(
            {"reset at the last possible entry", s.bytes(), "A" + std::string(16128, 'B') + "CD"});
    }
    {
        // Once entry 16384 is made, the code after it ends decoding.
        MwStream s;
        s.literalStart('A');
        while (s.highest() < 16384) s.entryCode('B');
        s.entryCode('C');
        cases.push_back({"dictionary full at 16384", s.bytes(), "A" + std::string(16129, 'B')});
    }
    return cases;
}

TEST(MwDecoder, HandBuiltStreams) {
    for (const MwCase& c : handCases()) {
        SCOPED_TRACE(c.name);
        const DecodeResult r = decodeMW(c.stream, static_cast<int32_t>(c.expected.size() + 100));
        EXPECT_EQ(r.streamError, 0);
        EXPECT_EQ(r.out, c.expected);
    }
}

// A stream whose entries nest one level deeper every second code while their
// strings grow by one byte: after "a", "b", each pair sends the newest entry
// (whose left part is the deepest entry so far) and then "b". Sending the
// entry of depth d needs d places on the expansion stack.
struct DeepChain {
    std::string stream;
    std::string before;   // the output before the deepest entry is sent
    std::string complete; // the output with it
};

DeepChain deepChain(int deepest) {
    MwStream s;
    std::vector<std::string> str(16385);
    for (int b = 0; b < 256; ++b)
        str[static_cast<size_t>(b)] = std::string(1, static_cast<char>(b));
    std::string out;
    int prev = 'a';
    auto send = [&](int code) {
        s.entryCode(static_cast<uint32_t>(code));
        str[static_cast<size_t>(s.highest())] =
            str[static_cast<size_t>(prev)] + str[static_cast<size_t>(code)];
        out += str[static_cast<size_t>(code)];
        prev = code;
    };
    s.literalStart('a');
    out = "a";
    send('b');
    DeepChain c;
    // Entry 256 + 2j has depth j + 1.
    for (int j = 0; j + 1 <= deepest; ++j) {
        if (j + 1 == deepest) c.before = out;
        send(256 + 2 * j);
        send('b');
    }
    c.complete = out;
    c.stream = s.bytes();
    return c;
}

TEST(MwDecoder, ExpansionDepthIsBoundedByTheStack) {
    const DeepChain fits = deepChain(HmpMWDecompress::kStackEntries);
    DecodeResult r = decodeMW(fits.stream, static_cast<int32_t>(fits.complete.size()));
    EXPECT_EQ(r.streamError, 0);
    EXPECT_TRUE(r.out == fits.complete) << "output of " << r.out.size() << " bytes differs";

    const DeepChain tooDeep = deepChain(HmpMWDecompress::kStackEntries + 1);
    r = decodeMW(tooDeep.stream, static_cast<int32_t>(tooDeep.complete.size()));
    EXPECT_EQ(r.streamError, 1);
    EXPECT_TRUE(r.out == tooDeep.before) << "output of " << r.out.size() << " bytes differs";
}

// Each code naming the newest entry doubles the string length: eighty codes
// describe more bytes than any disk holds. Decoding ends as soon as the
// framework keeps no more output.
TEST(MwDecoder, DoublingStringsEndAtTheExpectedLength) {
    MwStream s;
    s.literalStart('a');
    s.entryCode('a');
    for (int i = 0; i < 80; ++i) s.entryCode(static_cast<uint32_t>(s.highest()));
    const DecodeResult r = decodeMW(s.bytes(), 5000);
    EXPECT_EQ(r.out, std::string(5001, 'a'));
}

TEST(MwCodec, RoundTripsFillingAndResettingTheDictionary) {
    const std::pair<const char*, hmpw::Bytes> data[] = {
        {"text", testText(300000)},
        {"random", testRandom(120000, 11)},
        {"zeros", hmpw::Bytes(200000, 0)},
        {"every byte value", testAllBytes(60000)},
    };
    for (const auto& [name, bytes] : data) {
        for (uint32_t resetAt : {0u, 300u, 1u}) {
            SCOPED_TRACE(std::string(name) + " reset at " + std::to_string(resetAt));
            hmpw::EncodeOptions o;
            o.mwResetAt = resetAt;
            const hmpw::Bytes z = hmpw::encodeMW(bytes, o);
            const DecodeResult r = decodeFork<HmpMWDecompress>(std::string(z.begin(), z.end()),
                                                               static_cast<int32_t>(bytes.size()));
            ASSERT_EQ(r.out, std::string(bytes.begin(), bytes.end()));
            EXPECT_EQ(r.crc, crcOf(bytes));
        }
    }
}

TEST(MwEncoder, WritesTheWorkedExamples) {
    const std::string abab = codes9({0x41, 0x42, 0x100});
    EXPECT_EQ(hmpw::encodeMW({'A', 'B', 'A', 'B'}, {}), hmpw::Bytes(abab.begin(), abab.end()));
    // Told to reset at one entry: the reset code is 101 once 256 exists.
    hmpw::EncodeOptions o;
    o.mwResetAt = 1;
    const std::string reset = codes9({0x41, 0x42, 0x101, 0x41, 0x42});
    EXPECT_EQ(hmpw::encodeMW({'A', 'B', 'A', 'B'}, o), hmpw::Bytes(reset.begin(), reset.end()));
}

TEST(MwEncoder, Compresses) { EXPECT_LT(hmpw::encodeMW(testText(300000), {}).size(), 300000u / 3); }

} // namespace
