// The method-13 encoder: LZ77 over the 65535-byte ring, Huffman codes fitted
// to the parse or taken from a preset set, code lengths sent through the
// fixed pre-code at the least cost.
#include "enc_vex.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "decompress/preset.h"

namespace hmpw {

namespace {

constexpr int kMaxBits = 15;

// The decoder enters codes of up to 12 bits in its table and hangs longer
// ones in at most 1795 shared tree nodes. A prefix code of L codes needs at
// most 2L - 1 nodes below the table, so the fork's three codes fit however
// long their codes are; the length limit only keeps decoding fast.
static_assert(2 * (2 * kVexLitLenSymbols - 1) + (2 * kVexMaxDistSymbols - 1) <= 1795);
static_assert((1 << kMaxBits) >= kVexLitLenSymbols);

// ---------------------------------------------------------------------------
// The match finder.

constexpr int kHashBits = 16;
constexpr uint32_t kChainSlots = 1u << 16; // > kVexMaxDistance: no live link is overwritten
constexpr int kMaxChain = 128;
constexpr uint32_t kNiceLength = 258;  // stop searching once a match is this long
constexpr uint32_t kLazyLength = 258;  // take a match this long without looking one byte on
constexpr uint32_t kGoodLength = 32;   // a match this long makes the lazy look shorter
constexpr uint32_t kFarForThree = 256; // a 3-byte match farther back costs more than literals
constexpr uint32_t kSkipAfter = 256;   // positions without a match before some are skipped
constexpr uint32_t kMaxSkip = 32;

// How far the next search is from this one after `misses` searches in a row
// found nothing: 1 up to kSkipAfter, then slowly more, at most kMaxSkip.
inline uint32_t searchStride(uint32_t misses) {
    return misses <= kSkipAfter ? 1 : std::min((misses - kSkipAfter) / 16 + 1, kMaxSkip);
}

inline uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline uint32_t hash3(const uint8_t* p) {
    const uint32_t v = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    return (v * 2654435761u) >> (32 - kHashBits);
}

inline uint32_t hash4(const uint8_t* p) { return (load32(p) * 2654435761u) >> (32 - kHashBits); }

// Length of the common run of a and b, at most `limit`.
inline uint32_t commonLength(const uint8_t* a, const uint8_t* b, uint32_t limit) {
    uint32_t n = 0;
    while (n + 8 <= limit) {
        uint64_t x, y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        if (x != y) {
            const uint64_t diff = x ^ y;
            if constexpr (std::endian::native == std::endian::little)
                return n + static_cast<uint32_t>(std::countr_zero(diff)) / 8;
            else
                return n + static_cast<uint32_t>(std::countl_zero(diff)) / 8;
        }
        n += 8;
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

// Matches of four bytes and more come from hash chains over four bytes,
// which on text hold far fewer false candidates than three; a 3-byte match is
// looked for only when there is no longer one, at the last place its three
// bytes were seen, and only near enough to pay. The priced parse, which wants
// every useful match at every position, has binary trees in place of the
// chains: a walk down one visits far fewer positions than a chain for the
// same matches.
class MatchFinder {
public:
    // `tree`: the 4-byte hash heads binary trees (treeInsert) instead of
    // chains (insert, find).
    MatchFinder(const Bytes& in, uint32_t maxDistance, bool tree = false)
        : data_(in.data()), size_(static_cast<uint32_t>(in.size())),
          maxDistance_(std::min(maxDistance, kVexMaxDistance)), head_(1u << kHashBits, -1),
          prev_(tree ? 2 * kChainSlots : kChainSlots, -1), head3_(1u << kHashBits, -1) {}

    void insert(uint32_t pos) {
        if (!insertThree(pos) || pos + 4 > size_) return;
        const uint32_t h = hash4(data_ + pos);
        prev_[pos & (kChainSlots - 1)] = head_[h];
        head_[h] = static_cast<int32_t>(pos);
    }

    // The longest match at `pos` longer than `atLeast` (which the caller has
    // already); 0 when there is none. `pos` is the position inserted last.
    uint32_t find(uint32_t pos, uint32_t atLeast, uint32_t& distance) const {
        if (pos + kVexMinMatch > size_) return 0;
        const uint32_t limit = std::min(kVexMaxMatch, size_ - pos);
        const uint32_t best = std::max(atLeast, kVexMinMatch - 1);
        if (best >= limit) return 0;
        uint32_t found = 0;
        walkChain(pos, best, limit, atLeast >= kGoodLength ? kMaxChain / 4 : kMaxChain,
                  [&](uint32_t len, uint32_t d) {
                      found = len;
                      distance = d;
                  });
        if (found == 0 && best < kVexMinMatch)
            found = nearestThree(pos, std::min(kFarForThree, maxDistance_), limit, distance);
        return found;
    }

    // Inserts `pos` into its tree and, with `report`, calls longer(length,
    // distance) for every match at `pos` longer than all nearer ones,
    // nearest first: the 3-byte match at the last place its bytes were seen,
    // then those of the tree, walked to at most `depth` nodes. The tree of
    // each hash orders its positions by the bytes that follow them; the walk
    // from its root to where `pos` belongs passes the positions that share
    // the longest beginnings with it, and splits the tree into the two
    // subtrees of `pos`, the new root.
    template <class Longer>
    void treeInsert(uint32_t pos, int depth, bool report, Longer longer) {
        if (!insertThree(pos)) return;
        const uint32_t limit = std::min(kVexMaxMatch, size_ - pos);
        uint32_t best = 0;
        if (report) {
            uint32_t d3 = 0;
            best = nearestThree(pos, maxDistance_, limit, d3);
            if (best) longer(best, d3);
        }
        best = std::max(best, kVexMinMatch - 1);
        if (pos + 4 > size_) return;
        const uint32_t nice = std::min(kNiceLength, limit);
        const uint8_t* here = data_ + pos;
        const uint32_t h = hash4(here);
        int32_t node = head_[h];
        head_[h] = static_cast<int32_t>(pos);
        int32_t* below = &prev_[2 * (pos & (kChainSlots - 1))]; // where the next smaller one goes
        int32_t* above = below + 1;                             // and the next larger one
        uint32_t belowLen = 0;
        uint32_t aboveLen = 0;
        uint32_t len = 0; // bytes known to agree with the node: the lesser of belowLen, aboveLen
        for (;;) {
            if (node < 0 || pos - static_cast<uint32_t>(node) > maxDistance_ || depth-- == 0) {
                *below = *above = -1;
                return;
            }
            const uint8_t* there = data_ + node;
            int32_t* kids = &prev_[2 * (static_cast<uint32_t>(node) & (kChainSlots - 1))];
            if (there[len] == here[len]) {
                len += 1 + commonLength(here + len + 1, there + len + 1, limit - len - 1);
                if (report && len > best) {
                    best = len;
                    longer(len, pos - static_cast<uint32_t>(node));
                }
                if (len >= nice) {
                    // As long a match as is wanted: the node's subtrees become
                    // those of pos, and the node leaves the tree.
                    *below = kids[0];
                    *above = kids[1];
                    return;
                }
            }
            if (there[len] < here[len]) {
                *below = node;
                below = &kids[1];
                node = *below;
                belowLen = len;
            } else {
                *above = node;
                above = &kids[0];
                node = *above;
                aboveLen = len;
            }
            len = std::min(belowLen, aboveLen);
        }
    }

private:
    // Walks the 4-byte chain at `pos` over at most `chain` candidates and
    // calls longer(length, distance) for each match longer than `best` and
    // all before it, until one reaches kNiceLength or `limit`.
    template <class Longer>
    void walkChain(uint32_t pos, uint32_t best, uint32_t limit, int chain, Longer longer) const {
        if (pos + 4 > size_) return;
        const uint8_t* here = data_ + pos;
        const uint32_t first4 = load32(here);
        for (int32_t cand = head_[hash4(here)]; cand >= 0 && chain-- > 0;
             cand = prev_[static_cast<uint32_t>(cand) & (kChainSlots - 1)]) {
            const uint32_t d = pos - static_cast<uint32_t>(cand);
            if (d == 0) continue;
            if (d > maxDistance_) break;
            const uint8_t* there = data_ + cand;
            if (there[best] != here[best] || load32(there) != first4) continue;
            const uint32_t len = commonLength(here, there, limit);
            if (len > best) {
                best = len;
                longer(len, d);
                if (len >= kNiceLength || len == limit) break;
            }
        }
    }

    // Enters `pos` as the last place its three bytes were seen; false when
    // fewer than three bytes are left.
    bool insertThree(uint32_t pos) {
        if (pos + kVexMinMatch > size_) return false;
        const uint32_t h3 = hash3(data_ + pos);
        lastThree_ = head3_[h3];
        head3_[h3] = static_cast<int32_t>(pos);
        return true;
    }

    // The match at the last place the three bytes at `pos` were seen, if it
    // is no farther than `reach`; its length, 0 when there is none.
    uint32_t nearestThree(uint32_t pos, uint32_t reach, uint32_t limit, uint32_t& distance) const {
        const int32_t cand = lastThree_;
        const uint8_t* here = data_ + pos;
        const uint32_t d = pos - static_cast<uint32_t>(cand);
        if (cand < 0 || d > reach || here[0] != data_[cand] || here[1] != data_[cand + 1] ||
            here[2] != data_[cand + 2])
            return 0;
        distance = d;
        return commonLength(here, data_ + cand, limit);
    }

    const uint8_t* data_;
    uint32_t size_;
    uint32_t maxDistance_;
    std::vector<int32_t> head_;
    std::vector<int32_t> prev_; // chain links, or the two subtrees of each position
    std::vector<int32_t> head3_;
    int32_t lastThree_ = -1; // where the last inserted position's three bytes were before
};

// ---------------------------------------------------------------------------
// Codes.

// Code lengths of an optimal prefix code for `freq` no longer than maxLen
// (package-merge); 0 for symbols that do not occur, 1 for a lone symbol.
template <size_t N>
void limitedLengths(const std::array<uint64_t, N>& freq, int count, int maxLen,
                    std::array<uint8_t, N>& lengths) {
    lengths.fill(0);
    std::vector<int> used;
    for (int s = 0; s < count; ++s)
        if (freq[s]) used.push_back(s);
    if (used.empty()) return;
    if (used.size() == 1) {
        lengths[used[0]] = 1;
        return;
    }
    std::sort(used.begin(), used.end(),
              [&](int a, int b) { return freq[a] != freq[b] ? freq[a] < freq[b] : a < b; });
    struct Item {
        uint64_t weight;
        int leaf; // index into `used`, or -1 for a package
    };
    const size_t n = used.size();
    std::vector<Item> leaves(n);
    for (size_t i = 0; i < n; ++i) leaves[i] = Item{freq[used[i]], static_cast<int>(i)};
    std::vector<std::vector<Item>> levels(maxLen);
    levels[0] = leaves;
    for (int l = 1; l < maxLen; ++l) {
        const std::vector<Item>& below = levels[l - 1];
        std::vector<Item>& list = levels[l];
        list.reserve(n + below.size() / 2);
        size_t li = 0;
        size_t pj = 0;
        while (li < n || pj + 1 < below.size()) {
            const bool takePackage =
                pj + 1 < below.size() &&
                (li == n || below[pj].weight + below[pj + 1].weight < leaves[li].weight);
            if (takePackage) {
                list.push_back(Item{below[pj].weight + below[pj + 1].weight, -1});
                pj += 2;
            } else {
                list.push_back(leaves[li++]);
            }
        }
    }
    size_t take = 2 * n - 2;
    for (int l = maxLen - 1; l >= 0; --l) {
        size_t packages = 0;
        for (size_t j = 0; j < take; ++j) {
            if (levels[l][j].leaf >= 0)
                ++lengths[used[levels[l][j].leaf]];
            else
                ++packages;
        }
        take = 2 * packages;
    }
}

// Codes in stream bit order for lengths in symbol order (the canonical rule:
// by length, then symbol, each the next value at its length).
template <size_t N>
struct CodeBook {
    std::array<uint32_t, N> code{};
    std::array<uint8_t, N> length{};

    explicit CodeBook(const std::array<uint8_t, N>& lengths) : length(lengths) {
        uint32_t count[33] = {};
        for (uint8_t l : lengths)
            if (l) ++count[l];
        uint32_t next[33] = {};
        uint32_t value = 0;
        for (int l = 1; l <= 32; ++l) {
            value = (value + count[l - 1]) << 1;
            next[l] = value;
        }
        for (size_t s = 0; s < N; ++s) {
            const int l = lengths[s];
            if (l) code[s] = reverse32(next[l]++) >> (32 - l);
        }
    }

    static uint32_t reverse32(uint32_t v) {
        v = (v >> 1 & 0x55555555u) | (v & 0x55555555u) << 1;
        v = (v >> 2 & 0x33333333u) | (v & 0x33333333u) << 2;
        v = (v >> 4 & 0x0F0F0F0Fu) | (v & 0x0F0F0F0Fu) << 4;
        v = (v >> 8 & 0x00FF00FFu) | (v & 0x00FF00FFu) << 8;
        return v >> 16 | v << 16;
    }
};

inline uint32_t distanceSymbol(uint32_t distance) {
    return distance <= 1 ? 0 : static_cast<uint32_t>(std::bit_width(distance - 1));
}

inline uint32_t lengthSymbol(uint32_t length) {
    if (length <= 64) return length + 253;
    return length <= 1088 ? 318 : 319;
}

// ---------------------------------------------------------------------------
// Sending code lengths through the pre-code.

struct PreStep {
    uint8_t symbol;
    uint8_t extraBits;
    uint8_t extra;
};

// True when the decoder's running length p stands for target t (0: no code,
// which the decoder also reads from -1).
inline bool stands(int p, int t) { return t == 0 ? (p == 0 || p == -1) : p == t; }

// The cheapest pre-code steps that send `lengths` (0: no code). The decoder's
// running length starts at 0; a direct length, +1, -1, "no code" and the
// three repeats of the running length are weighed at every symbol.
std::vector<PreStep> planLengths(const uint8_t* lengths, int count) {
    constexpr int kStates = 34; // running length -1..32
    constexpr uint32_t kInf = std::numeric_limits<uint32_t>::max() / 2;
    auto bitsOf = [](int symbol) { return uint32_t(prefix_tab_huff[symbol].length); };
    struct Choice {
        uint8_t symbol;
        uint8_t run;
    };
    std::vector<std::array<uint32_t, kStates>> cost(count + 1);
    std::vector<std::array<Choice, kStates>> choice(count + 1);
    cost[count].fill(0);
    for (int i = count - 1; i >= 0; --i) {
        const int t = lengths[i];
        for (int s = 0; s < kStates; ++s) {
            const int p = s - 1;
            uint32_t best = kInf;
            Choice pick{0, 0};
            auto consider = [&](uint32_t c, uint8_t symbol, uint8_t run) {
                if (c < best) {
                    best = c;
                    pick = Choice{symbol, run};
                }
            };
            if (t >= 1)
                consider(bitsOf(t - 1) + cost[i + 1][t + 1], uint8_t(t - 1), 1);
            else
                consider(bitsOf(31) + cost[i + 1][0], 31, 1);
            if (p + 1 <= 32 && stands(p + 1, t)) consider(bitsOf(32) + cost[i + 1][s + 1], 32, 1);
            if (p - 1 >= -1 && stands(p - 1, t)) consider(bitsOf(33) + cost[i + 1][s - 1], 33, 1);
            for (int k = 1; k <= 74 && i + k <= count && stands(p, lengths[i + k - 1]); ++k) {
                const uint8_t symbol = k <= 2 ? 34 : k <= 10 ? 35 : 36;
                const uint32_t extra = k <= 2 ? 1 : k <= 10 ? 3 : 6;
                consider(bitsOf(symbol) + extra + cost[i + k][s], symbol, uint8_t(k));
            }
            cost[i][s] = best;
            choice[i][s] = pick;
        }
    }
    std::vector<PreStep> steps;
    int s = 1; // running length 0
    for (int i = 0; i < count;) {
        const Choice c = choice[i][s];
        switch (c.symbol) {
        case 31:
            s = 0;
            steps.push_back({31, 0, 0});
            break;
        case 32:
            ++s;
            steps.push_back({32, 0, 0});
            break;
        case 33:
            --s;
            steps.push_back({33, 0, 0});
            break;
        case 34:
            steps.push_back({34, 1, uint8_t(c.run - 1)});
            break;
        case 35:
            steps.push_back({35, 3, uint8_t(c.run - 3)});
            break;
        case 36:
            steps.push_back({36, 6, uint8_t(c.run - 11)});
            break;
        default:
            s = c.symbol + 2;
            steps.push_back({c.symbol, 0, 0});
            break;
        }
        i += c.run;
    }
    return steps;
}

void writeLengths(BitWriter& bw, const uint8_t* lengths, int count) {
    for (const PreStep& step : planLengths(lengths, count)) {
        bw.put(prefix_tab_huff[step.symbol].code, prefix_tab_huff[step.symbol].length);
        bw.put(step.extra, step.extraBits);
    }
}

// A parse as the encoder keeps it: the matches, each with the number of
// literals before it, the literal bytes left in the input. Incompressible
// input thus costs almost no memory.
struct Match {
    uint32_t literals; // literals between the previous match and this one
    uint32_t length;
    uint32_t distance;
};

struct Parse {
    const Bytes* in = nullptr;
    std::vector<Match> matches;
    uint32_t trailing = 0; // literals after the last match
};

Parse parse(const Bytes& in, uint32_t maxDistance) {
    Parse out;
    out.in = &in;
    const uint32_t n = static_cast<uint32_t>(in.size());
    // A match covers three bytes at least; pages never written cost nothing.
    out.matches.reserve(n / kVexMinMatch + 1);
    uint32_t run = 0; // literals taken since the last match
    MatchFinder finder(in, maxDistance);
    // One step of lazy matching: the match found at pos - 1 waits in
    // `pending` while pos is searched for a longer one.
    uint32_t pendingLength = 0;
    uint32_t pendingDistance = 0;
    bool havePending = false;
    uint32_t misses = 0;  // positions in a row without a match
    bool skipped = false; // positions were skipped since the last match
    uint32_t pos = 0;
    while (pos < n || havePending) {
        uint32_t length = 0;
        uint32_t distance = 0;
        if (pos < n) {
            finder.insert(pos);
            if (pendingLength < kLazyLength) length = finder.find(pos, pendingLength, distance);
        }
        if (havePending && pendingLength >= kVexMinMatch && length <= pendingLength) {
            const uint32_t end = pos - 1 + pendingLength;
            // After skipping, the match may have begun among the literals
            // just taken unsearched.
            for (uint32_t start = pos - 1;
                 skipped && start > pendingDistance && pendingLength < kVexMaxMatch && run > 0 &&
                 in[start - 1] == in[start - 1 - pendingDistance];
                 --start) {
                --run;
                ++pendingLength;
            }
            skipped = false;
            out.matches.push_back(Match{run, pendingLength, pendingDistance});
            run = 0;
            for (uint32_t q = pos + 1; q < end; ++q) finder.insert(q);
            pos = end;
            havePending = false;
            pendingLength = 0;
            continue;
        }
        if (havePending) ++run;
        if (pos >= n) break;
        // Far into a stretch without matches (incompressible data), search
        // at fewer and fewer positions, down to one in kMaxSkip (every one
        // still goes into the chains); the first match found starts over.
        misses = length == 0 && pendingLength == 0 ? misses + 1 : 0;
        if (length == 0 && misses > kSkipAfter) {
            const uint32_t skip = searchStride(misses);
            const uint32_t stop = std::min(n, pos + skip);
            ++run;
            while (++pos < stop) {
                finder.insert(pos);
                ++run;
            }
            havePending = false;
            skipped = true;
            continue;
        }
        havePending = true;
        pendingLength = length;
        pendingDistance = distance;
        ++pos;
    }
    out.trailing = run;
    return out;
}

// The steps of a parse in order: literal(byte), match(length, distance).
template <class Literal, class MatchStep>
void walk(const Parse& p, Literal literal, MatchStep match) {
    const uint8_t* at = p.in->data();
    for (const Match& m : p.matches) {
        for (const uint8_t* end = at + m.literals; at < end; ++at) literal(*at);
        match(m.length, m.distance);
        at += m.length;
    }
    for (const uint8_t* end = at + p.trailing; at < end; ++at) literal(*at);
}

template <class Literal, class MatchStep>
void walk(const std::vector<VexToken>& tokens, Literal literal, MatchStep match) {
    for (const VexToken& t : tokens) {
        if (t.length == 0)
            literal(static_cast<uint8_t>(t.value));
        else
            match(t.length, t.value);
    }
}

// Symbol counts of a parse as it grows: each code's share of the symbols.
struct Counts {
    std::array<uint64_t, 321> first{};
    std::array<uint64_t, 321> second{};
    std::array<uint64_t, 17> dist{};
    bool afterMatch = false;
    uint32_t topSymbol = 0;

    void literal(uint8_t c) {
        ++(afterMatch ? second : first)[c];
        afterMatch = false;
    }
    void match(uint32_t length, uint32_t distance) {
        ++(afterMatch ? second : first)[lengthSymbol(length)];
        const uint32_t d = distanceSymbol(distance);
        ++dist[d];
        topSymbol = std::max(topSymbol, d);
        afterMatch = true;
    }

    // Codes fitted to the counts with the end symbol after them.
    VexCodes codes(bool sameCode) const {
        std::array<uint64_t, 321> one = first;
        std::array<uint64_t, 321> two = second;
        ++(afterMatch ? two : one)[kVexEndSymbol];
        VexCodes codes;
        codes.sameCode = sameCode;
        codes.distCount = std::max<int>(kVexMinDistSymbols, static_cast<int>(topSymbol) + 1);
        if (sameCode) {
            for (int s = 0; s < kVexLitLenSymbols; ++s) one[s] += two[s];
            limitedLengths(one, kVexLitLenSymbols, kMaxBits, codes.first);
            codes.second = codes.first;
        } else {
            limitedLengths(one, kVexLitLenSymbols, kMaxBits, codes.first);
            limitedLengths(two, kVexLitLenSymbols, kMaxBits, codes.second);
        }
        limitedLengths(dist, codes.distCount, kMaxBits, codes.dist);
        return codes;
    }
};

template <class Steps>
VexCodes fitCodes(const Steps& steps, bool sameCode) {
    Counts counts;
    walk(
        steps, [&](uint8_t c) { counts.literal(c); },
        [&](uint32_t length, uint32_t distance) { counts.match(length, distance); });
    return counts.codes(sameCode);
}

// Bit prices of the symbols under a set of codes; a symbol without a code is
// priced as a long code, since the next codes fitted will give it one.
struct Prices {
    std::array<std::array<uint32_t, 321>, 2> litLen; // [0] after a literal, [1] after a match
    std::array<uint32_t, 17> dist;                   // the extra bits included

    explicit Prices(const VexCodes& codes) {
        auto price = [](uint8_t length) { return length ? uint32_t(length) : kMaxBits + 1u; };
        for (int s = 0; s < kVexLitLenSymbols; ++s) {
            litLen[0][s] = price(codes.first[s]);
            litLen[1][s] = price(codes.sameCode ? codes.first[s] : codes.second[s]);
        }
        for (int d = 0; d < kVexMaxDistSymbols; ++d)
            dist[d] = price(codes.dist[d]) + (d ? d - 1 : 0);
    }

    uint32_t length(int table, uint32_t length) const {
        const uint32_t s = lengthSymbol(length);
        return litLen[table][s] + (s == 318 ? 10 : s == 319 ? 15 : 0);
    }
};

constexpr int kBestDepth = 32;            // tree nodes visited at each position
constexpr uint32_t kBestBlock = 1u << 18; // positions priced together

// The cheapest parse under `prices` of the matches the finder offers at each
// position, block by block. In each block the matches of every position are
// gathered first (each length at the nearest distance that offers it), then
// the cost of the rest of the block is found from its end backwards for
// either code in turn, and the cheapest path is taken from the front.
Parse pricedParse(const Bytes& in, uint32_t maxDistance, bool sameCode) {
    Parse out;
    out.in = &in;
    const uint32_t n = static_cast<uint32_t>(in.size());
    MatchFinder finder(in, maxDistance, true);
    std::vector<uint32_t> offers;     // length << 16 | distance, by position
    std::vector<uint32_t> firstOffer; // per position of the block, into `offers`
    std::vector<std::array<uint32_t, 2>> cost;
    std::vector<std::array<uint32_t, 2>> step; // length << 16 | distance, 0: a literal
    uint32_t run = 0;
    int table = 0; // the code in use where the block starts
    // The first block is priced by codes fitted to its usual parse, each
    // later one by codes fitted to the priced parse of all blocks before it.
    const Bytes head(in.begin(), in.begin() + std::min(n, kBestBlock));
    Prices prices(fitCodes(parse(head, maxDistance), sameCode));
    Counts seen;
    uint32_t misses = 0; // positions searched in a row without a match
    for (uint32_t start = 0; start < n; start += kBestBlock) {
        const uint32_t end = std::min(n, start + kBestBlock);
        const uint32_t size = end - start;
        offers.clear();
        firstOffer.assign(size + 1, 0);
        for (uint32_t pos = start; pos < end;) {
            firstOffer[pos - start] = static_cast<uint32_t>(offers.size());
            uint32_t longest = 0;
            finder.treeInsert(pos, kBestDepth, true, [&](uint32_t length, uint32_t distance) {
                longest = std::min(length, end - pos);
                if (longest >= kVexMinMatch &&
                    (offers.size() == firstOffer[pos - start] || (offers.back() >> 16) < longest))
                    offers.push_back(longest << 16 | distance);
            });
            // Inside a long match the finder is not asked again: on runs and
            // long repeats it would find the same match one shorter.
            uint32_t next = longest >= kNiceLength ? pos + longest : pos + 1;
            // Far into a stretch without matches (incompressible data), as in
            // the usual parse, search at fewer and fewer positions, down to
            // one in kMaxSkip; those between stay out of the trees, where
            // entering one costs as much as a search.
            misses = longest >= kVexMinMatch ? 0 : misses + 1;
            const bool skipping = misses > kSkipAfter;
            if (skipping) next = std::min(end, pos + searchStride(misses));
            for (++pos; pos < next; ++pos) {
                if (!skipping) finder.treeInsert(pos, kBestDepth, false, [](uint32_t, uint32_t) {});
                firstOffer[pos - start] = static_cast<uint32_t>(offers.size());
            }
        }
        firstOffer[size] = static_cast<uint32_t>(offers.size());

        cost.assign(size + 1, {0, 0});
        step.assign(size, {0, 0});
        for (uint32_t i = size; i-- > 0;) {
            const uint8_t c = in[start + i];
            std::array<uint32_t, 2> best = {prices.litLen[0][c] + cost[i + 1][0],
                                            prices.litLen[1][c] + cost[i + 1][0]};
            std::array<uint32_t, 2> pick = {0, 0};
            uint32_t length = kVexMinMatch;
            for (uint32_t k = firstOffer[i]; k < firstOffer[i + 1]; ++k) {
                const uint32_t top = offers[k] >> 16;
                const uint32_t distance = offers[k] & 0xFFFF;
                const uint32_t dp = prices.dist[distanceSymbol(distance)];
                for (; length <= top; ++length) {
                    const uint32_t rest = dp + cost[i + length][1];
                    for (int t = 0; t < 2; ++t) {
                        const uint32_t c2 = prices.length(t, length) + rest;
                        if (c2 < best[t]) {
                            best[t] = c2;
                            pick[t] = length << 16 | distance;
                        }
                    }
                }
            }
            cost[i] = best;
            step[i] = pick;
        }
        for (uint32_t i = 0; i < size;) {
            const uint32_t s = step[i][table];
            if (s == 0) {
                seen.literal(in[start + i]);
                ++run;
                ++i;
                table = 0;
                continue;
            }
            seen.match(s >> 16, s & 0xFFFF);
            out.matches.push_back(Match{run, s >> 16, s & 0xFFFF});
            run = 0;
            i += s >> 16;
            table = 1;
        }
        prices = Prices(seen.codes(sameCode));
    }
    out.trailing = run;
    return out;
}

template <class Steps>
bool writeTokens(BitWriter& bw, const VexCodes& codes, const Steps& steps, bool withEnd) {
    const CodeBook<321> first(codes.first);
    const CodeBook<321> second(codes.sameCode ? codes.first : codes.second);
    std::array<uint8_t, 17> distLengths{};
    std::copy_n(codes.dist.begin(), codes.distCount, distLengths.begin());
    const CodeBook<17> dist(distLengths);
    const CodeBook<321>* table = &first;
    bool ok = true;
    auto emit = [&](const auto& book, uint32_t symbol) {
        if (symbol >= book.length.size() || !book.length[symbol]) return false;
        bw.put(book.code[symbol], book.length[symbol]);
        return true;
    };
    walk(
        steps,
        [&](uint8_t c) {
            ok &= emit(*table, c);
            table = &first;
        },
        [&](uint32_t length, uint32_t distance) {
            const uint32_t ls = lengthSymbol(length);
            ok &= emit(*table, ls);
            if (ls == 318)
                bw.put(length - 65, 10);
            else if (ls == 319)
                bw.put(length - 65, 15);
            const uint32_t ds = distanceSymbol(distance);
            ok &= emit(dist, ds);
            if (ds > 0) bw.put(distance - (1u << (ds - 1)) - 1, ds - 1);
            table = &second;
        });
    return ok && (!withEnd || emit(*table, kVexEndSymbol));
}

} // namespace

// ---------------------------------------------------------------------------

std::vector<VexToken> vexParse(const Bytes& in, uint32_t maxDistance) {
    const Parse p = parse(in, maxDistance);
    std::vector<VexToken> tokens;
    walk(
        p,
        [&](uint8_t c) {
            tokens.push_back(VexToken{0, c});
        },
        [&](uint32_t length, uint32_t distance) {
            tokens.push_back(VexToken{length, distance});
        });
    return tokens;
}

VexCodes vexFitCodes(const std::vector<VexToken>& tokens, bool sameCode) {
    return fitCodes(tokens, sameCode);
}

VexCodes vexPresetCodes(int preset) {
    VexCodes codes;
    codes.preset = preset;
    const PresetSet& set = preset_array[preset];
    std::copy_n(set.firstLengths, kVexLitLenSymbols, codes.first.begin());
    std::copy_n(set.secondLengths, kVexLitLenSymbols, codes.second.begin());
    std::copy_n(set.distLengths, set.distCount, codes.dist.begin());
    codes.distCount = set.distCount;
    return codes;
}

uint32_t vexMaxDistance(const VexCodes& codes) {
    return std::min<uint32_t>(kVexMaxDistance, 1u << (codes.distCount - 1));
}

void BitWriter::spill() {
    for (int i = 0; i < 4; ++i) buf_[bufUsed_ + i] = static_cast<uint8_t>(acc_ >> (8 * i));
    acc_ >>= 32;
    held_ -= 32;
    bufUsed_ += 4;
    if (bufUsed_ == sizeof buf_) {
        out_.insert(out_.end(), buf_, buf_ + bufUsed_);
        bufUsed_ = 0;
    }
}

Bytes BitWriter::finish() {
    out_.insert(out_.end(), buf_, buf_ + bufUsed_);
    for (; held_ > 0; held_ = held_ > 8 ? held_ - 8 : 0) {
        out_.push_back(static_cast<uint8_t>(acc_));
        acc_ >>= 8;
    }
    acc_ = 0;
    bufUsed_ = 0;
    return std::move(out_);
}

void vexWriteHeader(BitWriter& bw, const VexCodes& codes) {
    if (codes.preset) {
        bw.put(static_cast<uint32_t>(codes.preset) << 4, 8);
        return;
    }
    bw.put((codes.sameCode ? 8u : 0u) | static_cast<uint32_t>(codes.distCount - 10), 8);
    writeLengths(bw, codes.first.data(), kVexLitLenSymbols);
    if (!codes.sameCode) writeLengths(bw, codes.second.data(), kVexLitLenSymbols);
    writeLengths(bw, codes.dist.data(), codes.distCount);
}

bool vexWriteTokens(BitWriter& bw, const VexCodes& codes, const std::vector<VexToken>& tokens,
                    bool withEnd) {
    return writeTokens(bw, codes, tokens, withEnd);
}

Bytes encodeVex(const Bytes& in, const EncodeOptions& options) {
    VexCodes codes;
    Parse tokens;
    if (options.preset) {
        codes = vexPresetCodes(options.preset);
        tokens = parse(in, vexMaxDistance(codes));
    } else {
        tokens = options.best ? pricedParse(in, kVexMaxDistance, options.sameCode)
                              : parse(in, kVexMaxDistance);
        codes = fitCodes(tokens, options.sameCode);
    }
    BitWriter bw;
    vexWriteHeader(bw, codes);
    writeTokens(bw, codes, tokens, true);
    return bw.finish();
}

} // namespace hmpw
