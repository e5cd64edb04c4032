// Wrapping a Mac file for transfer: BinHex 4.0 text and MacBinary I/II/III.
// Made for tests and for anyone who needs such files: `hmp` must read what
// downloads and CD-ROM collections carry, and these give it the same files.
//
// Contract: the output follows the published layouts exactly (the tests check
// it against independent decoders). Nothing is validated beyond what the
// layouts cannot hold: a name must have 1 to 63 bytes.
#pragma once

#include <cstdint>
#include <string>

#include "encode.h"

namespace hmpw {

struct WrapFile {
    std::string name = "file"; // Mac Roman bytes
    std::string type = "BINA"; // four bytes
    std::string creator = "????";
    uint16_t finderFlags = 0;
    uint32_t created = 0, modified = 0; // Mac dates (MacBinary only)
    Bytes data, rsrc;
};

// The BinHex 4.0 text: the customary first line, then the encoded file in
// lines of 64 characters between ':' and ':'. `lineEnd` separates the lines.
std::string encodeBinHex(const WrapFile& file, const std::string& lineEnd = "\n");

// The MacBinary file of the given version (1, 2 or 3), both forks padded to
// 128 bytes.
Bytes encodeMacBinary(const WrapFile& file, int version = 2);

} // namespace hmpw
