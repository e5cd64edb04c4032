// Methods 0 and 1, run the way fork extraction runs them.
#include <gtest/gtest.h>

#include <string>

#include "decompress/hmpnone.h"
#include "decompress/hmprle.h"
#include "mac/maclib.h"
#include "support/crc.h"
#include "support/decode_harness.h"

namespace {

// Takes ints so that 0x90 needs no cast at the call and a zero byte stays in the string, where a
// plain literal would end at it.
std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s += static_cast<char>(b);
    return s;
}

// The size of `out` is also the length promised to the decoder, so a case states both the bytes
// and the header's claim.
struct RleCase {
    const char* what;
    std::string in;
    std::string out;
};

TEST(HmpRLE, DecodesRunsAndEscapes) {
    // A count takes in the literal already written: 0x41 0x90 0x03 writes one A, then two more. A
    // second run adds count - 1 again, so 3 and 3 give 1 + 2 + 2 = 5. A count of 0 stands for the
    // byte 0x90 itself, which later runs then repeat.
    const RleCase cases[] = {
        {"run of three", bytes({0x41, 0x90, 0x03}), "AAA"},
        {"count 1 adds nothing", bytes({0x41, 0x90, 0x01}), "A"},
        {"literal escape byte", bytes({0x90, 0x00}), bytes({0x90})},
        {"literal 0x90 becomes the run byte", bytes({0x41, 0x90, 0x00, 0x90, 0x02}),
         bytes({0x41, 0x90, 0x90})},
        {"a second run repeats the same byte", bytes({0x41, 0x90, 0x03, 0x90, 0x03}), "AAAAA"},
        {"count 0xFF gives 255 in all", bytes({0x42, 0x90, 0xFF}), std::string(255, 'B')},
        {"run ending the fork is written whole", bytes({0x41, 0x42, 0x90, 0x04}), "ABBBB"},
        {"run before any literal repeats zero", bytes({0x90, 0x03, 0x43}), bytes({0, 0, 0x43})},
        {"escape as the last byte writes nothing", bytes({0x41, 0x42, 0x90}), "AB"},
        {"escape alone", bytes({0x90}), ""},
        {"plain literals", "hello", "hello"},
    };
    for (const RleCase& c : cases) {
        SCOPED_TRACE(c.what);
        DecodeResult r = decodeFork<HmpRLE>(c.in, static_cast<int32_t>(c.out.size()));
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.crc, crcOf(c.out));
    }
}

// The decoder must stop at the fork's end: bytes behind it in the archive
// belong to the next fork and must not be read.
TEST(HmpRLE, StopsAtTheForksEnd) {
    TempDir dir;
    const std::string inPath = dir / "a.bin", outPath = dir / "o.bin";
    // The fork is only the first two bytes, an A and an escape without its count. Were the 0x05
    // behind them taken as that count, more than one A would come out.
    writeFileBytes(inPath, bytes({0x41, 0x90}) + bytes({0x05, 0x5A, 0x5A}));
    File in(inPath.c_str());
    ASSERT_TRUE(in.open(fmRead));
    ExtFile out(outPath.c_str());
    ASSERT_TRUE(out.open(fmCreate));
    {
        HmpRLE d(&in, &out, 2, 1);
        d.decompress();
        d.finishOutput();
        // The lone escape counts as consumed even though it writes nothing.
        EXPECT_EQ(d.compLeft, 0);
    }
    out.close();
    EXPECT_EQ(readFileBytes(outPath), "A");
}

TEST(HmpRLE, SurplusOutputIsCutAndFailsTheCrc) {
    // 10 bytes decoded where the header promises 4: the framework keeps one
    // byte past the promise, so the CRC of the promised bytes cannot match.
    DecodeResult r = decodeFork<HmpRLE>(bytes({0x41, 0x90, 0x0A}), 4);
    EXPECT_EQ(r.out, "AAAAA");
    EXPECT_NE(r.crc, crcOf("AAAA"));
}

TEST(HmpRLE, LongRunsCrossOutputBuffers) {
    std::string in, expected;
    for (int i = 0; i < 200; ++i) {
        in += bytes({'a' + i % 26, 0x90, 0xFF});
        // 0xFF is the whole run's length, its literal included, so three bytes of input stand for
        // 255 of output.
        expected += std::string(255, static_cast<char>('a' + i % 26));
    }
    DecodeResult r = decodeFork<HmpRLE>(in, static_cast<int32_t>(expected.size()));
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.crc, crcOf(expected));
}

TEST(HmpNoCompression, CopiesTheForkFromItsPosition) {
    std::string data;
    // 7 is odd, so the bytes run through all 256 values, 0x90 among them, which this method must
    // pass on unchanged.
    for (int i = 0; i < 20000; ++i) data += static_cast<char>(i * 7);
    // None of the 300 x bytes may show in the output, which has to begin with data's first byte,
    // 0.
    DecodeResult r = decodeFork<HmpNoCompression>(data, static_cast<int32_t>(data.size()), false,
                                                  std::string(300, 'x'));
    EXPECT_EQ(r.out, data);
    EXPECT_EQ(r.crc, crcOf(data));
}

TEST(HmpNoCompression, EmptyForkWritesNothing) {
    DecodeResult r = decodeFork<HmpNoCompression>("", 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.crc, 0);
}

TEST(HmpNoCompression, TranslatesLineEndsButChecksTheDecodedBytes) {
    const std::string text = "one\rtwo\r\nthree\r";
    // The promised length counts decoded bytes, 15 here, though 18 are written: each \r gains a
    // \n, and the \n already behind the second \r stays, which gives \r\n\n.
    DecodeResult r = decodeFork<HmpNoCompression>(text, static_cast<int32_t>(text.size()), true);
    EXPECT_EQ(r.out, "one\r\ntwo\r\n\nthree\r\n");
    EXPECT_EQ(r.crc, crcOf(text));
}

} // namespace
