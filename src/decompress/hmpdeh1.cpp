#include "decompress/hmpdeh1.h"

HmpDecompressHuffman::HmpDecompressHuffman(File* archive, ExtFile* output, int32_t compLength,
                                           int32_t expLength)
    : HmpDecompress(archive, output, compLength, expLength) {}

HmpDecompressHuffman::~HmpDecompressHuffman() = default;

void HmpDecompressHuffman::decompress() { hmp_huffman(static_cast<uint32_t>(expandedSize)); }

void HmpDecompressHuffman::hmp_huffman(uint32_t count) {
    if (!read_tree()) {
        streamError = 1;
        return;
    }
    dehuffman(count);
}

uint8_t HmpDecompressHuffman::nextInputByte() {
    // Past the end every byte reads as FF; no need to ask the file again.
    if (inputEnded) {
        ++pastEnd;
        return 0xFF;
    }
    const int16_t c = readByte();
    if (c < 0) inputEnded = true;
    return static_cast<uint8_t>(c);
}

int16_t HmpDecompressHuffman::getbit() {
    if (bitsLeft == 0) {
        curByte = nextInputByte();
        bitsLeft = 8;
    }
    --bitsLeft;
    return static_cast<int16_t>((curByte >> bitsLeft) & 1);
}

int16_t HmpDecompressHuffman::getdecodebyte() {
    if (bitsLeft == 0) return nextInputByte();
    int16_t v = 0;
    for (int i = 0; i < 8; ++i) v = static_cast<int16_t>((v << 1) | getbit());
    return v;
}

bool HmpDecompressHuffman::read_tree() {
    nextNode = nodes;
    bitsLeft = 0;
    return read_sub_tree() != nullptr;
}

/*
 * Builds the subtree described from the next bit on, in the records from
 * nextNode. The preorder is walked with an explicit list of the 1-branches
 * still to be filled (one per inner node whose 0-subtree is being read, so
 * never more than the records), not by recursion: a description of nested
 * inner nodes cannot exhaust the call stack.
 * Returns null when the description needs a record beyond the 512, or asks
 * for bits beyond the fork's bytes.
 */
node* HmpDecompressHuffman::read_sub_tree() {
    node** pending[kNodeCount];
    int depth = 0;
    node* subtree = nullptr;
    node** slot = &subtree;
    for (;;) {
        if (nextNode == nodes + kNodeCount) return nullptr;
        node* n = nextNode++;
        *slot = n;
        n->one = n->zero = nullptr;
        if (getbit()) {
            n->isLeaf = 1;
            n->value = getdecodebyte();
            if (inputEnded) return nullptr;
            if (depth == 0) return subtree;
            slot = pending[--depth];
        } else {
            if (inputEnded) return nullptr;
            n->isLeaf = 0;
            n->value = 0;
            // depth counts inner nodes on the path, each a distinct record.
            pending[depth++] = &n->one;
            slot = &n->zero;
        }
    }
}

int16_t HmpDecompressHuffman::gethuffbyte(node* root) {
    const node* n = root;
    while (!n->isLeaf) n = getbit() ? n->one : n->zero;
    return n->value;
}

/*
 * Decodes count bytes. Bits asked for past the fork's end read as 1. Once the
 * framework drops every further byte (a count beyond what it keeps), the rest
 * would change nothing, so decoding stops there; and a stream that runs far
 * past its end is refused. A lone leaf reads no bits and is never refused.
 */
bool HmpDecompressHuffman::buildPeekTable() {
    if (nodes[0].isLeaf) return false;
    // Depth-first over the first kPeekBits levels; each leaf met fills the
    // entries its code begins, each node at the last level one entry.
    struct Item {
        const node* n;
        int depth;
        uint32_t code;
    };
    Item stack[kPeekBits + 2];
    int top = 0;
    stack[top++] = {nodes, 0, 0};
    while (top) {
        const Item it = stack[--top];
        if (it.n->isLeaf || it.depth == kPeekBits) {
            const int spare = kPeekBits - it.depth;
            const uint32_t first = it.code << spare;
            for (uint32_t k = 0; k < (1u << spare); ++k)
                peek[first + k] = {it.n, static_cast<int16_t>(it.depth)};
            continue;
        }
        stack[top++] = {it.n->one, it.depth + 1, (it.code << 1) | 1};
        stack[top++] = {it.n->zero, it.depth + 1, it.code << 1};
    }
    return true;
}

void HmpDecompressHuffman::skipBits(int n) {
    if (n <= bitsLeft) {
        bitsLeft = static_cast<int16_t>(bitsLeft - n);
        return;
    }
    n -= bitsLeft;
    for (;;) {
        curByte = nextInputByte();
        if (n <= 8) {
            bitsLeft = static_cast<int16_t>(8 - n);
            return;
        }
        n -= 8;
    }
}

void HmpDecompressHuffman::dehuffman(uint32_t count) {
    node* const root = nodes;
    const bool peeking = buildPeekTable();
    for (uint32_t i = 0; i < count; ++i) {
        if (bytesOut > expandedSize) return;
        if (pastEnd > kMaxPastEnd) {
            streamError = 1;
            return;
        }
        // The next bits: what is left of curByte, then up to two bytes of
        // inBuf that getbit would read next.
        const int ahead = inCount - inPos >= 2 ? 2 : inCount - inPos;
        if (!peeking || inputEnded || bitsLeft + 8 * ahead < kPeekBits) {
            writeByte(gethuffbyte(root));
            continue;
        }
        uint32_t window = static_cast<uint32_t>(curByte) & ((1u << bitsLeft) - 1);
        for (int k = 0; k < ahead; ++k) window = (window << 8) | inBuf[inPos + k];
        const Peek p = peek[(window >> (bitsLeft + 8 * ahead - kPeekBits)) & ((1u << kPeekBits) - 1)];
        skipBits(p.bits);
        const node* n = p.to;
        while (!n->isLeaf) n = getbit() ? n->one : n->zero;
        writeByte(n->value);
    }
}
