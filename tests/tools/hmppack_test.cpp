// Packing real files: each run's archive is compared byte for byte with the
// one the builder makes from the model the files stand for.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utime.h>

#include "hmparchive.h"
#include "hmppack.h"
#include "support/attributes.h"
#include "support/run.h"
#include "wrap_encode.h"

using namespace hmpw;

namespace {

// Runs the writer program on files made in a temporary directory and compares its archive with the
// one buildArchive makes from entries spelled out by hand. Small helpers build AppleDouble
// sidecars byte by byte and the entries expected from them. File times end up in the archive, so
// the order matters: write the files, stamp them with the fixed time, pack, then compare. The runs
// of a test share one output path in the fixture's directory. One test calls the AppleDouble
// parser directly, without the program.
std::string be32(uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// An AppleDouble file (version 2) with the given entries, in order.
std::string appleDouble(const std::vector<std::pair<uint32_t, std::string>>& entries) {
    // The header takes 26 bytes: magic number, version, 16 filler bytes and a two-byte count.
    // After it come 12 bytes per entry: id, offset and length.
    std::string head = be32(0x00051607) + be32(0x00020000) + std::string(16, '\0');
    head += char(entries.size() >> 8);
    head += char(entries.size());
    // Offsets count from the start of the file, so the values begin behind the whole table: with
    // two entries the first lies at 26 + 24 = 50.
    uint32_t at = static_cast<uint32_t>(26 + 12 * entries.size());
    std::string body;
    for (const auto& [id, value] : entries) {
        head += be32(id) + be32(at) + be32(static_cast<uint32_t>(value.size()));
        body += value;
        at += static_cast<uint32_t>(value.size());
    }
    return head + body;
}

std::string finderInfo(const char* typeCreator, uint16_t flags) {
    // The explicit length matters: folders pass eight zero bytes, which would read as an empty
    // string without it. With 2 bytes of flags and 22 zeros the result is 32 bytes long.
    std::string info(typeCreator, 8);
    info += char(flags >> 8);
    info += char(flags);
    return info + std::string(22, '\0');
}

// A dates entry: creation, modification, backup, access, from 2000-01-01 UTC.
std::string dates(int32_t created) {
    // The cast keeps the bit pattern of a date before 2000, which is negative. 0x80000000, the
    // lowest 32-bit value, stands for an unknown date.
    return be32(static_cast<uint32_t>(created)) + be32(0) + be32(0x80000000u) + be32(0);
}

constexpr long long kStamp = 981173106; // 2001-02-03 04:05:06 UTC

void stamp(const std::string& path) {
    // lutimes sets the times of a symbolic link itself, not of its target. A failed ASSERT here
    // leaves only this function, and the calling test runs on.
    timeval t[2] = {{kStamp, 0}, {kStamp, 0}};
    ASSERT_EQ(lutimes(path.c_str(), t), 0) << path;
}

// The default type and creator are what the tests expect of a file that brings no Finder info and
// whose name does not suggest a type, as .txt does.
Entry file(const std::string& name, const std::string& data, const char* type = "BINA",
           const char* creator = "????") {
    Entry e = makeFile(name, data, type, creator);
    // stamp sets no creation time, so without one from a sidecar or header the entry is expected
    // to carry the modification time in both fields.
    e.createDate = e.modifyDate = macDateFromPosix(kStamp);
    return e;
}

Entry folder(const std::string& name, std::vector<Entry> children) {
    Entry e = makeFolder(name, std::move(children));
    e.createDate = e.modifyDate = macDateFromPosix(kStamp);
    return e;
}

// Each test gets a new fixture and so a directory of its own. Within a test out.hmp survives from
// run to run, so a test that expects no archive must delete it first.
class Pack : public ::testing::Test {
protected:
    TempDir dir;

    RunResult pack(std::vector<std::string> args) {
        args.insert(args.begin(), {"-o", dir / "out.hmp"});
        return runProgram(hmpwritePath(), args);
    }
    void mkdirs(const std::vector<std::string>& names) {
        // mkdir makes one level only, so a parent has to be listed before its children.
        for (const std::string& n : names) ASSERT_EQ(mkdir((dir / n).c_str(), 0777), 0) << n;
    }
    // Files and directories below dir, all stamped; directories last, since
    // making their entries moves their times.
    void stampAll(const std::vector<std::string>& names) {
        for (const std::string& n : names) stamp(dir / n);
    }
    void expectArchive(std::vector<Entry> entries) {
        Archive a;
        a.entries = std::move(entries);
        Bytes want;
        std::string err;
        ASSERT_TRUE(buildArchive(a, want, err)) << err;
        // The archives are compared inside EXPECT_TRUE so that a mismatch does not print their
        // bytes.
        EXPECT_TRUE(readFileBytes(dir / "out.hmp") == std::string(want.begin(), want.end()));
    }
};

TEST_F(Pack, NamesFromUtf8PathsBecomeMacRoman) {
    mkdirs({"d"});
    // C3 A9 is the UTF-8 form of an accented e, which is the single byte 8E in Mac Roman.
    writeFileBytes(dir / "d/Caf\xC3\xA9.txt", "t");
    writeFileBytes(dir / "d/a:b \xE2\x80\xA2", "b"); // ":" stood for "/", then a bullet
    writeFileBytes(dir / "d/Icon\xE2\x90\x8D", "");  // CR as its control picture
    stampAll({"d/Caf\xC3\xA9.txt", "d/a:b \xE2\x80\xA2", "d/Icon\xE2\x90\x8D", "d"});
    RunResult r = pack({"--forks=none", dir / "d"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The children are listed in the byte order of their Mac names: C, I, then a.
    expectArchive({folder(
        "d", {file("Caf\x8e.txt", "t", "TEXT"), file("Icon\r", ""), file("a/b \xA5", "b")})});

    // The first name is a character Mac Roman lacks. The second is a plain e and a combining
    // accent, refused even though the single accented letter above converts.
    for (const char* bad : {"\xE5\x90\x8D", "e\xCC\x81"}) {
        writeFileBytes(dir / bad, "x");
        // Without this the archive of the previous run would still be there for the check below.
        unlink((dir / "out.hmp").c_str());
        RunResult refused = pack({dir / "d", dir / bad});
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_NE(refused.err.find("has no Mac Roman form"), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find(dir / bad), std::string::npos) << refused.err;
        EXPECT_FALSE(fileExists(dir / "out.hmp"));
    }

    // A description names files by their bytes, converted or not.
    writeFileBytes(dir / "n.desc", "file \"Caf\xC3\xA9\"\nfile \"x\\x8e\"\n");
    r = runProgram(hmpwritePath(), {"-f", dir / "n.desc", "-o", dir / "out.hmp"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // No file on disk stands behind these entries, so makeFile is used without the stamped dates.
    // C3 A9 stays two bytes here, while the escape in the description becomes one.
    expectArchive({makeFile("Caf\xC3\xA9", ""), makeFile("x\x8e", "")});
}

TEST_F(Pack, SidecarsGiveForksFinderInfoAndCreationDates) {
    mkdirs({"d", "d/sub"});
    const int32_t created = 3600; // 2000-01-01 01:00 UTC
    writeFileBytes(dir / "d/x", "data");
    writeFileBytes(
        dir / "d/._x",
        appleDouble({{9, finderInfo("APPLDoug", 0x2100)}, {2, "RSRC"}, {8, dates(created)}}));
    // What today's Macs write: more behind the Finder info, version 1 layouts.
    std::string v1 = appleDouble({{2, "r1"}, {9, finderInfo("TEXTttxt", 0) + "ATTR more"}});
    // The version field starts at byte 4 as 00 02 00 00, so changing byte 5 to 1 makes it version
    // 1.
    v1[5] = 1;
    writeFileBytes(dir / "d/sub/._y", v1);
    writeFileBytes(dir / "d/sub/y", "");
    writeFileBytes(dir / "d/._sub", appleDouble({{9, finderInfo("\0\0\0\0\0\0\0\0", 0x0400)}}));
    writeFileBytes(dir / "d/._orphan", appleDouble({{2, "lost"}})); // its file is gone
    writeFileBytes(dir / "d/bogus", "b");
    writeFileBytes(dir / "d/._bogus", "not a sidecar");
    stampAll({"d/x", "d/._x", "d/sub/y", "d/sub/._y", "d/._sub", "d/._orphan", "d/bogus",
              "d/._bogus", "d/sub", "d"});
    RunResult r = pack({dir / "d"});
    ASSERT_EQ(r.exitCode, 0) << r.err;

    Entry x = file("x", "data", "APPL", "Doug");
    x.finderFlags = 0x2100;
    x.rsrc.content = toBytes("RSRC");
    // 946684800 is 2000-01-01 UTC in POSIX time, the zero point of the sidecar's dates: 946684800
    // + 3600 = 946688400. The modification date stays the stamped one.
    x.createDate = macDateFromPosix(946684800 + created);
    Entry y = file("y", "", "TEXT", "ttxt");
    y.rsrc.content = toBytes("r1");
    Entry sub = folder("sub", {y});
    sub.finderFlags = 0x0400;
    Entry orphan = file("._orphan", appleDouble({{2, "lost"}}));
    // Sidecars that were used leave no entry of their own. The orphan and the bogus one describe
    // nothing usable and are packed as ordinary files.
    expectArchive(
        {folder("d", {file("._bogus", "not a sidecar"), orphan, file("bogus", "b"), sub, x})});

    // A file named alone brings its sidecar; with --forks=none, or from
    // attributes only, a sidecar is a file like any other.
    ASSERT_EQ(pack({dir / "d/x", dir / "d/sub/"}).exitCode, 0);
    // The trailing slash of d/sub/ does not get into the name, and the sidecar beside the
    // directory still supplies its flags.
    expectArchive({x, sub});
    for (const char* layout : {"--forks=none", "--forks=xattr"}) {
        ASSERT_EQ(pack({layout, dir / "d/x", dir / "d/._x"}).exitCode, 0);
        expectArchive({file("x", "data"), file("._x", readFileBytes(dir / "d/._x"))});
    }
    // Asked for by name, an unusable sidecar is reported.
    r = pack({"--forks=appledouble", dir / "d/bogus"});
    // An unusable sidecar brings a message but does not fail the run.
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_NE(r.err.find("._bogus: not an AppleDouble file"), std::string::npos) << r.err;
}

TEST_F(Pack, MacBinaryFilesAreUnpackedIntoTheirForks) {
    mkdirs({"d"});
    WrapFile w;
    w.name = "Caf\x8e/menu"; // the header's name is the Mac name
    w.type = "APPL", w.creator = "Doug", w.finderFlags = 0x2100;
    w.created = macDate(1990, 1, 2, 3, 4, 5), w.modified = macDate(1993, 6, 15, 9, 5, 7);
    w.data = toBytes("data fork"), w.rsrc = toBytes(std::string(200, 'r'));
    // Name and dates must come from the MacBinary header, so this entry does not use file(), which
    // would put in the stamped time.
    Entry unpacked = makeFile(w.name, "data fork", "APPL", "Doug");
    unpacked.finderFlags = 0x2100;
    unpacked.rsrc.content = w.rsrc;
    unpacked.createDate = w.created, unpacked.modifyDate = w.modified;
    auto bin = [](const WrapFile& f, int version) {
        Bytes b = encodeMacBinary(f, version);
        return std::string(b.begin(), b.end());
    };
    for (int version : {1, 2, 3}) {
        WrapFile f = w;
        if (version == 1) f.finderFlags &= 0xFF00; // version I keeps the high byte alone
        Entry e = unpacked;
        e.finderFlags = f.finderFlags;
        // The upper-case ending must be recognised too. Each round overwrites the file, so the
        // --forks=none check at the end packs the version 3 form.
        writeFileBytes(dir / "d/x.BIN", bin(f, version));
        stamp(dir / "d/x.BIN");
        RunResult r = pack({dir / "d/x.BIN"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        expectArchive({e});
    }
    // By default only a file named as one is unpacked; --forks=macbinary takes
    // every file that is one, and says which are not.
    writeFileBytes(dir / "d/named", bin(w, 2));
    // 128 bytes is the size of a MacBinary header, so this file is long enough to be looked at and
    // must be turned down for its contents.
    writeFileBytes(dir / "d/fake.bin", std::string(128, '\0'));
    stampAll({"d/named", "d/fake.bin"});
    ASSERT_EQ(pack({dir / "d/named", dir / "d/fake.bin"}).exitCode, 0);
    expectArchive({file("named", bin(w, 2)), file("fake.bin", std::string(128, '\0'))});
    RunResult r = pack({"--forks=macbinary", dir / "d/named", dir / "d/fake.bin"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("d/fake.bin: not a MacBinary file, packed as it is"), std::string::npos)
        << r.err;
    expectArchive({unpacked, file("fake.bin", std::string(128, '\0'))});
    ASSERT_EQ(pack({"--forks=none", dir / "d/x.BIN"}).exitCode, 0);
    expectArchive({file("x.BIN", readFileBytes(dir / "d/x.BIN"))});
}

TEST(ParseAppleDouble, RefusesWhatIsNotOne) {
    const std::string good = appleDouble({{2, "RSRC"}});
    // The value runs from 26 + 12 = 38 to 42, and the shortened file ends at 41.
    std::string cut = good.substr(0, good.size() - 1);
    std::string many = good;
    // Byte 25 is the low byte of the entry count. Nine entries would need a table up to 26 + 108 =
    // 134, far past the 42 bytes there are.
    many[25] = 9;
    std::string v3 = good;
    v3[5] = 3;
    const struct {
        std::string bytes;
        const char* why;
    } cases[] = {
        {"", "not an AppleDouble"},         {std::string(26, '\0'), "not an AppleDouble"},
        {v3, "not an AppleDouble"},         {cut, "entry 2 runs past its end"},
        {many, "entries run past its end"},
    };
    for (const auto& c : cases) {
        AppleDoubleParts parts;
        std::string why;
        EXPECT_FALSE(parseAppleDouble(c.bytes, parts, why)) << c.why;
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
    AppleDoubleParts parts;
    std::string why;
    // The lowest 32-bit value means no known date: the sidecar still parses, but it must not yield
    // a creation date.
    ASSERT_TRUE(parseAppleDouble(appleDouble({{8, dates(int32_t(0x80000000))}}), parts, why));
    EXPECT_FALSE(parts.hasCreated); // "unknown"
}

TEST_F(Pack, AttributesGiveForksAndFinderInfo) {
    std::string why;
    // Not every file system takes user attributes, so the test is skipped where they do not work.
    if (!userAttributesWork(dir.path(), why)) GTEST_SKIP() << why;
    mkdirs({"d", "d/sub"});
    writeFileBytes(dir / "d/x", "data");
    writeFileBytes(dir / "d/w", "");
    writeFileBytes(dir / "d/._w", appleDouble({{9, finderInfo("TEXTttxt", 0x0100)}}));
    auto set = [&](const std::string& path, const char* name, const std::string& v) {
        ASSERT_EQ(setxattr(path.c_str(), name, v.data(), v.size(), 0), 0)
            << path << " " << std::strerror(errno);
    };
    const std::string big(2000, 'R'); // within what ext4 keeps in an attribute
    set(dir / "d/x", "user.com.apple.FinderInfo", finderInfo("APPLDoug", 0x2100));
    set(dir / "d/x", "user.com.apple.ResourceFork", big);
    // The sidecar's Finder info wins; the attribute fills in the fork.
    set(dir / "d/w", "user.com.apple.FinderInfo", finderInfo("XXXXYYYY", 0));
    set(dir / "d/w", "user.com.apple.ResourceFork", "wr");
    set(dir / "d/sub", "user.com.apple.FinderInfo", finderInfo("\0\0\0\0\0\0\0\0", 0x4000));
    stampAll({"d/x", "d/w", "d/._w", "d/sub", "d"});
    RunResult r = pack({dir / "d"});
    ASSERT_EQ(r.exitCode, 0) << r.err;

    Entry x = file("x", "data", "APPL", "Doug");
    x.finderFlags = 0x2100;
    x.rsrc.content = toBytes(big);
    // The two sources are merged field by field: type, creator and flags from the sidecar, the
    // fork from the attribute.
    Entry w = file("w", "", "TEXT", "ttxt");
    w.finderFlags = 0x0100;
    w.rsrc.content = toBytes("wr");
    Entry sub = folder("sub", {});
    sub.finderFlags = 0x4000;
    expectArchive({folder("d", {sub, w, x})});

    ASSERT_EQ(pack({"--forks=appledouble", dir / "d/x"}).exitCode, 0);
    // With sidecars as the only source the attributes are ignored, and x has no sidecar, so it is
    // a plain file again.
    expectArchive({file("x", "data")});
}

TEST_F(Pack, WhatCannotBeReadIsPassedOverAndALoopRefused) {
    mkdirs({"d", "other"});
    writeFileBytes(dir / "d/good", "g");
    writeFileBytes(dir / "other/f", "o");
    ASSERT_EQ(symlink("nowhere", (dir / "d/dangling").c_str()), 0);
    ASSERT_EQ(symlink("/proc/self/mem", (dir / "d/mem").c_str()), 0); // opens, but reading fails
    ASSERT_EQ(mkfifo((dir / "d/fifo").c_str(), 0666), 0);
    ASSERT_EQ(symlink("../other", (dir / "d/link").c_str()), 0); // followed: not a loop
    // Root can read a file whatever its mode, so the locked file would be packed and upset the
    // expected archive.
    if (geteuid() != 0) {
        writeFileBytes(dir / "d/locked", "l");
        chmod((dir / "d/locked").c_str(), 0);
    }
    // Only what ends up in the archive needs the fixed time; the link is followed, so its folder
    // takes the times of other.
    stampAll({"d/good", "other/f", "other", "d"});
    RunResult r = pack({dir / "d"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // For root the last string is empty, and find reports an empty string at position 0, so that
    // check passes.
    for (const char* what :
         {"d/dangling: a symbolic link to nothing, passed over", "d/mem: cannot be read",
          "d/fifo: neither a file nor a directory", geteuid() ? "d/locked: cannot be read" : ""})
        EXPECT_NE(r.err.find(what), std::string::npos) << r.err;
    expectArchive({folder("d", {file("good", "g"), folder("link", {file("f", "o")})})});

    // d/link leads to other, and up leads from there back to d, which is still being walked.
    // Before this link was added, other was no ancestor of itself and could be followed.
    ASSERT_EQ(symlink("../d", (dir / "other/up").c_str()), 0);
    unlink((dir / "out.hmp").c_str());
    r = pack({dir / "d"});
    // A loop stops the whole run and leaves no archive, unlike the unreadable files above, which
    // are only reported.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("d/link/up: a directory loop"), std::string::npos) << r.err;
    EXPECT_FALSE(fileExists(dir / "out.hmp"));
}

} // namespace
