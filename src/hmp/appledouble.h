// AppleDouble files (version 2): the sidecar "._NAME" in which today's Mac
// systems keep a file's or folder's resource fork, Finder information and
// dates on file systems that have no place for them.
//
// Layout written for a file (all fields big-endian):
//   0  magic 0x00051607          4  version 0x00020000
//   8  16 filler bytes, zero    24  entry count (3)
//  26  descriptor: id 8 (dates), offset 62, length 16
//  38  descriptor: id 9 (Finder info), offset 78, length 32
//  50  descriptor: id 2 (resource fork), offset 110, length of the fork
//  62  dates: creation, modification, backup (unknown), access (= modification)
//  78  Finder info: type, creator, Finder flags, then zeros
// 110  the resource fork's bytes
// The resource fork comes last so that it can be streamed behind the header.
// A folder's has the first two entries only (count 2, the dates at 50, the
// Finder info at 66), its Finder info the folder's form: the flags at 8, the
// rest zero.
//
// The dates count seconds from 2000-01-01 00:00 UTC, signed; the archive's
// wall-clock dates are read as this machine's local time, as the file's
// modification time is.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>

struct HmpfileHdr;

constexpr uint32_t kAppleDoubleMagic = 0x00051607;
constexpr uint32_t kAppleDoubleVersion = 0x00020000;
constexpr uint32_t kEntryResourceFork = 2;
constexpr uint32_t kEntryFileDates = 8;
constexpr uint32_t kEntryFinderInfo = 9;
constexpr size_t kFinderInfoSize = 32;
constexpr size_t kAppleDoubleHeaderSize = 110; // where the resource fork starts
constexpr size_t kAppleDoubleDescriptorsAt = 26;
constexpr size_t kAppleDoubleDescriptorSize = 12; // id, offset, length
// AppleDouble dates count seconds from 2000-01-01 00:00 UTC; this one means "unknown".
constexpr int64_t kAppleDoubleEpoch = 946684800;
constexpr int32_t kAppleDoubleUnknownDate = INT32_MIN;

// The 32 bytes of Finder information of a file: its type (0-3), creator
// (4-7) and Finder flags (8-9) as the entry header holds them; the window
// location, folder and extended information are zero.
std::string finderInfoOf(const HmpfileHdr& header);
// True when the Finder information says anything (type, creator or flags set).
bool hasFinderInfo(const HmpfileHdr& header);
// A folder's: the Finder flags at 8 and 9 (where a folder's window
// rectangle and location are, zeros).
std::string folderFinderInfoOf(const HmpfileHdr& header);

// The AppleDouble file up to the start of the resource fork, whose length is
// taken from the entry header.
std::string appleDoubleHeader(const HmpfileHdr& header);
// A folder's whole AppleDouble file.
std::string appleDoubleFolder(const HmpfileHdr& header);
