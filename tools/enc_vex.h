// The method-13 encoder of the archive writer, in its layers: an LZ77 parse
// into literals and matches, codes fitted to the parse (or a preset set), and
// the bit writer that lays out the header byte, the code lengths and the
// symbols. Tests use the layers to build streams the encoder would never
// choose on its own.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "decompress/ispumain.h"
#include "encode.h"

namespace hmpw {

constexpr uint32_t kVexMinMatch = 3;
constexpr uint32_t kVexMaxMatch = 32832;
constexpr uint32_t kVexMaxDistance = VexDecompress::kRing;

// One step of a parse: a literal byte (length 0) or a match.
struct VexToken {
    uint32_t length; // 0 for a literal, else kVexMinMatch..kVexMaxMatch
    uint32_t value;  // the literal byte, or the distance back (1 and up)
};

// Parses `in` with a hash-chain match finder and one step of lazy matching.
// No match reaches farther back than maxDistance nor before the first byte.
std::vector<VexToken> vexParse(const Bytes& in, uint32_t maxDistance);

// The three codes of a fork as code lengths in symbol order, 0 where a symbol
// has no code.
struct VexCodes {
    int preset = 0;        // 1..5: the preset set, nothing sent
    bool sameCode = false; // one literal/length code serves both turns
    int distCount = 10;    // distance symbols, 10..17
    std::array<uint8_t, 321> first{};
    std::array<uint8_t, 321> second{};
    std::array<uint8_t, 17> dist{};
};

// Codes fitted to the statistics of `tokens` (each table's share of symbols,
// the end symbol included), at most 15 bits long.
VexCodes vexFitCodes(const std::vector<VexToken>& tokens, bool sameCode);
// The preset set 1..5.
VexCodes vexPresetCodes(int preset);
// The largest distance the codes can express.
uint32_t vexMaxDistance(const VexCodes& codes);

// Least significant bit first.
class BitWriter {
public:
    // count 0..32
    void put(uint32_t value, unsigned count) {
        acc_ |= (value & ((uint64_t(1) << count) - 1)) << held_;
        held_ += count;
        if (held_ >= 32) spill();
    }
    // Pads the last byte with zero bits and hands over the bytes.
    Bytes finish();

private:
    // Moves the accumulator's low 32 bits into the byte buffer.
    void spill();

    uint64_t acc_ = 0;
    unsigned held_ = 0; // bits in acc_, below 32 between calls
    uint8_t buf_[4096];
    size_t bufUsed_ = 0;
    Bytes out_;
};

// The header byte and, unless a preset is named, the code lengths.
void vexWriteHeader(BitWriter& bw, const VexCodes& codes);
// The tokens, then the end symbol when `withEnd`, switching codes as the
// decoder does. Returns false when a token needs a symbol without a code.
bool vexWriteTokens(BitWriter& bw, const VexCodes& codes, const std::vector<VexToken>& tokens,
                    bool withEnd = true);

// encodeVex: the whole fork. options.preset (0..5) names a preset set or 0 to
// send fitted codes; options.sameCode asks for one literal/length code.
Bytes encodeVex(const Bytes& in, const EncodeOptions& options);

} // namespace hmpw
