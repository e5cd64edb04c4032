// The DOS services on handles and paths: status and attributes, free space,
// seeking and duplicated handles, file times, the environment.
#include <cerrno>
#include <ctime>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

#include "platform/dosio.h"
#include "support/fixture.h"
#include "support/run.h"

namespace {

TEST(PlatformStatus, StatCodesAndAttributes) {
    TempDir t;
    writeFileBytes(t / "f", "12345");
    const std::string base = dosForm(t.path());
    DosStat st;
    ASSERT_EQ(dosStat((base + "\\F").c_str(), &st), 0);
    EXPECT_TRUE(st.isRegular);
    EXPECT_FALSE(st.isDirectory);
    EXPECT_EQ(st.size, 5);
    // DOS error 2 means file not found. A path that goes on below a plain file gives the same
    // code.
    EXPECT_EQ(dosStat((base + "\\MISSING").c_str(), &st), 2);
    EXPECT_EQ(dosStat((base + "\\F\\UNDER").c_str(), &st), 2); // ENOTDIR
    uint16_t attributes = 0xFFFF;
    ASSERT_EQ(dosGetAttributes(base.c_str(), &attributes), 0);
    EXPECT_EQ(attributes & 0x10, 0x10);
    chmod((t / "f").c_str(), 0444);
    ASSERT_EQ(dosGetAttributes((base + "\\F").c_str(), &attributes), 0);
    // The whole value is compared: a file without write permission has the read-only bit and no
    // other.
    EXPECT_EQ(attributes, 0x01);
    EXPECT_EQ(dosGetAttributes((base + "\\NONE").c_str(), &attributes), 2);
}

TEST(PlatformStatus, FreeSpaceOfAPathStillToBeMade) {
    TempDir t;
    uint64_t bytes = 0;
    // None of the last three components exist, so the answer has to come from the nearest
    // directory above that does.
    EXPECT_TRUE(dosFreeSpace((dosForm(t.path()) + "\\NOT\\YET\\MADE.TXT").c_str(), &bytes));
    EXPECT_GT(bytes, 0u);
}

TEST(PlatformHandles, SeekDupAndTruncate) {
    TempDir t;
    int16_t h = dosCreate((t / "f").c_str());
    ASSERT_GE(h, 0);
    EXPECT_EQ(dosWrite(h, "0123456789", 10), 10);
    int16_t d = dosDup(h);
    ASSERT_GE(d, 0);
    // The third argument is the origin: 0 for the start, 1 for the current position, 2 for the
    // end.
    EXPECT_EQ(dosSeek(h, 4, 0), 4);
    // A duplicate shares the position.
    EXPECT_EQ(dosSeek(d, 0, 1), 4);
    char buf[4];
    uint64_t before = dosReadCalls();
    EXPECT_EQ(dosRead(d, buf, 3), 3);
    // One dosRead call adds exactly one to the counter, whatever number of bytes it asks for.
    EXPECT_EQ(dosReadCalls(), before + 1);
    EXPECT_EQ(std::string(buf, 3), "456");
    EXPECT_EQ(dosTruncate(h, 6), 0);
    // The read left the shared position at 7, beyond the new end. Seeking to the end gives 6, the
    // truncated size.
    EXPECT_EQ(dosSeek(h, 0, 2), 6);
    EXPECT_EQ(dosClose(d), 0);
    EXPECT_EQ(dosClose(h), 0);
    EXPECT_EQ(dosOpen((t / "missing").c_str(), 0), -1);
    // DOS access modes run from 0 to 2, so mode 3 is refused although the file exists.
    EXPECT_EQ(dosOpen((t / "f").c_str(), 3), -1);
}

TEST(PlatformDates, WallTimeReadsBackTheLocalFieldsSet) {
    TempDir t;
    int16_t h = dosCreate((t / "f").c_str());
    ASSERT_GE(h, 0);
    struct {
        int y, mo, d, h, mi, s;
    } cases[] = {{2001, 2, 3, 4, 5, 6}, {1904, 1, 1, 0, 0, 0}, {1999, 12, 31, 23, 59, 0}};
    for (const auto& c : cases) {
        ASSERT_EQ(dosSetFileTime(h, c.y, c.mo, c.d, c.h, c.mi, c.s), 0);
        std::tm fields{};
        fields.tm_year = c.y - 1900;
        fields.tm_mon = c.mo - 1;
        fields.tm_mday = c.d;
        fields.tm_hour = c.h;
        fields.tm_min = c.mi;
        fields.tm_sec = c.s;
        // Wall time is the local fields counted as if they were UTC, which is what timegm does, so
        // the time zone drops out. The cast wraps years before 1970: 1904 gives -2082844800,
        // stored as 2212122496.
        uint32_t expected = static_cast<uint32_t>(static_cast<int64_t>(timegm(&fields)));
        uint32_t seen = 0;
        // The time is read by path while the handle that set it is still open.
        ASSERT_TRUE(dosGetFileWallTime((t / "f").c_str(), &seen));
        EXPECT_EQ(seen, expected) << c.y;
    }
    dosClose(h);
    uint32_t seen;
    EXPECT_FALSE(dosGetFileWallTime((t / "none").c_str(), &seen));
}

TEST(PlatformEnv, GetEnv) {
    setenv("DEHAMPER_TEST_VAR", "value", 1);
    std::string v;
    EXPECT_TRUE(dosGetEnv("DEHAMPER_TEST_VAR", v));
    EXPECT_EQ(v, "value");
    unsetenv("DEHAMPER_TEST_VAR");
    EXPECT_FALSE(dosGetEnv("DEHAMPER_TEST_VAR", v));
}

} // namespace
