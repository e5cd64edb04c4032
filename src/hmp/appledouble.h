// AppleDouble files (version 2): the sidecar "._NAME" in which today's Mac
// systems keep a file's resource fork and Finder information on file systems
// that have no place for them.
//
// Layout written (all fields big-endian):
//   0  magic 0x00051607          4  version 0x00020000
//   8  16 filler bytes, zero    24  entry count (2)
//  26  descriptor: id 9 (Finder info), offset 50, length 32
//  38  descriptor: id 2 (resource fork), offset 82, length of the fork
//  50  Finder info: type, creator, Finder flags, then zeros
//  82  the resource fork's bytes
// The resource fork comes last so that it can be streamed behind the header.
#pragma once

#include <cstdint>
#include <string>

struct HmpfileHdr;

constexpr uint32_t kAppleDoubleMagic = 0x00051607;
constexpr uint32_t kAppleDoubleVersion = 0x00020000;
constexpr uint32_t kEntryResourceFork = 2;
constexpr uint32_t kEntryFinderInfo = 9;
constexpr size_t kFinderInfoSize = 32;
constexpr size_t kAppleDoubleHeaderSize = 82; // where the resource fork starts

// The 32 bytes of Finder information of a file: its type (0-3), creator
// (4-7) and Finder flags (8-9) as the entry header holds them; the window
// location, folder and extended information are zero.
std::string finderInfoOf(const HmpfileHdr& header);
// True when the Finder information says anything (type, creator or flags set).
bool hasFinderInfo(const HmpfileHdr& header);

// The AppleDouble file up to the start of the resource fork, whose length is
// taken from the entry header.
std::string appleDoubleHeader(const HmpfileHdr& header);
