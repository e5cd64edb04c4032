#include "mac/macbinread.h"

#include <cstring>

#include "mac/hmpfmt.h"
#include "mac/macbina.h"
#include "mac/maclib.h"

using namespace macbin;

namespace {

constexpr int kOldVersion = 0;     // always 0
constexpr int kZeroFill74 = 74;    // always 0
constexpr int kZeroFill82 = 82;    // always 0
constexpr int kCommentLength = 99; // version II: the Get Info comment behind the forks
constexpr int kSignature = 102;    // version III: "mBIN"
constexpr int kSecondaryLength = 120;
constexpr uint64_t kBlock = 128;

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint64_t padded(uint64_t n) { return (n + kBlock - 1) / kBlock * kBlock; }

} // namespace

bool readMacBinaryHeader(const uint8_t h[128], uint64_t fileSize, MacBinaryInfo& info) {
    if (fileSize < kBlock) return false;
    if (h[kOldVersion] != 0 || h[kZeroFill74] != 0 || h[kZeroFill82] != 0) return false;
    const int nameLength = h[kNameLength];
    if (nameLength < 1 || nameLength > kNameMax) return false;

    int version = 0;
    if (h[kVersion] >= kVersionII && h[kMinVersion] <= kVersionII &&
        crc16Xmodem(h, kCRC) == be16(h + kCRC)) {
        version = std::memcmp(h + kSignature, "mBIN", 4) == 0 ? 3 : 2;
    } else {
        // Version I has nothing but zeros from the comment length on.
        for (int i = kCommentLength; i < 128; ++i)
            if (h[i] != 0) return false;
        version = 1;
    }

    const uint64_t dataLength = readBE32(h + kDataLength);
    const uint64_t rsrcLength = readBE32(h + kRsrcLength);
    const uint64_t dataOffset = kBlock + (version == 1 ? 0 : padded(be16(h + kSecondaryLength)));
    const uint64_t rsrcOffset = dataOffset + padded(dataLength);
    // The last fork need not be padded, but must be there in full.
    const uint64_t end = rsrcLength ? rsrcOffset + rsrcLength : dataOffset + dataLength;
    if (fileSize < end) return false;
    // Nothing of a version I file's own follows its forks.
    if (version == 1 &&
        fileSize > (rsrcLength ? rsrcOffset + padded(rsrcLength) : dataOffset + padded(dataLength)))
        return false;

    info.name.assign(reinterpret_cast<const char*>(h + kName), nameLength);
    std::memcpy(info.type, h + kType, 4);
    std::memcpy(info.creator, h + kCreator, 4);
    info.finderFlags =
        static_cast<uint16_t>(h[kFlagsHigh] << 8 | (version == 1 ? 0 : h[kFlagsLow]));
    info.created = readBE32(h + kCreateDate);
    info.modified = readBE32(h + kModifyDate);
    info.dataOffset = dataOffset;
    info.dataLength = dataLength;
    info.rsrcOffset = rsrcOffset;
    info.rsrcLength = rsrcLength;
    info.version = version;
    return true;
}
