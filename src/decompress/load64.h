// Eight bytes of a compressed stream as one integer, for the decoders that
// hold their code bits in a 64-bit buffer.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

// The eight bytes at p, the first one topmost.
inline uint64_t loadBigEndian64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
}
