#include "hmp/names.h"

#include <cerrno>
#include <iconv.h>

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
        if (isControl(c)) appendControlPicture(out, c);
        else out += ch;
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
