// CRC-16 of test data, as the archive records it for forks and headers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "mac/maclib.h"

inline uint16_t crcOf(const void* bytes, size_t count) {
    uint16_t crc = 0;
    calcCRC16(static_cast<const uint8_t*>(bytes), static_cast<uint32_t>(count), &crc);
    return crc;
}
inline uint16_t crcOf(const std::string& s) { return crcOf(s.data(), s.size()); }
inline uint16_t crcOf(const std::vector<uint8_t>& b) { return crcOf(b.data(), b.size()); }

// Of `count` bytes all `byte`, without holding them all.
inline uint16_t crcOfRun(uint8_t byte, uint64_t count) {
    std::vector<uint8_t> block(1 << 20, byte);
    uint16_t crc = 0;
    for (uint64_t left = count; left > 0;) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(left, block.size()));
        calcCRC16(block.data(), n, &crc);
        left -= n;
    }
    return crc;
}
