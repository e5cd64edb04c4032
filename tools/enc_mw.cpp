// Method 8 encoder: the MW dictionary method.
//
// Each code after the first of a dictionary makes the entry "string of the
// previous code + string of this code", exactly as the decoder does; both
// strings stand next to each other in the input, so an entry is a stretch of
// the input. The encoder keeps every entry's string in a trie and sends the
// longest entry that matches. Codes go out least significant bit first at the
// width the decoder will read them with: the bit length of (highest entry +
// 1). The dictionary is reset, by sending the code one above the highest
// entry, when it holds the asked number of entries, and at the latest while a
// reset can still be read (the decoder stops after making entry 16384).
#include <algorithm>
#include <bit>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "decompress/hmpmw.h"
#include "encode.h"

namespace hmpw {
namespace {

constexpr int kFirstEntry = HmpMWDecompress::kFirstEntry;
// The last highest entry after which a reset code is still read.
constexpr int kLastHighest = HmpMWDecompress::kLastEntry - 1;
constexpr uint32_t kMaxEntries = kLastHighest - (kFirstEntry - 1);
// The decoder expands a code on a stack of this many entries.
constexpr int kExpandStack = HmpMWDecompress::kStackEntries;

class LsbBitWriter {
public:
    explicit LsbBitWriter(Bytes& out) : out_(out) {}

    void put(uint32_t code, int width) {
        acc_ |= static_cast<uint64_t>(code) << used_;
        used_ += width;
        while (used_ >= 8) {
            out_.push_back(static_cast<uint8_t>(acc_));
            acc_ >>= 8;
            used_ -= 8;
        }
    }

    // The last bits, completed with zeros; fewer than a code, so the decoder
    // drops them.
    void finish() {
        if (used_ > 0) out_.push_back(static_cast<uint8_t>(acc_));
        used_ = 0;
        acc_ = 0;
    }

private:
    Bytes& out_;
    uint64_t acc_ = 0;
    int used_ = 0;
};

// The strings of one dictionary. Node 0 is the empty string; a node's code is
// the entry (or literal) whose string ends there, -1 for a mere prefix.
class MwTrie {
public:
    MwTrie() { reset(); }

    // Nodes 1 to 256 are the literals, children of the root that never go.
    void reset() {
        codes_.resize(257);
        codes_[0] = -1;
        for (int b = 0; b < 256; ++b) codes_[static_cast<size_t>(b) + 1] = b;
        children_.clear();
    }

    // Makes every prefix of the string a node; names the whole string with
    // `code` unless an earlier entry already has that string.
    void insert(const uint8_t* p, size_t n, int code) {
        uint32_t at = literalNode(p[0]);
        for (size_t i = 1; i < n; ++i) at = child(at, p[i]);
        if (codes_[at] < 0) codes_[at] = code;
    }

    // The longest entry that matches the start of [p, end): its code and length.
    std::pair<int, size_t> longest(const uint8_t* p, const uint8_t* end) const {
        int code = p[0];
        size_t length = 1;
        uint32_t at = literalNode(p[0]);
        for (const uint8_t* q = p + 1; q < end; ++q) {
            const auto it = children_.find(key(at, *q));
            if (it == children_.end()) break;
            at = it->second;
            if (codes_[at] >= 0) {
                code = codes_[at];
                length = static_cast<size_t>(q - p + 1);
            }
        }
        return {code, length};
    }

private:
    static uint32_t literalNode(uint8_t byte) { return static_cast<uint32_t>(byte) + 1; }

    static uint64_t key(uint32_t node, uint8_t byte) {
        return (static_cast<uint64_t>(node) << 8) | byte;
    }

    uint32_t child(uint32_t node, uint8_t byte) {
        const auto [it, made] = children_.try_emplace(key(node, byte), 0);
        if (made) {
            it->second = static_cast<uint32_t>(codes_.size());
            codes_.push_back(-1);
        }
        return it->second;
    }

    std::vector<int32_t> codes_;
    std::unordered_map<uint64_t, uint32_t> children_;
};

int widthFor(int highest) { return std::bit_width(static_cast<uint32_t>(highest + 1)); }

} // namespace

Bytes encodeMW(const Bytes& in, const EncodeOptions& options) {
    Bytes out;
    LsbBitWriter writer(out);
    const uint32_t resetAt =
        options.mwResetAt == 0 ? kMaxEntries : std::min(options.mwResetAt, kMaxEntries);

    MwTrie trie;
    // Per code, the depth of the decoder's stack its expansion needs (a
    // literal needs none). An entry deeper than the stack is never sent.
    std::vector<int> depth(kLastHighest + 1, 0);

    int highest = kFirstEntry - 1;
    int prev = -1; // -1: a new dictionary, whose first code is a literal
    size_t prevStart = 0, prevLength = 0;
    size_t pos = 0;
    while (pos < in.size()) {
        if (prev >= 0 && static_cast<uint32_t>(highest - (kFirstEntry - 1)) >= resetAt) {
            writer.put(static_cast<uint32_t>(highest + 1), widthFor(highest));
            trie.reset();
            highest = kFirstEntry - 1;
            prev = -1;
        }
        int code;
        size_t n;
        if (prev < 0) {
            code = in[pos];
            n = 1;
        } else {
            std::tie(code, n) = trie.longest(&in[pos], in.data() + in.size());
        }
        writer.put(static_cast<uint32_t>(code), widthFor(highest));
        if (prev >= 0) {
            ++highest;
            const size_t e = static_cast<size_t>(highest);
            // Expanding the entry pushes its right part while its left part is
            // expanded, then expands the right part.
            depth[e] =
                std::max(1 + depth[static_cast<size_t>(prev)], depth[static_cast<size_t>(code)]);
            if (depth[e] <= kExpandStack) trie.insert(&in[prevStart], prevLength + n, highest);
        }
        prev = code;
        prevStart = pos;
        prevLength = n;
        pos += n;
    }
    writer.finish();
    return out;
}

} // namespace hmpw
