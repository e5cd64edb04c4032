/*
 * Checks a buffered file object against real files in a temporary directory. Bytes pass through a
 * window of 1024, so the tests compare what the object reports with what is already on disk, and
 * count OS reads to show when the window is refilled. Closing, reopening and truncating are
 * checked for pending bytes, which have to reach the file first. Other tests cover access modes,
 * temporary names, standard handles and DOS-style paths.
 */
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "foundation/file.h"
#include "platform/dosio.h"
#include "support/cwd.h"
#include "support/run.h"

namespace {

// i * 7 alone repeats every 256 bytes, so i / 256 is added to tell the blocks apart. Byte 0 is 0
// but byte 1024 is 4, which exposes a read taken from the wrong window.
std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return s;
}

TEST(FileTest, OpenFailureAndClose) {
    TempDir t;
    File f((t / "missing").c_str());
    EXPECT_EQ(f.open(fmRead), 0);
    EXPECT_EQ(f.handle, -1);
    // Closing a file that never opened is allowed and leaves the handle at -1.
    f.close();
    EXPECT_EQ(f.handle, -1);
    // A mode value the class does not accept is refused in the same way as a missing file, by
    // returning 0.
    EXPECT_EQ(f.open(static_cast<fileMode>(5)), 0);
    EXPECT_EQ(f.open(fmPrinter), 0);
    EXPECT_EQ(f.capacity, 1024);
    EXPECT_EQ(f.flags & Stream::expandable, 0);
}

TEST(FileTest, ReadsAcrossWindowsWithOneOsReadEach) {
    TempDir t;
    std::string bytes = pattern(3000);
    writeFileBytes(t / "in", bytes);
    File f((t / "in").c_str());
    ASSERT_EQ(f.open(fmRead), 1);
    std::string got(3000, '\0');
    uint64_t before = dosReadCalls();
    // The first OS read fills the whole window, bytes 0 to 1023, though only 1000 are asked for.
    EXPECT_EQ(f.read(got.data(), 1000), 1000);
    EXPECT_EQ(dosReadCalls() - before, 1u);
    // 24 bytes come from the first window and 976 from the second, so this costs exactly one more
    // OS read.
    EXPECT_EQ(f.read(got.data() + 1000, 1000), 1000); // crosses into the second window
    EXPECT_EQ(dosReadCalls() - before, 2u);
    EXPECT_EQ(got.substr(0, 2000), bytes.substr(0, 2000));
    // Moving inside the window costs no OS call.
    uint64_t mid = dosReadCalls();
    // The window now covers 1024 to 2047, so 1500 only moves the position inside it.
    EXPECT_EQ(f.at(1500), 1500);
    EXPECT_EQ(f.getch(), static_cast<unsigned char>(bytes[1500]));
    EXPECT_EQ(dosReadCalls(), mid);
    // 100 bytes asked 30 before the end.
    EXPECT_EQ(f.at(2970), 2970);
    // A short read returns the bytes that were left. Only the following read, which gets nothing,
    // returns 0.
    EXPECT_EQ(f.read(got.data(), 100), 30);
    EXPECT_EQ(got.substr(0, 30), bytes.substr(2970));
    EXPECT_EQ(f.read(got.data(), 100), 0);
    EXPECT_EQ(f.eof(), 1);
    EXPECT_EQ(f.getch(), -1);
    EXPECT_EQ(f.at(99999), 3000); // a file is not positioned past its end
    EXPECT_EQ(f.size(), 3000);
    // Just past the last buffered byte: the window is emptied and the OS seeks.
    f.at(0);
    // Loads bytes 0 to 1023, which makes 1024 the first position outside the window.
    f.getch();
    EXPECT_EQ(f.at(1024), 1024);
    EXPECT_EQ(f.count, 0);
    EXPECT_EQ(f.bufStart, 1024);
    EXPECT_EQ(f.getch(), static_cast<unsigned char>(bytes[1024]));
}

TEST(FileTest, ByteValue255IsNotTheEnd) {
    TempDir t;
    writeFileBytes(t / "ff", "\xff");
    File f((t / "ff").c_str());
    ASSERT_EQ(f.open(fmRead), 1);
    // The byte has to come back unsigned. As a signed char, 0xFF would become -1, the value getch
    // returns at the end.
    EXPECT_EQ(f.getch(), 255);
    EXPECT_EQ(f.getch(), -1);
}

TEST(FileTest, AccessModesGuardReadAndWrite) {
    TempDir t;
    writeFileBytes(t / "r", "read me");
    File r((t / "r").c_str());
    ASSERT_EQ(r.open(fmRead), 1);
    // A refused write returns 0 and must not leave bytes in the window, which is why the file is
    // closed before its contents are compared.
    EXPECT_EQ(r.write("xx", 2), 0);
    r.close();
    EXPECT_EQ(readFileBytes(t / "r"), "read me");
    File c((t / "c").c_str());
    ASSERT_EQ(c.open(fmCreate), 1);
    char buf[4];
    EXPECT_EQ(c.read(buf, 4), 0);
}

TEST(FileTest, WritesPastTheWindowAndSize) {
    TempDir t;
    std::string bytes = pattern(1500);
    File f((t / "out").c_str());
    ASSERT_EQ(f.open(fmCreate), 1);
    EXPECT_EQ(f.write(bytes.data(), 1500), 1500);
    // The size counts the 1024 bytes on disk and the 476 still in the window.
    EXPECT_EQ(f.size(), 1500);
    EXPECT_EQ(readFileBytes(t / "out").size(), 1024u); // the rest waits in the window
    f.close();
    EXPECT_EQ(readFileBytes(t / "out"), bytes);
}

TEST(FileTest, ReopeningWritesPendingBytesOut) {
    TempDir t;
    File f((t / "a").c_str());
    ASSERT_EQ(f.open(fmCreate), 1);
    f.puts("pending");
    // Opening a second name on an object that is still open has to write the seven waiting bytes
    // to the first file before the window is used again.
    ASSERT_EQ(f.open(fmCreate, (t / "b").c_str()), 1);
    EXPECT_EQ(readFileBytes(t / "a"), "pending");
}

TEST(FileTest, ReadWriteKeepsWrittenBytesAndTheRestOfTheFile) {
    TempDir t;
    std::string bytes = pattern(3000);
    writeFileBytes(t / "rw", bytes);
    File f((t / "rw").c_str());
    ASSERT_EQ(f.open(fmReadWrite), 1);
    // Writing starts at position 0 and overwrites five bytes, so the file keeps its length.
    EXPECT_EQ(f.write("HELLO", 5), 5);
    EXPECT_EQ(f.size(), 3000); // not the end of the first window
    std::string rest(2000, '\0');
    // Starts at 5, right after the written bytes, and runs to 2004, so the changed window has to
    // be written out before the next one is loaded.
    EXPECT_EQ(f.read(rest.data(), 2000), 2000); // reads past the written window
    EXPECT_EQ(rest, bytes.substr(5, 2000));
    f.at(2998);
    // Two bytes replace the last two of the file and two extend it, so 3000 becomes 3002.
    EXPECT_EQ(f.write("END!", 4), 4);
    EXPECT_EQ(f.size(), 3002);
    f.close();
    // 5 new bytes, 2993 old ones from 5 to 2997 and 4 new ones add up to the 3002 reported above.
    std::string expected = "HELLO" + bytes.substr(5, 2993) + "END!";
    EXPECT_EQ(readFileBytes(t / "rw"), expected);
}

TEST(FileTest, TruncAtCutsWithinTheWindow) {
    TempDir t;
    writeFileBytes(t / "f", pattern(600));
    File f((t / "f").c_str());
    ASSERT_EQ(f.open(fmReadWrite), 1);
    char buf[600];
    // Brings all 600 bytes into the window, so the cut needs no copy of the file. Afterwards the
    // position stands at the new end.
    ASSERT_EQ(f.read(buf, 600), 600);
    EXPECT_EQ(f.truncAt(200), 1);
    EXPECT_EQ(f.size(), 200);
    EXPECT_EQ(f.at(), 200);
    f.close();
    EXPECT_EQ(readFileBytes(t / "f"), pattern(600).substr(0, 200));
}

TEST(FileTest, TruncAtCopiesWhenTheFileReachesBeyondTheWindow) {
    TempDir t;
    ScopedCwd cwd(t.path()); // the temporary file is made here
    ASSERT_TRUE(cwd.ok());
    std::string bytes = pattern(5000);
    writeFileBytes(t / "big", bytes);
    File f((t / "big").c_str());
    ASSERT_EQ(f.open(fmReadWrite), 1);
    f.at(100);
    f.write("xyz", 3); // pending in the window when the copy starts
    EXPECT_EQ(f.truncAt(2500), 1);
    // The object has to stay open on the shortened file, although the copy took the place of the
    // original.
    EXPECT_GE(f.handle, 0);
    EXPECT_EQ(f.size(), 2500);
    EXPECT_EQ(f.at(), 2500);
    f.close();
    // The bytes written at 100 were only in the window when the cut began, so finding them here
    // shows that they were flushed before the copy.
    std::string expected = bytes.substr(0, 2500);
    expected.replace(100, 3, "xyz");
    EXPECT_EQ(readFileBytes(t / "big"), expected);
    // Only the file itself is left: the temporary took its place.
    EXPECT_EQ(listFilesRecursive(t.path()), std::vector<std::string>{"big"});
}

TEST(FileTest, TempFileNeverTruncatesAnExistingFile) {
    TempDir t;
    ScopedCwd cwd(t.path());
    ASSERT_TRUE(cwd.ok());
    // Every name the temporary naming can give is taken.
    char name[16];
    for (int a = 0; a < 100; ++a)
        for (int b = 0; b < 100; ++b) {
            // Covers 0000.tmp to 9999.tmp, 10,000 files. Each name has eight characters and its
            // ending null, which fits in the 16 bytes.
            std::snprintf(name, sizeof name, "%2.2d%2.2d.tmp", a, b);
            writeFileBytes(t / name, "keep");
        }
    File f;
    // With no free name left, open has to fail rather than reuse one; the loop below checks that
    // each file kept its contents.
    EXPECT_EQ(f.open(fmTemp), 0);
    EXPECT_EQ(f.handle, -1);
    for (int a = 0; a < 100; ++a)
        for (int b = 0; b < 100; ++b) {
            std::snprintf(name, sizeof name, "%2.2d%2.2d.tmp", a, b);
            ASSERT_EQ(readFileBytes(t / name), "keep") << name;
        }
}

TEST(FileTest, StandardHandlesStayOpen) {
    File out(fmStdout);
    EXPECT_EQ(out.handle, 1);
    // Closing detaches the object but leaves the process's descriptor open, since the rest of the
    // program still prints through it. fcntl would return -1 for a closed descriptor.
    out.close();
    EXPECT_EQ(out.handle, -1);
    EXPECT_NE(fcntl(1, F_GETFD), -1);
    File in;
    EXPECT_EQ(in.open(fmStdin), 1);
    EXPECT_EQ(in.handle, 0);
    in.close();
    EXPECT_NE(fcntl(0, F_GETFD), -1);
}

TEST(FileTest, NamePartsAndUpperCaseTextsReachLowerCaseFiles) {
    TempDir t;
    writeFileBytes(t / "arc.hmp", "abc");
    // The drive, the backslash and the upper-case name all differ from the real path, yet open has
    // to find arc.hmp. The name parts keep the spelling they were given.
    std::string dos = "C:" + t.path() + "\\ARC.HMP";
    File f(dos.c_str());
    EXPECT_STREQ(f.nameOf(), "ARC.HMP");
    EXPECT_STREQ(f.suffixOf(), "HMP");
    EXPECT_STREQ(f.driveOf(), "C:");
    ASSERT_EQ(f.open(fmRead), 1);
    EXPECT_EQ(f.size(), 3);
    EXPECT_NE(f.modifyTime(), 0u);
    // Made with new because free ends the object's life; no delete follows.
    File* g = new File("x");
    EXPECT_EQ(g->iam(), FileCls);
    EXPECT_EQ(g->breakAt(0), nullptr);
    EXPECT_EQ(g->free(), 1);
}

} // namespace
