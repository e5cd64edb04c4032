// Runs one decompressor over a fork's compressed bytes the way fork
// extraction does (archive positioned at the fork, output file created, then
// decompress, flush, read the CRC) and returns what reached the output file.
#pragma once

#include <cstdint>
#include <string>

#include "decompress/hmpdec.h"
#include "platform/console.h"
#include "support/run.h"

struct DecodeResult {
    std::string out;
    uint16_t crc = 0;
    int16_t streamError = 0; // the decoder refused its stream
    // decodeForkUntilExit only: the exit code when the library ended the run
    // (-1 when it did not), and what it printed.
    int exitCode = -1;
    std::string printed;
};

namespace decode_harness {

template <class Decoder>
DecodeResult run(const std::string& compressed, int32_t expandedSize, bool translateCR,
                 const std::string& prefix, int64_t compLength = -1) {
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
    try {
        Decoder d(&in, &out, compLength < 0 ? static_cast<int64_t>(compressed.size()) : compLength,
                  expandedSize);
        d.translateCR = translateCR ? 1 : 0;
        try {
            d.decompress();
            d.flush();
        } catch (const ProgramExit& e) {
            // As fork extraction does for a front end that keeps a damaged
            // fork: what was decoded before the end goes out.
            r.exitCode = e.code;
            if (compLength >= 0) d.flush();
        }
        r.crc = d.crc;
        r.streamError = d.streamError;
    } catch (const ProgramExit& e) { // only in the console's embedded mode
        r.exitCode = e.code;
    }
    out.close();
    in.close();
    r.out = readFileBytes(outPath);
    return r;
}

} // namespace decode_harness

// `prefix` bytes stand in front of the fork in the archive file, so a test can
// check that decoding starts at the archive's logical position.
template <class Decoder>
DecodeResult decodeFork(const std::string& compressed, int32_t expandedSize,
                        bool translateCR = false, const std::string& prefix = "") {
    return decode_harness::run<Decoder>(compressed, expandedSize, translateCR, prefix);
}

// For a stream the library gives up on: the console runs embedded, so the
// end of the run arrives in exitCode and printed, and out holds what was
// written by then.
template <class Decoder>
DecodeResult decodeForkUntilExit(const std::string& compressed, int32_t expandedSize) {
    conSetEmbedded(true);
    DecodeResult r = decode_harness::run<Decoder>(compressed, expandedSize, false, "");
    r.printed = conTakeCaptured();
    conSetEmbedded(false);
    return r;
}

// A fork whose archive ends early: the decoder is told the fork holds
// `compLength` bytes, more than `compressed` has, so a read falls short and
// the library ends the run. out holds what was written by then, and what
// waited in outBuf (a front end that keeps damaged forks writes it out).
template <class Decoder>
DecodeResult decodeTruncatedFork(const std::string& compressed, int64_t compLength,
                                 int32_t expandedSize) {
    conSetEmbedded(true);
    DecodeResult r = decode_harness::run<Decoder>(compressed, expandedSize, false, "", compLength);
    r.printed = conTakeCaptured();
    conSetEmbedded(false);
    return r;
}
