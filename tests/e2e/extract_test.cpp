// Extraction end to end: archives built at test time with the writer, the
// program run on them, and what it printed and wrote compared byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <vector>

#include "e2e/dehamper_run.h"
#include "mac/maclib.h"
#include "support/crc.h"
#include "support/fixture.h"
#include "support/run.h"

namespace fs = std::filesystem;
using hmpw::Archive;
using hmpw::Entry;
using hmpw::makeFile;
using hmpw::makeFolder;

namespace {

// The instant whose local fields are the date's, truncated to the minute.
time_t stampOf(int year, int month, int day, int hour, int minute) {
    tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_isdst = -1;
    return mktime(&t);
}

time_t mtimeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
}

void setMtime(const std::string& path, time_t t) {
    utimbuf u{t, t};
    ASSERT_EQ(utime(path.c_str(), &u), 0);
}

// The program runs inside `run`.
class Extract : public DehamperRun {
protected:
    RunResult dehamper(std::vector<std::string> args, const std::string& input = "",
                       long sizeLimit = -1, const std::vector<std::string>& patterns = {}) {
        return DehamperRun::dehamper(std::move(args), sizeLimit, input, patterns);
    }
    std::string at(const std::string& rel) { return readFileBytes(run + "/" + rel); }
    std::vector<std::string> files() { return listFilesRecursive(run); }

    const std::string& run = work;
    const std::string& runDos = workDos;
};

TEST_F(Extract, OneTopFolderGoesIntoTheCurrentDirectoryWithDates) {
    Entry readMe = makeFile("Read Me", "first\rsecond\r", "TEXT");
    readMe.modifyDate = hmpw::macDate(1993, 6, 15, 9, 5, 30);
    Entry packed = makeFile("Packed.bin", std::string(1000, 'z') + "tail");
    packed.data.method = 1;
    packed.modifyDate = hmpw::macDate(2001, 2, 3, 4, 5, 0);
    build({makeFolder("Letters", {readMe, makeFolder("Old", {packed})})});

    RunResult r = dehamper({});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, wrote("Read Me", "LETTERS\\README.TXT") +
                         wrote("Packed.bin", "LETTERS\\OLD\\PACKED.BIN"));
    EXPECT_EQ(files(), (std::vector<std::string>{"LETTERS/OLD/PACKED.BIN", "LETTERS/README.TXT"}));
    EXPECT_EQ(at("LETTERS/README.TXT"), "first\rsecond\r");
    EXPECT_EQ(at("LETTERS/OLD/PACKED.BIN"), std::string(1000, 'z') + "tail");
    EXPECT_EQ(mtimeOf(run + "/LETTERS/README.TXT"), stampOf(1993, 6, 15, 9, 5));
    EXPECT_EQ(mtimeOf(run + "/LETTERS/OLD/PACKED.BIN"), stampOf(2001, 2, 3, 4, 5));
}

TEST_F(Extract, SeveralTopItemsGoIntoADirectoryNamedAfterTheArchive) {
    Archive a;
    a.entries = {makeFile("a", "1"), makeFile("b", "2")};
    build(a, "PICS.V1.hmp");
    std::vector<std::string> args{dir / "PICS.V1.hmp"};
    RunOptions o;
    o.cwd = run;
    RunResult r = runProgram(dehamperPath(), args, o);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(files(), (std::vector<std::string>{"PICS/A", "PICS/B"}));

    // With -o, -d, -i or a pattern no such directory is made.
    build({makeFile("a", "1"), makeFile("b", "2")});
    const std::vector<std::vector<std::string>> variants = {{"-d"}, {"-i"}, {"-oX"}, {"-r"}};
    for (const auto& v : variants) {
        fs::remove_all(run);
        fs::create_directories(run);
        // The last variant selects by pattern.
        r = dehamper(v, "yy", -1,
                     v[0] == "-r" ? std::vector<std::string>{"*"} : std::vector<std::string>{});
        EXPECT_EQ(r.exitCode, 0) << v[0];
        std::vector<std::string> expected{"A", "B"};
        if (v[0] == "-oX") expected = {"X/A", "X/B"};
        EXPECT_EQ(files(), expected) << v[0];
    }
}

// Every method code reaches its decoder; the two method-13 forks share the
// archive's one decoder, rebound for the second.
TEST_F(Extract, EveryMethodThroughTheMethodTable) {
    std::string text;
    for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i % 17) + " of the text\r";
    std::vector<Entry> files;
    for (int method : {0, 1, 2, 3, 5, 8, 13, 13}) {
        Entry e = makeFile("m" + std::to_string(method) + "_" + std::to_string(files.size()), text);
        e.data.method = method;
        e.rsrc.content = hmpw::toBytes(text.substr(0, 999));
        e.rsrc.method = method;
        if (files.size() == 7) e.data.options.preset = 2;
        files.push_back(e);
    }
    build({makeFolder("M", files)});
    RunResult r = dehamper({"-mb"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    std::vector<std::string> names = listFilesRecursive(run + "/M");
    ASSERT_EQ(names.size(), 8u) << r.out;
    for (const auto& name : names) {
        std::string got = at("M/" + name);
        ASSERT_EQ(got.size(), 128 + (text.size() + 127) / 128 * 128 + 1024) << name;
        EXPECT_EQ(got.substr(128, text.size()), text) << name;
        EXPECT_EQ(got.substr(128 + (text.size() + 127) / 128 * 128, 999), text.substr(0, 999))
            << name;
    }
}

TEST_F(Extract, EmptyFolderIsReportedAndMade) {
    build({makeFolder("Top", {makeFolder("Empty"), makeFile("f", "x")})});
    RunResult r = dehamper({});
    EXPECT_EQ(r.out, "Dehampering Folder \"Empty\" to Directory " + runDos + "\\TOP\\EMPTY\n" +
                         wrote("f", "TOP\\F"));
    EXPECT_TRUE(fs::is_directory(run + "/TOP/EMPTY"));
}

TEST_F(Extract, LineEndTranslation) {
    Entry text = makeFile("t", "a\rb\r\nc", "TEXT");
    Entry bin = makeFile("b", "a\rb", "BINA");
    build({makeFolder("F", {text, bin})});
    RunResult r = dehamper({"-c"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(at("F/T.TXT"), "a\r\nb\r\n\nc");
    EXPECT_EQ(at("F/B"), "a\rb");

    // With -mb the forks go out as they are.
    fs::remove_all(run + "/F");
    r = dehamper({"-c", "-mb"});
    EXPECT_EQ(at("F/T.TXT").substr(128, 6), "a\rb\r\nc");
}

std::string macBinaryOf(const std::string& name, const std::string& type, const std::string& data,
                        const std::string& rsrc, uint32_t modified) {
    std::string h(128, '\0');
    h[1] = static_cast<char>(name.size());
    h.replace(2, name.size(), name);
    h.replace(65, 4, type);
    h.replace(69, 4, "????");
    auto be32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) h[at + i] = static_cast<char>(v >> (24 - 8 * i));
    };
    be32(83, static_cast<uint32_t>(data.size()));
    be32(87, static_cast<uint32_t>(rsrc.size()));
    be32(95, modified);
    h[122] = h[123] = static_cast<char>(0x81);
    // The header CRC: CRC-16, polynomial 0x1021, from 0, over bytes 0-123.
    uint16_t crc = 0;
    for (int i = 0; i < 124; ++i) {
        crc ^= static_cast<uint16_t>(static_cast<uint8_t>(h[i]) << 8);
        for (int b = 0; b < 8; ++b)
            crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    h[124] = static_cast<char>(crc >> 8);
    h[125] = static_cast<char>(crc);
    auto padded = [](std::string s) { return s + std::string((128 - s.size() % 128) % 128, '\0'); };
    return h + padded(data) + padded(rsrc);
}

TEST_F(Extract, MacBinaryOnRequestAndByKind) {
    Entry plain = withRsrc(makeFile("plain", std::string(300, 'd')), "RSRC", 1);
    Entry cdev = withRsrc(makeFile("Panel", "code", "cdev"), std::string(256, 'r'));
    Entry app = withRsrc(makeFile("App", "", "APPL"), "x");
    Entry text = makeFile("Note", "n\r", "TEXT");
    for (Entry* e : {&plain, &cdev, &app, &text}) e->modifyDate = hmpw::macDate(1990, 1, 2, 3, 4);
    const uint32_t date = hmpw::macDate(1990, 1, 2, 3, 4);
    build({makeFolder("M", {plain, cdev, app, text})});

    RunResult r = dehamper({});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(at("M/PLAIN"), std::string(300, 'd')); // data fork only
    EXPECT_EQ(at("M/PANEL"), macBinaryOf("Panel", "cdev", "code", std::string(256, 'r'), date));
    EXPECT_EQ(at("M/APP"), macBinaryOf("App", "APPL", "", "x", date));
    EXPECT_EQ(at("M/NOTE.TXT"), "n\r");

    fs::remove_all(run + "/M");
    r = dehamper({"-mb"});
    EXPECT_EQ(at("M/PLAIN"), macBinaryOf("plain", "BINA", std::string(300, 'd'), "RSRC", date));
    EXPECT_EQ(at("M/NOTE.TXT"), macBinaryOf("Note", "TEXT", "n\r", "", date));
}

// Both forks stored as they are, under the given method bytes.
Entry withMethodByte(Entry e, uint8_t dataByte, uint8_t rsrcByte = 0) {
    e.data.methodByte = dataByte;
    e.data.stored = e.data.content;
    e.rsrc.methodByte = rsrcByte;
    e.rsrc.stored = e.rsrc.content;
    return e;
}

TEST_F(Extract, SkipMessages) {
    build({makeFolder(
        "S", {
                 withMethodByte(makeFile("enc", "x"), 0x10),
                 withMethodByte(makeFile("rsrcenc", "x"), 0x00, 0x20),
                 withMethodByte(makeFile("m4", "x"), 0x04),
                 withMethodByte(makeFile("m9", "x"), 0x09),
                 withMethodByte(makeFile("m10", "x"), 0x0A),
                 withMethodByte(makeFile("m15", "x"), 0x0F),
                 // Not MacBinary: the resource fork's method is not looked at.
                 withMethodByte(withRsrc(makeFile("rsrc6", "ok"), "r"), 0x00, 0x06),
                 // MacBinary by kind: it is.
                 withMethodByte(withRsrc(makeFile("cdev6", "ok", "cdev"), "r"), 0x00, 0x06),
                 makeFile("exists", "new"),
             })});
    fs::create_directories(run + "/S");
    writeFileBytes(run + "/S/EXISTS", "old");
    RunResult r = dehamper({});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(
        r.out,
        "Encrypted or optimized file \"enc\" skipped.\n"
        "Encrypted or optimized file \"rsrcenc\" skipped.\n"
        "Compression method 2 is not supported. The file \"m4\" was skipped.\n"
        "Compression method 1 is not supported. The file \"m9\" was skipped.\n"
        "Compression method is unknown and is not supported. The file \"m10\" was skipped.\n"
        "Compression method is unknown and is not supported. The file \"m15\" was skipped.\n" +
            wrote("rsrc6", "S\\RSRC6") +
            "Compression method 4 is not supported. The file \"cdev6\" was skipped.\n"
            "File \"exists\" already exists and will be skipped. (see -r option)\n");
    EXPECT_EQ(files(), (std::vector<std::string>{"S/EXISTS", "S/RSRC6"}));
    EXPECT_EQ(at("S/EXISTS"), "old");
}

TEST_F(Extract, MissingDirectoryWithDirectoriesOff) {
    build({makeFolder("F", {makeFile("a", "1")})});
    RunResult r = dehamper({"-d", "-onowhere\\"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "The directory for " + runDos + "\\NOWHERE\\A doesn't exist, file skipped.\n");
    EXPECT_TRUE(files().empty());
}

TEST_F(Extract, ReplaceAndNewerOnly) {
    Entry f = makeFile("f", "archived");
    f.modifyDate = hmpw::macDate(2000, 5, 6, 7, 8, 0);
    build({makeFolder("D", {f})});
    const time_t archived = stampOf(2000, 5, 6, 7, 8);
    const std::string path = run + "/D/F";
    fs::create_directories(run + "/D");
    const struct {
        std::vector<std::string> args;
        time_t existing;
        bool replaced;
    } cases[] = {
        {{"-r"}, archived + 3600, true},       // -r replaces whatever the times
        {{"-r", "-n"}, archived + 3600, true}, // and wins over -n
        {{"-n"}, archived, false},             // as new: kept
        {{"-n"}, archived + 60, false},        // newer: kept
        {{"-n"}, archived - 60, true},         // older: replaced
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.size() == 1 ? c.args[0] : "-r -n");
        writeFileBytes(path, "existing");
        setMtime(path, c.existing);
        RunResult r = dehamper(c.args);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(readFileBytes(path), c.replaced ? "archived" : "existing");
        if (c.replaced) {
            EXPECT_EQ(r.out, wrote("f", "D\\F"));
            EXPECT_EQ(mtimeOf(path), archived);
        } else {
            EXPECT_EQ(r.out,
                      "Won't replace newer version of " + runDos + "\\D\\F, file skipped.\n");
        }
    }
}

TEST_F(Extract, InteractiveAnswersFromAPipe) {
    build({makeFolder("I", {makeFile("one", "1"), makeFile("two", "2"), makeFile("three", "3")})});
    const std::string ask1 =
        "Dehamper \"one\" to " + runDos + "\\I\\ONE ? \n(Yes/No/Rename/Cancel)";
    const std::string ask2 =
        "Dehamper \"two\" to " + runDos + "\\I\\TWO ? \n(Yes/No/Rename/Cancel)";
    const std::string ask3 =
        "Dehamper \"three\" to " + runDos + "\\I\\THREE ? \n(Yes/No/Rename/Cancel)";

    // y writes, n skips, another key asks again, r takes a bare new name in
    // the same directory.
    RunResult r = dehamper({"-i"}, "Nxyr renamed.bin\n");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, ask1 + "\n" + ask2 + ask2 + "\n" + wrote("two", "I\\TWO") + ask3 +
                         "\nEnter new name >\n" + "Dehampering \"three\" to " + runDos +
                         "\\I\\RENAMED.BIN\n");
    EXPECT_EQ(files(), (std::vector<std::string>{"I/RENAMED.BIN", "I/TWO"}));
    EXPECT_EQ(at("I/RENAMED.BIN"), "3");

    // y replaces an existing file without -r.
    writeFileBytes(run + "/I/TWO", "old");
    r = dehamper({"-i"}, "nyn");
    EXPECT_EQ(at("I/TWO"), "2");

    // c ends the run at once with exit code 0; so does the end of input.
    for (const char* input : {"c", "", "n"}) {
        fs::remove_all(run + "/I");
        r = dehamper({"-i"}, input);
        EXPECT_EQ(r.exitCode, 0) << input;
        EXPECT_FALSE(r.timedOut);
        EXPECT_TRUE(files().empty()) << input;
    }
    // End of input at the rename prompt is a Cancel too.
    r = dehamper({"-i"}, "r");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(files().empty());
}

TEST_F(Extract, PatternsSelect) {
    build({
        makeFolder("DOCS",
                   {makeFile("READ.ME", "r"), makeFolder("OLD", {makeFile("NOTES.TXT", "n")})}),
        makeFile("TOP.TXT", "t"),
        makeFile("ABXA", "a"),
        makeFile("a\\b", "s"),
    });
    const struct {
        std::vector<std::string> patterns;
        std::vector<std::string> files;
    } cases[] = {
        {{"DOCS"}, {"DOCS/OLD/NOTES.TXT", "DOCS/READ.ME"}},
        {{"DOCS\\READ.ME"}, {"DOCS/READ.ME"}},
        {{"docs/read.me"}, {"DOCS/READ.ME"}},
        {{"DOCS\\*"}, {"DOCS/OLD/NOTES.TXT", "DOCS/READ.ME"}},
        {{"*.TXT"}, {"DOCS/OLD/NOTES.TXT", "TOP.TXT"}},
        {{"*AB*"}, {}},
        {{"a\\\\b"}, {"AB"}},
        {{"TOP.TXT", "DOCS\\OLD"}, {"DOCS/OLD/NOTES.TXT", "TOP.TXT"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.patterns[0]);
        fs::remove_all(run);
        fs::create_directories(run);
        std::vector<std::string> args{dir / "ARC.hmp"};
        args.insert(args.end(), c.patterns.begin(), c.patterns.end());
        RunOptions o;
        o.cwd = run;
        RunResult r = runProgram(dehamperPath(), args, o);
        EXPECT_EQ(r.exitCode, 0);
        std::vector<std::string> got = files();
        EXPECT_EQ(got, c.files);
        // Every folder's directory is made, selected or not.
        EXPECT_TRUE(fs::is_directory(run + "/DOCS/OLD"));
    }
}

TEST_F(Extract, CrcFailureDeletesThatFileAndGoesOn) {
    Entry bad = makeFile("bad", "damaged");
    bad.data.crc = static_cast<uint16_t>(crcOf("damaged") ^ 1);
    Entry badRle = makeFile("badrle", "xxxxxxxxyz");
    badRle.data.method = 1;
    badRle.data.crc = 0x1234;
    Entry mbBad = withRsrc(makeFile("mbbad", "data"), "rsrc");
    mbBad.rsrc.methodByte = 0x0C;
    mbBad.rsrc.stored = hmpw::toBytes("rsrc");
    // A decoder that refuses its stream fails the fork although the (empty)
    // output's CRC matches the header's.
    Entry refused = makeFile("refused", "x");
    refused.data.methodByte = 13;
    refused.data.stored = hmpw::Bytes{0xF0};
    refused.data.crc = 0;
    build({makeFolder("C", {bad, badRle, refused, makeFile("good", "fine")})});
    RunResult r = dehamper({});
    EXPECT_EQ(r.exitCode, 0);
    // The failure names the output file by its name alone.
    EXPECT_EQ(r.out, wrote("bad", "C\\BAD") +
                         "CRC compare failed on BAD, Dehamper could not continue.\n" +
                         wrote("badrle", "C\\BADRLE") +
                         "CRC compare failed on BADRLE, Dehamper could not continue.\n" +
                         wrote("refused", "C\\REFUSED") +
                         "CRC compare failed on REFUSED, Dehamper could not continue.\n" +
                         wrote("good", "C\\GOOD"));
    EXPECT_EQ(files(), std::vector<std::string>{"C/GOOD"});

    // MacBinary with an unknown resource-fork method: the data fork is
    // written, then the file fails and is deleted.
    fs::remove_all(run);
    fs::create_directories(run);
    build({makeFolder("C", {mbBad})});
    r = dehamper({"-mb"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, wrote("mbbad", "C\\MBBAD") +
                         "Error, can't decompress using this type of compression(12).\n");
    EXPECT_TRUE(files().empty());
}

TEST_F(Extract, FullDiskEndsTheRunWithTheWriteError) {
    build({makeFolder("F", {makeFile("big", std::string(100000, 'b'))})});
    RunResult r = dehamper({}, "", 20000);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.signal, 0);
    EXPECT_NE(r.out.find("\nFatal Error occured in file(Decompress 0) at line("), std::string::npos)
        << r.out;
}

// Names that try to leave the output directory, or that fold into
// separators, dots or nothing at all.
TEST_F(Extract, HostileNamesStayInside) {
    const std::vector<std::string> names = {"",
                                            "..",
                                            ".",
                                            "...",
                                            "../../escape",
                                            "..\\..\\escape",
                                            "C:\\escape",
                                            "/escape",
                                            "a/b",
                                            "a\\b",
                                            "a:b",
                                            "\x0E\x0E",
                                            "\x0E\x0F\x0E\x0E",
                                            "\xAE\xAE",
                                            "\xAE\xAF\xDC",
                                            "\x1B[31m",
                                            "\x01\x02\x03",
                                            "\xFF\xFE",
                                            "????",
                                            "*",
                                            "con",
                                            "AUX"};
    std::vector<Entry> inner;
    for (const auto& n : names) {
        inner.push_back(makeFile(n, "file:" + n, "TEXT"));
        inner.push_back(makeFolder(n, {makeFile(n, "nested:" + n, "TEXT"), makeFile("ok", "ok")}));
    }
    build({makeFolder("..", inner), makeFolder("", inner), makeFile("", "top", "TEXT")});
    writeFileBytes(dir / "SENTINEL.TXT", "keep");

    // Nothing may appear at the root of the file system either: an empty
    // folder name at the top once made the walk's directory "\".
    auto rootEntries = [] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator("/")) names.push_back(e.path().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> rootBefore = rootEntries();
    for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                                 {"-r"},
                                                 {"-r", "-mb"},
                                                 {"-d", "-r"},
                                                 {"-oout\\", "-r"},
                                                 {"-i"}}) {
        RunResult r = dehamper(args, std::string(400, 'y'));
        EXPECT_EQ(rootEntries(), rootBefore) << ::testing::PrintToString(args);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(r.signal, 0);
        for (const auto& p : listFilesRecursive(dir.path())) {
            if (p == "ARC.hmp" || p == "SENTINEL.TXT") continue;
            EXPECT_EQ(p.rfind("work/", 0), 0u) << p;
        }
        EXPECT_EQ(readFileBytes(dir / "SENTINEL.TXT"), "keep");
    }
    EXPECT_NE(dehamper({"-r"}).out.find("gives no usable DOS name, file skipped."),
              std::string::npos);

    // A lone top-level file extracts into the current directory itself; a
    // name that begins with a dot is still a name there.
    fs::remove_all(run);
    fs::create_directories(run);
    build({makeFile(".profile", "p")});
    EXPECT_EQ(dehamper({}).out, wrote(".profile", ".PRO"));
    EXPECT_EQ(listFilesRecursive(dir.path()),
              (std::vector<std::string>{"ARC.hmp", "SENTINEL.TXT", "work/.PRO"}));

    // A lone top-level folder whose name gives no DOS name adds no level:
    // its files land in the current directory, not at the root of the drive.
    fs::remove_all(run);
    fs::create_directories(run);
    build(
        {makeFolder("???", {makeFile("r2probe", "p"), makeFolder("", {makeFile("deeper", "d")})})});
    EXPECT_EQ(dehamper({}).out, wrote("r2probe", "R2PROBE") + wrote("deeper", "DEEPER"));
    EXPECT_EQ(files(), (std::vector<std::string>{"DEEPER", "R2PROBE"}));
}

// A folder tree nested 5,000 levels deep, its path far past the system's
// length limit: every level is made once, from its parent, with a handful of
// descriptors (the run gets 32), no warning, and a file at each end.
TEST_F(Extract, DeepTreeExtractsInGoodTime) {
    const int depth = 5000;
    Entry e = makeFolder("Level", {makeFile("bottom", "deep")});
    for (int i = 1; i < depth; ++i) {
        // Moved in, not through an initializer list, which would copy the
        // whole subtree at every level.
        Entry up = makeFolder("Level");
        up.children.push_back(std::move(e));
        e = std::move(up);
    }
    Entry top = makeFolder("Top");
    top.children.push_back(std::move(e));
    top.children.push_back(makeFile("after", "top"));
    build({std::move(top)});
    RunOptions o;
    o.cwd = run;
    o.closeStdin = true;
    // A guard against a hang, not a measure of speed (bench/ has those).
    o.timeoutSeconds = 120;
    const RunResult r = runProgram(
        "/bin/sh", {"-c", "ulimit -n 32 && exec '" + dehamperPath() + "' '" + dir / "ARC.hmp'"}, o);
    EXPECT_EQ(r.exitCode, 0);
    std::string rel = "TOP";
    for (int i = 0; i < depth; ++i) rel += "\\LEVEL";
    ASSERT_EQ(r.out, wrote("bottom", rel + "\\BOTTOM") + wrote("after", "TOP\\AFTER"))
        << r.out.substr(0, 300);
    EXPECT_EQ(at("TOP/AFTER"), "top");
    // The bottom is reached level by level, as the path is too long to name.
    const int fd = openChain(run + "/TOP", "LEVEL", depth);
    ASSERT_GE(fd, 0);
    const int file = openat(fd, "BOTTOM", O_RDONLY);
    close(fd);
    ASSERT_GE(file, 0);
    char got[8] = {};
    EXPECT_EQ(read(file, got, sizeof got), 4);
    close(file);
    EXPECT_EQ(std::string(got), "deep");
    removeChain(run + "/TOP", "LEVEL");
}

} // namespace
