/*
 * Turns the low four bits of a method byte into a row of a constant table, which answers for the
 * code's name, its refusal wording and the decoder to build. Both functions go through the same
 * masked lookup, and a row's make can answer null even for a supported code.
 */
#include "decompress/methods.h"

#include <new>

#include "decompress/hmpdeh1.h"
#include "decompress/hmplzah.h"
#include "decompress/hmplzw.h"
#include "decompress/hmpmw.h"
#include "decompress/hmpnone.h"
#include "decompress/hmprle.h"
#include "decompress/ispumain.h"

namespace {

// Null when memory is short; the decoder's own allocations fail fatally.
template <class Decoder>
std::unique_ptr<HmpDecompress> make(File* archive, ExtFile* output, int64_t comp, int64_t exp) {
    return std::unique_ptr<HmpDecompress>(new (std::nothrow) Decoder(archive, output, comp, exp));
}

constexpr const char* kUnknown = "is unknown and";

// A row's position is its code, so the rows must keep their order. Each row has either a name and
// a factory, or a refusal.
const MethodInfo kMethods[16] = {
    /* 0 */ {"stored", nullptr, make<HmpNoCompression>, false},
    /* 1 */ {"rle", nullptr, make<HmpRLE>, false},
    /* 2 */ {"lzw", nullptr, make<HmpLZWDecompress>, false},
    /* 3 */ {"huffman", nullptr, make<HmpDecompressHuffman>, false},
    /* 4 */ {nullptr, "2", nullptr, false},
    /* 5 */ {"lzah", nullptr, make<HmpDecompressLZAH>, false},
    /* 6 */ {nullptr, "4", nullptr, false},
    /* 7 */ {nullptr, "3", nullptr, false},
    /* 8 */ {"mw", nullptr, make<HmpMWDecompress>, false},
    /* 9 */ {nullptr, "1", nullptr, false},
    /* 10 */ {nullptr, kUnknown, nullptr, false},
    /* 11 */ {nullptr, kUnknown, nullptr, false},
    /* 12 */ {nullptr, kUnknown, nullptr, false},
    /* 13 */ {"lz77-huffman", nullptr, make<VexDecompress>, true},
    /* 14 */ {nullptr, kUnknown, nullptr, false},
    /* 15 */ {nullptr, kUnknown, nullptr, false},
};

} // namespace

// The mask keeps the index inside the 16 rows: 0x2D gives row 13.
const MethodInfo& methodInfo(uint8_t code) { return kMethods[code & 0x0F]; }

std::string methodName(uint8_t code) {
    const MethodInfo& m = methodInfo(code);
    return m.name ? m.name : "method-" + std::to_string(code & 0x0F);
}
