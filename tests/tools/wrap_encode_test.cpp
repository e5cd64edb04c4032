// The BinHex and MacBinary encoders against decoders written by others:
// uudeview decodes BinHex 4.0, hfsutils reads and writes MacBinary. Each test
// skips when its tool is not installed (scripts/setup.sh installs both).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "mac/macbinread.h"
#include "support/run.h"
#include "wrap_encode.h"

using namespace hmpw;

namespace {

WrapFile sample(const std::string& name) {
    WrapFile f;
    f.name = name;
    f.type = "HMP!";
    f.creator = "vOrn";
    f.finderFlags = 0x0100;
    f.created = 3000000000u;
    f.modified = 3000000100u;
    for (int i = 0; i < 5000; ++i)
        f.data.push_back(i < 1000 ? 'r' : i % 9 == 0 ? 0x90 : uint8_t(i * 13));
    f.data.insert(f.data.end(), 600, 0x90);
    f.rsrc = {0x90, 0x90, 0x90, 0x90, 7, 0, 0, 0, 0};
    return f;
}

TEST(WrapEncodeChecked, UudeviewDecodesOurBinHex) {
    const std::string uudeview = installedProgram("uudeview");
    if (uudeview.empty()) GTEST_SKIP() << "uudeview is not installed";
    TempDir t;
    const WrapFile f = sample("Runs and Markers");
    for (const char* lineEnd : {"\n", "\r\n"}) {
        SCOPED_TRACE(lineEnd[0] == '\r' ? "CR LF" : "LF");
        writeFileBytes(t / "in.hqx", encodeBinHex(f, lineEnd));
        const std::string out = t / (lineEnd[0] == '\r' ? "crlf" : "lf");
        ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
        // uudeview checks the header's layout and the forks' lengths, not the
        // CRCs; those are checked against the catalogued check value.
        RunResult r = runProgram(uudeview, {"-i", "-q", "-p", out, t / "in.hqx"});
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(readFileBytes(out + "/Runs and Markers"),
                  std::string(f.data.begin(), f.data.end()));
    }
}

// hfsutils keeps its current volume in $HOME; each step runs with HOME in
// the test's directory.
RunResult hfs(const TempDir& t, const std::string& commands) {
    return runProgram("/bin/sh", {"-c", "cd '" + t.path() + "' && HOME='" + t.path() +
                                            "' && export HOME && " + commands});
}

TEST(WrapEncodeChecked, HfsutilsReadsOurMacBinaryAndWeReadItsOwn) {
    if (installedProgram("hformat").empty() || installedProgram("hcopy").empty())
        GTEST_SKIP() << "hfsutils is not installed";
    TempDir t;
    ASSERT_EQ(
        hfs(t,
            "dd if=/dev/zero of=disk.hfs bs=1k count=1600 2>/dev/null && hformat -l Test disk.hfs "
            ">/dev/null && hmount disk.hfs >/dev/null")
            .exitCode,
        0);
    // hcopy takes version II and III files (it wants the header CRC).
    for (int version : {2, 3}) {
        SCOPED_TRACE(version);
        const std::string name = "Version " + std::to_string(version);
        const WrapFile f = sample(name);
        const Bytes bin = encodeMacBinary(f, version);
        writeFileBytes(t / "in.bin", std::string(bin.begin(), bin.end()));
        RunResult r = hfs(t, "hcopy -m in.bin : && hls -l && hcopy -r ':" + name +
                                 "' data.out && hcopy -m ':" + name + "' back.bin");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find("HMP!/vOrn         9      5600"), std::string::npos) << r.out;
        EXPECT_EQ(readFileBytes(t / "data.out"), std::string(f.data.begin(), f.data.end()));

        // hcopy writes MacBinary II of its own.
        const std::string back = readFileBytes(t / "back.bin");
        ASSERT_GE(back.size(), 128u);
        MacBinaryInfo info{};
        ASSERT_TRUE(
            readMacBinaryHeader(reinterpret_cast<const uint8_t*>(back.data()), back.size(), info));
        EXPECT_EQ(info.version, 2);
        EXPECT_EQ(info.name, name);
        EXPECT_EQ(std::string(info.type, 4), "HMP!");
        EXPECT_EQ(info.modified, f.modified);
        EXPECT_EQ(back.substr(info.dataOffset, info.dataLength),
                  std::string(f.data.begin(), f.data.end()));
        EXPECT_EQ(back.substr(info.rsrcOffset, info.rsrcLength),
                  std::string(f.rsrc.begin(), f.rsrc.end()));
        hfs(t, "hdel ':" + name + "'");
    }
    hfs(t, "humount");
}

} // namespace
