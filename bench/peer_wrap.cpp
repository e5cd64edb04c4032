// Puts one of our own fork streams behind another tool's file header, so that
// the tool decodes the very bytes dehamper decodes:
//
//   peer_wrap 2 RAW ARCHIVE OUT.Z     method 2 behind a compress header (14 bits,
//                                     block mode); uncompress reads it
//   peer_wrap 5 RAW ARCHIVE OUT.lzh   method 5 as the one -lh1- member, named
//                                     "out", of an LHA level-0 archive
//
// RAW is the expanded file. The stream is encoded afresh with the writer's
// default options, and must occur in ARCHIVE (the bench's archive of RAW with
// that method), so both tools are shown the same stream.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "encode.h"
#include "mac/maclib.h"

namespace {

using hmpw::Bytes;

bool readAll(const char* path, Bytes& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

void putLE32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// compress's header: the magic 1F 9D, then block mode (80) with the largest
// code width, 14 bits as method 2 uses.
Bytes compressFile(const Bytes& stream) {
    Bytes f = {0x1F, 0x9D, 0x80 | 14};
    f.insert(f.end(), stream.begin(), stream.end());
    return f;
}

// An LHA level-0 archive of one member: the header (its length byte counts
// from the method field to the CRC, its checksum byte is the sum of the same
// bytes), the packed bytes, then the 0 byte that ends the archive.
Bytes lhaFile(const Bytes& stream, const Bytes& raw) {
    static const char kName[] = "out";
    Bytes h;
    for (char c : std::string("-lh1-")) h.push_back(static_cast<uint8_t>(c));
    putLE32(h, static_cast<uint32_t>(stream.size()));
    putLE32(h, static_cast<uint32_t>(raw.size()));
    putLE32(h, 0x5A210000); // 2025-01-01 00:00 as an MS-DOS date and time
    h.push_back(0x20);      // archive attribute
    h.push_back(0);         // header level 0
    h.push_back(sizeof kName - 1);
    h.insert(h.end(), kName, kName + sizeof kName - 1);
    uint16_t crc = 0;
    calcCRC16(raw.data(), static_cast<uint32_t>(raw.size()), &crc);
    h.push_back(static_cast<uint8_t>(crc));
    h.push_back(static_cast<uint8_t>(crc >> 8));
    uint8_t sum = 0;
    for (uint8_t b : h) sum = static_cast<uint8_t>(sum + b);
    Bytes f = {static_cast<uint8_t>(h.size()), sum};
    f.insert(f.end(), h.begin(), h.end());
    f.insert(f.end(), stream.begin(), stream.end());
    f.push_back(0);
    return f;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5 || (std::string(argv[1]) != "2" && std::string(argv[1]) != "5")) {
        std::fprintf(stderr, "usage: peer_wrap 2|5 RAW ARCHIVE OUT\n");
        return 1;
    }
    const int method = std::atoi(argv[1]);
    Bytes raw, archive, stream;
    if (!readAll(argv[2], raw) || !readAll(argv[3], archive)) {
        std::fprintf(stderr, "peer_wrap: cannot read %s or %s\n", argv[2], argv[3]);
        return 1;
    }
    std::string err;
    if (!hmpw::encodeFork(method, raw, hmpw::EncodeOptions{}, stream, err)) {
        std::fprintf(stderr, "peer_wrap: %s\n", err.c_str());
        return 1;
    }
    if (std::search(archive.begin(), archive.end(), stream.begin(), stream.end()) ==
        archive.end()) {
        std::fprintf(stderr, "peer_wrap: the method-%d stream is not the one in %s\n", method,
                     argv[3]);
        return 1;
    }
    const Bytes out = method == 2 ? compressFile(stream) : lhaFile(stream, raw);
    FILE* f = std::fopen(argv[4], "wb");
    if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "peer_wrap: cannot write %s\n", argv[4]);
        return 1;
    }
    return 0;
}
