// Macintosh interchange helpers: CRC-16, Mac dates and names on the DOS side.
#pragma once

#include <cstdint>

// CRC-16/ARC (reflected polynomial 0xA001, initial value 0, no final xor)
// over `count` bytes, updating the running value in place. The caller sets the
// running value to 0 before the first block; a stream may be fed in blocks.
void calcCRC16(const uint8_t* bytes, uint32_t count, uint16_t* crc);
