/*
 * Turns an archive entry's header into the bytes of an AppleDouble header, for a file or a folder.
 * The public functions first make the 32 bytes of Finder information; build then writes the entry
 * table, the dates and that block one behind the other. Nothing is kept between calls, and no fork
 * bytes are added: they belong directly behind the file form's result.
 */
#include "hmp/appledouble.h"

#include <climits>

#include "hmp/describe.h"
#include "mac/hmpfmt.h"

namespace {

void putBE32(std::string& out, uint32_t v) {
    out += static_cast<char>(v >> 24);
    out += static_cast<char>(v >> 16);
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v);
}

constexpr uint32_t kDescriptorsAt = kAppleDoubleDescriptorsAt;
constexpr uint32_t kDescriptorSize = kAppleDoubleDescriptorSize;
constexpr uint32_t kDatesSize = 16;
static_assert(kDescriptorsAt + 3 * kDescriptorSize + kDatesSize + kFinderInfoSize ==
                  kAppleDoubleHeaderSize,
              "the resource fork follows the dates and the Finder information");

// The lowest value is reserved for an unknown date, so earlier dates stop one above it and later
// ones at INT32_MAX. Dates before the epoch are negative: one second before it is -1, written as
// FF FF FF FF.
uint32_t appleDoubleDate(uint32_t macDate) {
    int64_t v = macDateInstant(macDate) - kAppleDoubleEpoch;
    if (v <= kAppleDoubleUnknownDate) v = kAppleDoubleUnknownDate + 1;
    if (v > INT32_MAX) v = INT32_MAX;
    return static_cast<uint32_t>(static_cast<int32_t>(v));
}

// The header with its entries: the dates, the Finder info and, for a file,
// the resource fork (its bytes not included).
std::string build(const HmpfileHdr& header, const std::string& finderInfo, bool withResourceFork) {
    const uint32_t count = withResourceFork ? 3 : 2;
    // The data starts behind the last descriptor: 26 + 3 * 12 = 62, or 26 + 2 * 12 = 50 without a
    // fork. The order of the appends below must match these offsets.
    const uint32_t datesAt = kDescriptorsAt + count * kDescriptorSize;
    const uint32_t infoAt = datesAt + kDatesSize;
    std::string out;
    out.reserve(kAppleDoubleHeaderSize);
    putBE32(out, kAppleDoubleMagic);
    putBE32(out, kAppleDoubleVersion);
    out.append(16, '\0');
    out += '\0';
    out += static_cast<char>(count);
    putBE32(out, kEntryFileDates);
    putBE32(out, datesAt);
    putBE32(out, kDatesSize);
    putBE32(out, kEntryFinderInfo);
    putBE32(out, infoAt);
    putBE32(out, kFinderInfoSize);
    if (withResourceFork) {
        putBE32(out, kEntryResourceFork);
        putBE32(out, infoAt + kFinderInfoSize);
        putBE32(out, header.rsrcLength.get());
    }
    const uint32_t modified = appleDoubleDate(header.modifyDate.get());
    putBE32(out, appleDoubleDate(header.createDate.get()));
    putBE32(out, modified);
    putBE32(out, static_cast<uint32_t>(kAppleDoubleUnknownDate)); // never backed up
    putBE32(out, modified);
    // Must be exactly kFinderInfoSize bytes, or the resource fork would not start at the offset
    // written above.
    out += finderInfo;
    return out;
}

} // namespace

std::string finderInfoOf(const HmpfileHdr& header) {
    std::string info(kFinderInfoSize, '\0');
    for (int i = 0; i < 4; ++i) {
        info[i] = static_cast<char>(header.fileType[i]);
        info[4 + i] = static_cast<char>(header.fileCreator[i]);
    }
    // Copied byte by byte in stored order, so the result does not depend on the machine's byte
    // order.
    info[8] = static_cast<char>(header.finderFlags.b[0]);
    info[9] = static_cast<char>(header.finderFlags.b[1]);
    return info;
}

bool hasFinderInfo(const HmpfileHdr& header) {
    return finderInfoOf(header) != std::string(kFinderInfoSize, '\0');
}

std::string folderFinderInfoOf(const HmpfileHdr& header) {
    std::string info(kFinderInfoSize, '\0');
    info[8] = static_cast<char>(header.finderFlags.b[0]);
    info[9] = static_cast<char>(header.finderFlags.b[1]);
    return info;
}

std::string appleDoubleHeader(const HmpfileHdr& header) {
    return build(header, finderInfoOf(header), true);
}

std::string appleDoubleFolder(const HmpfileHdr& header) {
    return build(header, folderFinderInfoOf(header), false);
}
