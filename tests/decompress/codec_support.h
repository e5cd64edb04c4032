// Support for the codec tests: deterministic fork contents for round trips
// through the encoders and decoders (text with a realistic spread of repeats,
// random bytes, every byte value); decoding runs through decodeFork.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <utility>

#include "decompress/strhist.h"
#include "encode.h"
#include "mac/maclib.h"
#include "support/crc.h"
#include "support/decode_harness.h"

// Lines of words drawn from a fixed vocabulary, with numbers among them.
inline hmpw::Bytes testText(size_t size) {
    static const char* const words[] = {
        "the",  "archive", "resource", "fork",   "data",      "folder", "Finder", "creator",
        "type", "window",  "menu",     "dialog", "System",    "file",   "record", "of",
        "and",  "to",      "a",        "in",     "Macintosh", "disk",   "volume", "icon"};
    std::mt19937 rng(12345);
    hmpw::Bytes out;
    out.reserve(size + 32);
    while (out.size() < size) {
        const int n = 3 + static_cast<int>(rng() % 9);
        for (int i = 0; i < n; ++i) {
            const std::string w = (rng() % 7 == 0) ? std::to_string(rng() % 5000)
                                                   : words[rng() % (sizeof words / sizeof *words)];
            out.insert(out.end(), w.begin(), w.end());
            out.push_back(i + 1 < n ? ' ' : '\r');
        }
    }
    out.resize(size);
    return out;
}

inline hmpw::Bytes testRandom(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    hmpw::Bytes out(size);
    for (uint8_t& b : out) b = static_cast<uint8_t>(rng());
    return out;
}

// Every byte value, in a slowly changing order so that no value dominates.
inline hmpw::Bytes testAllBytes(size_t size) {
    hmpw::Bytes out(size);
    for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>((i * 7 + i / 256) & 0xFF);
    return out;
}

inline hmpw::Bytes concat(std::initializer_list<hmpw::Bytes> parts) {
    hmpw::Bytes all;
    for (const hmpw::Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

inline std::string toString(const hmpw::Bytes& b) { return std::string(b.begin(), b.end()); }

// For the dictionary methods (2 and 8), which copy strings from a history of
// their output where they can: decodes a stream with the history and without
// it (the plain way) and expects the same bytes, CRC and refusal, and, for a
// fork whose archive ends early (`truncatedAt` of its bytes are there), the
// same bytes written before the run ended. Each case: the expected length,
// whether line ends are translated, and where the archive ends (0: it does
// not).
struct HistoryCase {
    int32_t expandedSize;
    bool translateCR;
    size_t truncatedAt;
};

template <class Decoder>
void expectHistoryAgreesWithPlainWay(const std::string& stream, const HistoryCase& c) {
    SCOPED_TRACE("expanded " + std::to_string(c.expandedSize) + (c.translateCR ? " CR LF" : "") +
                 " truncated at " + std::to_string(c.truncatedAt));
    DecodeResult ways[2];
    for (int plain = 0; plain < 2; ++plain) {
        StringHistory::enabled = plain == 0;
        ways[plain] = c.truncatedAt
                          ? decodeCutArchiveUntilExit<Decoder>(stream.substr(0, c.truncatedAt),
                                                               static_cast<int32_t>(stream.size()),
                                                               c.expandedSize)
                          : decodeFork<Decoder>(stream, c.expandedSize, c.translateCR);
    }
    StringHistory::enabled = true;
    EXPECT_EQ(decodeDifference(ways[0], ways[1]), "");
    if (c.truncatedAt) {
        EXPECT_EQ(ways[0].exitCode, 1);
    }
}

// How often an encoder starts a new dictionary.
enum class Restarts { byJudgement, often, never };

// expectHistoryAgreesWithPlainWay over encoded data that takes strings every
// way they reach the output: text whose dictionary restarts often or never
// (a frozen LZW dictionary's output passes through the scratch area many
// times), zeros whose strings outgrow the history, random bytes. Each stream
// is also cut by the expected length, decoded with line ends translated, and
// put in an archive that ends inside the fork (in mid-stream, and just past a
// read of inBuf). `encode` takes the data and how often to restart.
template <class Decoder, class Encode>
void expectHistoryAgreesOnEncodedData(Encode encode) {
    const hmpw::Bytes text = testText(400000);
    const hmpw::Bytes zerosThenText = concat({hmpw::Bytes(3u << 20, 0), testText(300000)});
    const std::pair<hmpw::Bytes, Restarts> data[] = {
        {text, Restarts::never},
        {text, Restarts::often},
        {zerosThenText, Restarts::never},
        {testRandom(100000, 3), Restarts::byJudgement}};
    for (const auto& [bytes, restarts] : data) {
        const hmpw::Bytes z = encode(bytes, restarts);
        const std::string stream = toString(z);
        const int32_t size = static_cast<int32_t>(bytes.size());
        for (const HistoryCase& c :
             {HistoryCase{size, false, 0}, HistoryCase{size, true, 0},
              HistoryCase{size / 3, false, 0}, HistoryCase{size, false, z.size() / 2},
              HistoryCase{size, false, 3 * 8192 + 5}})
            expectHistoryAgreesWithPlainWay<Decoder>(stream, c);
    }
}
