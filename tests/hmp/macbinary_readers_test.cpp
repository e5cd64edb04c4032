// MacBinary output of both front ends read by an independent MacBinary II
// reader: hfsutils copies each file onto an HFS volume image (hcopy -m
// refuses a header whose CRC does not hold), lists it with its type, creator
// and fork sizes, and copies it back out; the forks must come back unchanged.
// Skipped when hfsutils is not installed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hmparchive.h"
#include "support/fixture.h"
#include "support/run.h"

using namespace hmpw;

namespace {

uint32_t be32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<uint8_t>(s[at + i]);
    return v;
}

struct Forks {
    std::string data, rsrc;
};

// The two forks of a MacBinary file, by the lengths its header records.
Forks forksOf(const std::string& mb) {
    Forks f;
    if (mb.size() < 128) return f;
    const uint32_t dataLength = be32(mb, 83), rsrcLength = be32(mb, 87);
    const size_t rsrcAt = 128 + (dataLength + 127) / 128 * 128;
    f.data = mb.substr(128, dataLength);
    if (rsrcAt < mb.size()) f.rsrc = mb.substr(rsrcAt, rsrcLength);
    return f;
}

class MacBinaryReaders : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"hformat", "hcopy", "hls"})
            if (installedProgram(tool).empty())
                GTEST_SKIP() << tool << " (hfsutils) is not installed";
    }

    // An hfsutils command, with its notion of the current volume kept in the
    // scratch directory rather than in the user's home.
    RunResult hfs(const std::string& tool, const std::vector<std::string>& args) {
        std::vector<std::string> all{"HOME=" + dir.path(), tool};
        all.insert(all.end(), args.begin(), args.end());
        RunOptions o;
        o.cwd = dir.path();
        o.closeStdin = true;
        return runProgram("/usr/bin/env", all, o);
    }

    // Copies the MacBinary file onto a fresh volume and back; checks what the
    // volume lists and that both forks survive.
    void roundTrip(const std::string& file, const std::string& macName, const std::string& type,
                   const Forks& want) {
        SCOPED_TRACE(file);
        const std::string image = dir / "volume.img";
        writeFileBytes(image, std::string(1600 * 1024, '\0'));
        RunResult r = hfs("hformat", {"-l", "Test", image});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        r = hfs("hcopy", {"-m", file, ":" + macName});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        r = hfs("hls", {"-l"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // "f  TYPE/CREA   rsrc   data date name"
        EXPECT_NE(r.out.find(type + "/????"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(" " + std::to_string(want.rsrc.size()) + " "), std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find(" " + std::to_string(want.data.size()) + " "), std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find(macName), std::string::npos) << r.out;
        const std::string back = dir / "back.bin";
        r = hfs("hcopy", {"-m", ":" + macName, back});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const Forks got = forksOf(readFileBytes(back));
        EXPECT_EQ(got.data, want.data);
        EXPECT_EQ(got.rsrc, want.rsrc);
    }

    TempDir dir;
};

TEST_F(MacBinaryReaders, BothFrontEndsWriteHeadersAMacBinaryReaderAccepts) {
    const Forks panel{"panel code", std::string(700, 'r') + "end"};
    const Forks plain{std::string(300, 'd'), "RSRC"};
    const Forks app{"", "just a resource"};
    Entry panelEntry = makeFile("Panel", panel.data, "cdev");
    panelEntry.rsrc.content = toBytes(panel.rsrc);
    panelEntry.rsrc.method = 1;
    Entry plainEntry = makeFile("Plain", plain.data);
    plainEntry.data.method = 2;
    plainEntry.rsrc.content = toBytes(plain.rsrc);
    Entry appEntry = makeFile("App", app.data, "APPL");
    appEntry.rsrc.content = toBytes(app.rsrc);
    Archive a;
    a.entries = {makeFolder("M", {panelEntry, plainEntry, appEntry})};
    const std::string archive = writeArchive(dir, a);

    // dehamper: MacBinary by kind (a control panel, a file with only a
    // resource fork) without options, and every file with -mb.
    const std::string plainRun = dir / "plainrun", mbRun = dir / "mbrun";
    RunOptions o;
    o.closeStdin = true;
    o.cwd = dir.path();
    RunResult r = runProgram(dehamperPath(), {"-oplainrun\\", archive}, o);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    r = runProgram(dehamperPath(), {"-mb", "-ombrun\\", archive}, o);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    roundTrip(plainRun + "/M/PANEL", "Panel", "cdev", panel);
    roundTrip(plainRun + "/M/APP", "App", "APPL", app);
    roundTrip(mbRun + "/M/PLAIN", "Plain", "BINA", plain);

    // hmp --forks=macbinary.
    r = runProgram(HMP_BIN, {"extract", "--forks=macbinary", "-C", dir / "hmprun", archive}, o);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    roundTrip(dir / "hmprun/M/Panel.bin", "Panel", "cdev", panel);
    roundTrip(dir / "hmprun/M/Plain.bin", "Plain", "BINA", plain);
    roundTrip(dir / "hmprun/M/App.bin", "App", "APPL", app);
}

} // namespace
