// The string history of the dictionary methods (2 and 8).
//
// The decoders write their output into the history and hand it on from there
// in large pieces, so a string is copied once. The history holds, back to
// back, the strings written since the dictionary began, while they fit in its
// recording area (2 MiB); a dictionary entry's string is made of strings
// written one after the other, so it lies there in one piece and copying it
// replaces walking or expanding the entry. Output past the recording area (the
// area is full, or nothing new can be named) goes to a scratch area behind it,
// which is handed on and reused whenever it fills.
//
// In front of it all lie the 256 byte values, so a literal is a span like any
// entry and the decoders copy both the same way, without telling them apart.
//
// Only an accelerator: a decoder decides for itself which entries it can
// vouch for (a damaged stream may name an entry whose expansion differs from
// what was written). Without its storage (memory was short) a decoder runs
// its slower way.
//
// The decoders keep the positions below in locals of their decoding loops:
// stores through the byte pointer could alias members, which would then be
// reloaded after every string.
#pragma once

#include <cstdint>
#include <cstring>

#include "decompress/hmpdec.h"

class StringHistory {
public:
    // Where the history proper begins: the byte values 0..255 lie before it.
    static constexpr uint32_t kStart = 256;
    static constexpr uint32_t kRecordBytes = 1u << 21;
    // Holds any string a decoder copies through the history, and what waits
    // to be handed on.
    static constexpr uint32_t kScratchBytes = 1u << 17;
    static constexpr uint32_t kRecordEnd = kStart + kRecordBytes;
    static constexpr uint32_t kEnd = kRecordEnd + kScratchBytes;
    // Room past the end for the fixed 32-byte moves of short strings.
    static constexpr uint32_t kSlack = 32;
    // A span length no string has: a decoder marks with it the spans it must
    // not copy, which then fail its test for room.
    static constexpr uint32_t kNever = 1u << 31;
    static_assert(kEnd < kNever, "no string is that long");
    // Output waiting in the history is handed on once it reaches this.
    static constexpr uint32_t kDeliverAt = 1u << 16;

    struct Span {
        uint32_t pos;
        uint32_t len;
    };

    // The byte storage and a table of `entries` spans, the first 256 of them
    // the byte values; false, leaving the history unavailable, when memory is
    // short (or the history is not enabled).
    bool allocate(size_t entries) {
        if (enabled && bytes_.allocate(kEnd + kSlack, true) && table_.allocate(entries, true)) {
            for (uint32_t c = 0; c < 256; ++c) {
                bytes_[c] = static_cast<uint8_t>(c);
                table_[c] = {c, 1};
            }
            return true;
        }
        bytes_.reset();
        table_.reset();
        return false;
    }
    // Off, the decoders get no history and run their plain way (for the
    // tests that hold the two to each other).
    static inline bool enabled = true;

    bool available() const { return bytes_ != nullptr; }
    uint8_t* bytes() const { return bytes_; }
    Span* table() const { return table_; }

    // Copies n bytes inside the history to the string being written. The n
    // bytes wanted end at or before `to`; the fixed moves of a short string
    // may read past them (memmove keeps what they read).
    static inline void copy(uint8_t* to, const uint8_t* from, uint32_t n) {
        if (n <= 16) {
            std::memmove(to, from, 16);
        } else if (n <= 32) {
            // Both halves read before either is stored, as memmove would.
            uint8_t both[32];
            std::memcpy(both, from, 32);
            std::memcpy(to, both, 32);
        } else {
            std::memcpy(to, from, n);
        }
    }

private:
    OwnedArray<uint8_t> bytes_;
    OwnedArray<Span> table_;
};
