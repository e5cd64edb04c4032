// Every encoder of the writer is read back by a second, deliberately plain
// decoder written here from the format descriptions alone (no code shared
// with src/decompress), and by the program's decoder; both must give back the
// input. A fault that the encoder and the program's decoder share, such as a
// model they both take from one place, shows up here.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "decompress/codec_support.h"
#include "decompress/hmpdeh1.h"
#include "decompress/hmplzah.h"
#include "decompress/hmplzw.h"
#include "decompress/hmpmw.h"
#include "decompress/hmprle.h"
#include "decompress/ispumain.h"
#include "decompress/vex_format_tables.h"
#include "enc_vex.h"
#include "encode.h"

using hmpw::Bytes;

namespace {

// The fork's bytes, one at a time; -1 once they are used up.
struct ByteSource {
    const Bytes& in;
    size_t pos = 0;
    int next() { return pos < in.size() ? in[pos++] : -1; }
};

// Method 1: 0x90 escapes a count; a count k >= 1 repeats the last literal
// k - 1 more times, a count 0 is the byte 0x90 itself.
Bytes refRLE(const Bytes& in) {
    Bytes out;
    int run = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != 0x90) {
            run = in[i];
            out.push_back(in[i]);
        } else if (i + 1 < in.size()) {
            const int k = in[++i];
            if (k == 0) {
                run = 0x90;
                out.push_back(0x90);
            } else {
                out.insert(out.end(), static_cast<size_t>(k - 1), static_cast<uint8_t>(run));
            }
        }
    }
    return out;
}

// Method 2: LZW, 9 to 14 bits, least significant bit first, read in groups
// of codeBits bytes that are abandoned when the width grows or on a clear.
Bytes refLZW(const Bytes& in) {
    ByteSource src{in};
    int codeBits = 9, maxCode = 511, nextFree = 257;
    bool clearFlag = false;
    int bitOffset = 0, bitSize = 0;
    uint8_t group[16] = {};
    std::vector<int> prefix(16384, 0), suffix(16384, 0);
    auto getcode = [&]() -> int {
        if (clearFlag || bitOffset >= bitSize || nextFree > maxCode) {
            if (nextFree > maxCode) {
                ++codeBits;
                maxCode = codeBits == 14 ? 16384 : (1 << codeBits) - 1;
            }
            if (clearFlag) {
                codeBits = 9;
                maxCode = 511;
                clearFlag = false;
            }
            int n = 0;
            for (int c; n < codeBits && (c = src.next()) >= 0;)
                group[n++] = static_cast<uint8_t>(c);
            if (n == 0) return -1;
            bitOffset = 0;
            bitSize = 8 * n - (codeBits - 1);
        }
        int code = 0;
        for (int i = 0; i < codeBits; ++i) {
            const int bit = bitOffset + i;
            code |= ((group[bit / 8] >> (bit % 8)) & 1) << i;
        }
        bitOffset += codeBits;
        return code;
    };
    for (int c = 0; c < 256; ++c) suffix[c] = c;
    Bytes out;
    int code = getcode();
    if (code < 0) return out;
    int oldCode = code, finChar = code;
    out.push_back(static_cast<uint8_t>(code));
    while ((code = getcode()) >= 0) {
        if (code == 256) {
            clearFlag = true;
            nextFree = 256;
            if ((code = getcode()) < 0) break;
        }
        const int inCode = code;
        Bytes stack;
        if (code >= nextFree) {
            stack.push_back(static_cast<uint8_t>(finChar));
            code = oldCode;
        }
        while (code >= 256) {
            stack.push_back(static_cast<uint8_t>(suffix[code]));
            code = prefix[code];
        }
        finChar = code;
        stack.push_back(static_cast<uint8_t>(code));
        out.insert(out.end(), stack.rbegin(), stack.rend());
        if (nextFree < 16384) {
            prefix[nextFree] = oldCode;
            suffix[nextFree] = finChar;
            ++nextFree;
        }
        oldCode = inCode;
    }
    return out;
}

// Most significant bit of each byte first.
struct MsbBits {
    ByteSource src;
    int byte = 0, left = 0;
    // The end of the data reads as 0xFF or as 0, as the method says.
    int past;
    int bit() {
        if (left == 0) {
            const int c = src.next();
            byte = c < 0 ? past : c;
            left = 8;
        }
        return (byte >> --left) & 1;
    }
    int bits(int n) {
        int v = 0;
        while (n--) v = v << 1 | bit();
        return v;
    }
};

// Method 3: the tree in preorder (1 and a byte for a leaf, 0 and both
// subtrees for an inner node), then the codes, exactly `size` bytes.
Bytes refHuffman(const Bytes& in, size_t size) {
    struct Node {
        int value = -1;
        int child[2] = {-1, -1};
    };
    std::vector<Node> tree;
    MsbBits bits{{in}, 0, 0, 0xFF};
    std::function<int()> readTree = [&]() -> int {
        const int id = static_cast<int>(tree.size());
        tree.emplace_back();
        if (bits.bit()) {
            tree[static_cast<size_t>(id)].value = bits.bits(8);
        } else {
            const int zero = readTree();
            const int one = readTree();
            tree[static_cast<size_t>(id)].child[0] = zero;
            tree[static_cast<size_t>(id)].child[1] = one;
        }
        return id;
    };
    readTree();
    Bytes out;
    while (out.size() < size) {
        int n = 0;
        while (tree[static_cast<size_t>(n)].value < 0)
            n = tree[static_cast<size_t>(n)].child[bits.bit()];
        out.push_back(static_cast<uint8_t>(tree[static_cast<size_t>(n)].value));
    }
    return out;
}

// Method 5: LZSS over 4096 bytes with an adaptive Huffman tree of 314
// symbols (627 nodes, root 626) and a prefix code for the upper 6 bits of a
// position.
Bytes refLZAH(const Bytes& in, size_t size) {
    constexpr int N = 627, T = 314, R = 626;
    std::vector<unsigned> freq(N + 1), parent(N + T), child(N);
    for (int s = 0; s < T; ++s) {
        freq[s] = 1;
        child[s] = s + N;
        parent[s + N] = s;
    }
    for (int i = 0, j = T; j < N; i += 2, ++j) {
        freq[j] = freq[i] + freq[i + 1];
        child[j] = i;
        parent[i] = parent[i + 1] = j;
    }
    freq[N] = 0xFFFF;
    parent[R] = 0;
    auto reconst = [&] {
        int j = 0;
        for (int i = 0; i < N; ++i)
            if (child[i] >= N) {
                freq[j] = (freq[i] + 1) / 2;
                child[j] = child[i];
                ++j;
            }
        for (int i = 0, j = T; j < N; i += 2, ++j) {
            const unsigned f = freq[i] + freq[i + 1];
            int k = j - 1;
            while (f < freq[k]) --k;
            ++k;
            for (int m = j; m > k; --m) {
                freq[m] = freq[m - 1];
                child[m] = child[m - 1];
            }
            freq[k] = f;
            child[k] = i;
        }
        for (int i = 0; i < N; ++i) {
            const unsigned k = child[i];
            parent[k] = i;
            if (k < N) parent[k + 1] = i;
        }
    };
    auto update = [&](int s) {
        if (freq[R] >= 0x8000) reconst();
        unsigned c = parent[s + N];
        do {
            const unsigned k = ++freq[c];
            if (k > freq[c + 1]) {
                unsigned l = c + 2;
                while (k > freq[l]) ++l;
                --l;
                freq[c] = freq[l];
                freq[l] = k;
                const unsigned i = child[c];
                parent[i] = l;
                if (i < N) parent[i + 1] = l;
                const unsigned j = child[l];
                child[l] = i;
                parent[j] = c;
                if (j < N) parent[j + 1] = c;
                child[c] = j;
                c = l;
            }
            c = parent[c];
        } while (c != 0);
    };
    // Upper values 0..63 get consecutive codes from all zeros, 3 to 8 bits.
    std::map<std::pair<int, int>, int> upperCode; // (length, code) -> value
    for (int v = 0, code = 0, len = 3; v < 64; ++v) {
        const int want = v < 1 ? 3 : v < 4 ? 4 : v < 12 ? 5 : v < 24 ? 6 : v < 48 ? 7 : 8;
        code <<= want - len;
        len = want;
        upperCode[{len, code}] = v;
        ++code;
    }
    MsbBits bits{{in}, 0, 0, 0};
    std::vector<uint8_t> window(4096, ' ');
    unsigned r = 4096 - 60;
    Bytes out;
    auto put = [&](uint8_t b) {
        out.push_back(b);
        window[r] = b;
        r = (r + 1) % 4096;
    };
    while (out.size() < size) {
        unsigned c = child[R];
        while (c < N) c = child[c + static_cast<unsigned>(bits.bit())];
        const int s = static_cast<int>(c) - N;
        update(s);
        if (s < 256) {
            put(static_cast<uint8_t>(s));
            continue;
        }
        int len = 0, code = 0, upper = -1;
        while (upper < 0) {
            code = code << 1 | bits.bit();
            ++len;
            const auto it = upperCode.find({len, code});
            if (it != upperCode.end()) upper = it->second;
        }
        const unsigned p = static_cast<unsigned>(upper * 64 + bits.bits(6));
        const unsigned from = (r - p - 1) % 4096;
        for (int k = 0; k < s - 253 && out.size() < size; ++k) put(window[(from + k) % 4096]);
    }
    return out;
}

// Method 8: each entry is the string of the code before the one that made it
// followed by that code's string; widths follow (highest + 1); the code one
// above the highest entry resets.
Bytes refMW(const Bytes& in) {
    ByteSource src{in};
    uint64_t buf = 0;
    int count = 0;
    auto next = [&](int highest) -> int {
        int width = 0;
        while ((1 << width) <= highest + 1) ++width;
        while (count < width) {
            const int c = src.next();
            if (c < 0) return -1;
            buf |= static_cast<uint64_t>(c) << count;
            count += 8;
        }
        const int code = static_cast<int>(buf & ((1u << width) - 1));
        buf >>= width;
        count -= width;
        return code;
    };
    std::vector<int> made(16385); // the code that made each entry
    int firstCode = 0;
    Bytes out;
    std::function<void(int)> expand = [&](int c) {
        if (c < 256) {
            out.push_back(static_cast<uint8_t>(c));
            return;
        }
        expand(c == 256 ? firstCode : made[static_cast<size_t>(c - 1)]);
        expand(made[static_cast<size_t>(c)]);
    };
    int code = next(255);
    while (code >= 0 && code <= 256) {
        int highest = 255;
        if (code < 256) {
            firstCode = code;
            expand(code);
            for (code = next(highest); code >= 0 && code <= highest; code = next(highest)) {
                made[static_cast<size_t>(++highest)] = code;
                expand(code);
                if (highest == 16384) return out;
            }
            if (code != highest + 1) break;
        }
        code = next(255);
    }
    return out;
}

// Least significant bit of each byte first; all ones past the data.
struct LsbBits {
    ByteSource src;
    uint64_t buf = 0;
    int count = 0;
    int bit() {
        if (count == 0) {
            const int c = src.next();
            buf = c < 0 ? 0xFF : static_cast<unsigned>(c);
            count = 8;
        }
        const int b = static_cast<int>(buf & 1);
        buf >>= 1;
        --count;
        return b;
    }
    uint32_t number(int n) { // lowest bit first
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v |= static_cast<uint32_t>(bit()) << i;
        return v;
    }
};

// A canonical code from lengths in symbol order (as Deflate assigns them);
// each code's most significant bit comes first in the stream.
struct Canonical {
    std::map<std::pair<int, uint32_t>, int> symbolOf;
    explicit Canonical(const std::vector<int>& lengths) {
        uint32_t code = 0;
        for (int len = 1; len <= 32; ++len) {
            for (size_t s = 0; s < lengths.size(); ++s)
                if (lengths[s] == len) symbolOf[{len, code++}] = static_cast<int>(s);
            code <<= 1;
        }
    }
    int decode(LsbBits& bits) const {
        uint32_t code = 0;
        for (int len = 1; len <= 32; ++len) {
            code = code << 1 | static_cast<uint32_t>(bits.bit());
            const auto it = symbolOf.find({len, code});
            if (it != symbolOf.end()) return it->second;
        }
        return -1;
    }
};

int presetLength(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

std::vector<int> presetList(const char* text) {
    std::vector<int> lengths;
    for (const char* c = text; *c; ++c) lengths.push_back(presetLength(*c));
    return lengths;
}

// Code lengths through the fixed pre-code: 0..30 a length, 31 none, 32 and 33
// one more or less than the last, 34..36 repeats of the last.
std::vector<int> readLengths(LsbBits& bits, int count) {
    std::vector<int> lengths;
    int p = 0;
    while (static_cast<int>(lengths.size()) < count) {
        std::string read;
        int s = -1;
        while (s < 0) {
            read += static_cast<char>('0' + bits.bit());
            for (int k = 0; k < 37; ++k)
                if (read == kPreCodeBits[k]) s = k;
            if (read.size() > 12) return {};
        }
        int repeat = 0;
        if (s <= 30)
            p = s + 1;
        else if (s == 31)
            p = -1;
        else if (s == 32)
            ++p;
        else if (s == 33)
            --p;
        else if (s == 34)
            repeat = 1 + static_cast<int>(bits.number(1));
        else if (s == 35)
            repeat = 3 + static_cast<int>(bits.number(3));
        else
            repeat = 11 + static_cast<int>(bits.number(6));
        if (repeat == 0) repeat = 1;
        while (repeat-- && static_cast<int>(lengths.size()) < count) lengths.push_back(p);
    }
    return lengths;
}

// Method 13: a header byte, the codes (or a preset), then symbols over a
// 65535-byte ring until the end symbol 320. A fresh (zeroed) ring.
Bytes refVex(const Bytes& in) {
    if (in.empty()) return {};
    const int header = in[0];
    LsbBits bits{{in, 1}};
    std::vector<int> first, second, dist;
    if (const int preset = header >> 4) {
        if (preset > kVexPresetCount) return {};
        first = presetList(kPresets[preset - 1].first);
        second = presetList(kPresets[preset - 1].second);
        dist = kPresets[preset - 1].dist;
    } else {
        first = readLengths(bits, 321);
        second = header & 8 ? first : readLengths(bits, 321);
        dist = readLengths(bits, 10 + (header & 7));
    }
    const Canonical one(first), two(second), far(dist);
    std::vector<uint8_t> ring(65535, 0);
    uint32_t pos = 0;
    Bytes out;
    auto put = [&](uint8_t b) {
        ring[pos] = b;
        out.push_back(b);
        pos = (pos + 1) % 65535;
    };
    const Canonical* table = &one;
    for (;;) {
        const int sym = table->decode(bits);
        if (sym < 0) return out;
        if (sym < 256) {
            put(static_cast<uint8_t>(sym));
            table = &one;
            continue;
        }
        table = &two;
        if (sym == 320) return out;
        const uint32_t length =
            sym < 318 ? static_cast<uint32_t>(sym - 253) : 65 + bits.number(sym == 318 ? 10 : 15);
        const int d = far.decode(bits);
        if (d < 0) return out;
        const uint32_t distance = d == 0 ? 1 : (1u << (d - 1)) + bits.number(d - 1) + 1;
        uint32_t from = (pos + 65535 - distance % 65535) % 65535;
        for (uint32_t k = 0; k < length; ++k) {
            put(ring[from]);
            from = (from + 1) % 65535;
        }
    }
}

template <class Decoder>
std::string programDecode(const Bytes& z, size_t size) {
    return decodeFork<Decoder>(std::string(z.begin(), z.end()), static_cast<int32_t>(size)).out;
}

std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Equal bytes, or where they first differ (the data are too long to print).
::testing::AssertionResult sameBytes(const std::string& got, const std::string& want) {
    if (got == want) return ::testing::AssertionSuccess();
    size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
    return ::testing::AssertionFailure() << "first difference at byte " << i << " of "
                                         << want.size() << " (got " << got.size() << " bytes)";
}

Bytes repeated(size_t n, uint8_t b) { return Bytes(n, b); }

// Inputs that reach the less travelled paths: single bytes, long runs (codes
// defined by the step that uses them, the longest matches), text, random
// bytes (full dictionaries, tree rebuilds), every byte value.
std::vector<std::pair<std::string, Bytes>> inputs() {
    return {
        {"one byte", {0x41}},
        {"two bytes", {0x90, 0x90}},
        {"run", repeated(70000, 'a')},
        {"escape runs", concat({repeated(300, 0x90), {1, 2}, repeated(3, 0x90), repeated(256, 7)})},
        {"text", testText(150000)},
        {"random", testRandom(70000, 7)},
        {"all bytes", testAllBytes(20000)},
        {"mixed",
         concat({testText(30000), repeated(40000, 0), testRandom(5000, 3), testText(30000)})},
    };
}

} // namespace

TEST(EncoderReference, StoredAndRunLength) {
    for (const auto& [name, data] : inputs()) {
        SCOPED_TRACE(name);
        const Bytes z = hmpw::encodeRLE(data);
        EXPECT_TRUE(sameBytes(str(refRLE(z)), str(data)));
        EXPECT_TRUE(sameBytes(programDecode<HmpRLE>(z, data.size()), str(data)));
        EXPECT_EQ(hmpw::encodeStored(data), data);
    }
}

TEST(EncoderReference, Lzw) {
    for (uint32_t every : {0u, 1u, 7u, 3000u}) {
        hmpw::EncodeOptions o;
        o.lzwClearEvery = every;
        for (const auto& [name, data] : inputs()) {
            SCOPED_TRACE(name + " clear every " + std::to_string(every));
            const Bytes z = hmpw::encodeLZW(data, o);
            EXPECT_TRUE(sameBytes(str(refLZW(z)), str(data)));
            EXPECT_TRUE(sameBytes(programDecode<HmpLZWDecompress>(z, data.size()), str(data)));
        }
    }
}

TEST(EncoderReference, Huffman) {
    for (const auto& [name, data] : inputs()) {
        SCOPED_TRACE(name);
        const Bytes z = hmpw::encodeHuffman(data);
        EXPECT_TRUE(sameBytes(str(refHuffman(z, data.size())), str(data)));
        EXPECT_TRUE(sameBytes(programDecode<HmpDecompressHuffman>(z, data.size()), str(data)));
    }
}

TEST(EncoderReference, Lzah) {
    // Leading spaces match into the window's initial spaces.
    auto all = inputs();
    all.push_back({"spaces", concat({repeated(5000, ' '), testText(2000)})});
    for (const auto& [name, data] : all) {
        SCOPED_TRACE(name);
        hmpw::LzahStats stats;
        const Bytes z = hmpw::encodeLZAH(data, {}, &stats);
        EXPECT_TRUE(sameBytes(str(refLZAH(z, data.size())), str(data)));
        EXPECT_TRUE(sameBytes(programDecode<HmpDecompressLZAH>(z, data.size()), str(data)));
        if (name == "random") {
            EXPECT_GT(stats.rebuilds, 0u);
        }
    }
}

TEST(EncoderReference, Mw) {
    for (uint32_t resetAt : {0u, 1u, 300u}) {
        hmpw::EncodeOptions o;
        o.mwResetAt = resetAt;
        for (const auto& [name, data] : inputs()) {
            SCOPED_TRACE(name + " reset at " + std::to_string(resetAt));
            const Bytes z = hmpw::encodeMW(data, o);
            EXPECT_TRUE(sameBytes(str(refMW(z)), str(data)));
            EXPECT_TRUE(sameBytes(programDecode<HmpMWDecompress>(z, data.size()), str(data)));
        }
    }
}

TEST(EncoderReference, Method13) {
    struct Setting {
        int preset;
        bool sameCode;
        bool best;
    };
    for (const Setting s :
         {Setting{0, false, false}, Setting{0, true, false}, Setting{0, false, true},
          Setting{0, true, true}, Setting{1, false, false}, Setting{2, false, false},
          Setting{3, false, false}, Setting{4, false, false}, Setting{5, false, false}}) {
        hmpw::EncodeOptions o;
        o.preset = s.preset;
        o.sameCode = s.sameCode;
        o.best = s.best;
        for (const auto& [name, data] : inputs()) {
            SCOPED_TRACE(name + " preset " + std::to_string(s.preset) +
                         (s.sameCode ? " same" : "") + (s.best ? " best" : ""));
            const Bytes z = hmpw::encodeVex(data, o);
            EXPECT_TRUE(sameBytes(str(refVex(z)), str(data)));
            EXPECT_TRUE(sameBytes(programDecode<VexDecompress>(z, data.size()), str(data)));
        }
    }
}

// Streams the encoders never write (random bytes) take the same paths through
// both decoders where every bit pattern means something.
TEST(EncoderReference, RandomStreamsDecodeAlike) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        const Bytes z = testRandom(50 + seed * 37, seed);
        const size_t size = 3000 + seed * 11;
        // The program refuses a stream that runs far past its data; what it
        // wrote up to then is what the reference writes.
        const DecodeResult l = decodeFork<HmpDecompressLZAH>(str(z), static_cast<int32_t>(size));
        const std::string ref = str(refLZAH(z, size));
        EXPECT_TRUE(sameBytes(l.out, l.streamError ? ref.substr(0, l.out.size()) : ref));
        const DecodeResult h = decodeFork<HmpDecompressHuffman>(str(z), static_cast<int32_t>(size));
        if (!h.streamError) {
            EXPECT_TRUE(sameBytes(h.out, str(refHuffman(z, size))));
        }
        Bytes mw = refMW(z);
        if (mw.size() > size + 1) mw.resize(size + 1);
        EXPECT_TRUE(sameBytes(programDecode<HmpMWDecompress>(z, size), str(mw)));
    }
}

// Random parses (literals among matches of every length symbol, distances
// out to the ring's end, the long lengths with their extra bits) under fitted
// codes, one code or two: the reference and the program's decoder, whose
// fast loop takes most of these symbols, give back the same bytes.
TEST(EncoderReference, Method13RandomParses) {
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        std::vector<hmpw::VexToken> tokens;
        Bytes want;
        while (want.size() < 20000 + seed * 9000) {
            const uint32_t pick = rng() % 16;
            if (want.empty() || pick < 9) {
                const uint8_t c = static_cast<uint8_t>(seed % 3 ? rng() % 40 + 'a' : rng());
                tokens.push_back({0, c});
                want.push_back(c);
                continue;
            }
            const uint32_t length = pick < 13   ? 3 + rng() % 62
                                    : pick < 15 ? 65 + rng() % 1024
                                                : 1089 + rng() % (hmpw::kVexMaxMatch - 1088);
            const uint32_t reach = static_cast<uint32_t>(std::min<size_t>(want.size(), 65535));
            const uint32_t distance =
                rng() % 4 ? 1 + rng() % std::min<uint32_t>(reach, 64) : 1 + rng() % reach;
            tokens.push_back({length, distance});
            for (uint32_t k = 0; k < length; ++k) want.push_back(want[want.size() - distance]);
        }
        const hmpw::VexCodes codes = hmpw::vexFitCodes(tokens, seed % 2);
        hmpw::BitWriter bw;
        hmpw::vexWriteHeader(bw, codes);
        ASSERT_TRUE(hmpw::vexWriteTokens(bw, codes, tokens));
        const Bytes z = bw.finish();
        EXPECT_TRUE(sameBytes(str(refVex(z)), str(want)));
        EXPECT_TRUE(sameBytes(programDecode<VexDecompress>(z, want.size()), str(want)));
    }
}
