#include "peer_formats.h"

#include <string>

#include "mac/maclib.h"

namespace hmpw {

namespace {

void putLE32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

} // namespace

Bytes asCompressFile(const Bytes& method2Stream) {
    Bytes f;
    f.reserve(method2Stream.size() + 3);
    for (uint8_t b : {0x1F, 0x9D, 0x80 | 14}) f.push_back(b);
    f.insert(f.end(), method2Stream.begin(), method2Stream.end());
    return f;
}

// The header's length byte counts from the method field to the CRC, its
// checksum byte is the sum of the same bytes; the packed bytes follow, then
// the 0 byte that ends the archive.
Bytes asLhaArchive(const Bytes& method5Stream, const Bytes& raw) {
    static const char kName[] = "out";
    Bytes h;
    for (char c : std::string("-lh1-")) h.push_back(static_cast<uint8_t>(c));
    putLE32(h, static_cast<uint32_t>(method5Stream.size()));
    putLE32(h, static_cast<uint32_t>(raw.size()));
    putLE32(h, 0x5A210000); // 2025-01-01 00:00 as an MS-DOS date and time
    h.push_back(0x20);      // archive attribute
    h.push_back(0);         // header level 0
    h.push_back(sizeof kName - 1);
    h.insert(h.end(), kName, kName + sizeof kName - 1);
    uint16_t crc = 0;
    calcCRC16(raw.data(), static_cast<uint32_t>(raw.size()), &crc);
    h.push_back(static_cast<uint8_t>(crc));
    h.push_back(static_cast<uint8_t>(crc >> 8));
    uint8_t sum = 0;
    for (uint8_t b : h) sum = static_cast<uint8_t>(sum + b);
    Bytes f;
    f.reserve(2 + h.size() + method5Stream.size() + 1);
    f.push_back(static_cast<uint8_t>(h.size()));
    f.push_back(sum);
    f.insert(f.end(), h.begin(), h.end());
    f.insert(f.end(), method5Stream.begin(), method5Stream.end());
    f.push_back(0);
    return f;
}

} // namespace hmpw
