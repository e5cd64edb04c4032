/*
 * Runs two trivial decoders, which copy their input unchanged, to check what the base class adds
 * around any decoder: feeding input, buffering output, expanding line ends, the length limit and
 * the CRC. One decoder sends everything through writeByte, the other mixes writeByte with a single
 * writeBlock, so both output paths and their order are covered. The last test runs the copy in a
 * child process, because a failed read ends the program.
 */
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "decompress/hmpdec.h"
#include "mac/maclib.h"
#include "support/crc.h"
#include "support/decode_harness.h"

namespace {

// Copies every compressed byte through writeByte.
class ByteCopy : public HmpDecompress {
public:
    using HmpDecompress::HmpDecompress;
    void decompress() override {
        // Wider than a byte, so that a data byte 0xFF (255) stays distinct from the end mark -1.
        int16_t c;
        while ((c = readByte()) != -1) writeByte(c);
    }
};

// Hands every compressed byte over in one writeBlock, after queueing the
// first byte through writeByte.
class MixedCopy : public HmpDecompress {
public:
    using HmpDecompress::HmpDecompress;
    void decompress() override {
        std::vector<uint8_t> rest;
        int16_t first = readByte();
        if (first < 0) return;
        writeByte(first);
        for (int16_t c; (c = readByte()) != -1;) rest.push_back(static_cast<uint8_t>(c));
        writeBlock(rest.data(), static_cast<int32_t>(rest.size()));
    }
};

TEST(HmpDecompressTest, CopiesExactlyTheForkBytesFromTheLogicalPosition) {
    for (size_t size :
         {size_t{0}, size_t{1}, size_t{8191}, size_t{8192}, size_t{8193}, size_t{20000}}) {
        std::string data;
        // The pattern runs through all 256 byte values; i = 36 gives 0xFF.
        for (size_t i = 0; i < size; ++i) data.push_back(static_cast<char>(i * 7 + 3));
        DecodeResult r =
            decodeFork<ByteCopy>(data, static_cast<int32_t>(size), false, "PREFIX-BYTES");
        EXPECT_EQ(r.out, data) << size;
        EXPECT_EQ(r.crc, crcOf(data)) << size;
    }
}

TEST(HmpDecompressTest, TranslationInsertsLineFeedsButCrcCoversDecodedBytes) {
    DecodeResult r = decodeFork<ByteCopy>("A\rB", 3, true);
    EXPECT_EQ(r.out, "A\r\nB");
    EXPECT_EQ(r.crc, crcOf("A\rB"));
    DecodeResult pair = decodeFork<ByteCopy>("\r\n", 2, true);
    EXPECT_EQ(pair.out, "\r\n\n");
    // A CR that fills the output buffer: its LF opens the next buffer.
    const size_t fill = HmpDecompress::kOutBufSize - 1;
    std::string data(fill, 'x');
    data += "\ry";
    DecodeResult edge = decodeFork<ByteCopy>(data, static_cast<int32_t>(data.size()), true);
    EXPECT_EQ(edge.out, std::string(fill, 'x') + "\r\ny");
    // Only 'a' goes through writeByte; both CRs arrive in the block, so this covers translation in
    // writeBlock.
    DecodeResult block = decodeFork<MixedCopy>("a\rb\rc", 5, true);
    EXPECT_EQ(block.out, "a\r\nb\r\nc");
    EXPECT_EQ(block.crc, crcOf("a\rb\rc"));
}

TEST(HmpDecompressTest, OutputPastExpectedLengthIsDroppedAfterOneExtraByte) {
    DecodeResult r = decodeFork<ByteCopy>("abcdefgh", 5);
    EXPECT_EQ(r.out, "abcdef");
    EXPECT_EQ(r.crc, crcOf("abcdef"));
}

TEST(HmpDecompressTest, BlockFollowsQueuedBytesInOrder) {
    std::string data(30000, '\0');
    // 251 does not divide the buffer sizes: bytes 8192 apart differ by 160 modulo 251, so swapped
    // or repeated buffers would show.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 251);
    DecodeResult r = decodeFork<MixedCopy>(data, static_cast<int32_t>(data.size()));
    EXPECT_EQ(r.out, data);
    EXPECT_EQ(r.crc, crcOf(data));
}

// A fork whose compressed bytes run past the end of the archive file.
void decodeTruncated() {
    // EXPECT_EXIT matches stderr only, so stdout is joined to it.
    dup2(2, 1);
    TempDir dir;
    writeFileBytes(dir / "a", "0123456789");
    File in((dir / "a").c_str());
    in.open(fmRead);
    in.at(0);
    ExtFile out((dir / "o").c_str());
    out.open(fmCreate);
    // The fork claims 100 bytes, but the file holds 10.
    ByteCopy d(&in, &out, 100, 100);
    d.decompress();
}

TEST(HmpDecompressDeathTest, ArchiveEndingInsideForkIsAFatalReadError) {
    EXPECT_EXIT(decodeTruncated(), ::testing::ExitedWithCode(1),
                "^\nFatal Error occured in file\\(Decompress 0\\) at line\\(147\\)\n$");
}

} // namespace
