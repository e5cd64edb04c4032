#include "hmp/appledouble.h"

#include "mac/hmpfmt.h"

namespace {

void putBE32(std::string& out, uint32_t v) {
    out += static_cast<char>(v >> 24);
    out += static_cast<char>(v >> 16);
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v);
}

constexpr uint32_t kDescriptorsAt = 26;
constexpr uint32_t kDescriptorSize = 12;
constexpr uint32_t kFinderInfoAt = kDescriptorsAt + 2 * kDescriptorSize;
static_assert(kFinderInfoAt == 50, "two descriptors end at 50");
static_assert(kFinderInfoAt + kFinderInfoSize == kAppleDoubleHeaderSize,
              "the resource fork follows the Finder information");

} // namespace

std::string finderInfoOf(const HmpfileHdr& header) {
    std::string info(kFinderInfoSize, '\0');
    for (int i = 0; i < 4; ++i) {
        info[i] = static_cast<char>(header.fileType[i]);
        info[4 + i] = static_cast<char>(header.fileCreator[i]);
    }
    info[8] = static_cast<char>(header.finderFlags.b[0]);
    info[9] = static_cast<char>(header.finderFlags.b[1]);
    return info;
}

bool hasFinderInfo(const HmpfileHdr& header) {
    return finderInfoOf(header) != std::string(kFinderInfoSize, '\0');
}

std::string appleDoubleHeader(const HmpfileHdr& header) {
    std::string out;
    out.reserve(kAppleDoubleHeaderSize);
    putBE32(out, kAppleDoubleMagic);
    putBE32(out, kAppleDoubleVersion);
    out.append(16, '\0');
    out += '\0';
    out += '\2';
    putBE32(out, kEntryFinderInfo);
    putBE32(out, kFinderInfoAt);
    putBE32(out, kFinderInfoSize);
    putBE32(out, kEntryResourceFork);
    putBE32(out, kAppleDoubleHeaderSize);
    putBE32(out, header.rsrcLength.get());
    out += finderInfoOf(header);
    return out;
}
