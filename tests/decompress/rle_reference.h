// Method 1 decoded as the format describes it, one readByte and one
// writeByte per byte: what the run-length decoder's fast ways must match.
#pragma once

#include "decompress/hmpdec.h"

class RleByteByByte : public HmpDecompress {
public:
    using HmpDecompress::HmpDecompress;
    void decompress() override {
        uint32_t n = static_cast<uint32_t>(compSize);
        uint8_t runByte = 0;
        while (n != 0) {
            const int16_t c = readByte();
            --n;
            if (c < 0) break;
            if (c != 0x90) {
                runByte = static_cast<uint8_t>(c);
                writeByte(runByte);
                continue;
            }
            if (n == 0) break;
            const int16_t k = readByte();
            --n;
            if (k < 0) break;
            if (k == 0) {
                runByte = 0x90;
                writeByte(runByte);
                continue;
            }
            for (int16_t i = 1; i < k; ++i) writeByte(runByte);
        }
    }
};
