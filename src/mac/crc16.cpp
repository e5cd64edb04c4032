#include "mac/maclib.h"

#include <array>

// Two ways to the same CRC-16/ARC value:
//
// - a sliced table walk, 16 bytes per step, portable and used for short
//   blocks and for the last few bytes of every block;
// - on x86-64 processors with carry-less multiply, folding: blocks of 16
//   bytes are folded into four 128-bit accumulators by multiplying with
//   x^k mod P, which keeps each accumulator congruent (mod P) to the bytes
//   seen so far; the 16 bytes of the last accumulator then have the same CRC
//   as the whole block, and the table walk takes it from there.
//
// Both rest on the CRC from 0 of a message M being M(x) * x^16 mod P, which
// depends only on M mod P; a running value other than 0 is the same as that
// value xored into the block's first two bytes.

namespace {

constexpr int kSlices = 16;

// table[0] is the classic byte-at-a-time table; table[k] advances a byte that
// stands k places further from the end, so kSlices bytes fold in one step.
using CrcTables = std::array<std::array<uint16_t, 256>, kSlices>;

constexpr CrcTables makeTables() {
    CrcTables t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned v = i;
        for (int b = 0; b < 8; ++b) v = (v & 1) ? (v >> 1) ^ 0xA001u : v >> 1;
        t[0][i] = static_cast<uint16_t>(v);
    }
    for (int k = 1; k < kSlices; ++k)
        for (unsigned i = 0; i < 256; ++i)
            t[k][i] = static_cast<uint16_t>((t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF]);
    return t;
}

constexpr CrcTables kTables = makeTables();
static_assert(kTables[0][1] == 0xC0C1, "CRC-16/ARC table entry 1");

uint32_t crcSliced(const uint8_t* p, uint32_t n, uint32_t c) {
    const auto& t = kTables;
    while (n >= kSlices) {
        c ^= static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
        c = t[15][c & 0xFF] ^ t[14][c >> 8] ^ t[13][p[2]] ^ t[12][p[3]] ^ t[11][p[4]] ^
            t[10][p[5]] ^ t[9][p[6]] ^ t[8][p[7]] ^ t[7][p[8]] ^ t[6][p[9]] ^ t[5][p[10]] ^
            t[4][p[11]] ^ t[3][p[12]] ^ t[2][p[13]] ^ t[1][p[14]] ^ t[0][p[15]];
        p += kSlices;
        n -= kSlices;
    }
    while (n--) c = (c >> 8) ^ t[0][(c ^ *p++) & 0xFF];
    return c;
}

} // namespace

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

namespace {

// x^n mod P for P = x^16 + x^15 + x^2 + 1, coefficient of x^d in bit d.
constexpr uint64_t xPowModP(unsigned n) {
    uint64_t r = 1;
    for (unsigned i = 0; i < n; ++i) {
        r <<= 1;
        if (r & 0x10000) r ^= 0x18005;
    }
    return r;
}

// Bytes are loaded little-endian, so bit i of a 64-bit lane holds the
// coefficient of x^(63 - i): the lane is the polynomial bit-reversed. The
// carry-less product of two such lanes comes out one place short (the
// coefficient of x^d lands in bit 126 - d of the 128 bits), so each constant
// is x^(k - 1) mod P rather than x^k mod P.
constexpr uint64_t foldConstant(unsigned k) {
    uint64_t v = xPowModP(k - 1), r = 0;
    for (int d = 0; d < 16; ++d)
        if (v & (uint64_t{1} << d)) r |= uint64_t{1} << (63 - d);
    return r;
}

// Folding an accumulator forward over `bits` more message bits: its first
// 64 bits (the low lane) stand `bits` + 64 places ahead, the last 64 `bits`.
template <unsigned Bits>
__attribute__((target("pclmul,sse2"))) inline __m128i foldOver(__m128i acc, __m128i next) {
    constexpr uint64_t kFirst = foldConstant(Bits + 64), kSecond = foldConstant(Bits);
    const __m128i k = _mm_set_epi64x(static_cast<long long>(kSecond),
                                     static_cast<long long>(kFirst));
    __m128i a = _mm_clmulepi64_si128(acc, k, 0x00); // first lane * x^(Bits+64)
    __m128i b = _mm_clmulepi64_si128(acc, k, 0x11); // second lane * x^Bits
    return _mm_xor_si128(_mm_xor_si128(a, b), next);
}

// Requires n >= 64. Returns the running value after the block.
__attribute__((target("pclmul,sse2"))) uint32_t crcFolded(const uint8_t* p, uint32_t n,
                                                          uint32_t c) {
    auto load = [](const uint8_t* q) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    };
    __m128i a0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(c)));
    __m128i a1 = load(p + 16), a2 = load(p + 32), a3 = load(p + 48);
    p += 64;
    n -= 64;
    while (n >= 64) {
        a0 = foldOver<512>(a0, load(p));
        a1 = foldOver<512>(a1, load(p + 16));
        a2 = foldOver<512>(a2, load(p + 32));
        a3 = foldOver<512>(a3, load(p + 48));
        p += 64;
        n -= 64;
    }
    __m128i a = foldOver<128>(foldOver<128>(foldOver<128>(a0, a1), a2), a3);
    while (n >= 16) {
        a = foldOver<128>(a, load(p));
        p += 16;
        n -= 16;
    }
    alignas(16) uint8_t rest[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(rest), a);
    return crcSliced(p, n, crcSliced(rest, 16, 0));
}

// Below this the set-up of the fold costs more than it saves.
constexpr uint32_t kFoldMin = 128;

bool haveClmul() {
    // Asked once; the processor's model must be read before the first query
    // because this may run during static initialisation.
    static const bool have = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
    }();
    return have;
}

} // namespace

void calcCRC16(const uint8_t* bytes, uint32_t count, uint16_t* crc) {
    uint32_t c = *crc;
    c = count >= kFoldMin && haveClmul() ? crcFolded(bytes, count, c) : crcSliced(bytes, count, c);
    *crc = static_cast<uint16_t>(c);
}

#else

void calcCRC16(const uint8_t* bytes, uint32_t count, uint16_t* crc) {
    *crc = static_cast<uint16_t>(crcSliced(bytes, count, *crc));
}

#endif
