// Method 3: static Huffman over bytes.
//
// The fork begins with the code tree in preorder (bit 0: an inner node whose
// 0-subtree and then 1-subtree follow; bit 1: a leaf and its 8-bit value),
// and the codes of the bytes follow with no alignment. Bits are taken most
// significant first. Exactly expandedSize bytes are decoded; code bits
// missing at the end of the fork read as 1.
//
// Untrusted: every compressed byte. A tree description that needs more than
// the 512 node records, or that is still unfinished when the fork's bytes run
// out, is refused through streamError before any byte is written. The tree is
// built without recursion, so no description can exhaust the call stack.
#pragma once

#include <cstdint>

#include "decompress/hmpdec.h"

struct node {
    int16_t isLeaf;
    int16_t value;
    node* one;
    node* zero;
};

class HmpDecompressHuffman : public HmpDecompress {
public:
    // A tree over bytes has at most 256 leaves and 255 inner nodes.
    static constexpr int kNodeCount = 512;

    HmpDecompressHuffman(File* archive, ExtFile* output, int64_t compLength, int64_t expLength);
    ~HmpDecompressHuffman() override;

    void decompress() override;

private:
    void hmp_huffman(uint32_t count);
    // Builds the tree; false when the description is refused.
    bool read_tree();
    // Builds the subtree whose description starts at the next bit; null when
    // the description is refused.
    node* read_sub_tree();
    void dehuffman(uint32_t count);
    int16_t getbit();
    int16_t getdecodebyte();
    // readByte for the tree reader: the end of the fork reads as FF and is
    // remembered in inputEnded.
    uint8_t nextInputByte();

    // The code bits after the tree are held in a 64-bit buffer: `count` of
    // them at the top of `bits`, the next one topmost. Bits below them are
    // zero or already the stream's next bits, so a refill may OR in bytes it
    // has seen before. The decoding loop keeps the buffer in locals and hands
    // it to these by reference.
    //
    // Tops the buffer up from what inBuf holds, and past the fork's end with
    // FF bytes (counted in padBytes); reads no block of the fork.
    void refillBits(uint64_t& bits, int& count);
    // The next code bit; reads the next block of the fork only when no bit
    // is held and inBuf is used up, as a bit-by-bit reader would.
    int takeBit(uint64_t& bits, int& count);
    // Walks on from node n, a bit at a time, to a leaf; its byte.
    uint8_t gethuffbyte(const node* n, uint64_t& bits, int& count);
    // True once the code bits taken run so far past the fork's end that the
    // stream is refused (see kMaxPastEnd).
    bool tooFarPastEnd(int count) const {
        return padBytes && static_cast<int64_t>(padBytes) * 8 - count > (kMaxPastEnd + 1) * 8;
    }
    // Builds `table` and `substitute` from the tree (not a lone leaf); true
    // when every code is 8 bits long.
    bool buildTable();

    node nodes[kNodeCount] = {};
    node* nextNode = nodes;
    int16_t bitsLeft = 0;
    // The input byte whose low bitsLeft bits are still unused.
    int16_t curByte = 0;
    // Set once a bit was asked for beyond the fork's bytes.
    bool inputEnded = false;
    // Bytes read as FF beyond the fork's end. A sound stream's codes end
    // inside its last byte; a stream that needs more than kMaxPastEnd bytes
    // past the first missing one is damaged (its header promises more than
    // its data holds) and is refused rather than decoded to its promised
    // length out of nothing.
    static constexpr uint32_t kMaxPastEnd = 8;
    uint32_t pastEnd = 0;

    // FF bytes taken into the code-bit buffer past the fork's end.
    uint32_t padBytes = 0;

    // Codes are looked up by their next kTableBits bits. An entry holds one
    // byte, or two when both codes fit in those bits, or, for a code longer
    // than kTableBits, the node reached after them, from which the walk goes
    // on. Layout: bits 0-4 bits used by the entry's bytes, 5-8 bits of the
    // first byte's code, 9-10 bytes held (0: a long code), 16-23 the first
    // byte (or, for a long code, bits 16-25 the node's index), 24-31 the
    // second.
    static constexpr int kTableBits = 12;
    uint32_t table[1 << kTableBits] = {};
    // When every code is 8 bits long, the byte of each code.
    uint8_t substitute[256] = {};
};
