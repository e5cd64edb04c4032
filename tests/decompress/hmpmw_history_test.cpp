// The MW decoder copies entries' strings from a history of its output instead
// of expanding them, wherever the history holds them. These tests hold it to
// the expansion: random code sequences (resets, references to recent and old
// entries, a code past the next one that ends decoding, output cut by the
// expected length) are decoded by the decoder and by a reference written from
// the method's description, and must agree byte for byte.
#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <string>
#include <vector>

#include "codec_support.h"
#include "decompress/hmpmw.h"
#include "encode.h"
#include "support/bitpack.h"
#include "support/decode_harness.h"

namespace {

struct Reference {
    std::string out;
    bool refused = false;
};

// Decoding as described, with the expansion on a stack of 3000 entries.
Reference referenceDecode(const std::vector<uint32_t>& codes, size_t keep) {
    Reference r;
    std::vector<uint16_t> tab(16385, 0);
    uint32_t firstCode = 0;
    size_t i = 0;
    auto next = [&](int32_t& c) {
        if (i == codes.size()) return false;
        c = static_cast<int32_t>(codes[i++]);
        return true;
    };
    // False when decoding stops: stack outgrown, or past what is kept.
    auto output = [&](int32_t code) {
        std::vector<uint16_t> stack{static_cast<uint16_t>(code)};
        while (!stack.empty()) {
            int32_t c = stack.back();
            stack.pop_back();
            while (c >= 256) {
                if (stack.size() == static_cast<size_t>(HmpMWDecompress::kStackEntries)) {
                    r.refused = true;
                    return false;
                }
                stack.push_back(tab[c]);
                c = c == 256 ? static_cast<int32_t>(firstCode) : tab[c - 1];
            }
            r.out += static_cast<char>(c);
            if (r.out.size() > keep) return false;
        }
        return true;
    };
    int32_t code, highest = 255;
    if (!next(code)) return r;
    for (;;) {
        if (code > 256) return r;
        if (code < 256) {
            firstCode = static_cast<uint32_t>(code);
            if (!output(code) || !next(code)) return r;
            for (;;) {
                if (highest == 16384 || code > highest + 1) return r;
                if (code == highest + 1) break;
                tab[++highest] = static_cast<uint16_t>(code);
                if (!output(code) || !next(code)) return r;
            }
        }
        highest = 255;
        if (!next(code)) return r;
    }
}

std::string pack(const std::vector<uint32_t>& codes) {
    LsbPacker p;
    int32_t highest = 255;
    bool start = true;
    for (uint32_t c : codes) {
        p.put(c, std::bit_width(static_cast<uint32_t>(highest + 1)));
        if (start) {
            start = c == 256; // a reset right away keeps the dictionary empty
            continue;
        }
        if (static_cast<int32_t>(c) == highest + 1) {
            highest = 255;
            start = true;
        } else if (static_cast<int32_t>(c) <= highest) {
            ++highest;
        }
    }
    return p.bytes();
}

// With stopAtEnd, a last code two past the highest entry (when the width
// holds it) ends decoding.
std::vector<uint32_t> randomCodes(std::mt19937& rng, size_t n, bool stopAtEnd) {
    std::vector<uint32_t> codes;
    int32_t highest = 255;
    bool start = true;
    for (size_t k = 0; k < n; ++k) {
        uint32_t c;
        const uint32_t roll = rng() % 1000;
        if (start) {
            c = rng() % 256;
            start = false;
        } else if (roll < 2) {
            c = static_cast<uint32_t>(highest + 1); // reset
            highest = 255;
            start = true;
            codes.push_back(c);
            continue;
        } else if (roll < 500 || highest < 256) {
            c = rng() % 256;
        } else if (roll < 900) {
            c = static_cast<uint32_t>(highest -
                                      static_cast<int32_t>(rng() % std::min(highest - 255, 40)));
        } else {
            c = 256 + rng() % static_cast<uint32_t>(highest - 255);
        }
        ++highest;
        if (highest == 16384) break;
        codes.push_back(c);
    }
    const uint32_t past = static_cast<uint32_t>(highest + 2);
    if (stopAtEnd && !start && std::bit_width(past) <= std::bit_width(uint32_t(highest + 1)))
        codes.push_back(past);
    return codes;
}

TEST(MwHistory, AgreesWithExpansionOnArbitraryCodeSequences) {
    // The decoder also writes strings out of its history some time after
    // decoding them; where it stops, and whether it refuses, must not move.
    std::mt19937 rng(4242);
    for (int round = 0; round < 40; ++round) {
        const std::vector<uint32_t> codes = randomCodes(rng, 1 + rng() % 12000, round % 5 == 4);
        for (int32_t keep : {1 << 30, 5000, 200000}) {
            const Reference ref = referenceDecode(codes, static_cast<size_t>(keep));
            const bool translate = round % 4 == 3;
            const DecodeResult r = decodeFork<HmpMWDecompress>(pack(codes), keep, translate);
            std::string expected = ref.out.substr(0, static_cast<size_t>(keep) + 1);
            if (translate) {
                std::string crlf;
                for (char c : expected) crlf += c == '\r' ? std::string("\r\n") : std::string(1, c);
                expected = crlf;
            }
            ASSERT_EQ(r.out, expected) << "round " << round << " keep " << keep;
            ASSERT_EQ(r.streamError != 0, ref.refused) << "round " << round << " keep " << keep;
        }
    }
}

TEST(MwHistory, AgreesWithThePlainWay) {
    expectHistoryAgreesOnEncodedData<HmpMWDecompress>([](const hmpw::Bytes& d, Restarts r) {
        hmpw::EncodeOptions o;
        o.mwResetAt = r == Restarts::often ? 1000 : 0;
        return hmpw::encodeMW(d, o);
    });
}

} // namespace
