// Method 5: LZSS over a 4096-byte window, with literals and match lengths
// coded by one adaptive Huffman tree over 314 symbols and match positions by a
// fixed prefix code for their upper 6 bits followed by 6 plain bits.
//
// The model (the tree, its update after every symbol, its rebuild when the
// root's count reaches 0x8000, and the position code) lives in namespace lzah
// so that the archive writer's encoder runs exactly the model the decoder runs.
//
// Untrusted: every compressed byte. Whatever the bits say, the walk down the
// tree stays inside the tables, a match reads only the 4096 bytes behind the
// write position, and decoding ends exactly at the fork's expected length. Damage is not detected
// here: it shows as a CRC mismatch of the fork.
#pragma once

#include <array>
#include <cstdint>

#include "decompress/hmpdec.h"

namespace lzah {

inline constexpr int32_t kWindowSize = 4096;
inline constexpr int32_t kMinMatch = 3;
inline constexpr int32_t kMaxMatch = 60;
// Decoding starts writing here; the window below it holds spaces.
inline constexpr int32_t kStartPos = kWindowSize - kMaxMatch;
// 256 literal bytes, then the match lengths 3 to 60.
inline constexpr int32_t kSymbols = 256 + kMaxMatch - kMinMatch + 1;
inline constexpr int32_t kNodes = 2 * kSymbols - 1;
inline constexpr int32_t kRoot = kNodes - 1;
inline constexpr uint16_t kFreqLimit = 0x8000;
static_assert(kSymbols == 314 && kNodes == 627);

// The tables of one tree. freq has kNodes + 1 entries (the last a sentinel),
// parent kNodes + kSymbols (entry kNodes + s is the node of symbol s), child
// kNodes (an inner node's first child, the second being the next node; for a
// leaf, kNodes + its symbol).
struct Tree {
    uint16_t* freq;
    uint16_t* parent;
    uint16_t* child;
};

// Every symbol with count 1, paired in order into inner nodes.
void startTree(const Tree& t);
// The tree is rebuilt before the next symbol is counted once the root's count
// has reached the limit.
inline bool rebuildDue(const Tree& t) { return t.freq[kRoot] >= kFreqLimit; }
// Halves every leaf's count (rounding up) and builds the inner nodes anew.
void rebuildTree(const Tree& t);
// Adds 1 to the count of symbol s (0..kSymbols-1) and of every node above it,
// swapping nodes to keep the counts sorted. The rebuild must not be due.
void countSymbol(const Tree& t, int32_t s);
// countSymbol for the symbol whose code was just walked: path[0..n-1] are the
// nodes the walk went through below the root, path[n - 1] the symbol's own
// (each the parent of the next, as the tree's links say until a node moves).
void countPath(const Tree& t, const uint16_t* path, int32_t n);
// The whole update after symbol s: the rebuild when due, then the count.
// Returns true when it rebuilt.
bool updateTree(const Tree& t, int32_t s);

// The prefix code of an upper position value (0..63): lengths 3 to 8 bits,
// consecutive codes in increasing order of value, starting from all zeros.
struct PositionCode {
    uint8_t code;
    uint8_t len;
};

constexpr std::array<PositionCode, 64> makePositionCodes() {
    std::array<PositionCode, 64> codes{};
    uint32_t code = 0;
    uint32_t prevLen = 3;
    for (uint32_t v = 0; v < 64; ++v) {
        const uint32_t len = v < 1 ? 3 : v < 4 ? 4 : v < 12 ? 5 : v < 24 ? 6 : v < 48 ? 7 : 8;
        if (v > 0) code = (code + 1) << (len - prevLen);
        codes[v] = {static_cast<uint8_t>(code), static_cast<uint8_t>(len)};
        prevLen = len;
    }
    return codes;
}
inline constexpr std::array<PositionCode, 64> positionCodes = makePositionCodes();
// A complete code: the last value takes the last 8-bit pattern.
static_assert(positionCodes[63].code == 0xFF && positionCodes[63].len == 8);

// For each first byte of a coded position: the upper value whose code is a
// prefix of that byte (upper = true) or that code's length (upper = false).
constexpr std::array<uint8_t, 256> makePositionDecodeTable(bool upper) {
    std::array<uint8_t, 256> table{};
    for (uint32_t v = 0; v < 64; ++v) {
        const uint32_t shift = 8u - positionCodes[v].len;
        const uint32_t first = static_cast<uint32_t>(positionCodes[v].code) << shift;
        for (uint32_t i = first; i < first + (1u << shift); ++i)
            table[i] = static_cast<uint8_t>(upper ? v : positionCodes[v].len);
    }
    return table;
}

} // namespace lzah

class HmpDecompressLZAH : public HmpDecompress {
public:
    HmpDecompressLZAH(File* archive, ExtFile* output, int64_t compLength, int64_t expLength);
    ~HmpDecompressLZAH() override;

    void decompress() override;

    static constexpr std::array<uint8_t, 256> d_code = lzah::makePositionDecodeTable(true);
    static constexpr std::array<uint8_t, 256> d_len = lzah::makePositionDecodeTable(false);

    // The match history and, after it, the decoded bytes not yet handed on.
    OwnedArray<uint8_t> window;
    OwnedArray<uint16_t> freqTab;
    OwnedArray<uint16_t> parentTab;
    OwnedArray<uint16_t> childTab;
    uint16_t inBits = 0;
    uint8_t inBitCount = 0;
    uint16_t outBits = 0;
    uint8_t outBitCount = 0;
    // Bytes read as zeros beyond the fork's end. A sound stream reads at most
    // a byte or two ahead of its last bit; one that needs kMaxPastEnd bytes
    // more is damaged (its header promises more than its data holds) and is
    // refused rather than decoded to its promised length out of nothing.
    static constexpr uint32_t kMaxPastEnd = 8;
    uint32_t pastEnd = 0;

private:
    void Decode();
    void StartHuff();
    int16_t DecodeChar();
    int16_t DecodePosition();
    int16_t GetBit();
    int16_t GetByte();
    int16_t GetNBits(int16_t n);
    void update(int16_t s);
    void reconst();

    // Tops up inBits with one more byte when it holds 8 bits or fewer.
    void fillBits();
    lzah::Tree tree() const { return {freqTab, parentTab, childTab}; }
};
