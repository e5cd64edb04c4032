#include "decompress/hmplzah.h"

#include <cstring>
#include <new>

#include "decompress/load64.h"
#include "foundation/error.h"

namespace lzah {

void startTree(const Tree& t) {
    for (int32_t s = 0; s < kSymbols; ++s) {
        t.freq[s] = 1;
        t.child[s] = static_cast<uint16_t>(s + kNodes);
        t.parent[s + kNodes] = static_cast<uint16_t>(s);
    }
    for (int32_t i = 0, j = kSymbols; j < kNodes; i += 2, ++j) {
        t.freq[j] = static_cast<uint16_t>(t.freq[i] + t.freq[i + 1]);
        t.child[j] = static_cast<uint16_t>(i);
        t.parent[i] = t.parent[i + 1] = static_cast<uint16_t>(j);
    }
    // The sentinel stops the upward scan of updateTree: no count reaches it.
    t.freq[kNodes] = 0xFFFF;
    // Node 0 always holds a leaf (an inner node outweighs both its children,
    // which would have to sort below it), so 0 can mark the root's parent.
    t.parent[kRoot] = 0;
}

void rebuildTree(const Tree& t) {
    // The leaves, in node order, which is ascending order of count; halving
    // keeps that order.
    int32_t j = 0;
    for (int32_t i = 0; i < kNodes; ++i) {
        if (t.child[i] >= kNodes) {
            t.freq[j] = static_cast<uint16_t>((t.freq[i] + 1) / 2);
            t.child[j] = t.child[i];
            ++j;
        }
    }
    // Pair the two lightest unpaired nodes (always at i, i + 1) and insert the
    // pair's node where its count keeps the table sorted.
    for (int32_t i = 0, j = kSymbols; j < kNodes; i += 2, ++j) {
        const uint32_t f = static_cast<uint32_t>(t.freq[i]) + t.freq[i + 1];
        // Every count is at least 1, so f exceeds freq(i + 1) and the scan
        // stops there at the latest; the bound only makes that visible.
        int32_t k = j - 1;
        while (k > i + 1 && f < t.freq[k]) --k;
        ++k;
        const size_t moved = static_cast<size_t>(j - k);
        std::memmove(&t.freq[k + 1], &t.freq[k], moved * sizeof(uint16_t));
        std::memmove(&t.child[k + 1], &t.child[k], moved * sizeof(uint16_t));
        t.freq[k] = static_cast<uint16_t>(f);
        t.child[k] = static_cast<uint16_t>(i);
    }
    for (int32_t i = 0; i < kNodes; ++i) {
        const uint16_t k = t.child[i];
        t.parent[k] = static_cast<uint16_t>(i);
        if (k < kNodes) t.parent[k + 1] = static_cast<uint16_t>(i);
    }
}

namespace {

// The last node from `from` on whose count is below k, given that from's is
// and that the counts are sorted. k is at most 0x7FFF (the count of a node
// below the root, which is under the limit), so a node's count, held in 16
// bits, is tested against it in each 16-bit lane of a word at once: with the
// lane's top bit set first, subtracting k borrows from no other lane, and
// leaves the top bit set exactly where the count is at least k (the root's
// 0x8000 and the sentinel's 0xFFFF have it set anyway). Sorted counts make
// the lanes below k a prefix, so their number is where the scan ends.
inline uint32_t lastLighter(const uint16_t* freq, uint32_t from, uint32_t k) {
    constexpr uint64_t kLanes = 0x0001000100010001;
    constexpr uint64_t kTop = 0x8000 * kLanes;
    const uint64_t kk = k * kLanes;
    auto below = [&](const uint16_t* p) {
        uint64_t x;
        std::memcpy(&x, p, 8);
        return (~(((x | kTop) - kk) | x) & kTop) >> 15; // 1 in each lane below k
    };
    uint32_t l = from;
    // Eight counts at a time while they lie inside the table (the sentinel
    // at kNodes is its last entry).
    while (l + 8 <= static_cast<uint32_t>(kNodes)) {
        const uint32_t n =
            static_cast<uint32_t>(((below(freq + l + 1) + below(freq + l + 5)) * kLanes) >> 48);
        l += n;
        if (n < 8) return l;
    }
    while (k > freq[l + 1]) ++l;
    return l;
}

} // namespace

namespace {

// Keeps the counts sorted once node c's count has been raised to k, past its
// right neighbour's: c trades places with the last node still lighter than
// it. No count exceeds the sentinel's 0xFFFF, so the scan ends there at the
// latest. Returns where c's subtree now stands.
inline uint32_t promote(const Tree& t, uint32_t c, uint16_t k) {
    const uint32_t l = lastLighter(t.freq, c + 1, k);
    t.freq[c] = t.freq[l];
    t.freq[l] = k;

    const uint16_t i = t.child[c];
    t.parent[i] = static_cast<uint16_t>(l);
    if (i < kNodes) t.parent[i + 1] = static_cast<uint16_t>(l);

    const uint16_t j = t.child[l];
    t.child[l] = i;
    t.parent[j] = static_cast<uint16_t>(c);
    if (j < kNodes) t.parent[j + 1] = static_cast<uint16_t>(c);
    t.child[c] = j;
    return l;
}

// Counts node c and every node above it.
inline void countUpFrom(const Tree& t, uint32_t c) {
    do {
        const uint16_t k = ++t.freq[c];
        if (k > t.freq[c + 1]) c = promote(t, c, k);
        c = t.parent[c];
    } while (c != 0);
}

} // namespace

void countSymbol(const Tree& t, int32_t s) { countUpFrom(t, t.parent[s + kNodes]); }

void countPath(const Tree& t, const uint16_t* path, int32_t n) {
    // Until a node moves, the nodes above it are the path's; each count is
    // then known without waiting for the parent link before it.
    for (int32_t i = n - 1; i >= 0; --i) {
        const uint32_t c = path[i];
        const uint16_t k = ++t.freq[c];
        if (k > t.freq[c + 1]) {
            const uint32_t above = t.parent[promote(t, c, k)];
            if (above != 0) countUpFrom(t, above);
            return;
        }
    }
    ++t.freq[kRoot];
}

bool updateTree(const Tree& t, int32_t s) {
    const bool due = rebuildDue(t);
    if (due) rebuildTree(t);
    countSymbol(t, s);
    return due;
}

} // namespace lzah

namespace {
constexpr const char* kLocation = "Decompress 1";
// Decoded bytes gather in `window` behind the match history: the 4096 bytes
// before the write position are the last 4096 written (spaces at first), and
// once kChunk new bytes stand after them they are handed on and the last 4096
// moved to the front. A match never wraps, and a chunk stays below the
// framework's direct-write size, so outBuf fills and goes out at the same
// bytes as with one writeByte per byte.
constexpr int32_t kHistory = lzah::kWindowSize;
constexpr int32_t kChunk = 8192;
static_assert(kChunk < HmpDecompress::kDirectRun);
// Room past the chunk for the match that crosses it and for the 8-byte
// steps of a copy, which may store up to 7 bytes beyond the match.
constexpr int32_t kSlack = lzah::kMaxMatch + 8;
constexpr size_t kWindowAlloc = kHistory + kChunk + kSlack;

// The most bits one symbol can take: the deepest code of a tree of kSymbols
// leaves, then a position's 8 + 6 bits.
constexpr int32_t kLongestSymbol = lzah::kSymbols - 1 + 14;
// The fast loop starts a symbol only while this many bytes of inBuf lie ahead
// of its first bit: the 8-byte load at its last bit (which gives 57 bits or
// more) stays inside what inBuf holds, and so do the bytes the byte reader
// would have fetched by the symbol's end (see HmpDecompressLZAH::Decode).
constexpr int32_t kFastMargin = (kLongestSymbol + 57 + 7) / 8;
static_assert(kFastMargin * 8 >= kLongestSymbol + 57);
} // namespace

HmpDecompressLZAH::HmpDecompressLZAH(File* archive, ExtFile* output, int64_t compLength,
                                     int64_t expLength)
    : HmpDecompress(archive, output, compLength, expLength) {
    initFailed = 0;
    if (!window.allocate(kWindowAlloc) || !freqTab.allocate(lzah::kNodes + 1) ||
        !parentTab.allocate(lzah::kNodes + lzah::kSymbols) || !childTab.allocate(lzah::kNodes)) {
        initFailed = 1;
        errTrap->Fatal(etMemory, 3, kLocation, 54);
    }
    inBits = 0;
    inBitCount = 0;
    outBits = 0;
    outBitCount = 0;
}

HmpDecompressLZAH::~HmpDecompressLZAH() = default;

void HmpDecompressLZAH::decompress() {
    if (!initFailed) Decode();
}

void HmpDecompressLZAH::StartHuff() {
    lzah::startTree(tree());
    inBits = 0;
    inBitCount = 0;
    outBits = 0;
    outBitCount = 0;
}

void HmpDecompressLZAH::update(int16_t s) {
    if (lzah::rebuildDue(tree())) reconst();
    lzah::countSymbol(tree(), s);
}

void HmpDecompressLZAH::reconst() { lzah::rebuildTree(tree()); }

void HmpDecompressLZAH::fillBits() {
    if (inBitCount > 8) return;
    int16_t b = readByte();
    if (b < 0) { // past the end of the data every bit is 0
        b = 0;
        ++pastEnd;
    }
    inBits = static_cast<uint16_t>(inBits | (b << (8 - inBitCount)));
    inBitCount = static_cast<uint8_t>(inBitCount + 8);
}

int16_t HmpDecompressLZAH::GetBit() {
    fillBits();
    const int16_t bit = static_cast<int16_t>(inBits >> 15);
    inBits = static_cast<uint16_t>(inBits << 1);
    --inBitCount;
    return bit;
}

int16_t HmpDecompressLZAH::GetByte() {
    fillBits();
    const int16_t v = static_cast<int16_t>(inBits >> 8);
    inBits = static_cast<uint16_t>(inBits << 8);
    inBitCount = static_cast<uint8_t>(inBitCount - 8);
    return v;
}

int16_t HmpDecompressLZAH::GetNBits(int16_t n) {
    fillBits();
    const int16_t v = static_cast<int16_t>(inBits >> (16 - n));
    inBits = static_cast<uint16_t>(inBits << n);
    inBitCount = static_cast<uint8_t>(inBitCount - n);
    return v;
}

int16_t HmpDecompressLZAH::DecodeChar() {
    // An inner node's children are at child(c) and child(c) + 1, both at most
    // kRoot, so any bit sequence stays inside childTab and reaches a leaf.
    uint16_t c = childTab[lzah::kRoot];
    while (c < lzah::kNodes) c = childTab[c + GetBit()];
    const int16_t s = static_cast<int16_t>(c - lzah::kNodes);
    update(s);
    return s;
}

int16_t HmpDecompressLZAH::DecodePosition() {
    // The first byte holds the upper bits' prefix code (3 to 8 bits) and the
    // start of the 6 plain bits; GetNBits supplies the rest of them.
    const uint16_t i = static_cast<uint16_t>(GetByte());
    const uint16_t upper = static_cast<uint16_t>(d_code[i] << 6);
    const int16_t j = static_cast<int16_t>(d_len[i] - 2);
    const uint16_t lower = static_cast<uint16_t>(((i << j) | GetNBits(j)) & 0x3F);
    return static_cast<int16_t>(upper | lower);
}

/*
 * Decodes expandedSize bytes. Two loops share the work and give the same
 * bytes and the same refusal:
 *
 * - The byte reader (DecodeChar, DecodePosition) fetches a byte whenever 8
 *   bits or fewer are held, before each step of 1 to 8 bits, and reads the
 *   fork's next block when inBuf is used up. It decodes the first symbol,
 *   every symbol near the end of inBuf, and the rest of the fork once its
 *   bytes run out (bits past the end read as 0, and the stream is refused
 *   once more than kMaxPastEnd such bytes were needed).
 * - The fast loop takes the bits straight from inBuf, 57 or more at a time,
 *   while at least kFastMargin bytes lie ahead. It reads no block and never
 *   reaches the fork's end. On leaving it the byte reader's state is rebuilt
 *   as that reader would have it: after a step that started at bit b it has
 *   fetched exactly (b + 16) / 8 bytes (it held at least one bit before the
 *   step, so a fetch left it 9 to 16 bits, and without one it already held
 *   9 to 15), and holds the bits from the current position to there.
 *
 * Decoded bytes are handed on before every symbol of the byte reader, so the
 * output stands exactly as before whenever the reader reads the next block
 * of the fork (which ends the run when the archive is cut short).
 */
void HmpDecompressLZAH::Decode() {
    const int64_t target = expandedSize;
    StartHuff();
    uint8_t* const win = window;
    std::memset(win, ' ', kHistory);
    int32_t at = kHistory;   // where the next byte goes
    int32_t sent = kHistory; // the bytes before this were handed on
    int64_t count = 0;
    auto deliver = [&] {
        if (at > sent) writeBytes(win + sent, at - sent);
        sent = at;
    };
    // The bytes of one symbol, the last match cut at the expected length.
    auto put = [&](int32_t c, uint32_t position) {
        if (c < 256) {
            win[at++] = static_cast<uint8_t>(c);
            ++count;
        } else {
            int32_t length = c - 256 + lzah::kMinMatch;
            if (length > target - count) length = static_cast<int32_t>(target - count);
            uint8_t* to = win + at;
            const uint8_t* from = to - position - 1;
            if (position >= 7) {
                // Each 8-byte step reads only bytes already final.
                for (int32_t k = 0; k < length; k += 8) std::memcpy(to + k, from + k, 8);
            } else {
                // The copy overlaps the bytes it produces.
                for (int32_t k = 0; k < length; ++k) to[k] = from[k];
            }
            at += length;
            count += length;
        }
        if (at >= kHistory + kChunk) {
            deliver();
            std::memmove(win, win + at - kHistory, kHistory);
            at = sent = kHistory;
        }
    };
    const uint16_t* const child = childTab;
    // The nodes a code's walk goes through below the root (a tree of
    // kSymbols leaves is at most kSymbols - 1 deep).
    uint16_t path[lzah::kSymbols];
    const uint8_t* const in = inBuf;
    auto peek = [in](int32_t bit) { return loadBigEndian64(in + (bit >> 3)) << (bit & 7); };
    while (count < target) {
        if (pastEnd > kMaxPastEnd) {
            streamError = 1;
            break;
        }
        int32_t bit = 8 * inPos - inBitCount; // into inBuf; negative: in the block before
        const int32_t lastStart = 8 * (inCount - kFastMargin);
        if (inBitCount != 0 && bit >= 0 && bit <= lastStart) {
            uint32_t lastStep = 0; // bits of the byte reader's last step
            do {
                uint32_t c = child[lzah::kRoot];
                int32_t depth = 0;
                while (c < lzah::kNodes) {
                    uint64_t w = peek(bit);
                    int32_t k = 0;
                    do {
                        const uint32_t node = c + static_cast<uint32_t>(w >> 63);
                        path[depth + k] = static_cast<uint16_t>(node);
                        c = child[node];
                        w <<= 1;
                        ++k;
                    } while (c < lzah::kNodes && k < 57);
                    bit += k;
                    depth += k;
                }
                lastStep = 1;
                const int32_t s = static_cast<int32_t>(c - lzah::kNodes);
                if (lzah::rebuildDue(tree())) {
                    reconst(); // the path is gone
                    lzah::countSymbol(tree(), s);
                } else {
                    lzah::countPath(tree(), path, depth);
                }
                uint32_t position = 0;
                if (s >= 256) {
                    const uint64_t w = peek(bit);
                    const uint32_t i = static_cast<uint32_t>(w >> 56);
                    const uint32_t j = d_len[i] - 2u;
                    position =
                        (uint32_t{d_code[i]} << 6) | (static_cast<uint32_t>(w >> (56 - j)) & 0x3F);
                    bit += static_cast<int32_t>(8 + j);
                    lastStep = j;
                }
                put(s, position);
            } while (count < target && bit <= lastStart);
            inPos = static_cast<int16_t>((bit - static_cast<int32_t>(lastStep) + 16) >> 3);
            inBitCount = static_cast<uint8_t>(8 * inPos - bit);
            const uint32_t top = static_cast<uint32_t>(peek(bit) >> 48);
            inBits = static_cast<uint16_t>(top >> (16 - inBitCount) << (16 - inBitCount));
            continue;
        }
        deliver();
        const int16_t c = DecodeChar();
        put(c, c < 256 ? 0 : static_cast<uint32_t>(DecodePosition()));
    }
    deliver();
}
