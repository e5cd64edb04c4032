// The LZW decoder copies strings from a history of its own output instead of
// walking their prefix chains wherever the history can vouch for them. These
// tests hold it to the chain semantics: arbitrary code sequences (with clears,
// codes above the next free one, the width growing) are packed the way the
// code reader groups them and decoded both by the decoder and by a plain
// chain-walking reference written from the method's description.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codec_support.h"
#include "decompress/hmplzw.h"
#include "encode.h"
#include "support/bitpack.h"
#include "support/decode_harness.h"

namespace {

// Packs codes as the decoder's groups take them: eight codes of the current
// width per group, a group cut short (and padded) when the width grows or a
// clear code arrives.
std::string packLikeTheReader(const std::vector<uint32_t>& codes) {
    LsbPacker p;
    int bits = 9, inGroup = 0;
    int32_t maxCode = 511, nextFree = 257;
    bool clearPending = false, first = true, afterClear = false;
    for (uint32_t code : codes) {
        if (clearPending || inGroup == 8 || nextFree > maxCode || first) {
            for (int pad = inGroup ? (8 - inGroup) * bits : 0; pad > 0; --pad) p.put(0, 1);
            if (nextFree > maxCode) {
                ++bits;
                maxCode = bits == 14 ? 16384 : (1 << bits) - 1;
            }
            if (clearPending) {
                bits = 9;
                maxCode = 511;
                clearPending = false;
            }
            inGroup = 0;
        }
        p.put(code, bits);
        ++inGroup;
        if (first) {
            first = false;
        } else if (code == 256 && !afterClear) {
            nextFree = 256;
            clearPending = true;
            afterClear = true;
            continue;
        } else if (nextFree < 16384) {
            ++nextFree;
        }
        afterClear = false;
    }
    return p.bytes();
}

// The method as described: strings from prefix chains, built on a stack.
// Returns false where the stack (36026 bytes) would overflow.
bool referenceDecode(const std::vector<uint32_t>& codes, std::string& out) {
    std::vector<uint16_t> prefix(16384, 0);
    std::vector<uint8_t> suffix(16384, 0);
    for (int c = 0; c < 256; ++c) suffix[c] = static_cast<uint8_t>(c);
    int32_t nextFree = 257;
    size_t i = 0;
    if (codes.empty()) return true;
    uint32_t oldCode = codes[i++];
    uint8_t fin = static_cast<uint8_t>(oldCode);
    out += static_cast<char>(fin);
    while (i < codes.size()) {
        uint32_t code = codes[i++];
        if (code == 256) {
            for (int c = 0; c < 256; ++c) prefix[c] = 0;
            nextFree = 256;
            if (i == codes.size()) break;
            code = codes[i++];
        }
        const uint32_t inCode = code;
        std::string stack;
        if (static_cast<int32_t>(code) >= nextFree) {
            stack += static_cast<char>(fin);
            code = oldCode;
        }
        while (code >= 256) {
            if (stack.size() == static_cast<size_t>(HmpLZWDecompress::kStackBytes)) return false;
            stack += static_cast<char>(suffix[code]);
            code = prefix[code];
        }
        if (stack.size() == static_cast<size_t>(HmpLZWDecompress::kStackBytes)) return false;
        fin = static_cast<uint8_t>(code);
        stack += static_cast<char>(fin);
        out.append(stack.rbegin(), stack.rend());
        if (nextFree < 16384) {
            prefix[nextFree] = static_cast<uint16_t>(oldCode);
            suffix[nextFree] = fin;
            ++nextFree;
        }
        oldCode = inCode;
    }
    return true;
}

// Mostly codes that exist (many of them recent, so strings grow long), now
// and then a clear, and now and then a code above the next free one. With
// `clearAt` set, the only clear is the code at that place (so the dictionary
// fills and freezes first when clearAt is past 16200).
std::vector<uint32_t> randomCodes(std::mt19937& rng, size_t n, size_t clearAt = 0) {
    std::vector<uint32_t> codes;
    int32_t nextFree = 257, maxCode = 511;
    bool afterClear = false;
    for (size_t k = 0; k < n; ++k) {
        uint32_t code;
        const uint32_t roll = rng() % 1000;
        if (k == 0) {
            code = rng() % 256;
        } else if (clearAt ? k == clearAt : roll < 3 && !afterClear) {
            code = 256;
        } else if (roll < 8 && nextFree <= maxCode && nextFree < 16384) {
            // (a frozen dictionary has no code above it that 14 bits hold)
            code = static_cast<uint32_t>(nextFree) + rng() % (maxCode - nextFree + 1);
        } else if (roll < 400 || nextFree <= 257) {
            code = rng() % 256;
        } else {
            const int32_t span = std::min<int32_t>(nextFree - 257, 64);
            code = static_cast<uint32_t>(nextFree - 1 - static_cast<int32_t>(rng() % span));
        }
        if (code == 256 && !afterClear && k > 0) {
            nextFree = 256;
            maxCode = 511;
            afterClear = true;
        } else {
            if (k > 0 && nextFree < 16384) ++nextFree;
            if (nextFree > maxCode && maxCode < 16384)
                maxCode = maxCode == 8191 ? 16384 : maxCode * 2 + 1;
            afterClear = false;
        }
        codes.push_back(code);
    }
    return codes;
}

TEST(LzwHistory, AgreesWithChainWalkOnArbitraryCodeSequences) {
    std::mt19937 rng(2024);
    int compared = 0;
    for (int round = 0; round < 72; ++round) {
        // One round in six fills the dictionary, decodes frozen, then clears.
        const std::vector<uint32_t> codes =
            round % 6 == 5 ? randomCodes(rng, 24000, 20000) : randomCodes(rng, 1 + rng() % 20000);
        std::string expected;
        if (!referenceDecode(codes, expected)) continue; // would end with the stack error
        ++compared;
        const DecodeResult r = decodeFork<HmpLZWDecompress>(packLikeTheReader(codes),
                                                            static_cast<int32_t>(expected.size()));
        ASSERT_EQ(r.out, expected) << "round " << round;
    }
    EXPECT_GT(compared, 30);
}

TEST(LzwHistory, StringsBeyondTheHistoryStillDecode) {
    // Without clears, a long run of one byte makes strings whose total since
    // the dictionary began passes the history's capacity; what follows must
    // come from the chains.
    hmpw::Bytes data(3u << 20, 0);
    const hmpw::Bytes text = testText(300000);
    data.insert(data.end(), text.begin(), text.end());
    hmpw::EncodeOptions o;
    o.lzwClearEvery = 100000000;
    const hmpw::Bytes z = hmpw::encodeLZW(data, o);
    const DecodeResult r = decodeFork<HmpLZWDecompress>(std::string(z.begin(), z.end()),
                                                        static_cast<int32_t>(data.size()));
    ASSERT_EQ(r.out.size(), data.size());
    EXPECT_TRUE(r.out == std::string(data.begin(), data.end()));
    EXPECT_EQ(r.crc, crcOf(data));
}

TEST(LzwHistory, AgreesWithThePlainWay) {
    expectHistoryAgreesOnEncodedData<HmpLZWDecompress>([](const hmpw::Bytes& d, Restarts r) {
        hmpw::EncodeOptions o;
        o.lzwClearEvery = r == Restarts::often ? 3000 : r == Restarts::never ? 100000000 : 0;
        return hmpw::encodeLZW(d, o);
    });
}

} // namespace
