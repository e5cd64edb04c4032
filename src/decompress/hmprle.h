// Method 1: run-length coding with the escape byte 0x90.
//
// Input (untrusted): literal bytes; 0x90 followed by a count k. k = 0 stands
// for the byte 0x90 itself; k >= 1 repeats the byte written last before the
// escape until the run holds k bytes in all. Decoding ends when the fork's
// compressed bytes are used up, never by the expected length. Damage is not
// detected here; it shows in the fork's CRC.
//
// A large fork whose escapes are dense is cut into segments where decoding
// needs nothing from before: at
// the first place j in the kSyncWindow bytes from each multiple of kSegment
// where neither of the two bytes before j is the escape (the byte before j
// is then a literal, so no escape waits for its count and a run repeats
// that byte). Each segment's output starts a fresh outBuf (what the last
// one left is written at its end), and within it writes are made whenever
// outBuf is full, so the writes depend on the segment's bytes alone. That
// lets a side thread decode every other segment of a large fork into a
// spare buffer of the writer's while this thread decodes the one before:
// the bytes written, the sizes and order of the writes and every report
// (a full disk, a cut archive, a stop) are those of decoding it all here.
#pragma once

#include <cstdint>
#include <memory>

#include "decompress/hmpdec.h"

class HmpRLE : public HmpDecompress {
public:
    // The escape byte: followed by a count it repeats the byte before, by 0
    // it is itself.
    static constexpr uint8_t kEscape = 0x90;
    // The spacing of the places where a segment may start, and how far past
    // each the start is looked for.
    static constexpr int64_t kSegment = int64_t{1} << 20;
    static constexpr int kSyncWindow = 64;
    // Forks with at least this many compressed bytes are cut into segments
    // (when the archive can be read at any offset and the escapes are dense)
    // and share them with the side threads (when the writes are handed on).
    static constexpr int64_t kSplitFrom = 2 * kSegment;
    // The side threads: each takes one segment of every kSides + 1.
    static constexpr int kSides = 1;
    // False: the segments are all decoded here, for tests that compare.
    static inline bool useSides = true;
    // The fast loops list the escapes of this many bytes of the fork at a
    // time, as offsets within them.
    static constexpr int kListSpan = 8192;
    // Segments taken over from a side thread, for tests that must know the
    // way was taken.
    static inline uint64_t segmentsTakenOver = 0;

    HmpRLE(File* archive, ExtFile* output, int64_t compLength, int64_t expLength);
    ~HmpRLE() override;

    void decompress() override;
    // Consumes `count` compressed bytes.
    void hmp_rle(uint32_t count);

    // The fast loops' own state: one for this thread, one for the side's.
    struct Ranges {
        uint16_t escapes[kListSpan];
        // The next range is taken from a list: the last one's escapes were dense.
        bool listed = true;
    };
    struct State {
        uint8_t runByte = 0;  // the byte a run repeats
        bool escaped = false; // the last byte was an escape whose count is still to come
    };
    // Where the next segment may start, as the fork is decoded in order.
    struct Cursor {
        int64_t at = 0;               // the fork's next byte to decode
        int64_t nominal = kSegment;   // the multiple of kSegment whose window is looked at
        int64_t candidate = kSegment; // the next place a segment may start (>= at)
        uint8_t before1 = 0;          // the fork's bytes at at - 1 and at - 2
        uint8_t before2 = 0;
        // Whether a segment may start after these two bytes.
        static bool startsAfter(uint8_t twoBefore, uint8_t oneBefore) {
            return oneBefore != kEscape && twoBefore != kEscape;
        }
        // At the candidate: does a segment start here (inside the fork)?
        bool startsHere(int64_t end) const { return at < end && startsAfter(before2, before1); }
        // The candidate was no start: the next place in the window, or the
        // next window.
        void pass() {
            if (++candidate == nominal + kSyncWindow) toNextWindow();
        }
        void toNextWindow() { candidate = nominal += kSegment; }
        // n bytes at p were decoded.
        void took(const uint8_t* p, int64_t n) {
            at += n;
            if (n >= 2) {
                before2 = p[n - 2];
                before1 = p[n - 1];
            } else if (n == 1) {
                before2 = before1;
                before1 = p[0];
            }
        }
    };
    // A segment the side thread decodes: what it is given, what it gives back.
    struct Side;

private:
    // Decodes n compressed bytes at p.
    void decodeRange(const uint8_t* p, uint32_t n, State& state);
    bool fastRange(const uint8_t*& p, const uint8_t* end, uint8_t& runByte);
    // decodeRange over n bytes at p, the fork's from cursor_.at on, meeting
    // the segments' starts on the way; false when a segment decoded on the
    // side was taken over at one, which moves the fork's input on (the rest
    // of the n bytes is not wanted then).
    bool decodeSegments(const uint8_t* p, uint32_t n, State& state);
    // A segment starts at cursor_.at: ends the one before and takes over the
    // new one where the side thread has decoded it (true).
    bool segmentStarts(State& state);
    // Sets the side threads on the segments after the one starting at the
    // cursor's window, as far as there are any.
    void postNext();
    // The first segment start from the window at `nominal` on (read from the
    // archive), or -1; `window` is set to its window.
    int64_t firstStart(int64_t nominal, int64_t& window);
    // Whether the fork's escapes are dense enough for the side threads to
    // be worth their hand-overs (read from the archive).
    bool worthSharing();
    // Waits for the side threads and gives back their buffers.
    void endSide();

    Ranges ranges_;
    Cursor cursor_;
    int64_t end_ = 0;        // the fork's compressed bytes taken in all
    bool segmented_ = false; // segments' starts are looked for
    // While segments are shared: the sides (each with its worker and its
    // spare buffer), the one whose segment comes next, how many segments
    // are handed out, and the archive's offset of the fork.
    std::unique_ptr<Side> sides_[kSides];
    int sideCount_ = 0;
    int front_ = 0;
    int pending_ = 0;
    int64_t base_ = -1;
};
