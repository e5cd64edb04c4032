// Method 2 encoder: adaptive LZW with 9- to 14-bit codes in groups.
//
// The code writer keeps the decoder's own state (width, next free code, the
// clear flag, the current group) and starts a group exactly where the decoder
// will: after eight codes, when the dictionary outgrows the width, and after a
// clear code. A group left early is padded to its full codeBits bytes,
// because the decoder reads it whole and skips its rest; the last group is cut
// to the bytes its codes need.
#include <cstring>
#include <memory>
#include <vector>

#include "decompress/hmplzw.h"
#include "encode.h"

namespace hmpw {
namespace {

constexpr int kClearCode = HmpLZWDecompress::kClearCode;
constexpr int kFirstFree = HmpLZWDecompress::kFirstFree;
constexpr int kMaxMaxCode = HmpLZWDecompress::kMaxMaxCode;
constexpr int kMaxBits = HmpLZWDecompress::kMaxBits;

class LzwCodeWriter {
public:
    explicit LzwCodeWriter(Bytes& out) : out_(out) {}

    // Writes one code, as the decoder's next read will take it.
    void put(int code) {
        if (clearFlag_ || !groupOpen_ || codesInGroup_ == 8 || nextFree_ > maxCode_) {
            if (groupOpen_) closeGroup(codeBits_);
            if (nextFree_ > maxCode_) {
                ++codeBits_;
                maxCode_ = codeBits_ == kMaxBits ? kMaxMaxCode : (1 << codeBits_) - 1;
            }
            if (clearFlag_) {
                codeBits_ = 9;
                maxCode_ = 511;
                clearFlag_ = false;
            }
            std::memset(group_, 0, sizeof group_);
            groupOpen_ = true;
            codesInGroup_ = 0;
        }
        const int bit = codesInGroup_ * codeBits_;
        const uint32_t shifted = static_cast<uint32_t>(code) << (bit & 7);
        for (int i = 0; i < 3; ++i)
            group_[(bit >> 3) + i] |= static_cast<uint8_t>(shifted >> (8 * i));
        ++codesInGroup_;
        bitsWritten_ += static_cast<uint64_t>(codeBits_);
    }

    // What the decoder does after reading each code: the first code of the
    // stream makes no entry, a clear code restarts the dictionary, every
    // other code makes one entry until the dictionary is full.
    void afterCode(int code, bool first) {
        if (code == kClearCode) {
            clearFlag_ = true;
            nextFree_ = kClearCode;
        } else if (!first && nextFree_ < kMaxMaxCode) {
            ++nextFree_;
        }
    }

    void finish() {
        if (groupOpen_) closeGroup((codesInGroup_ * codeBits_ + 7) / 8);
        groupOpen_ = false;
    }

    uint64_t bitsWritten() const { return bitsWritten_; }

private:
    void closeGroup(int bytes) {
        out_.insert(out_.end(), group_, group_ + bytes);
        bitsWritten_ +=
            static_cast<uint64_t>(8 * bytes) - static_cast<uint64_t>(codesInGroup_ * codeBits_);
    }

    Bytes& out_;
    int codeBits_ = 9;
    int maxCode_ = 511;
    int nextFree_ = kFirstFree;
    bool clearFlag_ = false;
    bool groupOpen_ = false;
    int codesInGroup_ = 0;
    uint8_t group_[16] = {};
    uint64_t bitsWritten_ = 0;
};

// The encoder's dictionary: (prefix code, byte) -> code, open addressing.
// Twice the largest entry count keeps probe chains short.
class LzwDictionary {
public:
    LzwDictionary() { std::memset(keys_, 0, sizeof keys_); }

    // Frees only the slots in use, so frequent clears stay cheap.
    void clear() {
        for (uint32_t h : used_) keys_[h] = 0;
        used_.clear();
    }

    // The code of prefix + byte, or -1.
    int find(int prefix, uint8_t byte) const {
        const uint32_t key = makeKey(prefix, byte);
        for (uint32_t h = hash(key);; h = (h + 1) & kMask) {
            if (keys_[h] == 0) return -1;
            if (keys_[h] == key) return codes_[h];
        }
    }

    void add(int prefix, uint8_t byte, int code) {
        const uint32_t key = makeKey(prefix, byte);
        uint32_t h = hash(key);
        while (keys_[h] != 0) h = (h + 1) & kMask;
        keys_[h] = key;
        codes_[h] = static_cast<uint16_t>(code);
        used_.push_back(h);
    }

private:
    static constexpr uint32_t kSlots = 1u << 15;
    static constexpr uint32_t kMask = kSlots - 1;
    static_assert(kSlots >= 2 * kMaxMaxCode, "load factor at most one half");

    // Never 0, which marks a free slot.
    static uint32_t makeKey(int prefix, uint8_t byte) {
        return ((static_cast<uint32_t>(prefix) << 8) | byte) + 1;
    }
    static uint32_t hash(uint32_t key) { return (key * 2654435761u) >> 17; }

    uint32_t keys_[kSlots];
    uint16_t codes_[kSlots];
    std::vector<uint32_t> used_;
};

// Decides when the dictionary is cleared: on a fixed schedule when asked,
// otherwise once the dictionary is full and the ratio since the last clear
// falls below the best it reached.
class ClearPolicy {
public:
    explicit ClearPolicy(uint32_t every) : every_(every) {}

    bool shouldClear(bool full, uint64_t bytesIn, uint64_t bitsOut) {
        ++codes_;
        if (every_ != 0) return codes_ >= every_;
        if (!full || bytesIn < nextCheck_) return false;
        nextCheck_ = bytesIn + kCheckGap;
        const uint64_t inSince = bytesIn - inAtClear_;
        const uint64_t outSince = bitsOut - outAtClear_ + 1;
        const uint64_t ratio = (inSince << 16) / outSince;
        if (ratio >= bestRatio_) {
            bestRatio_ = ratio;
            return false;
        }
        return true;
    }

    void cleared(uint64_t bytesIn, uint64_t bitsOut) {
        codes_ = 0;
        bestRatio_ = 0;
        inAtClear_ = bytesIn;
        outAtClear_ = bitsOut;
        nextCheck_ = bytesIn + kCheckGap;
    }

private:
    static constexpr uint64_t kCheckGap = 8192;
    uint32_t every_;
    uint32_t codes_ = 0;
    uint64_t bestRatio_ = 0;
    uint64_t inAtClear_ = 0;
    uint64_t outAtClear_ = 0;
    uint64_t nextCheck_ = kCheckGap;
};

} // namespace

Bytes encodeLZW(const Bytes& in, const EncodeOptions& options) {
    Bytes out;
    if (in.empty()) return out;
    LzwCodeWriter writer(out);
    auto dict = std::make_unique<LzwDictionary>();
    ClearPolicy policy(options.lzwClearEvery);

    int nextEntry = kFirstFree;
    bool first = true;
    int prefix = in[0];
    for (size_t i = 1; i < in.size(); ++i) {
        const uint8_t c = in[i];
        const int code = dict->find(prefix, c);
        if (code >= 0) {
            prefix = code;
            continue;
        }
        writer.put(prefix);
        writer.afterCode(prefix, first);
        first = false;
        if (nextEntry < kMaxMaxCode) dict->add(prefix, c, nextEntry++);
        prefix = c;
        if (policy.shouldClear(nextEntry == kMaxMaxCode, i, writer.bitsWritten())) {
            writer.put(kClearCode);
            writer.afterCode(kClearCode, false);
            dict->clear();
            nextEntry = kFirstFree;
            policy.cleared(i, writer.bitsWritten());
        }
    }
    writer.put(prefix);
    writer.finish();
    return out;
}

} // namespace hmpw
