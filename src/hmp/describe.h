// Entry fields in the forms the second front end shows: method names, dates
// as ISO 8601 text and as calendar fields.
#pragma once

#include <cstdint>
#include <string>

// The name of a compression method code (the low nibble of a method byte):
// "stored", "rle", "lzw", "huffman", "lzah", "mw", "lz77-huffman" for the
// methods that decode, "method-N" for the others.
std::string methodName(int code);
// True for the codes that have a decoder.
bool methodSupported(int code);

// Calendar fields of a Mac date (seconds since 1904-01-01 00:00 of the Mac's
// wall clock). Every year divisible by 4 within the range is a leap year, so
// plain Gregorian arithmetic serves.
struct MacDateFields {
    int year, month, day, hour, minute, second;
};
MacDateFields macDateFields(uint32_t macDate);
// "YYYY-MM-DDTHH:MM:SS": a wall-clock reading without a zone, which is all a
// Mac date says.
std::string macDateIso(uint32_t macDate);
// The instant at which this machine's clock shows the Mac date's fields.
int64_t macDateInstant(uint32_t macDate);
