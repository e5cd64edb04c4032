// Decoding BinHex 4.0 files: a text of 64 printable characters, each
// carrying six bits, between a ':' and the next ':'; the bytes they make are
// run-length coded (0x90 N repeats the byte before it N times in all; 0x90 0
// is 0x90 itself) and form a header (name, type, creator, Finder flags, the
// fork lengths, a CRC), the data fork and its CRC, the resource fork and its
// CRC. All three CRCs are CRC-16/XMODEM.
//
// Contract: the decoder is fed the text in pieces of any size and hands the
// forks' bytes on as they are decoded, so memory does not grow with the file.
// Everything it is fed is untrusted; a fault (a character outside the
// alphabet, a run with nothing before it, a CRC that differs, the text ending
// early) stops it with one line of explanation, and nothing is handed on
// after that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Where the encoded text starts: the offset just behind the opening ':' of
// the first line that begins with ':' followed by characters of the alphabet
// (at least the rest of that line, or 16 of them), looking no further than
// `text` holds. npos when there is none. `marked` tells whether the line
// "(This file must be converted with BinHex" came before it.
size_t findBinHexStart(std::string_view text, bool* marked = nullptr);

class BinHexDecoder {
public:
    enum class State { header, data, dataCrc, rsrc, rsrcCrc, done, failed };
    // Receives a fork's bytes: `rsrc` false for the data fork. False stops the
    // decoder (the reason is the sink's to tell).
    using Sink = std::function<bool(bool rsrc, const uint8_t* bytes, size_t count)>;

    explicit BinHexDecoder(Sink sink);

    // The text behind the opening ':'. Line ends and blanks are skipped; the
    // closing ':' ends the decoding, and whatever follows it is ignored.
    State feed(const char* text, size_t count);
    // No more text: the state is done, or failed with "ends early".
    State finish();

    State state() const { return state_; }
    const std::string& error() const { return error_; }

    // Valid from the state data on.
    const std::string& name() const { return name_; } // raw Mac Roman
    const uint8_t* type() const { return header_ + 2 + name_.size(); }
    const uint8_t* creator() const { return type() + 4; }
    uint16_t finderFlags() const;
    uint32_t dataLength() const { return dataLength_; }
    uint32_t rsrcLength() const { return rsrcLength_; }

private:
    void fail(const std::string& why);
    void expanded(uint8_t byte); // one byte out of the run-length stage
    void flushFork();

    Sink sink_;
    State state_ = State::header;
    std::string error_;
    bool closed_ = false; // the closing ':' was seen

    // 6-bit stage
    uint32_t bits_ = 0;
    int bitCount_ = 0;
    // run-length stage
    bool haveLast_ = false;
    bool runPending_ = false;
    uint8_t last_ = 0;

    // header and fork stages
    uint8_t header_[1 + 63 + 1 + 4 + 4 + 2 + 4 + 4 + 2] = {};
    size_t headerFill_ = 0;
    std::string name_;
    uint32_t dataLength_ = 0, rsrcLength_ = 0;
    uint64_t forkLeft_ = 0;
    uint16_t crc_ = 0;
    uint8_t crcBytes_[2] = {};
    int crcFill_ = 0;
    uint8_t buffer_[4096];
    size_t bufferFill_ = 0;
};
