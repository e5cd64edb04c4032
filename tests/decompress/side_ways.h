// The three ways the tests of a decoder that shares a large fork's segments
// with a side thread decode the fork, and what they compare.
#pragma once

#include <cstdint>
#include <vector>

#include "support/decode_harness.h"

// plain: written here; behind: written by the writer thread; split: written
// by it and shared with the side thread.
enum class Way { plain, behind, split };

// The sizes decodeWritten was told, in order.
inline std::vector<int64_t> gWrites;
inline void recordWrite(int64_t n) { gWrites.push_back(n); }

struct Decoded {
    DecodeResult r;
    std::vector<int64_t> writes;
    uint64_t taken = 0; // segments taken over from the side
};
