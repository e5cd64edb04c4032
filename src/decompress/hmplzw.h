// Method 2: adaptive LZW.
//
// Codes are 9 to 14 bits wide, packed least significant bit first, and read
// in groups of `codeBits` bytes (eight codes). A group is abandoned, its
// unread rest skipped, when the width grows or a clear code (256) arrives.
// The dictionary grows from 257 and freezes at 16384 entries until a clear.
//
// Untrusted: every compressed byte. Any code value the width allows is
// decoded without reading outside the tables; a string that would nest deeper
// than the decode stack (only a damaged dictionary does that, and a cyclic
// one would nest forever) is written as far as it was built and ends the run
// with the stack error.
#pragma once

#include <cstdint>

#include "decompress/hmpdec.h"
#include "decompress/strhist.h"

class HmpLZWDecompress : public HmpDecompress {
public:
    // The stream's constants (the encoder in tools/ writes by them).
    static constexpr int16_t kClearCode = 256;
    static constexpr int16_t kFirstFree = 257;
    static constexpr int16_t kMaxBits = 14;
    static constexpr int16_t kMaxMaxCode = 16384; // entries while the width is 14
    // Entries of prefixTab and suffixTab; codes never exceed 16383.
    static constexpr int32_t kTabEntries = 18013;
    // Bytes of decodeStack; a valid string is shorter than 16384 bytes.
    static constexpr int32_t kStackBytes = 36026;

    // rmask[i] = 2^i - 1: cuts the last byte of a code to its used bits.
    static const uint8_t rmask[9];
    // lmask[i] = FF << i within a byte; kept with rmask, unused by decoding.
    static const uint8_t lmask[9];

    HmpLZWDecompress(File* archive, ExtFile* output, int64_t compLength, int64_t expLength);
    ~HmpLZWDecompress() override;

    void decompress() override;

private:
    // Fills groupBuf with up to codeBits bytes, fewer only where the fork's
    // bytes end; returns the count read.
    int16_t readGroup();
    // Writes what the stack holds, then ends the run with the stack error.
    [[noreturn]] void stackOverflow(const uint8_t* top);

    int16_t codeBits = 9;
    int16_t maxBits = 14;
    int16_t maxCode = 511;
    int16_t maxMaxCode = 16384;
    int16_t nextFree = 257;
    int16_t clearFlag = 0;
    OwnedArray<uint8_t> decodeStack;
    OwnedArray<uint8_t> suffixTab;
    OwnedArray<uint16_t> prefixTab;
    // First byte of the string written last.
    uint8_t finChar = 0;
    // A group is at most 14 bytes; the spare bytes let a code be fetched
    // with one 32-bit load from any bit offset inside the group.
    uint8_t groupBuf[24] = {};

    // The output, and every string written since the last clear. A
    // dictionary entry's string is the previous string and the first byte of
    // the next. Where the history cannot vouch for a string (it is full, or a
    // damaged stream named a code whose chain differs from what was written),
    // the chain walk decides.
    StringHistory hist;
    // Output in the history not yet handed on: from `written` to `histLen`.
    uint32_t written = 0;
    uint32_t histLen = 0;
    // Hands on what waits in the history.
    void deliver();
};
