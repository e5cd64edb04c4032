// CRC-16 of test data, as the archive records it for forks and headers.
#pragma once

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

// Of `count` bytes all `byte`, from the period of the CRC's states (at most
// 65536 steps) rather than `count` updates.
inline uint16_t crcOfRun(uint8_t byte, uint64_t count) {
    std::vector<int64_t> seen(65536, -1);
    std::vector<uint16_t> states; // states[k]: after k bytes
    uint16_t s = 0;
    for (uint64_t k = 0;; ++k) {
        if (k == count) return s;
        if (seen[s] >= 0) {
            const uint64_t start = static_cast<uint64_t>(seen[s]);
            return states[start + (count - start) % (k - start)];
        }
        seen[s] = static_cast<int64_t>(k);
        states.push_back(s);
        calcCRC16(&byte, 1, &s);
    }
}
