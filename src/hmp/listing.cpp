/*
 * Turns archive entries into fixed-width text rows and adds up the figures for the closing line.
 * The layout chosen by the caller picks both the heading and the row builder, so the two must keep
 * the same column widths. Rows take their values straight from the entry's header, while the
 * totals are gathered separately through add and formatted at the end. Both the normal rows and
 * the totals line get their percentage from packedRatio.
 */
#include "hmp/listing.h"

#include <cstdio>

#include "archive/filefold.h"
#include "hmp/describe.h"
#include "hmp/names.h"

namespace {

// The first term is widened before the addition: two forks of 3,000,000,000 bytes give
// 6,000,000,000, where a 32-bit sum would wrap to 1,705,032,704.
uint64_t packedOf(const HmpfileHdr& h) { return uint64_t{h.dataPacked.get()} + h.rsrcPacked.get(); }
uint64_t expandedOf(const HmpfileHdr& h) {
    return uint64_t{h.dataLength.get()} + h.rsrcLength.get();
}

// "YYYY-MM-DD HH:MM": the normal layout has no room for seconds.
std::string shortDate(uint32_t macDate) {
    std::string iso = macDateIso(macDate);
    // Index 10 is the separator between date and time; the 16 characters kept are 10 of date, this
    // space and 5 of time.
    iso[10] = ' ';
    return iso.substr(0, 16);
}

std::string wideLine(const EntryRef& e) {
    const HmpfileHdr& h = e.item->header;
    char text[256];
    if (e.folder) {
        // Blank where a file shows its two forks (two times 32 columns).
        std::snprintf(text, sizeof text, "%-4s %-4s %s %s %s %64s", "-", "-",
                      hex16(h.finderFlags.get()).c_str(), macDateIso(h.createDate.get()).c_str(),
                      macDateIso(h.modifyDate.get()).c_str(), "");
        return text + std::string("  ") + e.joinedPath() + "/\n";
    }
    auto fork = [](uint32_t length, uint32_t packed, uint8_t method) {
        char f[64];
        // Each fork takes 9+1+9+1+12 = 32 columns, the width the blank folder field relies on.
        // Only the low four bits of the method byte select the name.
        std::snprintf(f, sizeof f, "%9u %9u %-12s", length, packed,
                      methodName(method & 0x0F).c_str());
        return std::string(f);
    };
    std::string type = fourChars(h.fileType), creator = fourChars(h.fileCreator);
    std::snprintf(text, sizeof text, "%s %s %s %s %s", type.c_str(), creator.c_str(),
                  hex16(h.finderFlags.get()).c_str(), macDateIso(h.createDate.get()).c_str(),
                  macDateIso(h.modifyDate.get()).c_str());
    // The path is appended outside the fixed buffer, so its length is never cut.
    return text + std::string(" ") + fork(h.dataLength.get(), h.dataPacked.get(), h.dataMethod) +
           fork(h.rsrcLength.get(), h.rsrcPacked.get(), h.rsrcMethod) +
           (isEncryptedOrOptimised(h) ? "E " : "  ") + e.joinedPath() + "\n";
}

// 4+1+4+1+10+1+10+1+10+1+5+1+16+1+1+1 = 68 columns before the path.
constexpr const char* kNormalFormat = "%-4s %-4s %10s %10s %10s %5s %s %s ";

std::string normalLine(const EntryRef& e) {
    const HmpfileHdr& h = e.item->header;
    char text[160];
    if (e.folder) {
        std::snprintf(text, sizeof text, kNormalFormat, "-", "-", "", "", "", "",
                      shortDate(h.modifyDate.get()).c_str(), " ");
        return text + e.joinedPath() + "/\n";
    }
    const std::string type = fourChars(h.fileType), creator = fourChars(h.fileCreator);
    std::snprintf(text, sizeof text, kNormalFormat, type.c_str(), creator.c_str(),
                  std::to_string(h.dataLength.get()).c_str(),
                  std::to_string(h.rsrcLength.get()).c_str(), std::to_string(packedOf(h)).c_str(),
                  packedRatio(packedOf(h), expandedOf(h)).c_str(),
                  shortDate(h.modifyDate.get()).c_str(), isEncryptedOrOptimised(h) ? "E" : " ");
    return text + e.joinedPath() + "\n";
}

} // namespace

std::string listingHeading(ListLayout layout) {
    if (layout == ListLayout::wide)
        return "Type Crea Flags  Created             Modified                 Data    Packed "
               "Method      "
               "     Rsrc    Packed Method        Path\n";
    char text[160];
    // The date column has no width in the format, so its title is padded by hand to 16 characters.
    std::snprintf(text, sizeof text, kNormalFormat, "Type", "Crea", "Data", "Rsrc", "Packed",
                  "Ratio", "Modified        ", " ");
    return text + std::string("Path\n");
}

std::string listingLine(const EntryRef& e, ListLayout layout) {
    return layout == ListLayout::wide ? wideLine(e) : normalLine(e);
}

void ListingTotals::add(const EntryRef& e) {
    // Folders are only counted; their header lengths stay out of the sums. A caller must add each
    // folder once, not again on leaving it.
    if (e.folder) {
        ++folders;
        return;
    }
    ++files;
    expanded += expandedOf(e.item->header);
    packed += packedOf(e.item->header);
}

std::string packedRatio(uint64_t packed, uint64_t expanded) {
    if (expanded == 0) return "-";
    // Adding 0.5 before truncation rounds to nearest: 2 of 3 gives 67.17, hence "67%". Packed data
    // larger than the original yields more than 100%.
    return std::to_string(
               static_cast<unsigned>((packed * 100.0) / static_cast<double>(expanded) + 0.5)) +
           "%";
}

std::string totalsLine(const ListingTotals& t) {
    auto count = [](uint64_t n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    return count(t.files, "file", "files") + ", " + count(t.folders, "folder", "folders") + ": " +
           count(t.expanded, "byte", "bytes") + ", packed to " + std::to_string(t.packed) + " (" +
           packedRatio(t.packed, t.expanded) + ")\n";
}
