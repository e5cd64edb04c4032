// Method 3 encoder: one static Huffman code for the whole fork.
//
// Writes the code tree in preorder (0 for an inner node, then its 0-subtree
// and its 1-subtree; 1 and eight value bits for a leaf), then every byte's
// code, all most significant bit first and with no alignment between the two.
// A fork of one distinct byte (or none) gets a tree that is a single leaf and
// no code bits at all: the decoder then repeats that leaf without reading.
#include <algorithm>
#include <array>
#include <queue>
#include <tuple>
#include <vector>

#include "encode.h"

namespace hmpw {
namespace {

class MsbBitWriter {
public:
    explicit MsbBitWriter(Bytes& out) : out_(out) {}

    void put(uint64_t bits, int count) {
        for (int i = count - 1; i >= 0; --i) {
            acc_ = static_cast<uint8_t>((acc_ << 1) | ((bits >> i) & 1));
            if (++used_ == 8) {
                out_.push_back(acc_);
                acc_ = 0;
                used_ = 0;
            }
        }
    }

    // Completes the last byte with zero bits.
    void finish() {
        if (used_ != 0) out_.push_back(static_cast<uint8_t>(acc_ << (8 - used_)));
        used_ = 0;
    }

private:
    Bytes& out_;
    uint8_t acc_ = 0;
    int used_ = 0;
};

struct TreeNode {
    int symbol = -1; // leaf value, or -1 for an inner node
    int zero = -1;
    int one = -1;
};

struct Code {
    uint64_t bits = 0;
    int length = 0;
};

} // namespace

Bytes encodeHuffman(const Bytes& in) {
    std::array<uint64_t, 256> freq{};
    for (uint8_t b : in) ++freq[b];

    std::vector<TreeNode> tree;
    // (weight, order made, node): the order breaks ties so the tree, and so
    // the output, is the same on every run.
    using Item = std::tuple<uint64_t, int, int>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
    for (int s = 0; s < 256; ++s) {
        if (freq[s] == 0) continue;
        tree.push_back({s, -1, -1});
        const int id = static_cast<int>(tree.size()) - 1;
        queue.emplace(freq[s], id, id);
    }
    if (tree.empty()) tree.push_back({in.empty() ? 0 : in[0], -1, -1});
    while (queue.size() > 1) {
        const auto [w0, o0, n0] = queue.top();
        queue.pop();
        const auto [w1, o1, n1] = queue.top();
        queue.pop();
        tree.push_back({-1, n0, n1});
        const int id = static_cast<int>(tree.size()) - 1;
        queue.emplace(w0 + w1, id, id);
    }
    const int root = static_cast<int>(tree.size()) - 1;

    Bytes out;
    MsbBitWriter writer(out);
    std::array<Code, 256> codes{};
    // Preorder walk with an explicit stack: (node, its code so far).
    std::vector<std::pair<int, Code>> stack{{root, Code{}}};
    while (!stack.empty()) {
        const auto [id, code] = stack.back();
        stack.pop_back();
        const TreeNode& n = tree[static_cast<size_t>(id)];
        if (n.symbol >= 0) {
            writer.put(1, 1);
            writer.put(static_cast<uint64_t>(n.symbol), 8);
            codes[static_cast<size_t>(n.symbol)] = code;
            continue;
        }
        writer.put(0, 1);
        // Code lengths stay far below 64: a code of length L needs a byte
        // count of at least the (L+1)th Fibonacci number.
        stack.push_back({n.one, Code{(code.bits << 1) | 1, code.length + 1}});
        stack.push_back({n.zero, Code{code.bits << 1, code.length + 1}});
    }
    // A single-leaf tree leaves every code empty: nothing follows the tree.
    for (uint8_t b : in) writer.put(codes[b].bits, codes[b].length);
    writer.finish();
    return out;
}

} // namespace hmpw
