// Reading MacBinary headers and decoding BinHex 4.0, on files made by the
// writer's encoders (tools/wrap_encode.h) and on damaged copies of them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mac/binhex.h"
#include "mac/macbinread.h"
#include "mac/maclib.h"
#include "wrap_encode.h"

using hmpw::Bytes;
using hmpw::WrapFile;

namespace {

// The data fork comes to 3300 bytes, which MacBinary pads to 26 * 128 = 3328. The byte 0x90 is
// BinHex's repeat marker, so literal ones need escaping and test the run-length stage. The dates
// lie above 0x7FFFFFFF, where signed handling would show.
WrapFile sample() {
    WrapFile f;
    f.name = "Caf\x8e Archive";
    f.type = "HMP!";
    f.creator = "vOrn";
    f.finderFlags = 0x2104;
    f.created = 0xB0000001;
    f.modified = 0xB0000002;
    // Runs short and long, of 0x90 too, and 0x90 beside other bytes.
    for (int i = 0; i < 3000; ++i)
        f.data.push_back(i < 700 ? 'a' : i % 5 == 0 ? 0x90 : uint8_t(i * 7));
    f.data.insert(f.data.end(), 300, 0x90);
    f.rsrc = {1, 0x90, 0x90, 2, 0, 0, 0, 0, 0x90};
    return f;
}

TEST(Crc16Xmodem, CheckValueAndBlocks) {
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(crc16Xmodem(digits, 9), 0x31C3); // the catalogued check value
    // The third argument carries on from an earlier CRC, so "1234" followed by "56789" must give
    // the same value as the nine digits at once.
    EXPECT_EQ(crc16Xmodem(digits + 4, 5, crc16Xmodem(digits, 4)), 0x31C3);
}

TEST(MacBinaryRead, EveryVersionGivesBackItsFields) {
    const WrapFile f = sample();
    for (int version : {1, 2, 3}) {
        SCOPED_TRACE(version);
        const Bytes file = hmpw::encodeMacBinary(f, version);
        MacBinaryInfo info{};
        ASSERT_TRUE(readMacBinaryHeader(file.data(), file.size(), info));
        EXPECT_EQ(info.version, version);
        EXPECT_EQ(info.name, f.name);
        EXPECT_EQ(std::string(info.type, 4), "HMP!");
        EXPECT_EQ(std::string(info.creator, 4), "vOrn");
        EXPECT_EQ(info.finderFlags, version == 1 ? 0x2100 : 0x2104);
        EXPECT_EQ(info.created, f.created);
        EXPECT_EQ(info.modified, f.modified);
        EXPECT_EQ(info.dataOffset, 128u);
        ASSERT_EQ(info.dataLength, f.data.size());
        // The resource fork begins at the next multiple of 128 after the data: 3300 bytes take up
        // 3328.
        EXPECT_EQ(info.rsrcOffset, 128u + 3328u);
        EXPECT_EQ(info.rsrcLength, f.rsrc.size());
        EXPECT_EQ(Bytes(file.begin() + 128, file.begin() + 128 + f.data.size()), f.data);
        // The last fork's padding may be missing.
        EXPECT_TRUE(readMacBinaryHeader(file.data(), info.rsrcOffset + info.rsrcLength, info));
    }
}

TEST(MacBinaryRead, SecondaryHeaderMovesTheForks) {
    Bytes file = hmpw::encodeMacBinary(sample(), 2);
    file[120] = 0;
    file[121] = 10; // ten bytes, padded to 128
    // The CRC covers the first 124 bytes, the changed length among them, and is stored high byte
    // first. It has to be computed after bytes 120 and 121 are set, or the header would be
    // refused.
    const uint16_t crc = crc16Xmodem(file.data(), 124);
    file[124] = uint8_t(crc >> 8);
    file[125] = uint8_t(crc);
    file.insert(file.begin() + 128, 128, 0);
    MacBinaryInfo info{};
    ASSERT_TRUE(readMacBinaryHeader(file.data(), file.size(), info));
    // The forks now start behind the 128-byte header and the 128 bytes inserted after it.
    EXPECT_EQ(info.dataOffset, 256u);
}

TEST(MacBinaryRead, RefusesWhatIsNotOne) {
    const WrapFile f = sample();
    struct Case {
        const char* what;
        int version;
        int at; // byte to set, -1 for none, -2 to damage the header CRC
        uint8_t value;
        int64_t sizeChange;
    } cases[] = {
        {"old version byte", 2, 0, 1, 0},
        {"byte 74", 2, 74, 1, 0},
        {"byte 82", 1, 82, 1, 0},
        {"empty name", 2, 1, 0, 0},
        {"name of 64", 1, 1, 64, 0},
        {"header CRC", 2, -2, 0, 0},
        {"version I with a byte behind the name field set", 1, 110, 1, 0},
        {"forks past the end", 2, -1, 0, -120},
        {"version I with more behind its forks", 1, -1, 0, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file = hmpw::encodeMacBinary(f, c.version);
        if (c.at >= 0) file[c.at] = c.value;
        // Flipping bits with a nonzero mask changes the stored CRC whatever its value was.
        if (c.at == -2) file[125] ^= 0x55;
        MacBinaryInfo info{};
        // The size change alters the length the reader is told, not the bytes in the buffer.
        EXPECT_FALSE(readMacBinaryHeader(file.data(), file.size() + c.sizeChange, info));
    }
    // An archive that starts with its own signature has a nonzero first byte, where MacBinary
    // needs zero. The size of 4096 keeps a short length from being the reason for refusal.
    uint8_t archive[128] = {'H', 'M', 'P', '!'};
    MacBinaryInfo info{};
    EXPECT_FALSE(readMacBinaryHeader(archive, 4096, info));
    // A length of 100 cannot hold the 128-byte header, however good its bytes are.
    EXPECT_FALSE(readMacBinaryHeader(hmpw::encodeMacBinary(f, 2).data(), 100, info));
}

struct Decoded {
    BinHexDecoder::State state;
    std::string error, name;
    Bytes data, rsrc;
};

// Feeds the text behind its opening ':' in pieces of `piece` bytes.
Decoded decode(const std::string& text, size_t piece) {
    Decoded d;
    // The callback's first argument tells the forks apart. Each call appends, because a fork may
    // arrive in several blocks.
    BinHexDecoder decoder([&](bool rsrc, const uint8_t* p, size_t n) {
        (rsrc ? d.rsrc : d.data).insert((rsrc ? d.rsrc : d.data).end(), p, p + n);
        return true;
    });
    const size_t start = findBinHexStart(text);
    // A fatal assertion cannot be used in a function that returns a value. If no start is found,
    // npos is past the end of the text and the loop below feeds nothing.
    EXPECT_NE(start, std::string::npos);
    // Feeding goes on even after the decoder is done or has failed, so later pieces must not
    // change its state. With pieces of one byte, the words behind the closing colon are fed this
    // way.
    for (size_t at = start; at < text.size(); at += piece)
        decoder.feed(text.data() + at, std::min(piece, text.size() - at));
    d.state = decoder.finish();
    d.error = decoder.error();
    d.name = decoder.name();
    return d;
}

TEST(BinHexDecode, RoundTripInPiecesOfAnySize) {
    const WrapFile f = sample();
    for (const char* lineEnd : {"\n", "\r", "\r\n"}) {
        const std::string text =
            "From a mail\n\n" + hmpw::encodeBinHex(f, lineEnd) + "trailing words";
        // Pieces of 1 and 7 split the groups of four characters, which carry three bytes, and part
        // repeat markers from their counts. The largest size passes the whole text in one call.
        for (size_t piece : {size_t(1), size_t(7), size_t(100000)}) {
            SCOPED_TRACE(piece);
            Decoded d = decode(text, piece);
            ASSERT_EQ(d.state, BinHexDecoder::State::done) << d.error;
            EXPECT_EQ(d.name, f.name);
            EXPECT_EQ(d.data, f.data);
            EXPECT_EQ(d.rsrc, f.rsrc);
        }
    }
    // Empty forks have CRCs too.
    WrapFile empty;
    Decoded d = decode(hmpw::encodeBinHex(empty), 5);
    EXPECT_EQ(d.state, BinHexDecoder::State::done) << d.error;
    EXPECT_TRUE(d.data.empty());
}

TEST(BinHexDecode, HeaderFieldsAreRead) {
    const WrapFile f = sample();
    BinHexDecoder decoder([](bool, const uint8_t*, size_t) { return true; });
    const std::string text = hmpw::encodeBinHex(f);
    const size_t start = findBinHexStart(text);
    // The state is already done when the closing colon has been fed, before finish is called.
    ASSERT_EQ(decoder.feed(text.data() + start, text.size() - start), BinHexDecoder::State::done);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(decoder.type()), 4), "HMP!");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(decoder.creator()), 4), "vOrn");
    EXPECT_EQ(decoder.finderFlags(), 0x2104);
    EXPECT_EQ(decoder.dataLength(), f.data.size());
    EXPECT_EQ(decoder.rsrcLength(), f.rsrc.size());
}

TEST(BinHexDecode, FaultsStopWithTheirReason) {
    const std::string good = hmpw::encodeBinHex(sample());
    const size_t start = findBinHexStart(good);
    // The closing colon is the last one in the text. Counting back from it reaches the resource
    // fork's CRC.
    const size_t last = good.rfind(':');
    // Each case damages its own copy, so the faults do not add up.
    auto changed = [&](size_t at, char c) {
        std::string t = good;
        t[at] = c;
        return t;
    };
    // Swap a character for another of the alphabet, keeping the run-length
    // stage intact: the CRC must notice.
    auto other = [](char c) { return c == 'A' ? 'B' : 'A'; };
    struct Case {
        std::string text;
        std::string error;
    } cases[] = {
        {changed(start + 2, other(good[start + 2])), "header's CRC"},
        {changed(start + 200, other(good[start + 200])), "data fork's CRC"},
        {changed(last - 2, other(good[last - 2])), "resource fork's CRC"},
        {changed(start + 300, '~'), "does not use"},
        {good.substr(0, start + 500), "ends early"},
        {good.substr(0, start + 500) + ":", "ends early"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        Decoded d = decode(c.text, 64);
        EXPECT_EQ(d.state, BinHexDecoder::State::failed);
        EXPECT_NE(d.error.find(c.error), std::string::npos) << d.error;
    }
    // A repeat as the very first byte has nothing to repeat: ':' then the
    // characters for 0x90 0x03.
    BinHexDecoder decoder([](bool, const uint8_t*, size_t) { return true; });
    EXPECT_EQ(decoder.feed("B!)", 3), BinHexDecoder::State::failed);
}

TEST(BinHexDecode, FindsTheStartOnlyWhereALineBeginsWithTheAlphabet) {
    bool marked = true;
    // The returned index is that of the character behind the colon. The flag starts out true to
    // prove that the call clears it when no marker line is present.
    EXPECT_EQ(findBinHexStart(":abc\n", &marked), 1u);
    EXPECT_FALSE(marked);
    EXPECT_EQ(findBinHexStart("x:abcdefabcdefabcdef\n"), std::string::npos);
    EXPECT_EQ(findBinHexStart(":ab~\n"), std::string::npos);
    // A lone carriage return ends a line too: the colon stands at 5, so the data starts at 6.
    EXPECT_EQ(findBinHexStart("text\r:ABCDEFGHIJKLMNPQRSTUV"), 6u);
    const std::string marked_text = "(This file must be converted with BinHex 4.0)\n\n:!!!\n";
    EXPECT_EQ(findBinHexStart(marked_text, &marked), marked_text.find(":!") + 1);
    EXPECT_TRUE(marked);
}

} // namespace
