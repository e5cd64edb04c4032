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

class HmpMWDecompress : public HmpDecompress {
public:
    // codeTab covers codes 0 to 16384: the last code read may make entry 16384.
    static constexpr int32_t kCodeTabEntries = 16385;
    static constexpr int32_t kStackEntries = 3000;

    HmpMWDecompress(File* archive, ExtFile* output, int32_t compLength, int32_t expLength);
    ~HmpMWDecompress() override;

    void decompress() override;

private:
    void DecodeMW();
    // The next code at the width for `highest`, or -1 at the end of the input.
    int32_t inchar(int32_t highest);
    // Writes the string of `code`. False when decoding has to stop: the
    // expansion outgrew expandStack (streamError is set), or the framework
    // keeps no more output.
    bool output(int32_t code);
    // Writes the string of `code` as output() does, copying it from the
    // history where the history holds it; records where it went.
    bool put(int32_t code);
    // Starts the history afresh for a new dictionary.
    void startHistory();

    OwnedArray<uint16_t> codeTab;
    OwnedArray<uint16_t> expandStack;
    int16_t firstCode = 0;
    uint32_t bitBuf = 0;
    int32_t bitCount = 0;

    // The history: the strings written since the dictionary began, back to
    // back, while they fit. An entry is the string of the code before it
    // followed by the string of its own code, and those two were written one
    // after the other, so every entry's string lies in the history in one
    // piece and can be copied from there instead of expanded. Only an
    // accelerator: an entry the history does not hold, or whose expansion
    // would outgrow expandStack (which output() must refuse exactly where it
    // does), is expanded as before.
    static constexpr uint32_t kHistBytes = 1u << 21;
    struct Span {
        uint32_t pos;
        uint32_t len; // 0: not in the history
    };
    OwnedArray<uint8_t> histBuf; // optional: null runs without a history
    OwnedArray<Span> histTab;    // by entry
    OwnedArray<uint16_t> needTab; // by entry: the expandStack depth its expansion needs
    uint32_t histLen = 0;
    bool histOn = false;
    Span last = {0, 0}; // the string written last, when in the history
};
