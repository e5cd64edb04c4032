/*
 * Wraps one file's two forks, name and Finder information as BinHex text or as a MacBinary file.
 * BinHex joins header and forks, each with its own CRC, then run-length codes the whole and spells
 * it in 6-bit characters. MacBinary fills a 128-byte header in place and appends the forks in
 * padded blocks. Both store numbers high byte first.
 */
#include "wrap_encode.h"

#include <cstring>

#include "mac/macbina.h"
#include "mac/maclib.h"

namespace hmpw {

namespace {

void put16(Bytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
void put32(Bytes& out, uint32_t v) {
    put16(out, static_cast<uint16_t>(v >> 16));
    put16(out, static_cast<uint16_t>(v));
}
void put32At(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}
// Short codes are filled with spaces and longer ones cut after four bytes.
void putFour(Bytes& out, const std::string& code) {
    for (size_t i = 0; i < 4; ++i)
        out.push_back(i < code.size() ? static_cast<uint8_t>(code[i]) : ' ');
}
void appendWithCrc(Bytes& out, const Bytes& part) {
    out.insert(out.end(), part.begin(), part.end());
    put16(out, crc16Xmodem(part.data(), part.size()));
}

// Runs of 3 to 255 equal bytes become byte, 0x90, count; 0x90 itself is 0x90 0.
Bytes runLengthCode(const Bytes& in) {
    Bytes out;
    for (size_t i = 0; i < in.size();) {
        const uint8_t b = in[i];
        // The count must fit one byte, so 300 equal bytes become a run of 255 and one of 45.
        size_t run = 1;
        while (i + run < in.size() && in[i + run] == b && run < 255) ++run;
        // The escaped 0x90 is itself the byte being repeated: five of them give 90 00 90 05.
        if (b == 0x90) {
            out.push_back(0x90);
            out.push_back(0);
            if (run >= 3) {
                out.push_back(0x90);
                out.push_back(static_cast<uint8_t>(run));
            } else {
                run = 1;
            }
        } else if (run >= 3) {
            out.push_back(b);
            out.push_back(0x90);
            out.push_back(static_cast<uint8_t>(run));
        } else {
            // Too short to pay off, so only one byte is taken and the rest is looked at again.
            run = 1;
            out.push_back(b);
        }
        i += run;
    }
    return out;
}

} // namespace

std::string encodeBinHex(const WrapFile& file, const std::string& lineEnd) {
    Bytes plain;
    Bytes header;
    header.push_back(static_cast<uint8_t>(file.name.size()));
    header.insert(header.end(), file.name.begin(), file.name.end());
    header.push_back(0); // version
    putFour(header, file.type);
    putFour(header, file.creator);
    put16(header, file.finderFlags);
    put32(header, static_cast<uint32_t>(file.data.size()));
    put32(header, static_cast<uint32_t>(file.rsrc.size()));
    appendWithCrc(plain, header);
    appendWithCrc(plain, file.data);
    appendWithCrc(plain, file.rsrc);

    static constexpr char kAlphabet[] =
        "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";
    const Bytes coded = runLengthCode(plain);
    std::string text = "(This file must be converted with BinHex 4.0)" + lineEnd + ":";
    // Starts at 1 because the opening colon counts towards the 64 characters of the first line.
    size_t column = 1;
    auto emit = [&](char c) {
        if (column == 64) {
            text += lineEnd;
            column = 0;
        }
        text += c;
        ++column;
    };
    uint32_t bits = 0;
    int count = 0;
    for (uint8_t b : coded) {
        // At most 4 bits are left over between bytes: 0x28 gives the value 10 and leaves two bits,
        // which begin the next character.
        bits = bits << 8 | b;
        count += 8;
        while (count >= 6) {
            count -= 6;
            emit(kAlphabet[(bits >> count) & 0x3F]);
        }
    }
    // Leftover bits are filled with zeros on the right.
    if (count > 0) emit(kAlphabet[(bits << (6 - count)) & 0x3F]);
    emit(':');
    return text + lineEnd;
}

Bytes encodeMacBinary(const WrapFile& file, int version) {
    using namespace macbin;
    Bytes out(128, 0);
    uint8_t* h = out.data();
    h[kNameLength] = static_cast<uint8_t>(file.name.size());
    std::memcpy(h + kName, file.name.data(), file.name.size());
    for (int i = 0; i < 4; ++i) {
        h[kType + i] = i < int(file.type.size()) ? file.type[i] : ' ';
        h[kCreator + i] = i < int(file.creator.size()) ? file.creator[i] : ' ';
    }
    h[kFlagsHigh] = static_cast<uint8_t>(file.finderFlags >> 8);
    put32At(h + kDataLength, static_cast<uint32_t>(file.data.size()));
    put32At(h + kRsrcLength, static_cast<uint32_t>(file.rsrc.size()));
    put32At(h + kCreateDate, file.created);
    put32At(h + kModifyDate, file.modified);
    if (version >= 2) {
        h[kFlagsLow] = static_cast<uint8_t>(file.finderFlags);
        if (version >= 3) std::memcpy(h + 102, "mBIN", 4);
        // Version 3 raises the writing version only; the minimum stays at II, so readers of II
        // still accept it.
        h[kVersion] = static_cast<uint8_t>(version >= 3 ? kVersionII + 1 : kVersionII);
        h[kMinVersion] = kVersionII;
        // Covers the header bytes before the CRC field, so it has to come after they are all set.
        const uint16_t crc = crc16Xmodem(h, kCRC);
        h[kCRC] = static_cast<uint8_t>(crc >> 8);
        h[kCRC + 1] = static_cast<uint8_t>(crc);
    }
    // Appending may move the buffer, so `h` must not be used from here on. Padding goes to the
    // next multiple of 128: a 200-byte fork takes 256 bytes, an empty one none.
    auto appendPadded = [&](const Bytes& fork) {
        out.insert(out.end(), fork.begin(), fork.end());
        out.resize((out.size() + 127) / 128 * 128, 0);
    };
    appendPadded(file.data);
    appendPadded(file.rsrc);
    return out;
}

} // namespace hmpw
