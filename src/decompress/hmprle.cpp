#include "decompress/hmprle.h"

#include <cstring>

namespace {
constexpr uint8_t kEscape = 0x90;
} // namespace

HmpRLE::~HmpRLE() = default;

void HmpRLE::decompress() { hmp_rle(static_cast<uint32_t>(compSize)); }

namespace {

// True when one of the eight bytes of w is the escape.
inline bool hasEscape(uint64_t w) {
    const uint64_t x = w ^ (0x0101010101010101ull * kEscape);
    return ((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0;
}

} // namespace

// Decodes straight from inBuf into outBuf while the input in hand holds whole
// escapes and outBuf has room for the most they can make (a run of 255) and
// for a run's 16-byte stores; the kept-length limit is counted in as well, so
// nothing is written that writeByte would drop. Returns false when it could
// not take a single byte, for the careful step of hmp_rle.
bool HmpRLE::fastSpan(uint32_t& count, uint8_t& runByte) {
    constexpr int64_t kRoom = 255 + 16;
    int64_t room = outSize - outPos;
    const int64_t kept = static_cast<int64_t>(expandedSize) + 1 - bytesOut;
    if (kept < room) room = kept;
    if (translateCR || room < kRoom) return false;
    const uint8_t* p = inBuf + inPos;
    const uint8_t* const pStart = p;
    const uint8_t* const pEnd = p + (static_cast<uint32_t>(inCount - inPos) < count
                                         ? static_cast<uint32_t>(inCount - inPos)
                                         : count);
    uint8_t* o = outBuf + outPos;
    uint8_t* const oStart = o;
    uint8_t* const oLast = o + (room - kRoom); // o may start a step while o <= oLast
    uint8_t last = runByte;
    while (p < pEnd && o <= oLast) {
        if (pEnd - p >= 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            if (!hasEscape(w)) {
                std::memcpy(o, &w, 8);
                last = p[7];
                p += 8;
                o += 8;
                continue;
            }
        }
        const uint8_t b = *p;
        if (b != kEscape) {
            *o++ = last = b;
            ++p;
            continue;
        }
        if (pEnd - p < 2) break; // the count byte is not in hand
        const uint8_t k = p[1];
        p += 2;
        if (k == 0) {
            *o++ = last = kEscape;
        } else if (k > 1) {
            uint8_t pattern[16];
            std::memset(pattern, last, sizeof pattern);
            for (int i = 0; i < k - 1; i += 16) std::memcpy(o + i, pattern, 16);
            o += k - 1;
        }
    }
    const int32_t taken = static_cast<int32_t>(p - pStart);
    const int32_t made = static_cast<int32_t>(o - oStart);
    inPos = static_cast<int16_t>(inPos + taken);
    count -= static_cast<uint32_t>(taken);
    outPos += made;
    bytesOut += made;
    runByte = last;
    return taken != 0;
}

// A run before any literal has no byte to repeat; it repeats 0, the value
// the run byte starts with. An escape that is the fork's last byte has no
// count inside the fork: it ends the fork and writes nothing.
//
// Where fastSpan cannot go on (line ends translated, outBuf nearly full, the
// kept length nearly reached, an escape's count in the next block), literals
// between escapes are handed on a span at a time and runs in one piece: the
// bytes, their order and the input read are those of taking each byte from
// readByte and giving each to writeByte.
void HmpRLE::hmp_rle(uint32_t count) {
    uint8_t runByte = 0;
    uint8_t run[255];
    while (count != 0) {
        if (inPos == inCount) {
            readInput();
            if (inPos == inCount) break; // the framework bounds the input
        }
        if (fastSpan(count, runByte)) continue;
        const uint8_t* const p = inBuf + inPos;
        uint32_t avail = static_cast<uint32_t>(inCount - inPos);
        if (avail > count) avail = count;
        const void* const escape = std::memchr(p, kEscape, avail);
        const uint32_t literals =
            escape ? static_cast<uint32_t>(static_cast<const uint8_t*>(escape) - p) : avail;
        if (literals != 0) {
            writeBytes(p, static_cast<int32_t>(literals));
            runByte = p[literals - 1];
            inPos = static_cast<int16_t>(inPos + literals);
            count -= literals;
            continue;
        }
        ++inPos; // the escape
        --count;
        if (count == 0) break; // escape without its count byte
        int16_t k = readByte();
        --count;
        if (k < 0) break;
        if (k == 0) {
            runByte = kEscape;
            writeByte(runByte);
            continue;
        }
        if (k > 1) {
            std::memset(run, runByte, static_cast<size_t>(k - 1));
            writeBytes(run, k - 1);
        }
    }
}
