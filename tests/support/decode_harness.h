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

// What differs between two decodings of the same fork (the bytes, the CRC, the
// refusal, how the run ended), or "" when nothing does.
inline std::string decodeDifference(const DecodeResult& a, const DecodeResult& b) {
    if (a.out != b.out) {
        size_t i = 0;
        while (i < a.out.size() && i < b.out.size() && a.out[i] == b.out[i]) ++i;
        return "output differs at byte " + std::to_string(i) + " (" + std::to_string(a.out.size()) +
               " and " + std::to_string(b.out.size()) + " bytes)";
    }
    if (a.crc != b.crc) return "CRC differs";
    if (a.streamError != b.streamError) return "refusal differs";
    if (a.exitCode != b.exitCode || a.printed != b.printed) return "end of the run differs";
    return "";
}

namespace decode_harness {

template <class Decoder>
DecodeResult run(const std::string& compressed, int32_t expandedSize, bool translateCR,
                 const std::string& prefix, int32_t forkLength = -1) {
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
        Decoder d(&in, &out, forkLength < 0 ? static_cast<int32_t>(compressed.size()) : forkLength,
                  expandedSize);
        d.translateCR = translateCR ? 1 : 0;
        try {
            d.decompress();
            d.finishOutput();
        } catch (const ProgramExit& e) {
            // As fork extraction does for a front end that keeps a damaged
            // fork: what was decoded before the end goes out.
            r.exitCode = e.code;
            if (forkLength >= 0) d.finishOutput();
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

// decodeForkUntilExit for an archive cut short: the fork is said to be
// forkLength bytes long, more than the file holds after its start. What
// waited in outBuf when the run ended is written out too, as fork extraction
// does for a front end that keeps damaged forks.
template <class Decoder>
DecodeResult decodeCutArchiveUntilExit(const std::string& compressed, int32_t forkLength,
                                       int32_t expandedSize) {
    conSetEmbedded(true);
    DecodeResult r = decode_harness::run<Decoder>(compressed, expandedSize, false, "", forkLength);
    r.printed = conTakeCaptured();
    conSetEmbedded(false);
    return r;
}
