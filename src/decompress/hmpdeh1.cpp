#include "decompress/hmpdeh1.h"

#include <cstring>

#include "decompress/load64.h"

HmpDecompressHuffman::HmpDecompressHuffman(File* archive, ExtFile* output, int64_t compLength,
                                           int64_t expLength)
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

namespace {

// Table entry fields (see hmpdeh1.h).
constexpr uint32_t entryBits(uint32_t e) { return e & 31; }
constexpr uint32_t entryFirstBits(uint32_t e) { return (e >> 5) & 15; }
constexpr uint32_t entryCount(uint32_t e) { return (e >> 9) & 3; }

} // namespace

[[gnu::always_inline]] inline void HmpDecompressHuffman::refillBits(uint64_t& bits, int& count) {
    // At most 63 bits are held, so the shift below stays under 64.
    if (inCount - inPos >= 8) {
        bits |= loadBigEndian64(inBuf + inPos) >> count;
        const int taken = (63 - count) >> 3;
        inPos = static_cast<int16_t>(inPos + taken);
        count += 8 * taken;
        return;
    }
    while (count <= 55 && inPos < inCount) {
        bits |= static_cast<uint64_t>(inBuf[inPos++]) << (56 - count);
        count += 8;
    }
    if (inPos == inCount && compLeft == 0) {
        for (; count <= 55; count += 8) {
            bits |= uint64_t{0xFF} << (56 - count);
            ++padBytes;
        }
    }
}

int HmpDecompressHuffman::takeBit(uint64_t& bits, int& count) {
    if (count == 0) {
        if (inPos == inCount && compLeft > 0) readInput();
        refillBits(bits, count);
    }
    const int bit = static_cast<int>(bits >> 63);
    bits <<= 1;
    --count;
    return bit;
}

uint8_t HmpDecompressHuffman::gethuffbyte(const node* n, uint64_t& bits, int& count) {
    while (!n->isLeaf) n = takeBit(bits, count) ? n->one : n->zero;
    return static_cast<uint8_t>(n->value);
}

bool HmpDecompressHuffman::buildTable() {
    // The node reached by each kTableBits bits, and how many of them its
    // code uses (kTableBits for a node past the table): depth-first over the
    // first kTableBits levels, each leaf filling the entries its code begins.
    struct Reach {
        uint16_t node;
        uint8_t bits;
    };
    static_assert(kNodeCount <= 1 << 10, "a node index must fit the entry's 10 bits");
    Reach reach[1 << kTableBits];
    struct Item {
        const node* n;
        int depth;
        uint32_t code;
    };
    Item stack[kTableBits + 2];
    int top = 0;
    bool allEight = true;
    stack[top++] = {nodes, 0, 0};
    while (top) {
        const Item it = stack[--top];
        if (it.n->isLeaf || it.depth == kTableBits) {
            if (!it.n->isLeaf || it.depth != 8) allEight = false;
            const int spare = kTableBits - it.depth;
            const uint32_t first = it.code << spare;
            for (uint32_t k = 0; k < (1u << spare); ++k)
                reach[first + k] = {static_cast<uint16_t>(it.n - nodes),
                                    static_cast<uint8_t>(it.depth)};
            continue;
        }
        stack[top++] = {it.n->one, it.depth + 1, (it.code << 1) | 1};
        stack[top++] = {it.n->zero, it.depth + 1, it.code << 1};
    }
    constexpr uint32_t kMask = (1u << kTableBits) - 1;
    for (uint32_t i = 0; i <= kMask; ++i) {
        const Reach r1 = reach[i];
        const node& n1 = nodes[r1.node];
        if (!n1.isLeaf) {
            table[i] = kTableBits | (uint32_t{r1.node} << 16);
            continue;
        }
        uint32_t e = r1.bits | (uint32_t{r1.bits} << 5) | (1u << 9) |
                     (static_cast<uint32_t>(n1.value & 0xFF) << 16);
        // The bits after the first code; those past the table's are zero
        // here, which does not matter for a code that ends before them.
        const Reach r2 = reach[(i << r1.bits) & kMask];
        if (nodes[r2.node].isLeaf && r1.bits + r2.bits <= kTableBits)
            e = (r1.bits + r2.bits) | (uint32_t{r1.bits} << 5) | (2u << 9) |
                (static_cast<uint32_t>(n1.value & 0xFF) << 16) |
                (static_cast<uint32_t>(nodes[r2.node].value & 0xFF) << 24);
        table[i] = e;
    }
    if (allEight)
        for (uint32_t b = 0; b < 256; ++b)
            substitute[b] = static_cast<uint8_t>(nodes[reach[b << (kTableBits - 8)].node].value);
    return allEight;
}

/*
 * Decodes count bytes. Bits asked for past the fork's end read as 1. Once the
 * framework drops every further byte (a count beyond what it keeps), the rest
 * would change nothing, so decoding stops there; and a stream that runs far
 * past its end is refused. A lone leaf reads no bits and is never refused.
 *
 * The code bits come from a 64-bit buffer topped up from inBuf; a refill
 * never reads the next block of the fork (only takeBit does, for a bit that
 * is not there), so the fork is read exactly as a bit-by-bit walk reads it.
 * While the buffer holds no FF bytes from past the end, an entry's two bytes
 * go out together; after that, the refusal is tested before every byte as
 * the bit-by-bit walk tests it.
 */
void HmpDecompressHuffman::dehuffman(uint32_t count) {
    // The bits of curByte the tree left unused go first.
    uint64_t bits =
        bitsLeft ? static_cast<uint64_t>(curByte & ((1 << bitsLeft) - 1)) << (64 - bitsLeft) : 0;
    int held = bitsLeft;
    bitsLeft = 0;
    padBytes = 0;
    // The framework keeps no byte past expandedSize + 1: decoding stops there.
    uint32_t left = count;
    const int64_t kept = static_cast<int64_t>(expandedSize) - bytesOut + 1;
    if (kept <= 0) return;
    if (left > kept) left = static_cast<uint32_t>(kept);
    // Decoded bytes wait here and go to writeBytes, which delivers them as
    // that many writeByte calls would.
    uint8_t stage[4096];
    if (nodes[0].isLeaf) {
        std::memset(stage, static_cast<uint8_t>(nodes[0].value), sizeof stage);
        while (left > 0 && bytesOut <= expandedSize) {
            const uint32_t n = left < sizeof stage ? left : sizeof stage;
            writeBytes(stage, static_cast<int32_t>(n));
            left -= n;
        }
        return;
    }
    static_assert(sizeof stage % 8 == 0, "the substitution loop fills whole steps of 8");
    int32_t staged = 0;
    // The walk for a code past the table, on copies of the buffer: bits and
    // held never have their address taken, so they stay in registers.
    auto walk = [&](const node* n) {
        uint64_t b = bits;
        int h = held;
        const uint8_t v = gethuffbyte(n, b, h);
        bits = b;
        held = h;
        return v;
    };
    auto deliver = [&] {
        writeBytes(stage, staged);
        staged = 0;
    };
    if (buildTable()) {
        // Every code is the next 8 bits: up to seven bytes per refill.
        while (left > 0) {
            // Away from the ends, each refill takes 7 bytes of inBuf and gives
            // 7 codes, the bits held coming back to the same count below 8.
            // Such a run of refills takes its codes straight from inBuf, in
            // the same steps of 7, so the stage goes out at the same bytes.
            const int32_t ahead = inCount - inPos;
            if (held < 8 && left >= 7 && ahead >= 8 && (held == 0 || inPos > 0)) {
                uint32_t steps = static_cast<uint32_t>(ahead - 8) / 7 + 1;
                if (steps > left / 7) steps = left / 7;
                const int phase = (8 - held) & 7; // of the next code's first bit
                const uint8_t* p = inBuf + inPos - (held ? 1 : 0);
                for (uint32_t k = 0; k < steps; ++k, p += 7) {
                    if (staged + 8 > static_cast<int32_t>(sizeof stage)) deliver();
                    const uint64_t w = loadBigEndian64(p) << phase;
                    uint64_t v = 0;
                    for (int b = 0; b < 7; ++b)
                        v |= static_cast<uint64_t>(substitute[(w >> (56 - 8 * b)) & 0xFF])
                             << (8 * b);
                    std::memcpy(stage + staged, &v, 8);
                    staged += 7;
                }
                inPos = static_cast<int16_t>(inPos + 7 * steps);
                left -= 7 * steps;
                // The held bits are the low bits of the byte the next code starts in.
                bits = held ? static_cast<uint64_t>(*p) << (56 + phase) : 0;
                continue;
            }
            refillBits(bits, held);
            if (padBytes) break; // the careful loop below tests the refusal
            uint32_t n = static_cast<uint32_t>(held) >> 3;
            if (n == 0) {
                // inBuf is used up and the next code needs more bits.
                readInput();
                continue;
            }
            if (n > 7) n = 7;
            if (n > left) n = left;
            if (staged + 8 > static_cast<int32_t>(sizeof stage)) deliver();
            uint64_t w = bits;
            for (uint32_t k = 0; k < 7; ++k, w <<= 8) stage[staged + k] = substitute[w >> 56];
            staged += static_cast<int32_t>(n);
            bits <<= 8 * n;
            held -= static_cast<int>(8 * n);
            left -= n;
        }
    }
    while (left > 0) {
        if (staged + 8 > static_cast<int32_t>(sizeof stage)) deliver();
        if (left >= 8 && inCount - inPos >= 8) {
            // Far from the ends of inBuf and of the count: one refill, then up
            // to four look-ups of 12 bits each (4 x 12 <= 56 bits held),
            // without the careful steps' tests. No FF byte is held while
            // inBuf still has bytes to give.
            bits |= loadBigEndian64(inBuf + inPos) >> held;
            inPos = static_cast<int16_t>(inPos + ((63 - held) >> 3));
            held |= 56; // held + 8 x the bytes taken, for any held below 64
            uint8_t* to = stage + staged;
            uint8_t* const from = to;
            int k = 0;
            for (; k < 4; ++k) {
                const uint32_t e = table[bits >> (64 - kTableBits)];
                if (!entryCount(e)) break;
                to[0] = static_cast<uint8_t>(e >> 16);
                to[1] = static_cast<uint8_t>(e >> 24);
                to += entryCount(e);
                bits <<= entryBits(e);
                held -= static_cast<int>(entryBits(e));
            }
            if (k < 4) {
                const uint32_t e = table[bits >> (64 - kTableBits)];
                bits <<= kTableBits;
                held -= kTableBits;
                *to++ = walk(&nodes[(e >> 16) & 0x3FF]);
            }
            staged += static_cast<int32_t>(to - from);
            left -= static_cast<uint32_t>(to - from);
            continue;
        }
        // A careful step: one byte, the refusal tested first.
        if (tooFarPastEnd(held)) {
            streamError = 1;
            break;
        }
        if (held < kTableBits) refillBits(bits, held);
        if (held < kTableBits) {
            // The bits still in inBuf do not make a table index.
            stage[staged++] = walk(nodes);
            --left;
            continue;
        }
        const uint32_t e = table[bits >> (64 - kTableBits)];
        const uint32_t symbols = entryCount(e);
        stage[staged] = static_cast<uint8_t>(e >> 16);
        stage[staged + 1] = static_cast<uint8_t>(e >> 24);
        if (symbols == 2 && left >= 2 && !padBytes) {
            staged += 2;
            bits <<= entryBits(e);
            held -= static_cast<int>(entryBits(e));
            left -= 2;
        } else if (symbols) {
            ++staged;
            bits <<= entryFirstBits(e);
            held -= static_cast<int>(entryFirstBits(e));
            --left;
        } else {
            bits <<= kTableBits;
            held -= kTableBits;
            stage[staged++] = walk(&nodes[(e >> 16) & 0x3FF]);
            --left;
        }
    }
    deliver();
}
