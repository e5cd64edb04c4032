// The AppleDouble header, byte for byte against the format's layout.
#include <gtest/gtest.h>

#include <cstring>

#include "mac/hmpfmt.h"
#include "hmp/appledouble.h"

namespace {

HmpfileHdr fileHeader(const char* type, const char* creator, uint16_t flags, uint32_t rsrc) {
    HmpfileHdr h{};
    std::memcpy(h.fileType, type, 4);
    std::memcpy(h.fileCreator, creator, 4);
    h.finderFlags.set(flags);
    h.rsrcLength.set(rsrc);
    return h;
}

TEST(HmpAppleDouble, HeaderLayout) {
    const std::string got = appleDoubleHeader(fileHeader("TEXT", "ttxt", 0x2104, 0x012345));
    const std::string want = std::string("\x00\x05\x16\x07"      // magic
                                         "\x00\x02\x00\x00",     // version 2
                                         8) +
                             std::string(16, '\0') +             // filler
                             std::string("\x00\x02"              // two entries
                                         "\x00\x00\x00\x09"      // Finder info
                                         "\x00\x00\x00\x32"      // at 50
                                         "\x00\x00\x00\x20"      // 32 bytes
                                         "\x00\x00\x00\x02"      // resource fork
                                         "\x00\x00\x00\x52"      // at 82
                                         "\x00\x01\x23\x45",     // its length
                                         26) +
                             std::string("TEXTttxt\x21\x04", 10) + std::string(22, '\0');
    ASSERT_EQ(got.size(), kAppleDoubleHeaderSize);
    EXPECT_EQ(got, want);
}

TEST(HmpAppleDouble, FinderInfoSaysSomethingOnlyWhenSet) {
    EXPECT_FALSE(hasFinderInfo(fileHeader("\0\0\0\0", "\0\0\0\0", 0, 10)));
    EXPECT_TRUE(hasFinderInfo(fileHeader("\0\0\0\0", "\0\0\0\0", 0x0001, 0)));
    EXPECT_TRUE(hasFinderInfo(fileHeader("APPL", "\0\0\0\0", 0, 0)));
    EXPECT_EQ(finderInfoOf(fileHeader("APPL", "Doug", 0xFFFF, 0)),
              std::string("APPLDoug\xFF\xFF", 10) + std::string(22, '\0'));
}

} // namespace
