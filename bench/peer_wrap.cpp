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
#include "peer_formats.h"

namespace {

using hmpw::Bytes;

bool readAll(const char* path, Bytes& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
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
    const Bytes out = method == 2 ? hmpw::asCompressFile(stream) : hmpw::asLhaArchive(stream, raw);
    FILE* f = std::fopen(argv[4], "wb");
    if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "peer_wrap: cannot write %s\n", argv[4]);
        return 1;
    }
    return 0;
}
