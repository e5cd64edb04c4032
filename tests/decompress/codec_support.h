// Support for the codec tests: deterministic fork contents for round trips
// through the encoders and decoders (text with a realistic spread of repeats,
// random bytes, every byte value); decoding runs through decodeFork.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>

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
