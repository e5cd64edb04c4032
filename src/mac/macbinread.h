// Reading MacBinary I, II and III files: the 128-byte header, then the data
// fork and the resource fork, each padded to a multiple of 128 bytes.
//
// Contract: readMacBinaryHeader recognises a file by its content alone.
// Version II and III headers carry a CRC over their first 124 bytes and are
// taken when it holds; a version I header has no check of its own, so it is
// taken only when every field is plausible and the forks it announces fill
// the file exactly (up to their padding). The header and the file size are
// untrusted; the offsets and lengths handed back always lie inside the file.
#pragma once

#include <cstdint>
#include <string>

struct MacBinaryInfo {
    std::string name; // raw Mac Roman, 1 to 63 bytes
    char type[4];
    char creator[4];
    uint16_t finderFlags;       // the low byte is 0 in version I files
    uint32_t created, modified; // Mac dates
    uint64_t dataOffset, dataLength, rsrcOffset, rsrcLength;
    int version; // 1, 2 or 3
};

// Recognises a MacBinary file by its first 128 bytes and its total size; false
// if it is not one (or its forks reach past the end of the file).
bool readMacBinaryHeader(const uint8_t header[128], uint64_t fileSize, MacBinaryInfo& info);
