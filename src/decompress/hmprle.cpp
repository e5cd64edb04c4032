#include "decompress/hmprle.h"

namespace {
constexpr uint8_t kEscape = 0x90;
} // namespace

HmpRLE::~HmpRLE() { flush(); }

void HmpRLE::decompress() { hmp_rle(static_cast<uint32_t>(compSize)); }

// A run before any literal has no byte to repeat; it repeats 0, the value
// the run byte starts with. An escape that is the fork's last byte has no
// count inside the fork: it ends the fork and writes nothing.
void HmpRLE::hmp_rle(uint32_t count) {
    uint8_t runByte = 0;
    while (count != 0) {
        int16_t c = readByte();
        --count;
        if (c < 0) break; // the framework bounds the input; nothing left to read
        if (c != kEscape) {
            runByte = static_cast<uint8_t>(c);
            writeByte(runByte);
            continue;
        }
        if (count == 0) break; // escape without its count byte
        int16_t k = readByte();
        --count;
        if (k < 0) break;
        if (k == 0) {
            runByte = kEscape;
            writeByte(runByte);
            continue;
        }
        for (int16_t i = 1; i < k; ++i) writeByte(runByte);
    }
}
