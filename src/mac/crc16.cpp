#include "mac/maclib.h"

#include <array>

namespace {

// table[0] is the classic byte-at-a-time table; table[k] advances a byte that
// stands k places further from the end, so eight bytes fold in one step.
using CrcTables = std::array<std::array<uint16_t, 256>, 8>;

constexpr CrcTables makeTables() {
    CrcTables t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned v = i;
        for (int b = 0; b < 8; ++b) v = (v & 1) ? (v >> 1) ^ 0xA001u : v >> 1;
        t[0][i] = static_cast<uint16_t>(v);
    }
    for (int k = 1; k < 8; ++k)
        for (unsigned i = 0; i < 256; ++i)
            t[k][i] = static_cast<uint16_t>((t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF]);
    return t;
}

constexpr CrcTables kTables = makeTables();
static_assert(kTables[0][1] == 0xC0C1, "CRC-16/ARC table entry 1");

} // namespace

void calcCRC16(const uint8_t* bytes, uint32_t count, uint16_t* crc) {
    uint32_t c = *crc;
    while (count >= 8) {
        c ^= static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8);
        c = kTables[7][c & 0xFF] ^ kTables[6][(c >> 8) & 0xFF] ^ kTables[5][bytes[2]] ^
            kTables[4][bytes[3]] ^ kTables[3][bytes[4]] ^ kTables[2][bytes[5]] ^
            kTables[1][bytes[6]] ^ kTables[0][bytes[7]];
        bytes += 8;
        count -= 8;
    }
    while (count--) c = (c >> 8) ^ kTables[0][(c ^ *bytes++) & 0xFF];
    *crc = static_cast<uint16_t>(c);
}
