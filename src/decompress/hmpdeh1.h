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

    HmpDecompressHuffman(File* archive, ExtFile* output, int32_t compLength, int32_t expLength);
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
    int16_t gethuffbyte(node* root);
    // The table of the first kPeekBits bits of every code (below); false
    // when the tree is a single leaf, which reads no bits.
    bool buildPeekTable();
    // Uses up n bits as n getbit calls would.
    void skipBits(int n);
    // readByte for the bit readers: the end of the fork reads as FF and is
    // remembered in inputEnded.
    uint8_t nextInputByte();

    node nodes[kNodeCount] = {};
    node* nextNode = nodes;
    int16_t bitsLeft = 0;
    // The input byte whose low bitsLeft bits are still unused.
    int16_t curByte = 0;
    // Set once a bit was asked for beyond the fork's bytes.
    bool inputEnded = false;
    // Bytes read as FF beyond the fork's end. A sound stream's codes end
    // inside its last byte; a stream that needs kMaxPastEnd bytes more is
    // damaged (its header promises more than its data holds) and is refused
    // rather than decoded to its promised length out of nothing.
    static constexpr uint32_t kMaxPastEnd = 8;
    uint32_t pastEnd = 0;

    // Codes are looked up by their first kPeekBits bits where those bits are
    // already in inBuf: a code no longer than that is one look-up, a longer
    // one goes on bit by bit from the node reached. Bits are taken exactly as
    // getbit takes them, and never from beyond what inBuf holds, so the input
    // is read as the bit-by-bit walk reads it.
    static constexpr int kPeekBits = 10;
    struct Peek {
        const node* to; // the leaf reached, or the inner node after kPeekBits bits
        int16_t bits;   // bits used: the code's length, or kPeekBits
    };
    Peek peek[1 << kPeekBits] = {};
};
