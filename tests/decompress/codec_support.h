// Support for the codec tests: deterministic fork contents for round trips
// through the encoders and decoders (text with a realistic spread of repeats,
// random bytes, every byte value), and a decoding run that also reports
// whether the decoder refused its stream.
#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "encode.h"
#include "mac/maclib.h"
#include "support/decode_harness.h"

// Lines of words drawn from a fixed vocabulary, with numbers among them.
inline hmpw::Bytes testText(size_t size) {
    static const char* const words[] = {
        "the",   "archive", "resource", "fork",   "data",    "folder", "Finder", "creator",
        "type",  "window",  "menu",     "dialog", "System",  "file",   "record", "of",
        "and",   "to",      "a",        "in",     "Macintosh", "disk", "volume", "icon"};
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

inline uint16_t testCrc(const hmpw::Bytes& data) {
    uint16_t crc = 0;
    calcCRC16(data.data(), static_cast<uint32_t>(data.size()), &crc);
    return crc;
}

struct CheckedDecode {
    std::string out;
    int16_t streamError = 0;
};

// Like decodeFork, and keeps the decoder's refusal flag.
template <class Decoder>
CheckedDecode decodeChecked(const std::string& stream, int32_t expandedSize) {
    TempDir dir;
    writeFileBytes(dir / "fork.bin", stream);
    CheckedDecode r;
    File in((dir / "fork.bin").c_str());
    in.open(fmRead);
    ExtFile out((dir / "out.bin").c_str());
    out.open(fmCreate);
    {
        Decoder d(&in, &out, static_cast<int32_t>(stream.size()), expandedSize);
        d.decompress();
        d.flush();
        r.streamError = d.streamError;
    }
    out.close();
    in.close();
    r.out = readFileBytes(dir / "out.bin");
    return r;
}
