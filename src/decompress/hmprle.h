// Method 1: run-length coding with the escape byte 0x90.
//
// Input (untrusted): literal bytes; 0x90 followed by a count k. k = 0 stands
// for the byte 0x90 itself; k >= 1 repeats the byte written last before the
// escape until the run holds k bytes in all. Decoding ends when the fork's
// compressed bytes are used up, never by the expected length. Damage is not
// detected here; it shows in the fork's CRC.
#pragma once

#include <cstdint>

#include "decompress/hmpdec.h"

class HmpRLE : public HmpDecompress {
public:
    // The escape byte: followed by a count it repeats the byte before, by 0
    // it is itself.
    static constexpr uint8_t kEscape = 0x90;
    HmpRLE(File* archive, ExtFile* output, int64_t compLength, int64_t expLength)
        : HmpDecompress(archive, output, compLength, expLength) {}
    ~HmpRLE() override;

    void decompress() override;
    // Consumes `count` compressed bytes.
    void hmp_rle(uint32_t count);

private:
    struct State {
        uint8_t runByte = 0;  // the byte a run repeats
        bool escaped = false; // the last byte was an escape whose count is still to come
    };
    // Decodes n compressed bytes at p.
    void decodeRange(const uint8_t* p, uint32_t n, State& state);
    bool fastRange(const uint8_t*& p, const uint8_t* end, uint8_t& runByte);
    // fastRange's ways, for sparse and for dense escapes. Each decodes from
    // p into o, storing below oEnd, and returns the escapes it took.
    uint32_t blockRange(const uint8_t*& p, const uint8_t* end, uint8_t*& o, uint8_t* oEnd,
                        uint8_t& runByte);
    uint32_t listedRange(const uint8_t*& p, const uint8_t* end, uint8_t*& o, uint8_t* oEnd,
                         uint8_t& runByte);

    // fastRange lists the escapes of this many bytes of the fork at a time,
    // as offsets within them.
    static constexpr int kListSpan = 8192;
    uint16_t escapes_[kListSpan];
    // The next range is taken by listedRange rather than blockRange: the
    // last one's escapes were dense.
    bool listed_ = true;
};
