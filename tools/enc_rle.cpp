// Methods 0 (stored) and 1 (run-length).
#include "decompress/hmprle.h"
#include "encode.h"

namespace hmpw {

Bytes encodeStored(const Bytes& in) { return in; }

// The decoder repeats its run byte (the last literal written) k - 1 more
// times for an escape 0x90 followed by a count k of 1 to 255; 0x90 followed by
// 0 is the literal 0x90. A run is written as its literal and then escapes,
// each adding up to 254 copies; runs too short to gain stay literal.
Bytes encodeRLE(const Bytes& in) {
    constexpr uint8_t kEscape = HmpRLE::kEscape;
    Bytes out;
    out.reserve(in.size() + in.size() / 8);
    size_t i = 0;
    while (i < in.size()) {
        uint8_t b = in[i];
        size_t run = 1;
        while (i + run < in.size() && in[i + run] == b) ++run;
        i += run;
        auto literal = [&] {
            out.push_back(b);
            if (b == kEscape) out.push_back(0);
        };
        literal();
        size_t left = run - 1;
        // Two copies of a byte cost two bytes as literals (four for 0x90),
        // the same as an escape; three or more gain.
        if (left < 2) {
            for (; left > 0; --left) literal();
            continue;
        }
        while (left > 0) {
            size_t k = left + 1 > 255 ? 255 : left + 1;
            out.push_back(kEscape);
            out.push_back(static_cast<uint8_t>(k));
            left -= k - 1;
        }
    }
    return out;
}

} // namespace hmpw
