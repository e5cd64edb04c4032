#include "decompress/hmprle.h"

#include <cstring>

namespace {
constexpr uint8_t kEscape = 0x90;
} // namespace

HmpRLE::~HmpRLE() = default;

void HmpRLE::decompress() { hmp_rle(static_cast<uint32_t>(compSize)); }

// A run before any literal has no byte to repeat; it repeats 0, the value
// the run byte starts with. An escape that is the fork's last byte has no
// count inside the fork: it ends the fork and writes nothing.
//
// Literals between escapes are handed on a span at a time and runs in one
// piece: the bytes, their order and the input read are those of taking each
// byte from readByte and giving each to writeByte.
void HmpRLE::hmp_rle(uint32_t count) {
    uint8_t runByte = 0;
    uint8_t run[255];
    while (count != 0) {
        if (inPos == inCount) {
            readInput();
            if (inPos == inCount) break; // the framework bounds the input
        }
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
