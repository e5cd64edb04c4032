/*
 * Checks the conversions from classic Mac values to the forms used outside the Mac: dates held as
 * 32-bit seconds since the start of 1904, long file names cut to DOS 8.3 form, and length-prefixed
 * names turned into C strings. Cases that share a check stand in a table, so a new case is usually
 * a new row. Mac dates are taken as local wall time, so a file stamped by setDate must read back
 * through localtime_r as the text cvtMacDateToString gives.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <vector>

#include "hmparchive.h"
#include "mac/maclib.h"
#include "support/run.h"

// The year is printed as years since 1900, so 1904 gives 04, while 2000 gives 100 and 2040 gives
// 140.
TEST(MacDate, TextOfCalendarFields) {
    struct Case {
        uint32_t date;
        const char* text;
    } cases[] = {
        {0, " 0:00  1/ 1/04"},
        {hmpw::macDate(1993, 6, 15, 9, 5, 59), " 9:05  6/15/93"},
        {hmpw::macDate(1904, 2, 29, 23, 59), "23:59  2/29/04"},
        {hmpw::macDate(1999, 12, 31, 12, 0), "12:00 12/31/99"},
        {hmpw::macDate(2000, 2, 29, 0, 1), " 0:01  2/29/100"},
        {0xFFFFFFFFu, " 6:28  2/ 6/140"},
    };
    for (const Case& c : cases) {
        // The longest text, with a three-digit year, has 15 characters and fills the buffer
        // exactly with its terminator. The filler makes a missing terminator show up in the
        // comparison.
        char out[16];
        std::memset(out, 'x', sizeof out);
        cvtMacDateToString(c.date, out);
        EXPECT_STREQ(out, c.text) << c.date;
    }
}

TEST(MacDate, MacTimeCountsFrom1970AndWraps) {
    EXPECT_EQ(macTime(2082844800u), 0u);
    EXPECT_EQ(macTime(2082844800u + 86400), 86400u);
    // Dates before 1970 wrap in unsigned arithmetic: 0 - 2082844800 becomes 2212122496.
    EXPECT_EQ(macTime(0), 0u - 2082844800u);
}

TEST(MacDate, SetDateTruncatesToTheMinuteAndCompares) {
    TempDir dir;
    std::string path = dir / "f";
    writeFileBytes(path, "x");
    struct Case {
        uint32_t date;
        int16_t sameDate; // compareDosMacTime with the date itself
    } cases[] = {
        {hmpw::macDate(1993, 6, 15, 9, 5, 0), 0}, {hmpw::macDate(1993, 6, 15, 9, 5, 30), -1},
        {hmpw::macDate(1904, 1, 1, 0, 0, 0), 0}, // keeps its year (no DOS year field wrap)
        {hmpw::macDate(1979, 7, 1, 12, 0, 0), 0}, {hmpw::macDate(2035, 1, 1, 0, 0, 0), 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(setDate(path.c_str(), c.date), 0);
        // The seconds are dropped when the file is stamped, so 9:05:30 leaves it at 9:05:00, older
        // than the date, and the result is -1.
        EXPECT_EQ(compareDosMacTime(path.c_str(), c.date), c.sameDate) << c.date;
        EXPECT_EQ(compareDosMacTime(path.c_str(), c.date + 3600), -1);
        // For date 0 the subtraction wraps to 4294963696, a moment in 2040, and the file must
        // still count as the later one.
        EXPECT_EQ(compareDosMacTime(path.c_str(), c.date - 3600), 1);
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        std::tm tm{};
        time_t m = st.st_mtime;
        localtime_r(&m, &tm);
        char text[16];
        cvtMacDateToString(c.date, text);
        char fromFile[32];
        std::snprintf(fromFile, sizeof fromFile, "%2d:%02d %2d/%2d/%02d", tm.tm_hour, tm.tm_min,
                      tm.tm_mon + 1, tm.tm_mday, tm.tm_year);
        EXPECT_STREQ(fromFile, text);
        EXPECT_EQ(tm.tm_sec, 0);
    }
    EXPECT_LT(setDate((dir / "missing").c_str(), 0), 0);
    EXPECT_FALSE(fileExists(dir / "missing"));
}

TEST(MacNames, DosNamesFromMacNames) {
    struct Case {
        const char* mac;
        const char* dos;
    } cases[] = {
        {"Read Me", "ReadMe"},
        {"Letter to Bob.text", "Letterto.Bob"},
        {"AB.CDEFG", "AB.CDE"},
        {"ABCDEFGH.TXT", "ABCDEFGH.TXT"},
        {"ABCDEFGH", "ABCDEFGH"},
        {"ABCDEFGHIJKLMN", "ABCDEFGH.IJK"},
        {".login", ".log"},
        {"a.b.c", "a.bc"},
        {"???", ""},
        {"", ""},
        {"x/y\\z:w", "xyzw"},
        {"caf\xE9 @!~\x7F", "caf@!~\x7F"},
        {"\"*+,/:;<=>?[\\]|", ""},
    };
    for (const Case& c : cases) {
        // Eight characters, a dot, three more and the terminator make 13 bytes.
        char out[13];
        cvtMacFileToFile(out, c.mac);
        EXPECT_STREQ(out, c.dos) << c.mac;
        cvtMacFolderToPath(out, c.mac);
        EXPECT_STREQ(out, c.dos) << c.mac;
    }
}

TEST(MacNames, PascalToC) {
    // The first byte is the length. In the third row it is 4, but the zero byte inside ends the C
    // string after "ab".
    struct Case {
        std::string field; // 64 bytes are made from it, padded with 'Z'
        std::string name;
    } cases[] = {
        {std::string("\x05Hello"), "Hello"},
        {std::string("\x00", 1) + "Junk", ""},
        {std::string("\x04"
                     "ab\0c",
                     5),
         "ab"},
        {std::string("\xFF"), std::string(63, 'Z')}, // a length above 63 takes the whole field
    };
    for (const Case& c : cases) {
        char field[64];
        std::memset(field, 'Z', sizeof field);
        std::memcpy(field, c.field.data(), c.field.size());
        cvtPascalToC(field);
        EXPECT_EQ(std::string(field), c.name);
    }
}

TEST(MacDate, CalendarFieldsAtTheEndsAndLeapDays) {
    // Day 59, counted from 0, is February 29 because 1904 is a leap year: 31 + 28 = 59.
    const struct {
        uint32_t date;
        MacDateFields want;
    } cases[] = {
        {0, {1904, 1, 1, 0, 0, 0}},
        {59 * 86400, {1904, 2, 29, 0, 0, 0}},
        {2082844800u, {1970, 1, 1, 0, 0, 0}},
        {3029529599u, {1999, 12, 31, 23, 59, 59}},
        {3034627200u, {2000, 2, 29, 0, 0, 0}},
        {0xFFFFFFFFu, {2040, 2, 6, 6, 28, 15}},
    };
    for (const auto& c : cases) {
        const MacDateFields f = macDateFields(c.date);
        EXPECT_EQ(std::vector<int>({f.year, f.month, f.day, f.hour, f.minute, f.second}),
                  std::vector<int>({c.want.year, c.want.month, c.want.day, c.want.hour,
                                    c.want.minute, c.want.second}))
            << c.date;
    }
}
