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
    // The next code, or -1 when the fork's bytes are used up.
    int32_t getcode();
    // Reads up to codeBits bytes into groupBuf; returns the count read.
    int16_t readGroup();
    // Writes what the stack holds, then ends the run with the stack error.
    [[noreturn]] void stackOverflow(const uint8_t* top);
    // Writes the string of `code` (the previous string and finChar when the
    // code is the one being defined) straight into outBuf; false, having
    // delivered nothing, when that cannot be done exactly.
    bool writeDirect(int32_t code, int32_t oldCode);
    // Writes the string of `code` by copying it from the history; false,
    // having delivered nothing, when the history does not hold it.
    bool writeFromHistory(int32_t code, int32_t nextCode);

    int16_t codeBits = 9;
    int16_t maxBits = 14;
    int16_t maxCode = 511;
    int16_t maxMaxCode = 16384;
    int16_t nextFree = 257;
    int16_t clearFlag = 0;
    OwnedArray<uint8_t> decodeStack;
    OwnedArray<uint8_t> suffixTab;
    OwnedArray<uint16_t> prefixTab;
    // String length of each code, so a string can be written in place,
    // back to front. Only a hint: it is checked against the chain it claims.
    OwnedArray<uint16_t> lengthTab;
    // First byte of the string written last.
    uint8_t finChar = 0;
    int16_t bitOffset = 0;
    int16_t bitSize = 0;
    // A group is at most 14 bytes; the two spare bytes let a code be fetched
    // with one 32-bit load from any bit offset inside the group.
    uint8_t groupBuf[16] = {};
    // codeBits low bits set, built from rmask when the width changes.
    uint32_t codeMask = 0x1FF;

    // Every string written since the last clear. A dictionary entry's string
    // is the previous string and the first byte of the next. Where the
    // history cannot vouch for a string (it is full, or a damaged stream
    // named a code whose chain differs from what was written), the chain
    // walk decides.
    StringHistory hist;
    int32_t histValidEnd = 257; // hist.entry(code) is valid for 257 <= code < this
    bool prevInHist = false;    // the string written last is what its code's chain says
};
