// Mac names to safe UTF-8 path components, and type codes to printable text.
#include <gtest/gtest.h>

#include "hmp/names.h"

namespace {

struct NameCase {
    const char* mac;
    const char* component;
};

TEST(HmpNames, ComponentsFromMacNames) {
    const NameCase cases[] = {
        {"Read Me", "Read Me"},
        {"Caf\x8e", "Caf\xC3\xA9"},                   // e acute
        {"\x80\x9f\xa7", "\xC3\x84\xC3\xBC\xC3\x9F"}, // A umlaut, u umlaut, sharp s
        {"\xa5 list", "\xE2\x80\xA2 list"},           // bullet
        {"\xca", "\xC2\xA0"},                         // no-break space
        {"\xc9", "\xE2\x80\xA6"},                     // ellipsis
        {"a/b", "a:b"},                               // as the Mac's own systems show it
        {"a:b", "a:b"},
        {"../etc", "..:etc"},
        {"/", ":"},
        {"\x01x\x1f", "\xE2\x90\x81x\xE2\x90\x9F"}, // control pictures
        {"tab\tend\x7f", "tab\xE2\x90\x89"
                         "end\xE2\x90\xA1"},
        {"\r", "\xE2\x90\x8D"},
        {"", "_"},
        {".", "_."},
        {"..", "_.."},
        {"...", "..."},
        {".login", ".login"},
    };
    for (const NameCase& c : cases) EXPECT_EQ(macNameToComponent(c.mac), c.component) << c.mac;
}

TEST(HmpNames, ComponentIsAlwaysOneSafeComponent) {
    // Every single byte and every pair of bytes around the separators.
    for (int a = 1; a < 256; ++a) {
        for (int b : {0, int{'.'}, int{'/'}, a}) {
            std::string mac(1, static_cast<char>(a));
            if (b) mac += static_cast<char>(b);
            const std::string c = macNameToComponent(mac);
            EXPECT_EQ(c.find('/'), std::string::npos) << a << "," << b;
            EXPECT_NE(c, ".");
            EXPECT_NE(c, "..");
            EXPECT_FALSE(c.empty());
            for (unsigned char ch : c) EXPECT_FALSE(ch < 0x20 || ch == 0x7F) << a << "," << b;
        }
    }
}

TEST(HmpNames, TypeCodesKeepTheirBytesVisible) {
    EXPECT_EQ(macRomanToPrintable("TEXT"), "TEXT");
    EXPECT_EQ(macRomanToPrintable(std::string("\0\0\0\0", 4)),
              "\xE2\x90\x80\xE2\x90\x80\xE2\x90\x80\xE2\x90\x80");
    EXPECT_EQ(macRomanToPrintable("\xc4"
                                  "APL"),
              "\xC6\x92"
              "APL"); // florin
    // The plain conversion leaves control bytes and slashes alone.
    EXPECT_EQ(macRomanToUtf8("a/\x01"), "a/\x01");
}

// The way back, for the writer: every Mac name hmp writes out comes back as
// the same bytes, but for the two it cannot tell apart (":" is shown as "/"
// is, and a Mac name holds no ":") and the "_" prefixes.
TEST(HmpNames, ComponentsBackToMacNames) {
    for (int a = 1; a < 256; ++a) {
        for (int b : {0, int{'/'}, 0x7F, 0xFF, a}) {
            std::string mac(1, static_cast<char>(a));
            if (b) mac += static_cast<char>(b);
            if (a == ':' || mac == "." || mac == "..") continue;
            std::string back, why;
            ASSERT_TRUE(componentToMacName(macNameToComponent(mac), back, why))
                << a << "," << b << why;
            EXPECT_EQ(back, mac) << a << "," << b;
        }
    }
    std::string back, why;
    ASSERT_TRUE(componentToMacName("a:b", back, why));
    EXPECT_EQ(back, "a/b");
    // The plain conversion keeps ":" and takes no control picture for a control.
    ASSERT_TRUE(utf8ToMacRoman("a:\xC3\xA9", back, why));
    EXPECT_EQ(back, "a:\x8e");
    EXPECT_FALSE(utf8ToMacRoman("\xE2\x90\x81", back, why));
}

TEST(HmpNames, CharactersMacRomanCannotHoldAreNamed) {
    const struct {
        const char* utf8;
        const char* why;
    } cases[] = {
        {"\xE5\x90\x8D\xE5\x89\x8D", "\xE5\x90\x8D (U+540D) has no Mac Roman form"},
        {"e\xCC\x81", "(U+0301) has no Mac Roman form"}, // decomposed e acute
        {"\xF0\x9F\x98\x80", "(U+1F600)"},
        {"caf\xC3", "not UTF-8"},      // cut short
        {"\xC0\xAF", "not UTF-8"},     // overlong "/"
        {"\xED\xA0\x80", "not UTF-8"}, // a surrogate
    };
    for (const auto& c : cases) {
        std::string mac, why;
        EXPECT_FALSE(componentToMacName(c.utf8, mac, why)) << c.utf8;
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
}

} // namespace
