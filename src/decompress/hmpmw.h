// Method 8: the MW dictionary method.
//
// Each dictionary entry (numbered from 256) is the string of the code
// received before the one that made it, followed by the string of that code.
// Codes are as wide as the bit length of (highest entry + 1), packed least
// significant bit first with no grouping; the code one above the highest
// entry resets the dictionary.
//
// Untrusted: every compressed byte. Codes above the next free number end
// decoding quietly (the CRC then fails the fork). An expansion that would need
// more than the 3000 entries of expandStack is refused through streamError.
// Decoding also ends once the framework keeps no further output, so a small
// damaged stream whose strings double at every code cannot run for ages.
#pragma once

#include <cstdint>

#include "decompress/hmpdec.h"
#include "decompress/strhist.h"

class HmpMWDecompress : public HmpDecompress {
public:
    // The stream's constants (the encoder in tools/ writes by them): the first
    // dictionary entry, and the last one that can be made (the code after it
    // ends decoding).
    static constexpr int32_t kFirstEntry = 256;
    static constexpr int32_t kLastEntry = 16384;
    // codeTab covers codes 0 to 16384: the last code read may make entry 16384.
    static constexpr int32_t kCodeTabEntries = 16385;
    static constexpr int32_t kStackEntries = 3000;

    HmpMWDecompress(File* archive, ExtFile* output, int64_t compLength, int64_t expLength);
    ~HmpMWDecompress() override;

    void decompress() override;

private:
    void DecodeMW();
    // Writes the string of `code` by expanding it. False when decoding has
    // to stop: the expansion outgrew expandStack (streamError is set), or
    // the framework keeps no more output.
    bool output(int32_t code);

    OwnedArray<uint16_t> codeTab;
    OwnedArray<uint16_t> expandStack;
    int16_t firstCode = 0;

    // The output, and the strings written since the dictionary began. An
    // entry is the string of the code before it followed by the string of
    // its own code, so it lies in the history in one piece. An entry the
    // history does not hold, or whose expansion would outgrow expandStack
    // (which output() must refuse exactly where it does), is expanded.
    StringHistory hist;
    OwnedArray<uint16_t> needTab; // by entry: the expandStack depth its expansion needs
};
