// Fork encoders of the archive writer, one per compression method.
//
// Each encoder turns the expanded bytes of a fork into the compressed bytes
// that the matching decoder of the program reads back exactly. They follow the
// archive format's method descriptions to the bit, so that any independent
// decoder reads what they write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hmpw {

using Bytes = std::vector<uint8_t>;

struct EncodeOptions {
    // Method 13: 0 sends the codes in the stream, 1 to 5 use that preset set.
    int preset = 0;
    // Method 13 with sent codes: send one literal/length code for both tables
    // (the same-code bit of the header byte).
    bool sameCode = false;
    // Method 13 with sent codes: choose every match and literal by its cost in
    // bits under codes fitted to a first parse (slower, smaller).
    bool best = false;
    // Method 2: emit a clear code after every this many codes (0: only when
    // the dictionary is full and compression suffers).
    uint32_t lzwClearEvery = 0;
    // Method 8: reset the dictionary once it holds this many entries (0: just
    // before the format's limit).
    uint32_t mwResetAt = 0;
};

Bytes encodeStored(const Bytes& in);
Bytes encodeRLE(const Bytes& in);
// Method 2: adaptive LZW, clearing as options.lzwClearEvery says.
Bytes encodeLZW(const Bytes& in, const EncodeOptions& options);
// Method 3: static Huffman with the tree in front.
Bytes encodeHuffman(const Bytes& in);
// Method 8: MW, resetting as options.mwResetAt says.
Bytes encodeMW(const Bytes& in, const EncodeOptions& options);

// Method 13 (enc_vex.h has its layers): options.preset 0..5, options.sameCode.
Bytes encodeVex(const Bytes& in, const EncodeOptions& options);

// What the method-5 encoder did, for callers that want to see it.
struct LzahStats {
    uint32_t literals = 0;
    uint32_t matches = 0;
    // Times the adaptive tree was rebuilt (its root count reached 0x8000).
    uint32_t rebuilds = 0;
};
Bytes encodeLZAH(const Bytes& in, const EncodeOptions& options, LzahStats* stats = nullptr);

// Encodes `in` with the method code. Returns false, with a message in `err`,
// for a method this writer cannot encode.
bool encodeFork(int method, const Bytes& in, const EncodeOptions& options, Bytes& out,
                std::string& err);

} // namespace hmpw
