// Builds compressed test streams by hand: codes packed least significant bit
// first (the dictionary methods and the method-13 reader) and bit strings
// packed most significant bit first (the Huffman method).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

class LsbPacker {
public:
    void put(uint32_t code, int width) {
        for (int i = 0; i < width; ++i) putBit((code >> i) & 1);
    }

    // Completes the last byte with `fill` bits, then appends whole bytes of
    // them until the stream is `size` bytes long.
    void padTo(size_t size, int fill) {
        while (used_ != 0) putBit(static_cast<uint32_t>(fill));
        while (bytes_.size() < size) bytes_.push_back(fill ? '\xFF' : '\0');
    }

    // The stream so far, its last byte completed with zero bits.
    std::string bytes() const { return bytes_; }
    size_t size() const { return bytes_.size(); }

private:
    void putBit(uint32_t bit) {
        if (used_ == 0) bytes_.push_back('\0');
        if (bit) bytes_.back() = static_cast<char>(bytes_.back() | (1 << used_));
        used_ = (used_ + 1) & 7;
    }

    std::string bytes_;
    int used_ = 0;
};

// Codes of one width, packed least significant bit first.
inline std::string packCodes(std::initializer_list<uint32_t> codes, int width) {
    LsbPacker p;
    for (uint32_t c : codes) p.put(c, width);
    return p.bytes();
}

// "0110 1..." (spaces ignored) as bytes, most significant bit first, the last
// byte completed with zero bits.
inline std::string msbBits(const std::string& bits) {
    std::string out;
    int used = 0;
    for (char c : bits) {
        if (c != '0' && c != '1') continue;
        if (used == 0) out.push_back('\0');
        if (c == '1') out.back() = static_cast<char>(out.back() | (0x80 >> used));
        used = (used + 1) & 7;
    }
    return out;
}

// "0110 1..." (spaces ignored) as bytes, least significant bit first (the
// first character is bit 0 of byte 0), the last byte completed with zero bits.
inline std::string lsbBits(const std::string& bits) {
    LsbPacker p;
    for (char c : bits)
        if (c == '0' || c == '1') p.put(c == '1', 1);
    return p.bytes();
}
