#include "decompress/hmplzah.h"

#include <cstring>
#include <new>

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

void countSymbol(const Tree& t, int32_t s) {
    uint32_t c = t.parent[s + kNodes];
    do {
        const uint16_t k = ++t.freq[c];
        // Keep the counts sorted: a node that now outweighs its right
        // neighbour trades places with the last node still lighter than it.
        // No count exceeds the sentinel's 0xFFFF, so the scan ends there at
        // the latest.
        if (k > t.freq[c + 1]) {
            uint32_t l = c + 1;
            while (k > t.freq[l + 1]) ++l;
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

            c = l;
        }
        c = t.parent[c];
    } while (c != 0);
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
// The window is allocated with room for one match beyond its end, as the
// format's own decoders have it; decoding uses only its first 4096 bytes.
constexpr size_t kWindowAlloc = lzah::kWindowSize + lzah::kMaxMatch - 1;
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

void HmpDecompressLZAH::Decode() {
    constexpr uint32_t kMask = lzah::kWindowSize - 1;
    const int64_t target = expandedSize;
    StartHuff();
    // The last 60 bytes are spaces too: a stream that reads them before it
    // has written them then sees the same as the rest of a fresh window.
    std::memset(window, ' ', lzah::kWindowSize);
    std::memset(window + lzah::kWindowSize, 0, kWindowAlloc - lzah::kWindowSize);
    uint32_t r = lzah::kStartPos;
    int64_t count = 0;
    while (count < target) {
        if (pastEnd > kMaxPastEnd) {
            streamError = 1;
            break;
        }
        const int16_t c = DecodeChar();
        if (c < 256) {
            writeByte(c);
            window[r] = static_cast<uint8_t>(c);
            r = (r + 1) & kMask;
            ++count;
            continue;
        }
        const int32_t length = c - 256 + lzah::kMinMatch;
        const uint32_t s = (r - static_cast<uint32_t>(DecodePosition()) - 1) & kMask;
        // The copy may overlap the bytes it produces: byte by byte, each is
        // stored before a later one reads it.
        for (int32_t k = 0; k < length; ++k) {
            const uint8_t b = window[(s + static_cast<uint32_t>(k)) & kMask];
            writeByte(b);
            window[r] = b;
            r = (r + 1) & kMask;
            if (++count >= target) break;
        }
    }
}
