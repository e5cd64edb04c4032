// The static Huffman decoder looks codes up, one or two at a time, by their
// next 12 bits held in a 64-bit buffer, substitutes whole bytes when every
// code is 8 bits long, and walks the tree bit by bit elsewhere. These tests
// decode random trees and random code bits (crossing input buffers, running
// past the fork's end into the all-ones bits and on to the refusal) both by
// the decoder and by a plain bit-by-bit reference, and compare the bytes,
// the CRC and the refusal.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "decompress/hmpdeh1.h"
#include "support/bitpack.h"
#include "support/decode_harness.h"

namespace {

// Bit by bit, as described: bits most significant first, past the end all
// ones; refused (stopped) once more than 8 bytes past the end were needed.
class BitByBitHuffman : public HmpDecompress {
public:
    using HmpDecompress::HmpDecompress;
    void decompress() override {
        struct N {
            bool leaf;
            int value, zero, one;
        };
        std::vector<N> tree;
        tree.reserve(512); // pending holds pointers into it
        std::vector<int*> pending;
        int root = -1;
        int* slot = &root;
        for (;;) {
            if (tree.size() == 512) return;
            tree.push_back({false, 0, -1, -1});
            const int me = static_cast<int>(tree.size()) - 1;
            *slot = me;
            if (bit()) {
                int v = 0;
                for (int k = 0; k < 8; ++k) v = (v << 1) | bit();
                tree[me].leaf = true;
                tree[me].value = v;
                if (ended) return;
                if (pending.empty()) break;
                slot = pending.back();
                pending.pop_back();
            } else {
                if (ended) return;
                pending.push_back(&tree[me].one);
                slot = &tree[me].zero;
            }
        }
        for (int32_t i = 0; i < expandedSize; ++i) {
            if (bytesOut > expandedSize) return;
            if (pastEnd > 8) {
                streamError = 1;
                return;
            }
            int n = root;
            while (!tree[n].leaf) n = bit() ? tree[n].one : tree[n].zero;
            writeByte(static_cast<int16_t>(tree[n].value));
        }
    }
    int bit() {
        if (left == 0) {
            if (ended) {
                ++pastEnd;
                cur = 0xFF;
            } else {
                const int16_t c = readByte();
                if (c < 0) ended = true;
                cur = static_cast<uint8_t>(c);
            }
            left = 8;
        }
        --left;
        return (cur >> left) & 1;
    }
    int left = 0, cur = 0;
    bool ended = false;
    uint32_t pastEnd = 0;
};

// A random full tree over distinct byte values, as its preorder description.
void describe(std::mt19937& rng, int depth, int& leavesLeft, std::vector<int>& values,
              std::string& bits) {
    const bool leaf = leavesLeft <= 1 || depth > 20 || rng() % 100 < 45;
    if (leaf) {
        bits += '1';
        const int v = values.back();
        values.pop_back();
        for (int k = 7; k >= 0; --k) bits += ((v >> k) & 1) ? '1' : '0';
        --leavesLeft;
        return;
    }
    bits += '0';
    --leavesLeft; // this inner node promises one more leaf than it has now
    int share = 1 + static_cast<int>(rng() % static_cast<unsigned>(leavesLeft));
    int restLeaves = leavesLeft + 1 - share;
    describe(rng, depth + 1, share, values, bits);
    describe(rng, depth + 1, restLeaves, values, bits);
    leavesLeft = 0;
}

// Every byte value as an 8-bit code, in a shuffled order.
void describeAllEight(std::vector<int>& values, int depth, std::string& bits) {
    if (depth == 8) {
        bits += '1';
        const int v = values.back();
        values.pop_back();
        for (int k = 7; k >= 0; --k) bits += ((v >> k) & 1) ? '1' : '0';
        return;
    }
    bits += '0';
    describeAllEight(values, depth + 1, bits);
    describeAllEight(values, depth + 1, bits);
}

TEST(HuffmanPeek, AgreesWithBitByBitWalk) {
    std::mt19937 rng(99);
    int refused = 0;
    for (int round = 0; round < 72; ++round) {
        std::vector<int> values(256);
        for (int v = 0; v < 256; ++v) values[v] = v;
        std::shuffle(values.begin(), values.end(), rng);
        std::string bits;
        if (round % 4 == 3) {
            describeAllEight(values, 0, bits);
        } else {
            int leaves = 1 + static_cast<int>(rng() % (round % 4 == 0 ? 8 : 256));
            describe(rng, 0, leaves, values, bits);
        }
        // Codes of 8 bits each run on over several blocks of the fork.
        const size_t codeBits = round % 4 == 3 ? 16 * 8192 + rng() % 30000 : rng() % 30000;
        for (size_t n = codeBits; n > 0; --n) bits += (rng() & 1) ? '1' : '0';
        const std::string stream = msbBits(bits);
        const bool translate = round % 6 == 5;
        // The last counts run past the fork's end: the all-ones bits, then
        // the refusal.
        for (int32_t expanded : {1, 5000, 20000, 60000, 1 << 20}) {
            SCOPED_TRACE(testing::Message() << "round " << round << " expanded " << expanded);
            const DecodeResult fast = decodeFork<HmpDecompressHuffman>(stream, expanded, translate);
            const DecodeResult slow = decodeFork<BitByBitHuffman>(stream, expanded, translate);
            ASSERT_EQ(decodeDifference(fast, slow), "");
            refused += fast.streamError;
        }
    }
    EXPECT_GT(refused, 0); // the refusal was reached, not only the all-ones bits
}

} // namespace
