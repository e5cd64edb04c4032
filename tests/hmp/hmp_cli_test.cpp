// The second front end end to end: archives made by the project's writer,
// run through the built hmp, results compared byte for byte.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "hmp/appledouble.h"
#include "hmparchive.h"
#include "mac/maclib.h"
#include "support/attributes.h"
#include "support/fixture.h"
#include "support/run.h"

using namespace hmpw;
using nlohmann::json;

namespace {

int64_t mtimeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mtime;
}

int64_t localInstant(int y, int mo, int d, int h, int mi, int s) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

std::string be32(uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// --- names ------------------------------------------------------------------

TEST(HmpExtract, MacNamesBecomeExactSafeNamesInsideTheDirectory) {
    TempDir t;
    Archive a;
    a.entries = {
        makeFile("Caf\x8e", "1"),
        makeFile("a/b", "2"),
        makeFile("\x01"
                 "ctl",
                 "3"),
        makeFile(".", "5"),
        makeFolder("..", {makeFile("..", "6"), makeFolder("/", {makeFile("../../x", "7")})}),
        makeFolder("x:y", {makeFile("\xa5", "8")}),
    };
    const std::string archive = writeArchive(t, a);
    const std::string out = t / "out";
    RunResult r = runHmp({"extract", "--forks=none", "-C", out, archive});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Nothing but the archive outside DIR.
    EXPECT_EQ(listFilesRecursive(t.path()),
              (std::vector<std::string>{"a.hmp", "out/Caf\xC3\xA9", "out/_.", "out/_../:/..:..:x",
                                        "out/_../_..", "out/a:b", "out/x:y/\xE2\x80\xA2",
                                        "out/\xE2\x90\x81"
                                        "ctl"}));
    EXPECT_EQ(readFileBytes(out + "/_../:/..:..:x"), "7");
    EXPECT_EQ(readFileBytes(out + "/a:b"), "2");
}

TEST(HmpExtract, NeverFollowsALinkPlantedWhereAFolderGoes) {
    TempDir t;
    Archive a;
    a.entries = {makeFolder("evil", {makeFile("passwd", "owned")}), makeFile("ok", "fine")};
    const std::string archive = writeArchive(t, a);
    const std::string out = t / "out";
    const std::string outside = t / "outside";
    ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
    ASSERT_EQ(mkdir(outside.c_str(), 0777), 0);
    ASSERT_EQ(symlink(outside.c_str(), (out + "/evil").c_str()), 0);
    RunResult r = runHmp({"extract", "-C", out, archive});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("hmp: evil: cannot make the folder"), std::string::npos) << r.err;
    EXPECT_FALSE(fileExists(outside + "/passwd"));
    EXPECT_EQ(readFileBytes(out + "/ok"), "fine");
}

// --- forks ------------------------------------------------------------------

Entry bothForks() {
    Entry e = withRsrc(makeFile("Letter \x8e", "Dear Bob,\rhello.\r", "TEXT", "ttxt"),
                       std::string(300, 'r') + "end", 1);
    e.finderFlags = 0x2104;
    e.modifyDate = macDate(1993, 6, 15, 9, 5, 7);
    e.createDate = macDate(1990, 1, 2, 3, 4, 5);
    return e;
}

// An AppleDouble date: seconds from 2000-01-01 00:00 UTC.
std::string adDate(int64_t posix) { return be32(static_cast<uint32_t>(posix - 946684800)); }

TEST(HmpExtract, AppleDoubleSidecarByteForByte) {
    TempDir t;
    Archive a;
    Entry docs = makeFolder("Docs", {bothForks()});
    docs.finderFlags = 0x4000;
    docs.createDate = macDate(1991, 2, 3, 4, 5, 6);
    docs.modifyDate = macDate(1992, 3, 4, 5, 6, 7);
    Entry plainFolder = makeFolder("Plain", {makeFile("x", "1")});
    a.entries = {docs, plainFolder};
    const std::string archive = writeArchive(t, a);
    const std::string out = t / "out";
    RunResult r = runHmp({"extract", "-C", out, archive});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string file = out + "/Docs/Letter \xC3\xA9";
    const std::string sidecar = out + "/Docs/._Letter \xC3\xA9";
    EXPECT_EQ(readFileBytes(file), "Dear Bob,\rhello.\r");
    const std::string rsrc = std::string(300, 'r') + "end";
    const int64_t stamp = localInstant(1993, 6, 15, 9, 5, 7);
    const std::string want = be32(0x00051607) + be32(0x00020000) + std::string(16, '\0') +
                             std::string("\x00\x03", 2) + be32(8) + be32(62) + be32(16) + // dates
                             be32(9) + be32(78) + be32(32) +           // Finder info
                             be32(2) + be32(110) + be32(rsrc.size()) + // resource fork
                             adDate(localInstant(1990, 1, 2, 3, 4, 5)) + adDate(stamp) +
                             be32(0x80000000) + adDate(stamp) + "TEXTttxt" +
                             std::string("\x21\x04", 2) + std::string(22, '\0') + rsrc;
    EXPECT_EQ(readFileBytes(sidecar), want);
    EXPECT_EQ(mtimeOf(file), stamp);
    EXPECT_EQ(mtimeOf(sidecar), stamp);

    // A folder's: its dates and its Finder flags in a folder's Finder info.
    const int64_t folderStamp = localInstant(1992, 3, 4, 5, 6, 7);
    const std::string folderWant = be32(0x00051607) + be32(0x00020000) + std::string(16, '\0') +
                                   std::string("\x00\x02", 2) + be32(8) + be32(50) + be32(16) +
                                   be32(9) + be32(66) + be32(32) +
                                   adDate(localInstant(1991, 2, 3, 4, 5, 6)) + adDate(folderStamp) +
                                   be32(0x80000000) + adDate(folderStamp) + std::string(8, '\0') +
                                   std::string("\x40\x00", 2) + std::string(22, '\0');
    EXPECT_EQ(readFileBytes(out + "/._Docs"), folderWant);
    EXPECT_EQ(mtimeOf(out + "/._Docs"), folderStamp);
    EXPECT_EQ(mtimeOf(out + "/Docs"), folderStamp);
    // No flags and no creation date: nothing to keep.
    EXPECT_FALSE(fileExists(out + "/._Plain"));
}

TEST(HmpExtract, NoSidecarForAFileWithoutForkOrFinderInfo) {
    TempDir t;
    Archive a;
    Entry plain = makeFile("plain", "x", std::string(4, '\0'), std::string(4, '\0'));
    a.entries = {plain};
    const std::string out = t / "out";
    RunResult r = runHmp({"extract", "-C", out, writeArchive(t, a)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(listFilesRecursive(out), std::vector<std::string>{"plain"});
}

std::string attribute(const std::string& path, const char* name) {
    ssize_t n = getxattr(path.c_str(), name, nullptr, 0);
    if (n < 0) return "<none>";
    std::string v(static_cast<size_t>(n), '\0');
    getxattr(path.c_str(), name, v.data(), v.size());
    return v;
}

TEST(HmpExtract, ExtendedAttributesHoldFinderInfoAndResourceFork) {
    TempDir t;
    std::string why;
    if (!userAttributesWork(t.path(), why)) GTEST_SKIP() << why;
    Archive a;
    Entry folder = makeFolder("Flagged");
    folder.finderFlags = 0x4000;
    a.entries = {bothForks(), folder};
    const std::string out = t / "out";
    RunResult r = runHmp({"extract", "--forks=xattr", "-C", out, writeArchive(t, a)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string file = out + "/Letter \xC3\xA9";
    EXPECT_EQ(listFilesRecursive(out), std::vector<std::string>{"Letter \xC3\xA9"});
    // A folder's Finder info, in a folder's form, on the folder itself.
    EXPECT_EQ(attribute(out + "/Flagged", "user.com.apple.FinderInfo"),
              std::string(8, '\0') + std::string("\x40\x00", 2) + std::string(22, '\0'));
    EXPECT_EQ(attribute(file, "user.com.apple.FinderInfo"),
              "TEXTttxt" + std::string("\x21\x04", 2) + std::string(22, '\0'));
    EXPECT_EQ(attribute(file, "user.com.apple.ResourceFork"), std::string(300, 'r') + "end");
    EXPECT_EQ(mtimeOf(file), localInstant(1993, 6, 15, 9, 5, 7));
}

TEST(HmpExtract, ResourceForkTooLargeForAnAttributeGoesToTheSidecar) {
    TempDir t;
    std::string why;
    if (!userAttributesWork(t.path(), why)) GTEST_SKIP() << why;
    Archive a;
    // Larger than any attribute value Linux file systems take (64 KiB).
    const std::string big(70000, 'R');
    a.entries = {withRsrc(makeFile("big", "d", "APPL", "Doug"), big)};
    const std::string out = t / "out";
    RunResult r = runHmp({"extract", "--forks=xattr", "-C", out, writeArchive(t, a)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "hmp: big: the resource fork is larger than this file system's extended "
                     "attributes allow: written as ._big\n");
    const std::string side = readFileBytes(out + "/._big");
    ASSERT_EQ(side.size(), kAppleDoubleHeaderSize + big.size());
    EXPECT_EQ(side.substr(kAppleDoubleHeaderSize), big);
    EXPECT_EQ(side.substr(78, 8), "APPLDoug");
}

TEST(HmpExtract, MacBinaryHoldsBothForks) {
    TempDir t;
    Archive a;
    a.entries = {bothForks()};
    const std::string out = t / "out";
    RunResult r = runHmp({"extract", "--forks=macbinary", "-C", out, writeArchive(t, a)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string mb = readFileBytes(out + "/Letter \xC3\xA9.bin");
    const std::string data = "Dear Bob,\rhello.\r";
    const std::string rsrc = std::string(300, 'r') + "end";
    ASSERT_EQ(mb.size(), 128u + 128 + 384);
    EXPECT_EQ(mb.substr(1, 9), "\x08Letter \x8e"); // the Mac name as stored
    EXPECT_EQ(mb.substr(65, 8), "TEXTttxt");
    EXPECT_EQ(mb.substr(128, data.size()), data);
    EXPECT_EQ(mb.substr(256, rsrc.size()), rsrc);
}

// --- damage -----------------------------------------------------------------

TEST(HmpExtract, DamagedForkLeavesNoFileUnlessKept) {
    TempDir t;
    Archive a;
    Entry bad = withRsrc(makeFile("bad", "xyz"), "rsrc");
    bad.rsrc.crc = 0x0001;
    a.entries = {makeFile("good", "fine"), bad, damagedFile("worse", "abc")};
    const std::string archive = writeArchive(t, a);

    RunResult r = runHmp({"extract", "-C", t / "out", archive});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("hmp: bad: resource fork: CRC mismatch, not kept\n"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("hmp: worse: data fork: CRC mismatch, not kept\n"), std::string::npos);
    EXPECT_EQ(listFilesRecursive(t / "out"), (std::vector<std::string>{"._good", "good"}));

    r = runHmp({"extract", "--keep-damaged", "-C", t / "kept", archive});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(listFilesRecursive(t / "kept"),
              (std::vector<std::string>{"._bad", "._good", "._worse", "bad", "good", "worse"}));
    EXPECT_EQ(readFileBytes(t / "kept/worse"), "abc");
}

TEST(HmpTest, OneDamagedForkAmongGoodOnes) {
    TempDir t;
    Archive a;
    a.entries = {makeFile("one", "first"), makeFolder("F", {damagedFile("two", "second")}),
                 withRsrc(makeFile("three", std::string(5000, 'z'), "TEXT", "ttxt"), "rs", 5)};
    const std::string archive = writeArchive(t, a);
    RunResult r = runHmp({"test", archive});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(
        r.out, "F/two: data fork (stored): CRC mismatch (stored 0x1234, decoded 0x" + [] {
            char h[8];
            uint16_t crc = 0;
            // CRC-16/ARC of "second"
            for (unsigned char c : std::string("second")) {
                crc ^= c;
                for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
            }
            std::snprintf(h, sizeof h, "%04X", crc);
            return std::string(h);
        }() + ")\n3 files, 4 forks tested: 1 damaged\n");

    r = runHmp({"test", "--json", archive});
    EXPECT_EQ(r.exitCode, 1);
    json j = json::parse(r.out);
    EXPECT_EQ(j["sound"], false);
    EXPECT_EQ(j["files"], 3);
    EXPECT_EQ(j["damaged"], 1);
    ASSERT_EQ(j["forks"].size(), 4u);
    std::vector<std::string> seen;
    for (const json& f : j["forks"])
        seen.push_back(f["path"].get<std::string>() + " " + f["fork"].get<std::string>() + " " +
                       f["method"].get<std::string>() + " " + f["status"].get<std::string>());
    EXPECT_EQ(seen,
              (std::vector<std::string>{"one data stored sound", "F/two data stored crc-mismatch",
                                        "three data stored sound", "three resource lzah sound"}));

    Archive good;
    good.entries = {makeFile("one", "first")};
    r = runHmp({"test", writeArchive(t, good, "good.hmp")});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "1 files, 1 forks tested: all sound\n");
}

TEST(HmpTest, TruncatedArchiveReportsTheForkAndGoesOn) {
    TempDir t;
    Archive a;
    a.entries = {makeFile("one", "first"), makeFile("two", std::string(4000, 'q'))};
    Bytes bytes;
    std::string err;
    ASSERT_TRUE(buildArchive(a, bytes, err)) << err;
    bytes.resize(bytes.size() - 1000); // the last fork loses its end
    writeBytes(t / "cut.hmp", bytes);
    RunResult r = runHmp({"test", "--json", t / "cut.hmp"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    json j = json::parse(r.out);
    ASSERT_EQ(j["forks"].size(), 2u);
    EXPECT_EQ(j["forks"][0]["status"], "sound");
    EXPECT_EQ(j["forks"][1]["status"], "unreadable");
    EXPECT_FALSE(j["forks"][1]["message"].get<std::string>().empty());
}

// A fork whose first read fails unwinds out of its decoder's construction;
// what the decoder had taken (buffers, two duplicated handles) must go with
// it, or 600 such forks use up a limit of 64 descriptors long before the
// sound file after them.
TEST(HmpExtract, ForksFailingAtTheirFirstReadHoldNoDescriptors) {
    TempDir t;
    constexpr int kBad = 600;
    Archive a;
    a.version = 2;
    for (int i = 0; i < kBad; ++i) {
        Entry e = makeFile("bad" + std::to_string(i), "");
        e.data.stored = toBytes("xy");
        e.data.length = 100000;
        e.data.packed = 100000;
        a.entries.push_back(e);
    }
    a.entries.push_back(makeFile("good", "the sound file"));
    Bytes bytes;
    std::string err;
    ASSERT_TRUE(buildArchive(a, bytes, err)) << err;
    // Each bad data fork is moved to the archive's last four bytes (through
    // the resource fork's stored length, which places it), so that its first
    // read of 8192 bytes comes up short. The links give every header's place.
    uint32_t at = 22;
    const size_t size = bytes.size();
    for (int i = 0; i < kBad; ++i) {
        ASSERT_LT(at + 112, size);
        a.entries[i].rsrc.packed = static_cast<uint32_t>(size - 4 - (at + 112));
        at = static_cast<uint32_t>(bytes[at + 54]) << 24 | bytes[at + 55] << 16 |
             bytes[at + 56] << 8 | bytes[at + 57];
    }
    ASSERT_TRUE(buildArchive(a, bytes, err)) << err;
    ASSERT_EQ(bytes.size(), size);
    ASSERT_TRUE(writeBytes(t / "a.hmp", bytes));

    const std::string out = t / "out";
    RunOptions o;
    o.closeStdin = true;
    RunResult r = runProgram(
        "/bin/sh",
        {"-c", "ulimit -n 64 && exec \"$0\" \"$@\"", hmpPath(), "extract", "-C", out, t / "a.hmp"},
        o);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(readFileBytes(out + "/good"), "the sound file") << r.err.substr(0, 2000);
    EXPECT_EQ(r.err.find("Too many open files"), std::string::npos);
    EXPECT_NE(r.err.find("bad599"), std::string::npos);
}

// The format's lengths are unsigned: a run-length fork of 3 GiB (25 MB
// stored) decodes whole and sound.
TEST(HmpTest, ForkOfThreeGibibytesDecodes) {
    TempDir t;
    constexpr uint64_t kLength = 3ull << 30;
    Archive a;
    Entry e = makeFile("big", "");
    e.data = runLengthFork('A', kLength);
    a.entries = {e, makeFile("after", "small")};
    RunResult r = runHmp({"test", writeArchive(t, a)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "2 files, 2 forks tested: all sound\n");
}

// What starts more than 2 GiB into its file is out of the library's reach:
// said as a limit when the file is that long, as damage when the header
// points past the end of a short file.
TEST(HmpTest, WhatLiesBeyondTwoGibibytesIsALimitNotDamage) {
    TempDir t;
    Archive a;
    Entry e = makeFile("far", "data");
    e.rsrc.packed = 0x80000000u; // the data fork follows 2 GiB of resource fork
    a.entries = {e};
    const std::string forkBeyond = writeArchive(t, a, "fork.hmp");
    // The next entry after that one, counted from the lengths, is past 2 GiB.
    a.entries.push_back(makeFile("next", "x"));
    a.archiveLength = 0xC0000000u;
    const std::string entryBeyond = writeArchive(t, a, "entry.hmp");

    RunResult shortFile = runHmp({"test", forkBeyond});
    EXPECT_EQ(shortFile.exitCode, 1);
    EXPECT_NE(shortFile.err.find("cut short"), std::string::npos) << shortFile.err;
    EXPECT_EQ(shortFile.err.find("not supported"), std::string::npos) << shortFile.err;

    for (const std::string& path : {forkBeyond, entryBeyond})
        ASSERT_EQ(truncate(path.c_str(), 3ll << 30), 0);
    RunResult fork = runHmp({"test", forkBeyond});
    EXPECT_EQ(fork.exitCode, 1);
    EXPECT_NE(fork.out.find("far: data fork (stored): unreadable (starts more than 2 GiB into the "
                            "file, which is not supported)"),
              std::string::npos)
        << fork.out;
    EXPECT_EQ(fork.err.find("cut short"), std::string::npos) << fork.err;
    EXPECT_EQ(fork.out.find("damaged stream"), std::string::npos) << fork.out;
    RunResult entry = runHmp({"list", entryBeyond});
    EXPECT_EQ(entry.exitCode, 1);
    EXPECT_NE(entry.err.find("lies more than 2 GiB into the file, which is not supported"),
              std::string::npos)
        << entry.err;
    EXPECT_EQ(entry.err.find("cut short"), std::string::npos) << entry.err;
}

TEST(HmpTest, EveryMethodDecodesThroughTheFacade) {
    TempDir t;
    std::string text;
    for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i * 7 % 13) + " of the text\r";
    struct {
        const char* name;
        int method;
        int preset;
    } methods[] = {{"m0", 0, 0}, {"m1", 1, 0}, {"m2", 2, 0},   {"m3", 3, 0},
                   {"m5", 5, 0}, {"m8", 8, 0}, {"m13", 13, 0}, {"m13p", 13, 3}};
    Archive a;
    for (const auto& m : methods) {
        Entry e = withRsrc(makeFile(m.name, text + m.name), text, m.method);
        e.data.method = m.method;
        e.data.options.preset = e.rsrc.options.preset = m.preset;
        a.entries.push_back(e);
    }
    const std::string archive = writeArchive(t, a);
    RunResult r = runHmp({"test", archive});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "8 files, 16 forks tested: all sound\n");
    r = runHmp({"extract", "-C", t / "out", archive});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const auto& m : methods) {
        EXPECT_EQ(readFileBytes(t / "out" + "/" + m.name), text + m.name) << m.name;
        EXPECT_EQ(readFileBytes(t / "out" + "/._" + m.name).substr(kAppleDoubleHeaderSize), text)
            << m.name;
    }
}

TEST(HmpTest, ForksThatCannotBeDecodedAreNamed) {
    TempDir t;
    Entry unsupported = makeFile("four", "abcd");
    unsupported.data.methodByte = 0x04;
    unsupported.data.stored = toBytes("abcd");
    Entry encrypted = makeFile("locked", "abcd");
    encrypted.data.methodByte = 0x10;
    encrypted.data.stored = toBytes("abcd");
    Archive a;
    a.entries = {unsupported, encrypted, makeFile("fine", "ok")};
    const std::string archive = writeArchive(t, a);

    RunResult r = runHmp({"test", "--json", archive});
    EXPECT_EQ(r.exitCode, 1);
    json j = json::parse(r.out);
    ASSERT_EQ(j["forks"].size(), 3u);
    EXPECT_EQ(j["forks"][0]["status"], "unsupported");
    EXPECT_EQ(j["forks"][0]["method"], "method-4");
    EXPECT_EQ(j["forks"][1]["status"], "encrypted");
    EXPECT_EQ(j["forks"][2]["status"], "sound");

    r = runHmp({"extract", "-C", t / "out", archive});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "hmp: four: data fork: compression method 4 is not supported, skipped\n"
                     "hmp: locked: encrypted or optimised, skipped\n");
    EXPECT_EQ(listFilesRecursive(t / "out"), (std::vector<std::string>{"._fine", "fine"}));
}

// --- listing ----------------------------------------------------------------

TEST(HmpList, JsonParsesBackWithEveryField) {
    TempDir t;
    Archive a;
    Entry folder = makeFolder("Docs \xa5", {bothForks()});
    folder.modifyDate = macDate(1995, 12, 31, 23, 59, 58);
    folder.finderFlags = 0x000C;
    Entry old = makeFile("zero", "");
    old.modifyDate = 0; // the Mac's own zero date, common on old disks
    a.entries = {folder, old};
    RunResult r = runHmp({"list", "--json", writeArchive(t, a)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    json j = json::parse(r.out);
    const json& e = j["entries"];
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0]["path"], "Docs \xE2\x80\xA2");
    EXPECT_EQ(e[0]["kind"], "folder");
    EXPECT_EQ(e[0]["finderFlags"], 12);
    EXPECT_EQ(e[0]["modified"], "1995-12-31T23:59:58");
    const json& f = e[1];
    EXPECT_EQ(f["path"], "Docs \xE2\x80\xA2/Letter \xC3\xA9");
    EXPECT_EQ(f["kind"], "file");
    EXPECT_EQ(f["depth"], 1);
    EXPECT_EQ(f["type"], "TEXT");
    EXPECT_EQ(f["creator"], "ttxt");
    EXPECT_EQ(f["finderFlags"], 0x2104);
    EXPECT_EQ(f["created"], "1990-01-02T03:04:05");
    EXPECT_EQ(f["modified"], "1993-06-15T09:05:07");
    EXPECT_EQ(f["encrypted"], false);
    EXPECT_EQ(f["dataFork"]["length"], 17);
    EXPECT_EQ(f["dataFork"]["method"], "stored");
    EXPECT_EQ(f["dataFork"]["packed"], 17);
    EXPECT_EQ(f["resourceFork"]["length"], 303);
    EXPECT_EQ(f["resourceFork"]["method"], "rle");
    EXPECT_LT(f["resourceFork"]["packed"].get<int>(), 303);
    EXPECT_EQ(e[2]["modified"], "1904-01-01T00:00:00");
}

// Old disks are often copied under file names in a legacy encoding: the JSON
// must still come out, with the archive's own name made valid text.
TEST(HmpList, JsonForAnArchiveWhoseFileNameIsNotUtf8) {
    TempDir t;
    Archive a;
    a.entries = {makeFile("f", "x")};
    const std::string archive = writeArchive(t, a, "caf\xe9.hmp");
    for (const char* command : {"list", "test"}) {
        RunResult r = runHmp({command, "--json", archive});
        ASSERT_EQ(r.exitCode, 0) << command << r.err;
        json j = json::parse(r.out);
        EXPECT_EQ(j["archive"], t / "caf\xEF\xBF\xBD.hmp") << command;
    }
}

TEST(HmpList, TextListsEveryEntryWithItsPathAndTotals) {
    TempDir t;
    Archive a;
    a.entries = {makeFolder("Docs", {bothForks()})};
    const std::string archive = writeArchive(t, a);
    const struct {
        std::vector<std::string> options;
        std::string fileLine; // the start of the file's line
        size_t pathColumn;
    } layouts[] = {
        // Fits 100 columns whatever the numbers (10 digits each).
        {{}, "TEXT ttxt         17        303         25    8% 1993-06-15 09:05   ", 68},
        {{"-l"},
         "TEXT ttxt 0x2104 1990-01-02T03:04:05 1993-06-15T09:05:07        17        17 stored",
         123},
    };
    for (const auto& layout : layouts) {
        std::vector<std::string> args{"list"};
        args.insert(args.end(), layout.options.begin(), layout.options.end());
        args.push_back(archive);
        RunResult r = runHmp(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::vector<std::string> lines;
        for (size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(r.out.substr(at, end - at));
        // Header, folder line, file line, totals.
        ASSERT_EQ(lines.size(), 4u) << r.out;
        EXPECT_EQ(lines[2].rfind(layout.fileLine, 0), 0u) << r.out;
        // The paths of folders and files stand in the header's Path column.
        EXPECT_EQ(lines[0].find("Path"), layout.pathColumn) << lines[0];
        EXPECT_EQ(lines[0].substr(layout.pathColumn), "Path");
        EXPECT_EQ(lines[1].substr(layout.pathColumn), "Docs/") << r.out;
        EXPECT_EQ(lines[2].substr(layout.pathColumn), "Docs/Letter \xC3\xA9") << r.out;
        EXPECT_EQ(lines[3], "1 file, 1 folder: 320 bytes, packed to 25 (8%)");
    }
}

// --- selection and existing files -------------------------------------------------

TEST(HmpExtract, PatternsSelectByPathAndFoldersWhole) {
    TempDir t;
    Archive a;
    a.entries = {
        makeFolder("Docs", {makeFile("a.txt", "1"), makeFolder("Old", {makeFile("b", "2")})}),
        makeFile("c.txt", "3"), makeFile("d", "4")};
    const std::string archive = writeArchive(t, a);
    struct {
        std::vector<std::string> patterns;
        std::vector<std::string> files;
        int exit;
    } cases[] = {
        {{"Docs"}, {"Docs/Old/b", "Docs/a.txt"}, 0},
        {{"Docs/"}, {"Docs/Old/b", "Docs/a.txt"}, 0},
        {{"*.txt"}, {"c.txt"}, 0}, // "*" stays within one level
        {{"*/*.txt", "d"}, {"Docs/a.txt", "d"}, 0},
        {{"Docs/O?d"}, {"Docs/Old/b"}, 0},
        {{"nothing", "d"}, {"d"}, 1},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string out = t / ("out" + std::to_string(n++));
        std::vector<std::string> args{"extract", "--forks=none", "-C", out, archive};
        args.insert(args.end(), c.patterns.begin(), c.patterns.end());
        RunResult r = runHmp(args);
        EXPECT_EQ(r.exitCode, c.exit) << c.patterns[0] << r.err;
        EXPECT_EQ(listFilesRecursive(out), c.files) << c.patterns[0];
        if (c.exit) {
            EXPECT_EQ(r.err, "hmp: nothing: no entry of the archive matches\n");
        }
    }
}

TEST(HmpExtract, OverwriteRules) {
    TempDir t;
    Archive a;
    Entry e = makeFile("f", "archived");
    e.modifyDate = macDate(2001, 5, 5, 12, 0, 0);
    a.entries = {e};
    const std::string archive = writeArchive(t, a);
    const int64_t archived = localInstant(2001, 5, 5, 12, 0, 0);
    struct {
        const char* rule;
        int64_t existingTime;
        const char* content;
        const char* message;
    } cases[] = {
        {"never", archived - 100, "old", "hmp: f: already exists, skipped (see --overwrite)\n"},
        {"always", archived + 100, "archived", ""},
        {"newer", archived - 100, "archived", ""},
        {"newer", archived, "old", "hmp: f: the existing file is as new or newer, skipped\n"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string out = t / ("o" + std::to_string(n++));
        mkdir(out.c_str(), 0777);
        writeFileBytes(out + "/f", "old");
        timespec times[2] = {{static_cast<time_t>(c.existingTime), 0},
                             {static_cast<time_t>(c.existingTime), 0}};
        utimensat(AT_FDCWD, (out + "/f").c_str(), times, 0);
        RunResult r =
            runHmp({"extract", "--forks=none", "--overwrite", c.rule, "-C", out, archive});
        EXPECT_EQ(r.exitCode, 0) << c.rule << r.err;
        EXPECT_EQ(readFileBytes(out + "/f"), c.content) << c.rule;
        EXPECT_EQ(r.err, c.message) << c.rule;
    }
}

// A file whose name is another file's sidecar name, or a file already in DIR
// under that name, is not the sidecar's to replace or to clean up: the entry
// whose companion would take it is written under another name, or (a file of
// the user's) skipped as a whole.
TEST(HmpExtract, SidecarNeverTakesAnotherFilesPlace) {
    TempDir t;
    Entry x = withRsrc(makeFile("x", "xdata", "TEXT", "ttxt"), "xrsrc");
    Entry damagedX = x;
    damagedX.rsrc.crc = 0x0001;
    struct {
        const char* label;
        std::vector<Entry> entries;
        bool preexisting; // "._x" is in DIR before the run, not in the archive
        const char* forks;
        int exitCode;
        std::vector<std::string> files; // in DIR afterwards
    } cases[] = {
        {"entry, appledouble",
         {makeFile("._x", "precious"), x},
         false,
         "appledouble",
         0,
         {"._._x", "._x", "._x (2)", "x (2)"}},
        {"entry, xattr, damaged",
         {makeFile("._x", "precious"), damagedX},
         false,
         "xattr",
         1,
         {"._x"}},
        {"in DIR, appledouble", {x}, true, "appledouble", 0, {"._x"}},
        {"in DIR, xattr, damaged", {damagedX}, true, "xattr", 1, {"._x"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        Archive a;
        a.entries = c.entries;
        const std::string archive = writeArchive(t, a, "s" + std::to_string(n) + ".hmp");
        const std::string out = t / ("s" + std::to_string(n++));
        mkdir(out.c_str(), 0777);
        if (c.preexisting) writeFileBytes(out + "/._x", "precious");
        RunResult r = runHmp({"extract", std::string("--forks=") + c.forks, "-C", out, archive});
        EXPECT_EQ(r.exitCode, c.exitCode) << c.label << r.err;
        EXPECT_EQ(readFileBytes(out + "/._x"), "precious") << c.label << r.err;
        EXPECT_EQ(listFilesRecursive(out), c.files) << c.label;
    }
}

// --- progress ---------------------------------------------------------------

Archive largeArchive() {
    Archive a;
    a.entries = {makeFile("big", std::string(3u << 20, 'b'))};
    a.entries[0].data.method = 1;
    return a;
}

TEST(HmpProgress, AbsentWhenStandardErrorIsNotATerminal) {
    TempDir t;
    RunResult r =
        runHmp({"extract", "--progress", "-C", t / "out", writeArchive(t, largeArchive())});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readFileBytes(t / "out/big").size(), 3u << 20);
}

// Everything the child writes to the terminal, stdout too unless `quiet`.
std::string onATerminal(const std::vector<std::string>& args, bool quiet, int& status) {
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    EXPECT_GE(pid, 0);
    if (pid == 0) {
        if (quiet) dup2(open("/dev/null", O_WRONLY), 1);
        std::vector<char*> argv{const_cast<char*>("hmp")};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(HMP_BIN, argv.data());
        _exit(127);
    }
    std::string seen;
    char buf[4096];
    for (;;) {
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break; // EIO once the child has gone
        seen.append(buf, static_cast<size_t>(n));
    }
    waitpid(pid, &status, 0);
    close(master);
    return seen;
}

// Whether `seen` holds a bar drawn part-way: "\r[", some '#', some '-',
// "]", blanks, then 1 to 99 and "%".
bool hasPartialBar(const std::string& seen) {
    for (size_t at = seen.find("\r["); at != std::string::npos; at = seen.find("\r[", at + 1)) {
        size_t i = at + 2;
        auto run = [&](char c) {
            const size_t from = i;
            while (i < seen.size() && seen[i] == c) ++i;
            return i > from;
        };
        if (!run('#') || !run('-') || i >= seen.size() || seen[i++] != ']' || !run(' ')) continue;
        if (i >= seen.size() || seen[i] < '1' || seen[i] > '9') continue;
        ++i;
        if (i < seen.size() && seen[i] >= '0' && seen[i] <= '9') ++i;
        if (i < seen.size() && seen[i] == '%') return true;
    }
    return false;
}

TEST(HmpProgress, DrawnOnATerminalMovingWithinAFile) {
    TempDir t;
    const std::string archive = writeArchive(t, largeArchive());
    int status = 0;
    const std::string seen =
        onATerminal({"extract", "--progress", "-C", t / "out", archive}, true, status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(seen.find("\r[##############################] 100%"), std::string::npos) << seen;
    EXPECT_NE(seen.find("big"), std::string::npos);
    // The archive is one file: the bar moves with the bytes decoded in it
    // (how far each step goes depends on the size of the decoder's writes).
    EXPECT_TRUE(hasPartialBar(seen)) << seen;
}

TEST(HmpProgress, PathsOfVerboseArePrintedAboveTheBar) {
    TempDir t;
    Archive a = largeArchive();
    a.entries.push_back(makeFile("second", std::string(2u << 20, 's')));
    const std::string archive = writeArchive(t, a);
    int status = 0;
    const std::string seen =
        onATerminal({"extract", "--progress", "-v", "-C", t / "out", archive}, false, status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The bar is cleared, the path printed on a line of its own, the bar drawn
    // again below it.
    const size_t big = seen.find("\r\x1b[Kbig\r\n\r[");
    EXPECT_NE(big, std::string::npos) << seen;
    EXPECT_NE(seen.find("\r\x1b[Ksecond\r\n", big), std::string::npos) << seen;
}

// --- errors -------------------------------------------------------------------

TEST(HmpErrors, OneLineAndNonZeroExit) {
    TempDir t;
    writeFileBytes(t / "junk.hmp", std::string(100, 'j'));
    Archive a;
    a.entries = {makeFile("x", "y")};
    a.entries[0].badHeaderCRC = true;
    const std::string damaged = writeArchive(t, a, "bad.hmp");
    struct {
        std::vector<std::string> args;
        int exit;
    } cases[] = {
        {{"list", t / "missing.hmp"}, 1},
        {{"test", t / "junk.hmp"}, 1},
        {{"extract", "-C", t / "o", damaged}, 1},
        {{"list", t.path()}, 1},
        {{"extract", "--forks=resource", "x.hmp"}, 2},
        {{"frobnicate"}, 2},
        {{}, 2},
    };
    for (const auto& c : cases) {
        RunResult r = runHmp(c.args);
        const std::string what = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(r.exitCode, c.exit) << what << r.err;
        EXPECT_EQ(r.signal, 0) << what;
        EXPECT_EQ(r.out, "") << what;
        ASSERT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << what << ": " << r.err;
        EXPECT_EQ(r.err.rfind("hmp: ", 0), 0u) << r.err;
    }
    EXPECT_FALSE(fileExists(t / "o/x"));
}

TEST(HmpErrors, EmptyArchiveListsNothingAndTestsSound) {
    TempDir t;
    Archive a;
    const std::string archive = writeArchive(t, a);
    RunResult r = runHmp({"list", "--json", archive});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(json::parse(r.out)["entries"].size(), 0u);
    r = runHmp({"test", archive});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "0 files, 0 forks tested: all sound\n");
}

} // namespace
