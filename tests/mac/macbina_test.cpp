// MacBinary headers and the padding behind each fork.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "decompress/hmpdec.h"
#include "mac/macbina.h"
#include "platform/dosio.h"
#include "support/run.h"

namespace {

// Checks the 128-byte header that macBinaryHeader builds from an archive entry, and the zero bytes
// it adds after each fork. A fixed entry goes through setTo, and the header bytes are compared by
// offset. Whole files are then written in the order header, data fork, its padding, resource fork,
// its padding, and read back. The header object keeps the fork lengths from setTo, so the padding
// calls take only the output file.
HmpfileHdr entry(const char* name, uint32_t dataLength, uint32_t rsrcLength) {
    HmpfileHdr h{};
    strcpy(h.fileName, name);
    memcpy(h.fileType, "APPL", 4);
    memcpy(h.fileCreator, "ttxt", 4);
    h.finderFlags.set(0xA10E);
    h.createDate.set(0x11223344);
    h.modifyDate.set(0x55667788);
    h.dataLength.set(dataLength);
    h.rsrcLength.set(rsrcLength);
    return h;
}

TEST(MacBinaryHeader, FillsTheFieldsFromTheEntry) {
    macBinaryHeader m;
    m.setTo(entry("Read Me", 300, 0x01020304));
    const uint8_t* b = m.bytes;
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(b[1], 7);
    // Reading up to a zero byte also checks that the rest of the name field is not left with stray
    // bytes directly after the name.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 2)), "Read Me");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 65), 8), "APPLttxt");
    // The Finder flags are split: of 0xA10E, the high byte 0xA1 lies here and the low byte 0x0E at
    // offset 101.
    EXPECT_EQ(b[73], 0xA1);
    EXPECT_EQ(b[101], 0x0E);
    // Four big-endian values in a row from offset 83: data length 300 (0x012C), resource length,
    // creation date, modification date.
    const uint8_t lengths[] = {0,    0,    0x01, 0x2C, 1,    2,    3,    4,
                               0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    EXPECT_EQ(memcmp(b + 83, lengths, sizeof lengths), 0);
    EXPECT_EQ(b[122], 0x81);
    EXPECT_EQ(b[123], 0x81);
    // The header CRC (CRC-16, polynomial 0x1021, from 0, over bytes 0-123),
    // as Python's binascii.crc_hqx gives it for these bytes.
    EXPECT_EQ(b[124], 0x39);
    EXPECT_EQ(b[125], 0xBC);
    // Everything else stays zero.
    for (int i : {74, 75, 76, 77, 78, 79, 80, 81, 82, 99, 100, 102, 115, 116, 120, 121, 126, 127})
        EXPECT_EQ(b[i], 0) << "offset " << i;
}

TEST(MacBinaryHeader, LongestNameEndsRightBeforeTheType) {
    std::string name(63, 'n');
    macBinaryHeader m;
    m.setTo(entry(name.c_str(), 0, 0));
    EXPECT_EQ(m.bytes[1], 63);
    // A name of 63 bytes fills offsets 2 to 64 and leaves no room for a terminator, so the length
    // is given explicitly.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.bytes + 2), 63), name);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.bytes + 65), 4), "APPL");
}

// The header, then each fork's bytes (written through a duplicate handle, as
// the decompressors do) and its zero padding, in call order.
std::string writeMacBinary(uint32_t dataLength, uint32_t rsrcLength) {
    TempDir dir;
    const std::string path = dir / "out.bin";
    ExtFile out(path.c_str());
    // ASSERT_TRUE can't be used here, since it returns without a value and this function returns a
    // string.
    EXPECT_TRUE(out.open(fmCreate));
    macBinaryHeader m;
    m.setTo(entry("x", dataLength, rsrcLength));
    EXPECT_EQ(m.write(&out), 0);
    // The duplicate shares the file position with out, so padding written through out lands right
    // behind the fork's bytes.
    int16_t dup = dosDup(out.handle);
    EXPECT_EQ(dosWrite(dup, std::string(dataLength, 'd').data(), dataLength),
              static_cast<int32_t>(dataLength));
    EXPECT_EQ(m.dataForkWritten(&out), 0);
    EXPECT_EQ(dosWrite(dup, std::string(rsrcLength, 'r').data(), rsrcLength),
              static_cast<int32_t>(rsrcLength));
    EXPECT_EQ(m.rsrcForkWritten(&out), 0);
    dosClose(dup);
    out.close();
    return readFileBytes(path);
}

TEST(MacBinaryHeader, PadsEachForkToWholeBlocks) {
    struct Case {
        uint32_t data, rsrc;
    } cases[] = {{300, 0}, {256, 1}, {0, 128}, {1, 127}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.data) + "/" + std::to_string(c.rsrc));
        std::string file = writeMacBinary(c.data, c.rsrc);
        // Rounds up to a multiple of 128: 300 gives 427 / 128 = 3 blocks, 384 bytes, of which 84
        // are padding; 0 stays 0.
        uint32_t dataArea = (c.data + 127) / 128 * 128, rsrcArea = (c.rsrc + 127) / 128 * 128;
        // Must stop the test on a mismatch, as substr throws when its start lies past the end.
        ASSERT_EQ(file.size(), 128 + dataArea + rsrcArea);
        EXPECT_EQ(file.substr(128, dataArea),
                  std::string(c.data, 'd') + std::string(dataArea - c.data, '\0'));
        EXPECT_EQ(file.substr(128 + dataArea),
                  std::string(c.rsrc, 'r') + std::string(rsrcArea - c.rsrc, '\0'));
    }
}

TEST(MacBinaryHeader, ShortWritesAreReported) {
    // A handle that takes no bytes: a file opened for reading only.
    TempDir dir;
    const std::string path = dir / "ro.bin";
    writeFileBytes(path, "");
    ExtFile in(path.c_str());
    ASSERT_TRUE(in.open(fmRead));
    macBinaryHeader m;
    m.setTo(entry("x", 5, 128));
    EXPECT_EQ(m.write(&in), 1);
    // Length 5 needs 123 bytes of padding, and the failed write is returned as 1.
    EXPECT_EQ(m.dataForkWritten(&in), 1);
    EXPECT_EQ(m.rsrcForkWritten(&in), 0); // nothing to pad
}

} // namespace
