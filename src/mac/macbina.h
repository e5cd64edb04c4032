// MacBinary II output: the 128-byte header and the padding behind each fork.
//
// The record is the header itself, byte for byte. The forks are written by the
// decompressors between the calls; all three writing operations go straight to
// the output file's handle, as the decompressors do, so the header, each
// fork and its padding reach the file in call order.
#pragma once

#include <cstdint>

#include "mac/hmpfmt.h"

class ExtFile;

class macBinaryHeader {
public:
    static constexpr int kSize = 128;

    macBinaryHeader() = default;

    // Fills the header from an entry header whose name is NUL-terminated,
    // its CRC included.
    void setTo(const HmpfileHdr& header);
    // 0 when all 128 bytes were written, else 1.
    int16_t write(ExtFile* output);
    // 0 when the zero padding behind the fork (if any) was written in full.
    int16_t dataForkWritten(ExtFile* output);
    int16_t rsrcForkWritten(ExtFile* output);

    uint8_t bytes[kSize] = {};

private:
    int16_t pad(ExtFile* output, uint32_t forkLength);
};
static_assert(sizeof(macBinaryHeader) == macBinaryHeader::kSize, "the record is the header");

// Offsets of the header fields the program fills.
namespace macbin {
constexpr int kNameLength = 1;
constexpr int kName = 2;
constexpr int kNameMax = 63;
constexpr int kType = 65;
constexpr int kCreator = 69;
constexpr int kFlagsHigh = 73;
constexpr int kDataLength = 83;
constexpr int kRsrcLength = 87;
constexpr int kCreateDate = 91;
constexpr int kModifyDate = 95;
constexpr int kFlagsLow = 101;
constexpr int kVersion = 122;
constexpr int kMinVersion = 123;
constexpr int kCRC = 124; // big-endian, over the bytes before it
constexpr uint8_t kVersionII = 0x81;
} // namespace macbin
