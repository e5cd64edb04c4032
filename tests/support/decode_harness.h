// Runs one decompressor over a fork's compressed bytes the way fork
// extraction does (archive positioned at the fork, output file created, then
// decompress, flush, read the CRC) and returns what reached the output file.
#pragma once

#include <cstdint>
#include <string>

#include "decompress/hmpdec.h"
#include "support/run.h"

struct DecodeResult {
    std::string out;
    uint16_t crc = 0;
    int16_t streamError = 0;
};

// `prefix` bytes stand in front of the fork in the archive file, so a test can
// check that decoding starts at the archive's logical position.
template <class Decoder>
DecodeResult decodeFork(const std::string& compressed, int32_t expandedSize,
                        bool translateCR = false, const std::string& prefix = "") {
    TempDir dir;
    const std::string inPath = dir / "fork.bin";
    const std::string outPath = dir / "out.bin";
    writeFileBytes(inPath, prefix + compressed);
    DecodeResult r;
    File in(inPath.c_str());
    in.open(fmRead);
    in.at(static_cast<int32_t>(prefix.size()));
    ExtFile out(outPath.c_str());
    out.open(fmCreate);
    {
        Decoder d(&in, &out, static_cast<int32_t>(compressed.size()), expandedSize);
        d.translateCR = translateCR ? 1 : 0;
        d.decompress();
        d.flush();
        r.crc = d.crc;
        r.streamError = d.streamError;
    }
    out.close();
    in.close();
    r.out = readFileBytes(outPath);
    return r;
}
