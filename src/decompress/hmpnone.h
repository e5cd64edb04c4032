// Method 0: the fork is stored as it is.
//
// The copy is bounded by the fork's compressed length; bytes beyond the
// expected length meet the framework's length test and, through it, the CRC
// check of fork extraction.
#pragma once

#include "decompress/hmpdec.h"

class HmpNoCompression : public HmpDecompress {
public:
    HmpNoCompression(File* archive, ExtFile* output, int64_t compLength, int64_t expLength)
        : HmpDecompress(archive, output, compLength, expLength) {}
    ~HmpNoCompression() override;

    void decompress() override;
};
