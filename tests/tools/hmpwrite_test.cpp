// The writer must lay archives out exactly as the format says: these tests
// read its output by hand, field by field, rather than with the program's
// reader, so a fault shared by both cannot hide.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include "hmparchive.h"
#include "hmpdesc.h"
#include "mac/maclib.h"
#include "support/fixture.h"
#include "support/run.h"

using namespace hmpw;

namespace {

// Reads four bytes, most significant first. Each byte is widened to uint32_t before the shift,
// because a byte of 0x80 or more shifted by 24 as a plain int would run into the sign bit. There
// is no range check: at + 3 must lie inside b.
uint32_t be32(const Bytes& b, size_t at) {
    return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) |
           b[at + 3];
}
uint16_t be16(const Bytes& b, size_t at) { return uint16_t((b[at] << 8) | b[at + 1]); }

// An entry's name is a length byte at offset 2 and its characters from offset 3. The length comes
// from the header itself, so this suits entries whose nameLength was not overridden.
std::string nameAt(const Bytes& b, size_t hdr) {
    return std::string(b.begin() + hdr + 3, b.begin() + hdr + 3 + b[hdr + 2]);
}

// The last two bytes of a 112-byte entry header hold the CRC of the 110 before them, starting from
// 0. It covers the link, length and fork CRC fields, so the writer must have filled those in
// first.
bool headerCrcOk(const Bytes& b, size_t hdr) {
    uint16_t crc = 0;
    calcCRC16(b.data() + hdr, 110, &crc);
    return crc == be16(b, hdr + 110);
}

Bytes bytesOf(std::initializer_list<int> v) {
    Bytes b;
    for (int x : v) b.push_back(static_cast<uint8_t>(x));
    return b;
}

} // namespace

// The count after the 0x90 marker includes the literal already written, so 256 A's are 41, then 90
// FF for 254 more, then 90 02 for one more. A count of 0 is taken: 90 00 stands for a literal
// 0x90. Two equal bytes stay as they are, since the three-byte run form would be longer.
TEST(EncodeRLE, WritesRunsAsLiteralAndEscapes) {
    struct Case {
        Bytes in, out;
    } cases[] = {
        {toBytes("AB"), toBytes("AB")},
        {toBytes("AA"), toBytes("AA")},
        {toBytes("AAA"), bytesOf({0x41, 0x90, 0x03})},
        {bytesOf({0x90}), bytesOf({0x90, 0x00})},
        {bytesOf({0x90, 0x90, 0x90}), bytesOf({0x90, 0x00, 0x90, 0x03})},
        {Bytes(255, 'A'), bytesOf({0x41, 0x90, 0xFF})},
        // 300 = the literal, then 254 and 45 more copies.
        {Bytes(300, 'A'), bytesOf({0x41, 0x90, 0xFF, 0x90, 0x2E})},
        {Bytes(256, 'A'), bytesOf({0x41, 0x90, 0xFF, 0x90, 0x02})},
        {{}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(encodeRLE(c.in), c.out) << c.in.size() << " bytes";
}

TEST(EncodeFork, RefusesMethodsWithoutAnEncoder) {
    Bytes out;
    std::string err;
    EXPECT_FALSE(encodeFork(4, toBytes("x"), {}, out, err));
    EXPECT_NE(err.find("method 4"), std::string::npos) << err;
    EXPECT_TRUE(encodeFork(0, toBytes("xyz"), {}, out, err));
    // The same buffer went through the refused call above, so this also needs a successful call to
    // leave exactly the fork's bytes in it.
    EXPECT_EQ(out, toBytes("xyz"));
}

TEST(MacDate, CountsWallClockSecondsFrom1904) {
    EXPECT_EQ(macDate(1904, 1, 1), 0u);
    // 66 years with 17 leap days are 24107 days, and 24107 * 86400 = 2082844800.
    EXPECT_EQ(macDate(1970, 1, 1), 2082844800u);
    EXPECT_EQ(macDate(1904, 3, 1), 60u * 86400); // 1904 is a leap year
    // The last second an unsigned 32-bit date can hold; one more would wrap to 0.
    EXPECT_EQ(macDate(2040, 2, 6, 6, 28, 15), 0xFFFFFFFFu);
}

TEST(BuildArchive, SequentialLayout) {
    Archive a;
    Entry x = makeFile("x", "hello", "TEXT", "ttxt");
    x.rsrc.content = toBytes("RRRR");
    x.rsrc.method = 1;
    x.finderFlags = 0x000E;
    x.createDate = 1;
    x.modifyDate = 2;
    a.entries.push_back(makeFolder("A", {x}));
    a.entries.push_back(makeFile("y", ""));
    Bytes b = archiveBytes(a);

    // Entries stand back to back behind the 22-byte archive header: folder at 22, file at 134, the
    // folder's end record at 254, y at 366, 478 bytes in all. The 3 is the packed resource fork,
    // the 5 the data fork. An end record takes a full 112 bytes, like any header.
    const size_t folder = 22, file = folder + 112, end = file + 112 + 3 + 5, y = end + 112;
    // Must stop the test on a mismatch, since the reads below index b without checking.
    ASSERT_EQ(b.size(), y + 112);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "HMP!");
    EXPECT_EQ(std::string(b.begin() + 10, b.begin() + 14), "vOrn");
    EXPECT_EQ(b[14], 1);
    EXPECT_EQ(be32(b, 6), b.size());

    // For a folder the data method byte holds a marker instead: 0x20 opens it and 0x21, checked
    // further down, closes it.
    EXPECT_EQ(b[folder + 1], 0x20);
    EXPECT_EQ(nameAt(b, folder), "A");
    EXPECT_EQ(b[file + 0], 0x01); // resource fork: run-length
    EXPECT_EQ(b[file + 1], 0x00);
    EXPECT_EQ(nameAt(b, file), "x");
    EXPECT_EQ(std::string(b.begin() + file + 66, b.begin() + file + 74), "TEXTttxt");
    EXPECT_EQ(be16(b, file + 74), 0x000E);
    EXPECT_EQ(be32(b, file + 76), 1u);
    EXPECT_EQ(be32(b, file + 80), 2u);
    // Unpacked lengths come first, resource then data, followed by the packed lengths in the same
    // order. RRRR shrinks from 4 bytes to 3, while hello is stored as it is and keeps 5 in both.
    EXPECT_EQ(be32(b, file + 84), 4u);
    EXPECT_EQ(be32(b, file + 88), 5u);
    EXPECT_EQ(be32(b, file + 92), 3u);
    EXPECT_EQ(be32(b, file + 96), 5u);
    // Fork CRCs are taken over the unpacked bytes: the resource fork's covers RRRR, not the three
    // bytes stored for it. calcCRC16 continues from the value it is given, so both start at 0.
    uint16_t rcrc = 0, dcrc = 0;
    calcCRC16(reinterpret_cast<const uint8_t*>("RRRR"), 4, &rcrc);
    calcCRC16(reinterpret_cast<const uint8_t*>("hello"), 5, &dcrc);
    EXPECT_EQ(be16(b, file + 100), rcrc);
    EXPECT_EQ(be16(b, file + 102), dcrc);
    // Resource fork first, then the data fork, right behind the header.
    EXPECT_EQ(Bytes(b.begin() + file + 112, b.begin() + file + 115), bytesOf({'R', 0x90, 0x04}));
    EXPECT_EQ(std::string(b.begin() + file + 115, b.begin() + file + 120), "hello");
    EXPECT_EQ(b[end + 1], 0x21);
    EXPECT_EQ(nameAt(b, y), "y");
    for (size_t h : {folder, file, end, y}) EXPECT_TRUE(headerCrcOk(b, h)) << h;
}

TEST(BuildArchive, LinkedLayoutBehindAPrefix) {
    Archive a;
    a.version = 2;
    a.prefix = Bytes(128, 0xEE);
    a.entries.push_back(makeFolder("A", {makeFile("x", "1"), makeFolder("E")}));
    a.entries.push_back(makeFile("y", "22"));
    Bytes b = archiveBytes(a);

    const size_t base = 128;
    // These are offsets from the archive's start, so every read below adds base: x is 134, E 247,
    // Eend 359, Aend 471 and y 583. The file is 128 + 583 + 112 + 2 = 825 bytes long.
    const size_t A = 22, x = A + 112, E = x + 113, Eend = E + 112, Aend = Eend + 112,
                 y = Aend + 112;
    ASSERT_EQ(b.size(), base + y + 112 + 2);
    EXPECT_EQ(b[base + 14], 2);
    EXPECT_EQ(be32(b, base + 16), 22u);
    // The length field leaves out the prefix: 583 + 114 = 697, not 825.
    EXPECT_EQ(be32(b, base + 6), y + 114);
    // Links are offsets from the archive offset, not file positions.
    EXPECT_EQ(be32(b, base + A + 62), x);
    // The link at 54 leads to the next sibling, so A's jumps over all its contents to y. The link
    // at 62 leads to a folder's first child.
    EXPECT_EQ(be32(b, base + A + 54), y);
    EXPECT_EQ(be32(b, base + x + 54), E);
    // E is the last child of A, so its chain ends with 0; it points neither to A's end record nor
    // up to y.
    EXPECT_EQ(be32(b, base + E + 54), 0u);
    EXPECT_EQ(be32(b, base + E + 62), 0u); // empty folder
    EXPECT_EQ(be32(b, base + y + 54), 0u);
    EXPECT_EQ(nameAt(b, base + E), "E");
    for (size_t h : {A, x, E, Eend, Aend, y}) EXPECT_TRUE(headerCrcOk(b, base + h)) << h;
}

// Values set on the model go into the archive as given, even when they contradict the rest, while
// the fields left alone are still computed from the real layout.
TEST(BuildArchive, OverridesAndDamage) {
    Archive a;
    a.version = 2;
    a.archiveLength = 7;
    a.firstEntryOffset = 99;
    a.trailer = toBytes("TAIL");
    Entry f = makeFile("f", "abc");
    f.badHeaderCRC = true;
    // Changes just the length byte. The name is still one letter and the header still 112 bytes,
    // so the entries behind it do not move.
    f.nameLength = 200;
    f.nextOffset = 22;
    // Stored bytes take the place of the encoded content: zz is written instead of abc. The packed
    // length follows them and is 2, whereas length and crc are overridden separately below.
    f.data.stored = toBytes("zz");
    f.data.methodByte = 0x22;
    f.data.length = 1000;
    f.data.crc = 0xBEEF;
    a.entries.push_back(f);
    Entry d = makeFolder("d");
    d.marker = 0x30;
    d.endMarker = 0x31;
    d.childOffset = 5;
    a.entries.push_back(d);
    Entry n = makeFolder("n");
    // Without an end record the raw bytes start right behind n's header, which is why the expected
    // size has a single 112 after nh.
    n.noEnd = true;
    a.entries.push_back(n);
    a.entries.push_back(Entry{});
    a.entries.back().kind = Entry::Kind::Raw;
    a.entries.back().raw = toBytes("RAW");
    Bytes b = archiveBytes(a);

    // fh + 114 is the header plus the two stored bytes, so d is at 136, its end record at 248 and
    // n at 360.
    const size_t fh = 22, dh = fh + 114, dend = dh + 112, nh = dend + 112;
    ASSERT_EQ(b.size(), nh + 112 + 3 + 4);
    EXPECT_EQ(be32(b, 6), 7u);
    EXPECT_EQ(be32(b, 16), 99u);
    EXPECT_FALSE(headerCrcOk(b, fh));
    EXPECT_EQ(b[fh + 1], 0x22);
    EXPECT_EQ(b[fh + 2], 200);
    EXPECT_EQ(be32(b, fh + 54), 22u);
    EXPECT_EQ(be32(b, fh + 88), 1000u);
    EXPECT_EQ(be32(b, fh + 96), 2u);
    EXPECT_EQ(be16(b, fh + 102), 0xBEEF);
    EXPECT_EQ(b[dh + 1], 0x30);
    EXPECT_EQ(be32(b, dh + 62), 5u);
    EXPECT_EQ(be32(b, dh + 54), nh); // the raw bytes are no entry
    EXPECT_EQ(b[dend + 1], 0x31);
    EXPECT_EQ(std::string(b.end() - 7, b.end()), "RAWTAIL");
    // Overridden markers and links are covered by a correct header CRC; the damage asked for on f
    // stays with f.
    for (size_t h : {dh, dend, nh}) EXPECT_TRUE(headerCrcOk(b, h)) << h;
}

TEST(BuildArchive, RefusesWhatTheFormatCannotHold) {
    struct Case {
        int version;
        Entry entry;
        const char* why;
    } cases[] = {
        {1, makeFile(std::string(64, 'n'), ""), "longer than 63"},
        {2, makeFile(std::string(52, 'n'), ""), "longer than 51"},
        {1, makeFile("t", "", "TXT"), "four bytes"},
    };
    // Sets the field directly, so the three-byte type reaches buildArchive whatever makeFile does
    // with its argument.
    cases[2].entry.type = "TXT";
    for (const Case& c : cases) {
        Archive a;
        a.version = c.version;
        a.entries.push_back(c.entry);
        Bytes out;
        std::string err;
        EXPECT_FALSE(buildArchive(a, out, err));
        EXPECT_NE(err.find(c.why), std::string::npos) << err;
    }
    Archive ok;
    ok.version = 2;
    // The longest name version 2 accepts: 51 bytes fill offsets 3 to 53, right up to the next
    // link.
    ok.entries.push_back(makeFile(std::string(51, 'n'), ""));
    archiveBytes(ok);
}

TEST(BuildArchive, DeepNestingNeedsNoDeepRecursion) {
    const int depth = 200000;
    Archive a;
    a.entries.push_back(nestInFolders(makeFile("leaf", "x"), depth));
    Bytes b = archiveBytes(a);
    // Each level costs a header and an end record, 224 bytes, and the leaf 112 + 1, which makes
    // 44800135 bytes. A walk that recursed per level would need 200000 stack frames.
    EXPECT_EQ(b.size(), 22u + size_t(depth) * 224 + 113);
}

TEST(Description, DescribesTheSameArchiveAsTheModel) {
    // In a raw string the escapes \r and \x90 reach the parser as written, so its own unescaping
    // is tested. In the model's "Hi\r\x90" the C++ compiler expands them.
    const char* text = R"(# every statement once
version 2
prefix hex="00 01" zeros=2
trailer text="T"
folder "Two words" label=5 date=1993-06-15T09:05 flags=0x100 # flags replace the label
  file "Read Me" type=TEXT creator=ttxt created=0 modified=2001-02-03T04:05:06
    data text="Hi\r\x90" method=1
    rsrc text="ab" repeat=3
  end
file plain badcrc next=0x10
  data stored="41 42" length=9 packed=3 crc=0xABCD methodbyte=0x11
raw hex=FF
folder e marker=0x30 endmarker=0x31 child=4 noend namelen=9
end
)";
    Archive parsed;
    std::string err;
    ASSERT_TRUE(parseDescription(text, ".", parsed, err)) << err;

    Archive model;
    model.version = 2;
    model.prefix = bytesOf({0, 1, 0, 0});
    model.trailer = toBytes("T");
    Entry readMe = makeFile("Read Me", "Hi\r\x90", "TEXT", "ttxt");
    readMe.data.method = 1;
    readMe.rsrc.content = toBytes("ababab");
    // The creation date is left as makeFile sets it, which has to agree with created=0 in the
    // text.
    readMe.modifyDate = macDate(2001, 2, 3, 4, 5, 6);
    Entry two = makeFolder("Two words", {readMe});
    two.finderFlags = 0x100;
    // A folder's date statement sets both dates, and a time without seconds means second 0.
    two.createDate = two.modifyDate = macDate(1993, 6, 15, 9, 5);
    model.entries.push_back(two);
    // The text gives no type, creator or dates here, so the parser's defaults must match
    // makeFile's.
    Entry plain = makeFile("plain", "");
    plain.badHeaderCRC = true;
    plain.nextOffset = 0x10;
    plain.data.stored = toBytes("AB");
    plain.data.length = 9;
    plain.data.packed = 3;
    plain.data.crc = 0xABCD;
    plain.data.methodByte = 0x11;
    model.entries.push_back(plain);
    Entry raw;
    raw.kind = Entry::Kind::Raw;
    raw.raw = bytesOf({0xFF});
    model.entries.push_back(raw);
    Entry e = makeFolder("e");
    e.marker = 0x30;
    e.endMarker = 0x31;
    e.childOffset = 4;
    e.noEnd = true;
    e.nameLength = 9;
    model.entries.push_back(e);

    // Compares the built bytes, not the models, so a difference that never reaches the archive
    // does not show.
    EXPECT_EQ(archiveBytes(parsed), archiveBytes(model));
}

TEST(Description, ReportsTheLineOfAMistake) {
    struct Case {
        const char* text;
        const char* why;
    } cases[] = {
        {"version 2\nfile x type=TOOLONG\n", "line 2: type must be four bytes"},
        {"data text=\"a\"\n", "line 1: data must follow a file line"},
        {"folder a\n", "not closed"},
        {"end\n", "line 1: end without an open folder"},
        {"file x\n data text=\"open\n", "line 2: unterminated"},
        {"file x modified=1993-13-01\n", "line 1: \"1993-13-01\" is not a date"},
        {"file x\n data method=16\n", "line 2: \"16\" is not a number"},
        {"wibble\n", "line 1: unknown keyword"},
        {"file x child=3\n", "line 1: unknown file attribute \"child\""},
    };
    // Lines count from 1. The search is for part of the message, so wording around it may change,
    // but the line number and the quoted word may not.
    for (const Case& c : cases) {
        Archive a;
        std::string err;
        EXPECT_FALSE(parseDescription(c.text, ".", a, err)) << c.text;
        EXPECT_NE(err.find(c.why), std::string::npos) << c.text << " -> " << err;
    }
}

// Runs the real program as a child process. Each test gets a fixture of its own, and so its own
// directory and out.hmp.
class HmpwriteCommand : public ::testing::Test {
protected:
    TempDir dir;
    RunResult run(const std::vector<std::string>& args) { return runProgram(hmpwritePath(), args); }
    Bytes archive() {
        std::string s = readFileBytes(dir / "out.hmp");
        return Bytes(s.begin(), s.end());
    }
};

TEST_F(HmpwriteCommand, PacksFilesAndDirectoriesAsAUserWould) {
    ASSERT_EQ(mkdir((dir / "top").c_str(), 0777), 0);
    ASSERT_EQ(mkdir((dir / "top/sub").c_str(), 0777), 0);
    // Written before a.bin, yet expected after it: the archive's order is not the order of
    // creation.
    writeFileBytes(dir / "top/b.TXT", "text\r");
    writeFileBytes(dir / "top/a.bin", "AAAAAAAA");
    writeFileBytes(dir / "top/sub/c", "");
    writeFileBytes(dir / "lone.txt", "x");
    // 2001-02-03 04:05:06 local time.
    std::tm tm{};
    // tm_year counts from 1900 and tm_mon from 0, so 101 and 1 mean February 2001.
    tm.tm_year = 101, tm.tm_mon = 1, tm.tm_mday = 3, tm.tm_hour = 4, tm.tm_min = 5, tm.tm_sec = 6;
    // Lets mktime work out whether daylight saving applies. The archive holds wall-clock time, so
    // the macDate checks below hold in any time zone.
    tm.tm_isdst = -1;
    utimbuf times{mktime(&tm), mktime(&tm)};
    ASSERT_EQ(utime((dir / "top/a.bin").c_str(), &times), 0);

    RunResult r = run({"-2", "-m", "1", "-o", dir / "out.hmp", dir / "top", dir / "lone.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Bytes b = archive();
    EXPECT_EQ(b[14], 2);
    // top { a.bin, b.TXT, sub { c } }, lone.txt: the links give the order.
    size_t top = 22;
    EXPECT_EQ(nameAt(b, top), "top");
    // With no prefix, a link is also a position in the file. The walk goes down through the link
    // at 62 and along through the link at 54.
    size_t a = be32(b, top + 62);
    EXPECT_EQ(nameAt(b, a), "a.bin");
    EXPECT_EQ(std::string(b.begin() + a + 66, b.begin() + a + 70), "BINA");
    EXPECT_EQ(b[a + 1], 1);
    EXPECT_EQ(be32(b, a + 88), 8u);
    EXPECT_EQ(be32(b, a + 96), 3u); // 41 90 08
    EXPECT_EQ(be32(b, a + 80), macDate(2001, 2, 3, 4, 5, 6));
    EXPECT_EQ(be32(b, a + 76), macDate(2001, 2, 3, 4, 5, 6));
    size_t bt = be32(b, a + 54);
    EXPECT_EQ(nameAt(b, bt), "b.TXT");
    // The type follows the extension whatever its case: .TXT gives TEXT, while a.bin got BINA.
    EXPECT_EQ(std::string(b.begin() + bt + 66, b.begin() + bt + 70), "TEXT");
    size_t sub = be32(b, bt + 54);
    EXPECT_EQ(nameAt(b, sub), "sub");
    EXPECT_EQ(nameAt(b, be32(b, sub + 62)), "c");
    // top's next link skips everything inside it and lands on the second argument, whose own link
    // of 0 ends the list.
    size_t lone = be32(b, top + 54);
    EXPECT_EQ(nameAt(b, lone), "lone.txt");
    EXPECT_EQ(be32(b, lone + 54), 0u);
}

TEST_F(HmpwriteCommand, ExitStatusSaysWhatWentWrong) {
    writeFileBytes(dir / "f", "x");
    // Status 2 means the archive could not be made as asked, here for want of an encoder, whether
    // the method comes from -m or from a description. Bad arguments and missing input give 1.
    RunResult refused = run({"-m", "4", "-o", dir / "out.hmp", dir / "f"});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("method 4"), std::string::npos) << refused.err;
    writeFileBytes(dir / "d.txt", "file x\n data text=\"y\" method=4\n");
    EXPECT_EQ(run({"-f", dir / "d.txt", "-o", dir / "out.hmp"}).exitCode, 2);

    EXPECT_EQ(run({"-o", dir / "out.hmp", dir / "missing"}).exitCode, 1);
    EXPECT_EQ(run({dir / "f"}).exitCode, 1); // no -o
    EXPECT_EQ(run({"-m", "0", "-P", "2", "-o", dir / "out.hmp", dir / "f"}).exitCode, 1);
    EXPECT_EQ(run({"--best", "-o", dir / "out.hmp", dir / "f"}).exitCode, 1); // method 0
    EXPECT_EQ(run({"-P", "2", "--best", "-o", dir / "out.hmp", dir / "f"}).exitCode, 1);
    EXPECT_EQ(run({"--forks=resource", "-o", dir / "out.hmp", dir / "f"}).exitCode, 1);
    EXPECT_EQ(run({"--forks=none", "-f", dir / "d.txt", "-o", dir / "out.hmp"}).exitCode, 1);
    // None of the failed runs above may leave an output file behind. This has to stand before the
    // next run, which succeeds and creates it.
    EXPECT_FALSE(fileExists(dir / "out.hmp"));

    writeFileBytes(dir / "d.txt", "file x\n data text=\"y\"\n");
    ASSERT_EQ(run({"-f", dir / "d.txt", "-o", dir / "out.hmp"}).exitCode, 0);
    // The archive header, one entry header and the single byte y; a file has no end record.
    EXPECT_EQ(archive().size(), 22u + 113);
}

TEST_F(HmpwriteCommand, SampleArchiveIsWhatItsDescriptionMakes) {
    RunResult r = run({"-f", SOURCE_DIR "/examples/sample.desc", "-o", dir / "out.hmp"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Compared inside EXPECT_TRUE, so a failure prints the hint and not two binary strings. A
    // change to the writer that alters any byte of this sample fails here until the stored file is
    // made again.
    EXPECT_TRUE(readFileBytes(dir / "out.hmp") == readFileBytes(SOURCE_DIR "/examples/sample.hmp"))
        << "examples/sample.hmp is stale: run examples/make-sample.sh";
}
