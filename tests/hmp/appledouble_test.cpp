// The AppleDouble header, byte for byte against the format's layout.
#include <gtest/gtest.h>

#include <cstring>

#include "hmp/appledouble.h"
#include "mac/hmpfmt.h"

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
    const std::string want = std::string("\x00\x05\x16\x07"  // magic
                                         "\x00\x02\x00\x00", // version 2
                                         8) +
                             std::string(16, '\0') +         // filler
                             std::string("\x00\x03"          // three entries
                                         "\x00\x00\x00\x08"  // dates
                                         "\x00\x00\x00\x3e"  // at 62
                                         "\x00\x00\x00\x10"  // 16 bytes
                                         "\x00\x00\x00\x09"  // Finder info
                                         "\x00\x00\x00\x4e"  // at 78
                                         "\x00\x00\x00\x20"  // 32 bytes
                                         "\x00\x00\x00\x02"  // resource fork
                                         "\x00\x00\x00\x6e"  // at 110
                                         "\x00\x01\x23\x45", // its length
                                         38);
    ASSERT_EQ(got.size(), kAppleDoubleHeaderSize);
    EXPECT_EQ(got.substr(0, want.size()), want);
    // The dates are checked end to end (they depend on the local zone); the
    // Finder info follows them.
    EXPECT_EQ(got.substr(78), std::string("TEXTttxt\x21\x04", 10) + std::string(22, '\0'));
}

TEST(HmpAppleDouble, FolderFinderInfoHoldsOnlyTheFlags) {
    const HmpfileHdr h = fileHeader("fold", "junk", 0x4400, 0);
    EXPECT_EQ(folderFinderInfoOf(h), std::string(8, '\0') + "\x44" + std::string(23, '\0'));
    const std::string folder = appleDoubleFolder(h);
    ASSERT_EQ(folder.size(), 26u + 2 * 12 + 16 + 32);
    EXPECT_EQ(folder.substr(66), folderFinderInfoOf(h));
}

TEST(HmpAppleDouble, FinderInfoSaysSomethingOnlyWhenSet) {
    EXPECT_FALSE(hasFinderInfo(fileHeader("\0\0\0\0", "\0\0\0\0", 0, 10)));
    EXPECT_TRUE(hasFinderInfo(fileHeader("\0\0\0\0", "\0\0\0\0", 0x0001, 0)));
    EXPECT_TRUE(hasFinderInfo(fileHeader("APPL", "\0\0\0\0", 0, 0)));
    EXPECT_EQ(finderInfoOf(fileHeader("APPL", "Doug", 0xFFFF, 0)),
              std::string("APPLDoug\xFF\xFF", 10) + std::string(22, '\0'));
}

} // namespace
