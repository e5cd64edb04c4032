// Decoding one fork of an archived file: the one path from an entry's header
// to its decoded bytes, taken by both front ends.
//
//   ForkOutcome decodeEntryFork(archive, file, fork, output, options)
//
// positions the archive at the fork (the resource fork follows the entry
// header, the data fork follows the resource fork), refuses what it cannot
// decode, and otherwise decodes with the decoder its method code names into
// `output`, from the output handle's current position on. It prints nothing:
// the front end words the outcome. The method-13 decoder is the archive's
// own, kept from fork to fork; every other decoder lives for one call.
//
// The library's fatal ends while decoding (a short read, a failed write, no
// memory) end the DOS program as they always have. In the console's embedded
// mode they unwind instead, and the call returns ForkOutcome::failed, having
// freed what the decode held and dropped what it had not yet written.
//
// Forks of any length the format can express (up to 2^32 - 1 bytes, packed
// or expanded) are decoded; only where they start is bounded by the file
// positions of the library (2^31 - 1).
//
// Untrusted: the entry header and every byte of the fork.
#pragma once

#include <cstdint>
#include <string>

#include "archive/hmpfile.h"

class HmpFile;

struct ForkOptions {
    // Insert an LF after every CR of the decoded bytes (the CRC covers the
    // bytes as decoded).
    bool translateCR = false;
    // When the decode fails (but not its output, and not by a requested
    // stop), deliver what it decoded up to then instead of dropping it, for a
    // front end that keeps damaged output.
    bool deliverOnFailure = false;
};

struct ForkOutcome {
    enum class Verdict {
        empty,       // the header gives the fork no bytes; nothing was decoded
        encrypted,   // the entry is encrypted or optimised
        outOfRange,  // the fork starts beyond 2^31 - 1, past any file position
        unreachable, // the archive could not be positioned at the fork
        unsupported, // no decoder for the method code
        decoded,     // decoded to the end: compare crc/length with the header
        refused,     // the decoder gave up on the stream as damaged
        failed,      // the library stopped (see failure and message)
    };
    // stopped: decodeStopRequested asked for it.
    enum class Failure { none, read, write, stopped, other };

    Verdict verdict = Verdict::empty;
    // The archive stands at the fork's first byte. Set whatever the verdict:
    // the position is tried before anything else is decided.
    bool positioned = false;
    uint8_t method = 0;         // the method byte as stored
    uint16_t crc = 0;           // of the bytes delivered (decoded, refused, failed)
    uint16_t expectedCrc = 0;   // from the header
    int64_t length = 0;         // bytes delivered
    int64_t expectedLength = 0; // from the header
    Failure failure = Failure::none;
    std::string message; // failed: the library's console text
    int writeError = 0;  // failed by write: the errno of the write, when known
};

ForkOutcome decodeEntryFork(HamperFile& archive, HmpFile* file, forkType fork, ExtFile* output,
                            const ForkOptions& options = {});
