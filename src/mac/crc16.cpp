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
//   as the whole block, and the table walk takes it from there. Processors
//   with carry-less multiply on 256-bit or 512-bit registers fold two or
//   four times as many bytes a step.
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
    const __m128i k =
        _mm_set_epi64x(static_cast<long long>(kSecond), static_cast<long long>(kFirst));
    __m128i a = _mm_clmulepi64_si128(acc, k, 0x00); // first lane * x^(Bits+64)
    __m128i b = _mm_clmulepi64_si128(acc, k, 0x11); // second lane * x^Bits
    return _mm_xor_si128(_mm_xor_si128(a, b), next);
}

// Folds the 16-byte blocks of an accumulator and what follows it down to
// one accumulator, then finishes with the table walk.
__attribute__((target("pclmul,sse2"))) uint32_t crcFinish(__m128i a, const uint8_t* p, uint32_t n) {
    while (n >= 16) {
        a = foldOver<128>(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        p += 16;
        n -= 16;
    }
    alignas(16) uint8_t rest[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(rest), a);
    return crcSliced(p, n, crcSliced(rest, 16, 0));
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
    return crcFinish(foldOver<128>(foldOver<128>(foldOver<128>(a0, a1), a2), a3), p, n);
}

// The same fold four 128-bit lanes at a time, in 512-bit registers.
#define CRC_WIDE_TARGET "pclmul,sse2,avx512f,vpclmulqdq"

template <unsigned Bits>
__attribute__((target(CRC_WIDE_TARGET))) inline __m512i foldWide(__m512i acc, __m512i next) {
    constexpr uint64_t kFirst = foldConstant(Bits + 64), kSecond = foldConstant(Bits);
    const __m512i k =
        _mm512_set_epi64(static_cast<long long>(kSecond), static_cast<long long>(kFirst),
                         static_cast<long long>(kSecond), static_cast<long long>(kFirst),
                         static_cast<long long>(kSecond), static_cast<long long>(kFirst),
                         static_cast<long long>(kSecond), static_cast<long long>(kFirst));
    __m512i a = _mm512_clmulepi64_epi128(acc, k, 0x00);
    __m512i b = _mm512_clmulepi64_epi128(acc, k, 0x11);
    return _mm512_ternarylogic_epi64(a, b, next, 0x96); // a ^ b ^ next
}

// Requires n >= 256.
__attribute__((target(CRC_WIDE_TARGET))) uint32_t crcFoldedWide(const uint8_t* p, uint32_t n,
                                                                uint32_t c) {
    // (A lambda would not inherit the target, so the loads are spelled out.)
    const __m512i start =
        _mm512_inserti32x4(_mm512_setzero_si512(), _mm_cvtsi32_si128(static_cast<int>(c)), 0);
    __m512i z0 = _mm512_xor_si512(_mm512_loadu_si512(p), start);
    __m512i z1 = _mm512_loadu_si512(p + 64), z2 = _mm512_loadu_si512(p + 128),
            z3 = _mm512_loadu_si512(p + 192);
    p += 256;
    n -= 256;
    while (n >= 256) {
        z0 = foldWide<2048>(z0, _mm512_loadu_si512(p));
        z1 = foldWide<2048>(z1, _mm512_loadu_si512(p + 64));
        z2 = foldWide<2048>(z2, _mm512_loadu_si512(p + 128));
        z3 = foldWide<2048>(z3, _mm512_loadu_si512(p + 192));
        p += 256;
        n -= 256;
    }
    const __m512i z = foldWide<512>(foldWide<512>(foldWide<512>(z0, z1), z2), z3);
    alignas(64) uint8_t lanes[64];
    _mm512_store_si512(lanes, z);
    // The four lanes stand in message order: fold them as consecutive blocks.
    __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes));
    for (int i = 1; i < 4; ++i)
        a = foldOver<128>(a, _mm_load_si128(reinterpret_cast<const __m128i*>(lanes + 16 * i)));
    return crcFinish(a, p, n);
}

// The same fold two 128-bit lanes at a time, in 256-bit registers, for
// processors with carry-less multiply on them but without 512-bit registers.
#define CRC_YMM_TARGET "pclmul,sse2,avx2,vpclmulqdq"

template <unsigned Bits>
__attribute__((target(CRC_YMM_TARGET))) inline __m256i foldYmm(__m256i acc, __m256i next) {
    constexpr uint64_t kFirst = foldConstant(Bits + 64), kSecond = foldConstant(Bits);
    const __m256i k =
        _mm256_set_epi64x(static_cast<long long>(kSecond), static_cast<long long>(kFirst),
                          static_cast<long long>(kSecond), static_cast<long long>(kFirst));
    __m256i a = _mm256_clmulepi64_epi128(acc, k, 0x00);
    __m256i b = _mm256_clmulepi64_epi128(acc, k, 0x11);
    return _mm256_xor_si256(_mm256_xor_si256(a, b), next);
}

// Requires n >= 256. Eight accumulators of 32 bytes, so that the multiplies
// of one step do not wait for those of the step before.
__attribute__((target(CRC_YMM_TARGET))) uint32_t crcFoldedYmm(const uint8_t* p, uint32_t n,
                                                              uint32_t c) {
    constexpr int kAcc = 8;
    __m256i y[kAcc];
    for (int i = 0; i < kAcc; ++i)
        y[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i));
    y[0] = _mm256_xor_si256(y[0], _mm256_set_epi64x(0, 0, 0, static_cast<long long>(c)));
    p += 32 * kAcc;
    n -= 32 * kAcc;
    while (n >= 32 * kAcc) {
        for (int i = 0; i < kAcc; ++i)
            y[i] = foldYmm<256 * kAcc>(
                y[i], _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i)));
        p += 32 * kAcc;
        n -= 32 * kAcc;
    }
    __m256i z = y[0];
    for (int i = 1; i < kAcc; ++i) z = foldYmm<256>(z, y[i]);
    // The two lanes stand in message order: fold them as consecutive blocks.
    const __m128i a = foldOver<128>(_mm256_castsi256_si128(z), _mm256_extracti128_si256(z, 1));
    return crcFinish(a, p, n);
}

// Below these the set-up of a fold costs more than it saves.
constexpr uint32_t kFoldMin = 128;
constexpr uint32_t kWideFoldMin = 1024;

enum class Fold { none, narrow, ymm, wide };

Fold foldKind() {
    // Asked once; the processor's model must be read before the first query
    // because this may run during static initialisation.
    static const Fold kind = [] {
        __builtin_cpu_init();
        if (!__builtin_cpu_supports("pclmul") || !__builtin_cpu_supports("sse2")) return Fold::none;
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("vpclmulqdq"))
            return Fold::wide;
        if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("vpclmulqdq"))
            return Fold::ymm;
        return Fold::narrow;
    }();
    return kind;
}

} // namespace

void calcCRC16(const uint8_t* bytes, uint32_t count, uint16_t* crc) {
    uint32_t c = *crc;
    const Fold fold = count >= kFoldMin ? foldKind() : Fold::none;
    if (fold == Fold::wide && count >= kWideFoldMin)
        c = crcFoldedWide(bytes, count, c);
    else if (fold == Fold::ymm && count >= kWideFoldMin)
        c = crcFoldedYmm(bytes, count, c);
    else if (fold != Fold::none)
        c = crcFolded(bytes, count, c);
    else
        c = crcSliced(bytes, count, c);
    *crc = static_cast<uint16_t>(c);
}

#else

void calcCRC16(const uint8_t* bytes, uint32_t count, uint16_t* crc) {
    *crc = static_cast<uint16_t>(crcSliced(bytes, count, *crc));
}

#endif

// --- Joining CRCs -------------------------------------------------------------
// Running a CRC-16/ARC value over zero bytes is linear in the value: a 16x16
// matrix over GF(2) per zero bit, squared for 2, 4, 8 ... bits. The CRC of
// A then B is that of A run over |B| zero bytes, xored with B's from 0.

namespace {

using Gf2Matrix = std::array<uint16_t, 16>; // column i: what bit i becomes

uint16_t gf2Times(const Gf2Matrix& m, uint16_t v) {
    uint16_t r = 0;
    for (int i = 0; v; ++i, v >>= 1)
        if (v & 1) r ^= m[i];
    return r;
}

Gf2Matrix gf2Square(const Gf2Matrix& m) {
    Gf2Matrix r{};
    for (int i = 0; i < 16; ++i) r[i] = gf2Times(m, m[i]);
    return r;
}

} // namespace

uint16_t crc16Join(uint16_t first, uint16_t second, uint64_t secondLength) {
    if (secondLength == 0 || first == 0) return first ^ second;
    Gf2Matrix step{}; // one zero bit
    step[0] = 0xA001;
    for (int i = 1; i < 16; ++i) step[i] = static_cast<uint16_t>(1u << (i - 1));
    for (int i = 0; i < 3; ++i) step = gf2Square(step); // one zero byte
    uint16_t c = first;
    for (uint64_t n = secondLength; n; n >>= 1) {
        if (n & 1) c = gf2Times(step, c);
        if (n > 1) step = gf2Square(step);
    }
    return c ^ second;
}

// --- CRC-16/XMODEM ------------------------------------------------------------
// Only headers and wrapper files use it, a few bytes or one pass over a
// download: the byte-at-a-time table is fast enough.

namespace {

constexpr std::array<uint16_t, 256> makeXmodemTable() {
    std::array<uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t c = static_cast<uint16_t>(i << 8);
        for (int k = 0; k < 8; ++k)
            c = static_cast<uint16_t>(c & 0x8000 ? (c << 1) ^ 0x1021 : c << 1);
        t[i] = c;
    }
    return t;
}
constexpr std::array<uint16_t, 256> kXmodem = makeXmodemTable();
static_assert(kXmodem[1] == 0x1021, "CRC-16/XMODEM table entry 1");

} // namespace

uint16_t crc16Xmodem(const uint8_t* bytes, size_t count, uint16_t crc) {
    for (size_t i = 0; i < count; ++i)
        crc = static_cast<uint16_t>((crc << 8) ^ kXmodem[((crc >> 8) ^ bytes[i]) & 0xFF]);
    return crc;
}
