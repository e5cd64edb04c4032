// Entry fields in the forms the second front end shows: dates as ISO 8601
// text and as calendar fields, codes and flags as text (method names come
// from decompress/methods.h).
#pragma once

#include <cstdint>
#include <string>

#include "decompress/methods.h"
#include "mac/maclib.h"

// "YYYY-MM-DDTHH:MM:SS": a wall-clock reading without a zone, which is all a
// Mac date says.
std::string macDateIso(uint32_t macDate);
// The instant at which this machine's clock shows the Mac date's fields.
int64_t macDateInstant(uint32_t macDate);
// A four-byte type or creator code as printable UTF-8.
std::string fourChars(const uint8_t* code);
// "0x1234": a 16-bit field such as Finder flags or a CRC.
std::string hex16(unsigned v);
