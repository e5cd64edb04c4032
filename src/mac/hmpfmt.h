// The on-disk layout of a Hamper archive.
//
// Every multi-byte field is big-endian. Records hold the bytes as read; the
// value types below yield the host integer on demand.
#pragma once

#include <cstdint>

// A big-endian unsigned integer of N bytes, held in archive order.
template <int N, typename T>
struct BigEndian {
    uint8_t b[N] = {};
    T get() const {
        T v = 0;
        for (int i = 0; i < N; ++i) v = static_cast<T>((v << 8) | b[i]);
        return v;
    }
    operator T() const { return get(); }
    void set(T v) {
        for (int i = N - 1; i >= 0; --i) {
            b[i] = static_cast<uint8_t>(v & 0xFF);
            v = static_cast<T>(v >> 8);
        }
    }
};
using BE16 = BigEndian<2, uint16_t>;
using BE32 = BigEndian<4, uint32_t>;

inline uint32_t readBE32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// The 22-byte archive header.
struct ArchiveHdr {
    uint8_t signature[4]; // "HMP!"
    uint8_t unused4[2];
    BE32 archiveLength;    // from the archive offset
    uint8_t signature2[4]; // "vOrn"
    uint8_t version;       // 1 or less: sequential entries; above 1: linked
    uint8_t unused15;
    BE32 firstEntryOffset; // version above 1 only
    uint8_t unused20[2];
};
static_assert(sizeof(ArchiveHdr) == 22, "archive header is 22 bytes");

// The 112-byte entry header that precedes every file, folder and folder end.
struct HmpfileHdr {
    uint8_t rsrcMethod; // high nibble: encrypted/optimised; low nibble: method
    uint8_t dataMethod; // also carries the folder markers
    char fileName[64];  // length-prefixed; version 2 keeps links at 54 and 62
    uint8_t fileType[4];
    uint8_t fileCreator[4];
    BE16 finderFlags;
    BE32 createDate;
    BE32 modifyDate;
    BE32 rsrcLength;
    BE32 dataLength;
    BE32 rsrcPacked;
    BE32 dataPacked;
    BE16 rsrcCRC;
    BE16 dataCRC;
    uint8_t unused104[6];
    BE16 headerCRC; // CRC-16 of bytes 0..109

    const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(this); }
    // Version above 1: offset of the next entry at this level; 0 for the last.
    uint32_t nextOffset() const { return readBE32(bytes() + 54); }
    // Version above 1, folders: offset of the first entry; 0 when empty.
    uint32_t childOffset() const { return readBE32(bytes() + 62); }
};
static_assert(sizeof(HmpfileHdr) == 112, "entry header is 112 bytes");

// The high nibble of either method byte marks an entry encrypted or
// optimised: neither of its forks can be decoded.
inline bool isEncryptedOrOptimised(const HmpfileHdr& h) {
    return ((h.dataMethod | h.rsrcMethod) & 0xF0) != 0;
}

// Folder markers in dataMethod.
inline bool isFolderStart(uint8_t dataMethod) { return dataMethod == 0x20 || dataMethod == 0x30; }
inline bool isFolderEnd(uint8_t dataMethod) { return dataMethod == 0x21 || dataMethod == 0x31; }

// The two signatures, compared as bytes.
extern const char fType[4];  // "HMP!"
extern const char fCreat[4]; // "vOrn"
