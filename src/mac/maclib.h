// Macintosh interchange helpers: CRC-16, Mac dates and names on the DOS side.
#pragma once

#include <cstddef>
#include <cstdint>

// CRC-16/ARC (reflected polynomial 0xA001, initial value 0, no final xor)
// over `count` bytes, updating the running value in place. The caller sets the
// running value to 0 before the first block; a stream may be fed in blocks.
void calcCRC16(const uint8_t* bytes, uint32_t count, uint16_t* crc);
// The CRC-16/ARC of two blocks one after the other, from the CRC of each
// (both from 0) and the second's length.
uint16_t crc16Join(uint16_t first, uint16_t second, uint64_t secondLength);

// CRC-16/XMODEM (polynomial 0x1021, initial value 0, not reflected, no final
// xor), the CRC of MacBinary II headers and of BinHex 4.0 files, continuing
// from `crc` (0 for the first block).
uint16_t crc16Xmodem(const uint8_t* bytes, size_t count, uint16_t crc = 0);

// Takes the length-prefixed name in a 64-byte name field and rewrites it in
// place as a NUL-terminated string. A length above 63 is taken as 63 (the
// field holds no more); a NUL among the characters ends the name early.
void cvtPascalToC(char* field);

// --- Mac dates -------------------------------------------------------------
// A Mac date is an unsigned count of seconds since 1904-01-01 00:00 of the
// local wall clock of the Mac that stamped it, not an instant in a zone.

// Calendar fields of a Mac date. Every year divisible by 4 within the range
// is a leap year, so plain Gregorian arithmetic serves; no time zone enters.
struct MacDateFields {
    int year, month, day, hour, minute, second;
};
MacDateFields macDateFields(uint32_t macDate);
// "%2d:%02d %2d/%2d/%02d": hour, minute, month, day, years since 1900.
// `out` holds at least 16 characters.
void cvtMacDateToString(uint32_t macDate, char* out);
// The date on the 1970-based seconds scale, wrapping for dates before 1970.
uint32_t macTime(uint32_t macDate);
// The file's modification time (as wall-clock fields) against the Mac date:
// 0 equal, -1 earlier, 1 later. For a file that exists.
int16_t compareDosMacTime(const char* path, uint32_t macDate);
// The same for a modification time already read (dosWallTime's reading).
int16_t compareWallMacTime(uint32_t fileWallTime, uint32_t macDate);
// Stamps an existing file with the Mac date, truncated to the minute. 0 on
// success, negative when the file cannot be opened for writing.
int16_t setDate(const char* path, uint32_t macDate);
// The same for a file open on `handle`. 0 on success.
int16_t setHandleDate(int16_t handle, uint32_t macDate);

// --- Mac names to DOS names ---------------------------------------------------
// An 8.3 name (at most 12 characters) from a Mac name: characters outside the
// DOS name set are dropped, the first dot starts the extension, and a dot is
// put in by itself once the base holds eight characters. `out` holds at least
// 13 characters. Letter case is kept.
void cvtMacFileToFile(char* out, const char* macName);
void cvtMacFolderToPath(char* out, const char* macName);
