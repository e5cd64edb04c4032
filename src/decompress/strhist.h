// The string history of the dictionary methods (2 and 8).
//
// The strings a decoder has written since its dictionary began, back to back,
// while they fit in 2 MiB. A dictionary entry's string is made of strings
// written one after the other, so it lies in the history in one piece, and
// copying it from there replaces walking or expanding the entry. Only an
// accelerator: once the history is full it stops taking strings, and a
// decoder decides for itself which entries it can vouch for (a damaged stream
// may name an entry whose expansion differs from what was written).
//
// Without its storage (memory was short) the history is never on, and the
// decoder runs its slower way.
#pragma once

#include <cstdint>
#include <cstring>

#include "decompress/hmpdec.h"

class StringHistory {
public:
    static constexpr uint32_t kBytes = 1u << 21;
    // Room past the end for the 16-byte moves of short strings.
    static constexpr uint32_t kSlack = 16;

    struct Span {
        uint32_t pos;
        uint32_t len; // 0: not in the history
    };

    // The byte storage and a table of `entries` spans; false, leaving the
    // history unavailable, when memory is short.
    bool allocate(size_t entries) {
        if (bytes_.allocate(kBytes + kSlack) && table_.allocate(entries)) return true;
        bytes_.reset();
        table_.reset();
        return false;
    }
    bool available() const { return bytes_ != nullptr; }

    // Empties the history for a new dictionary; on when it has storage.
    void restart() {
        on_ = bytes_ != nullptr;
        len_ = 0;
        last_ = {0, 0};
    }
    bool on() const { return on_; }
    void stop() { on_ = false; }
    // The string appended last.
    Span last() const { return last_; }
    // The bytes held: every string appended since the restart.
    uint32_t size() const { return len_; }
    // The span recorded for a dictionary entry (the decoder's to keep).
    Span& entry(int32_t code) { return table_[code]; }

    // Appends n bytes as the next string; stops the history instead when it
    // is off or they do not fit.
    void append(const uint8_t* p, uint32_t n) {
        if (!on_) return;
        if (len_ + n > kBytes) {
            on_ = false;
            return;
        }
        std::memcpy(bytes_ + len_, p, n);
        last_ = {len_, n};
        len_ += n;
    }

    // Appends a copy of a span of the history as the next string and returns
    // where the copy lies; null, having stopped the history, when it is off
    // or the copy does not fit. Source and copy both have kSlack spare, so a
    // short string takes one fixed 16-byte move.
    const uint8_t* appendCopy(Span s) {
        if (!on_ || len_ + s.len > kBytes) {
            on_ = false;
            return nullptr;
        }
        uint8_t* const to = bytes_ + len_;
        moveShort(to, bytes_ + s.pos, s.len);
        last_ = {len_, s.len};
        len_ += s.len;
        return to;
    }

    // Appends the last string followed by one byte and returns where it
    // lies; null when the history is off or it does not fit (the history
    // then stays as it was).
    const uint8_t* appendLastAnd(uint8_t byte) {
        if (!on_ || len_ + last_.len + 1 > kBytes) return nullptr;
        uint8_t* const to = bytes_ + len_;
        // The source ends where the copy begins.
        std::memcpy(to, bytes_ + last_.pos, last_.len);
        to[last_.len] = byte;
        last_ = {len_, last_.len + 1};
        len_ += last_.len;
        return to;
    }

    // The bytes of a span (valid while the history is not restarted).
    const uint8_t* at(Span s) const { return bytes_ + s.pos; }
    // True when n more bytes fit.
    bool fits(uint32_t n) const { return len_ + n <= kBytes; }

private:
    OwnedArray<uint8_t> bytes_;
    OwnedArray<Span> table_;
    uint32_t len_ = 0;
    bool on_ = false;
    Span last_ = {0, 0};
};
