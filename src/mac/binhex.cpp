#include "mac/binhex.h"

#include <array>
#include <cstring>

#include "mac/hmpfmt.h"
#include "mac/maclib.h"

namespace {

constexpr char kAlphabet[] = "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";
static_assert(sizeof kAlphabet == 64 + 1, "six bits a character");
constexpr uint8_t kRunMarker = 0x90;
constexpr int8_t kSkip = -2; // line ends and blanks
constexpr int8_t kInvalid = -1;

constexpr std::array<int8_t, 256> makeValues() {
    std::array<int8_t, 256> v{};
    for (auto& x : v) x = kInvalid;
    for (int i = 0; i < 64; ++i) v[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
    v['\r'] = v['\n'] = v[' '] = v['\t'] = kSkip;
    return v;
}
constexpr std::array<int8_t, 256> kValues = makeValues();

bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

} // namespace

size_t findBinHexStart(std::string_view text, bool* marked) {
    static constexpr std::string_view kMarker = "(This file must be converted with BinHex";
    const size_t mark = text.find(kMarker);
    if (marked) *marked = mark != std::string_view::npos;
    for (size_t at = mark == std::string_view::npos ? 0 : mark; at < text.size(); ++at) {
        if (text[at] != ':' || (at > 0 && !isLineEnd(text[at - 1]))) continue;
        size_t run = 0;
        size_t i = at + 1;
        while (i < text.size() && kValues[static_cast<uint8_t>(text[i])] >= 0) ++i, ++run;
        const bool lineEnds = i < text.size() && (isLineEnd(text[i]) || text[i] == ':');
        if (run >= 16 || (run > 0 && lineEnds)) return at + 1;
    }
    return std::string_view::npos;
}

BinHexDecoder::BinHexDecoder(Sink sink) : sink_(std::move(sink)) {}

uint16_t BinHexDecoder::finderFlags() const {
    const uint8_t* p = creator() + 4;
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

void BinHexDecoder::fail(const std::string& why) {
    if (state_ == State::failed) return;
    state_ = State::failed;
    error_ = why;
}

BinHexDecoder::State BinHexDecoder::feed(const char* text, size_t count) {
    for (size_t i = 0; i < count && !closed_ && state_ != State::failed && state_ != State::done;
         ++i) {
        const char c = text[i];
        if (c == ':') {
            closed_ = true;
            break;
        }
        const int8_t v = kValues[static_cast<uint8_t>(c)];
        if (v == kSkip) continue;
        if (v == kInvalid) {
            fail("a character that BinHex does not use");
            break;
        }
        bits_ = bits_ << 6 | static_cast<uint32_t>(v);
        bitCount_ += 6;
        if (bitCount_ < 8) continue;
        bitCount_ -= 8;
        const uint8_t byte = static_cast<uint8_t>(bits_ >> bitCount_);
        bits_ &= (1u << bitCount_) - 1;

        // The run-length stage.
        if (runPending_) {
            runPending_ = false;
            if (byte == 0) {
                last_ = kRunMarker;
                expanded(kRunMarker);
            } else {
                for (int n = 1; n < byte && state_ != State::failed && state_ != State::done; ++n)
                    expanded(last_);
            }
        } else if (byte == kRunMarker) {
            if (!haveLast_) fail("a repeat with nothing to repeat");
            runPending_ = true;
        } else {
            haveLast_ = true;
            last_ = byte;
            expanded(byte);
        }
    }
    flushFork();
    return state_;
}

BinHexDecoder::State BinHexDecoder::finish() {
    flushFork();
    if (state_ != State::done)
        fail(state_ == State::failed ? error_ : "the BinHex text ends early");
    return state_;
}

void BinHexDecoder::flushFork() {
    // The buffer holds bytes of the fork being decoded only: it is emptied
    // before the fork's last byte moves the state on.
    if (bufferFill_ == 0 || state_ == State::failed) return;
    crc_ = crc16Xmodem(buffer_, bufferFill_, crc_);
    if (!sink_(state_ == State::rsrc, buffer_, bufferFill_))
        fail("the decoded bytes could not be written");
    bufferFill_ = 0;
}

void BinHexDecoder::expanded(uint8_t byte) {
    switch (state_) {
    case State::header: {
        header_[headerFill_++] = byte;
        const size_t nameLength = header_[0];
        if (nameLength < 1 || nameLength > 63) return fail("not a BinHex header (bad name length)");
        const size_t whole = 1 + nameLength + 1 + 4 + 4 + 2 + 4 + 4 + 2;
        if (headerFill_ < whole) return;
        const uint8_t* crc = header_ + whole - 2;
        if (crc16Xmodem(header_, whole - 2) != (crc[0] << 8 | crc[1]))
            return fail("the BinHex header's CRC does not match");
        name_.assign(reinterpret_cast<const char*>(header_ + 1), nameLength);
        dataLength_ = readBE32(header_ + 1 + nameLength + 1 + 4 + 4 + 2);
        rsrcLength_ = readBE32(header_ + 1 + nameLength + 1 + 4 + 4 + 2 + 4);
        state_ = State::data;
        forkLeft_ = dataLength_;
        crc_ = 0;
        if (forkLeft_ == 0) state_ = State::dataCrc;
        return;
    }
    case State::data:
    case State::rsrc:
        buffer_[bufferFill_++] = byte;
        if (bufferFill_ == sizeof buffer_ || forkLeft_ == 1) flushFork();
        if (state_ == State::failed) return;
        if (--forkLeft_ == 0) state_ = state_ == State::data ? State::dataCrc : State::rsrcCrc;
        return;
    case State::dataCrc:
    case State::rsrcCrc: {
        crcBytes_[crcFill_++] = byte;
        if (crcFill_ < 2) return;
        crcFill_ = 0;
        const bool data = state_ == State::dataCrc;
        if ((crcBytes_[0] << 8 | crcBytes_[1]) != crc_)
            return fail(data ? "the BinHex data fork's CRC does not match"
                             : "the BinHex resource fork's CRC does not match");
        crc_ = 0;
        if (data) {
            forkLeft_ = rsrcLength_;
            state_ = forkLeft_ ? State::rsrc : State::rsrcCrc;
        } else {
            state_ = State::done;
        }
        return;
    }
    case State::done:
    case State::failed:
        return;
    }
}
