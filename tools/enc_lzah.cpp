// Method 5 encoder: LZSS with a hash-chain match finder over the 4096-byte
// window, coding literals and match lengths with the decoder's own adaptive
// tree (same update, same rebuild) and match positions with its prefix code.
//
// The window starts as the decoder's does: 4036 spaces, then the data. The
// encoder works on that same picture (the spaces followed by the input), so
// matches may reach back into the initial spaces but never before them.
#include <algorithm>
#include <array>
#include <vector>

#include "decompress/hmplzah.h"
#include "encode.h"

namespace hmpw {
namespace {

using lzah::kMaxMatch;
using lzah::kMinMatch;
using lzah::kNodes;
using lzah::kSymbols;
using lzah::kWindowSize;

// Bits most significant first; the last byte is padded with zeros.
class BitSink {
public:
    explicit BitSink(Bytes& out) : out_(out) {}
    // len is at most 24.
    void put(uint32_t bits, uint32_t len) {
        acc_ = (acc_ << len) | (bits & ((1u << len) - 1));
        count_ += len;
        while (count_ >= 8) {
            count_ -= 8;
            out_.push_back(static_cast<uint8_t>(acc_ >> count_));
        }
    }
    void finish() {
        if (count_ > 0) out_.push_back(static_cast<uint8_t>(acc_ << (8 - count_)));
        count_ = 0;
    }

private:
    Bytes& out_;
    uint32_t acc_ = 0; // only its low count_ bits are pending
    uint32_t count_ = 0;
};

class SymbolCoder {
public:
    SymbolCoder() { lzah::startTree(tree()); }

    // Sends the path from the root to the symbol's leaf, then counts the
    // symbol as the decoder will once it has read it.
    void encode(BitSink& sink, int32_t s, LzahStats& stats) {
        // The decoder goes from node p to child(p) + b on bit b, so the bit
        // that led to node x is x - child(parent(x)).
        uint8_t path[kNodes];
        uint32_t depth = 0;
        for (uint32_t x = parent_[s + kNodes]; x != lzah::kRoot; x = parent_[x])
            path[depth++] = static_cast<uint8_t>(x - child_[parent_[x]]);
        uint32_t word = 0, wordLen = 0;
        while (depth > 0) {
            word = (word << 1) | path[--depth];
            if (++wordLen == 24) {
                sink.put(word, wordLen);
                word = wordLen = 0;
            }
        }
        if (wordLen > 0) sink.put(word, wordLen);
        if (lzah::updateTree(tree(), s)) ++stats.rebuilds;
    }

private:
    lzah::Tree tree() { return {freq_.data(), parent_.data(), child_.data()}; }

    std::array<uint16_t, kNodes + 1> freq_{};
    std::array<uint16_t, kNodes + kSymbols> parent_{};
    std::array<uint16_t, kNodes> child_{};
};

// Hash chains over the positions of the picture, newest first. A position
// older than the window is never followed: the chain slot it shares with a
// newer position would already be overwritten.
class MatchFinder {
public:
    struct Match {
        int32_t length = 0;
        int32_t distance = 0; // 1..4096
    };

    explicit MatchFinder(const Bytes& buf)
        : buf_(buf), head_(kHashSize, -1), prev_(kWindowSize, -1) {}

    // Positions before q must all have been inserted, and q itself not yet.
    void insert(int32_t q) {
        if (q + kMinMatch > size()) return; // too near the end to start a match
        const uint32_t h = hash(q);
        prev_[static_cast<uint32_t>(q) & (kWindowSize - 1)] = head_[h];
        head_[h] = q;
    }

    Match find(int32_t v) const {
        Match best;
        const int32_t maxLen = std::min<int32_t>(kMaxMatch, size() - v);
        if (maxLen < kMinMatch) return best;
        const uint8_t* cur = buf_.data() + v;
        int32_t chain = kMaxChain;
        for (int32_t cand = head_[hash(v)]; cand >= 0 && v - cand <= kWindowSize && chain-- > 0;
             cand = prev_[static_cast<uint32_t>(cand) & (kWindowSize - 1)]) {
            const uint8_t* src = buf_.data() + cand;
            // The source may run into the bytes being matched; the decoder
            // copies byte by byte, so that reads what it will have written.
            if (src[best.length] != cur[best.length]) continue;
            int32_t len = 0;
            while (len < maxLen && src[len] == cur[len]) ++len;
            if (len > best.length) {
                best = {len, v - cand};
                if (len == maxLen) break;
            }
        }
        if (best.length < kMinMatch) best = {};
        return best;
    }

private:
    static constexpr uint32_t kHashBits = 15;
    static constexpr uint32_t kHashSize = 1u << kHashBits;
    static constexpr int32_t kMaxChain = 96;

    int32_t size() const { return static_cast<int32_t>(buf_.size()); }
    uint32_t hash(int32_t q) const {
        const uint32_t x = (static_cast<uint32_t>(buf_[q]) << 16) |
                           (static_cast<uint32_t>(buf_[q + 1]) << 8) | buf_[q + 2];
        return (x * 2654435761u) >> (32 - kHashBits);
    }

    const Bytes& buf_;
    std::vector<int32_t> head_;
    std::vector<int32_t> prev_;
};

} // namespace

Bytes encodeLZAH(const Bytes& in, const EncodeOptions&, LzahStats* statsOut) {
    LzahStats stats;
    Bytes out;
    BitSink sink(out);
    SymbolCoder coder;

    Bytes buf(static_cast<size_t>(lzah::kStartPos) + in.size(), ' ');
    std::copy(in.begin(), in.end(), buf.begin() + lzah::kStartPos);
    const int32_t end = static_cast<int32_t>(buf.size());
    MatchFinder finder(buf);
    for (int32_t q = 0; q < lzah::kStartPos; ++q) finder.insert(q);

    auto literal = [&](int32_t v) {
        coder.encode(sink, buf[v], stats);
        ++stats.literals;
    };
    auto match = [&](const MatchFinder::Match& m) {
        coder.encode(sink, 256 + m.length - kMinMatch, stats);
        const uint32_t p = static_cast<uint32_t>(m.distance - 1); // 0..4095
        const lzah::PositionCode pc = lzah::positionCodes[p >> 6];
        sink.put(pc.code, pc.len);
        sink.put(p & 0x3F, 6);
        ++stats.matches;
    };

    // Lazy matching: a match found at v is held back one position in case
    // the match at v + 1 is longer, in which case v goes out as a literal.
    MatchFinder::Match pending;
    int32_t v = lzah::kStartPos;
    while (v < end) {
        const MatchFinder::Match m =
            pending.length >= kMaxMatch ? MatchFinder::Match{} : finder.find(v);
        if (pending.length > 0) {
            if (m.length > pending.length) {
                literal(v - 1);
                finder.insert(v);
                pending = m;
                ++v;
                continue;
            }
            match(pending);
            // v - 1 and v are in the chains or about to be; the rest of the
            // match follows.
            const int32_t next = v - 1 + pending.length;
            for (int32_t q = v; q < next; ++q) finder.insert(q);
            v = next;
            pending = {};
            continue;
        }
        finder.insert(v);
        if (m.length > 0) {
            pending = m;
        } else {
            literal(v);
        }
        ++v;
    }
    if (pending.length > 0) match(pending);
    sink.finish();
    if (statsOut) *statsOut = stats;
    return out;
}

} // namespace hmpw
