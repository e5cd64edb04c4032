#include "hmp/names.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <iconv.h>
#include <unordered_map>

namespace {

// One conversion descriptor for the run: opening one loads the converter's
// tables, which is too slow to repeat for every name of a large archive.
iconv_t macRomanConverter() {
    static iconv_t cd = iconv_open("UTF-8", "MACINTOSH");
    return cd;
}

void appendReplacement(std::string& out) { out += "\xEF\xBF\xBD"; } // U+FFFD

// U+2400 + code for 0x00-0x1F, U+2421 for DEL: three UTF-8 bytes E2 90 xx.
void appendControlPicture(std::string& out, unsigned char c) {
    unsigned code = c == 0x7F ? 0x21 : c;
    out += '\xE2';
    out += static_cast<char>(0x90);
    out += static_cast<char>(0x80 + code);
}

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

} // namespace

std::string macRomanToUtf8(std::string_view macRoman) {
    std::string out;
    out.reserve(macRoman.size() * 3);
    iconv_t cd = macRomanConverter();
    size_t i = 0;
    while (i < macRoman.size()) {
        // ASCII is the same in both; only the upper half needs the converter.
        unsigned char c = static_cast<unsigned char>(macRoman[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        if (cd == reinterpret_cast<iconv_t>(-1)) {
            appendReplacement(out);
            ++i;
            continue;
        }
        char in = static_cast<char>(c);
        char buf[8];
        char* inPtr = &in;
        size_t inLeft = 1;
        char* outPtr = buf;
        size_t outLeft = sizeof buf;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1))
            appendReplacement(out);
        else
            out.append(buf, sizeof buf - outLeft);
        ++i;
    }
    return out;
}

std::string macRomanToPrintable(std::string_view macRoman) {
    std::string utf8 = macRomanToUtf8(macRoman);
    std::string out;
    out.reserve(utf8.size());
    // Bytes below 0x80 in UTF-8 are always the ASCII characters themselves.
    for (char ch : utf8) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (isControl(c))
            appendControlPicture(out, c);
        else
            out += ch;
    }
    return out;
}

std::string macNameToComponent(std::string_view macName) {
    std::string out = macRomanToPrintable(macName);
    for (char& ch : out)
        if (ch == '/') ch = ':';
    if (out.empty() || out == "." || out == "..") out = "_" + out;
    return out;
}

namespace {

// The byte of each character of Mac Roman's upper half, found by converting
// every byte once, so that this direction can never disagree with the other.
const std::unordered_map<std::string, char>& macRomanBytes() {
    static const std::unordered_map<std::string, char> bytes = [] {
        std::unordered_map<std::string, char> m;
        for (int b = 0x80; b <= 0xFF; ++b) {
            const char c = static_cast<char>(b);
            std::string utf8 = macRomanToUtf8(std::string_view(&c, 1));
            if (utf8 != "\xEF\xBF\xBD") m.emplace(std::move(utf8), c);
        }
        return m;
    }();
    return bytes;
}

// The length of the UTF-8 sequence at s[i] and its code point; 0 when the
// bytes there are not well-formed UTF-8.
size_t utf8Sequence(std::string_view s, size_t i, uint32_t& code) {
    const unsigned char lead = static_cast<unsigned char>(s[i]);
    size_t n = lead < 0x80                   ? 1
               : lead >= 0xC2 && lead < 0xE0 ? 2
               : lead >= 0xE0 && lead < 0xF0 ? 3
               : lead >= 0xF0 && lead < 0xF5 ? 4
                                             : 0;
    if (n == 0 || i + n > s.size()) return 0;
    code = n == 1 ? lead : lead & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        const unsigned char c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) return 0;
        code = code << 6 | (c & 0x3F);
    }
    // Overlong forms, surrogates and values beyond Unicode are not UTF-8.
    static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return n;
}

bool toMacRoman(std::string_view utf8, bool component, std::string& out, std::string& why) {
    out.clear();
    const auto& bytes = macRomanBytes();
    for (size_t i = 0; i < utf8.size();) {
        uint32_t code = 0;
        const size_t n = utf8Sequence(utf8, i, code);
        if (n == 0) {
            why = "it is not UTF-8 text";
            return false;
        }
        const std::string_view seq = utf8.substr(i, n);
        i += n;
        if (code < 0x80) {
            out += component && code == ':' ? '/' : static_cast<char>(code);
        } else if (component && code >= 0x2400 && code <= 0x241F) {
            out += static_cast<char>(code - 0x2400);
        } else if (component && code == 0x2421) {
            out += '\x7F';
        } else if (auto it = bytes.find(std::string(seq)); it != bytes.end()) {
            out += it->second;
        } else {
            char hex[16];
            std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(code));
            why = "the character " + std::string(seq) + " (" + hex + ") has no Mac Roman form";
            return false;
        }
    }
    return true;
}

} // namespace

bool utf8ToMacRoman(std::string_view utf8, std::string& macRoman, std::string& why) {
    return toMacRoman(utf8, false, macRoman, why);
}

bool componentToMacName(std::string_view component, std::string& macName, std::string& why) {
    return toMacRoman(component, true, macName, why);
}
