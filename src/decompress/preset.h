// Constant tables of method 13: the fixed pre-code through which code lengths
// travel, the five preset code sets, and small bit helpers.
//
// Everything here is read-only data shared by the decoder and the archive
// writer's encoder; nothing here is untrusted.
#pragma once

#include <cstdint>

// Symbol counts of the three codes of a method-13 fork.
constexpr int kVexLitLenSymbols = 321; // 0-255 literals, 256-319 lengths, 320 the end
constexpr int kVexEndSymbol = 320;
constexpr int kVexMinDistSymbols = 10;
constexpr int kVexMaxDistSymbols = 17;
constexpr int kVexPreCodeSymbols = 37;

// One code of the pre-code: `code` holds the bits in stream order (bit 0 is
// the first bit read).
struct PrefixCode {
    uint32_t code;
    uint8_t length;
};
extern const PrefixCode prefix_tab_huff[kVexPreCodeSymbols];

// The 4-bit reversal of every index.
extern const uint8_t fourbitmap[16];

// 2^n - 1 for n = 0..15.
extern const uint16_t bitMask[16];

// One preset code set: code lengths in symbol order (none is 0).
struct PresetSet {
    const uint8_t* firstLengths;  // kVexLitLenSymbols lengths
    const uint8_t* secondLengths; // kVexLitLenSymbols lengths
    const uint8_t* distLengths;   // distCount lengths
    uint16_t distCount;
    uint16_t reserved; // carried by the set, unused by decoding
};
// Entries 1 to 5; entry 0 is empty.
constexpr int kVexPresetCount = 5;
extern const PresetSet preset_array[kVexPresetCount + 1];
