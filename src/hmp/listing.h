// The text listing of hmp: one line per entry, in a layout that fits 100
// columns before the path or in the wide one that shows every field, and the
// totals under it.
#pragma once

#include <cstdint>
#include <string>

#include "hmp/facade.h"

enum class ListLayout {
    normal, // type, creator, both forks' lengths, the packed total, ratio, modified, path
    wide,   // every field of both forks, both dates, Finder flags
};

std::string listingHeading(ListLayout layout);
std::string listingLine(const EntryRef& e, ListLayout layout);

// The sums the totals line shows, gathered entry by entry.
struct ListingTotals {
    uint64_t files = 0, folders = 0;
    uint64_t expanded = 0, packed = 0; // both forks of every file
    void add(const EntryRef& e);
};
// "3 files, 1 folder: 12345 bytes, packed to 6789 (55%)\n".
std::string totalsLine(const ListingTotals& totals);
// The packed size as a percentage of the expanded one ("55%", "-" for none).
std::string packedRatio(uint64_t packed, uint64_t expanded);
