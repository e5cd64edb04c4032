#include "mac/macbina.h"

#include <cstring>

#include "foundation/file.h"
#include "mac/maclib.h"
#include "platform/dosio.h"

using namespace macbin;

void macBinaryHeader::setTo(const HmpfileHdr& h) {
    // The catalogue keeps at most 63 characters; a header whose name field is
    // not terminated inside it must not spill into the type field.
    size_t n = strnlen(h.fileName, kNameMax);
    bytes[kNameLength] = static_cast<uint8_t>(n);
    memcpy(bytes + kName, h.fileName, n);
    memset(bytes + kName + n, 0, kType - kName - n);
    memcpy(bytes + kType, h.fileType, 4);
    memcpy(bytes + kCreator, h.fileCreator, 4);
    bytes[kFlagsHigh] = h.finderFlags.b[0];
    bytes[kFlagsLow] = h.finderFlags.b[1];
    memcpy(bytes + kDataLength, h.dataLength.b, 4);
    memcpy(bytes + kRsrcLength, h.rsrcLength.b, 4);
    memcpy(bytes + kCreateDate, h.createDate.b, 4);
    memcpy(bytes + kModifyDate, h.modifyDate.b, 4);
    bytes[kVersion] = kVersionII;
    bytes[kMinVersion] = kVersionII;
    // MacBinary II readers refuse a header whose CRC field does not hold the
    // CRC of the bytes before it.
    const uint16_t crc = crc16Xmodem(bytes, kCRC);
    bytes[kCRC] = static_cast<uint8_t>(crc >> 8);
    bytes[kCRC + 1] = static_cast<uint8_t>(crc);
}

int16_t macBinaryHeader::write(ExtFile* output) {
    return dosWrite(output->handle, bytes, kSize) == kSize ? 0 : 1;
}

int16_t macBinaryHeader::pad(ExtFile* output, uint32_t forkLength) {
    uint32_t r = forkLength % kSize;
    if (r == 0) return 0;
    static const uint8_t zeros[kSize] = {};
    uint32_t n = kSize - r;
    return dosWrite(output->handle, zeros, n) == static_cast<int32_t>(n) ? 0 : 1;
}

int16_t macBinaryHeader::dataForkWritten(ExtFile* output) {
    return pad(output, readBE32(bytes + kDataLength));
}

int16_t macBinaryHeader::rsrcForkWritten(ExtFile* output) {
    return pad(output, readBE32(bytes + kRsrcLength));
}
