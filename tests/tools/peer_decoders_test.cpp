// The writer's method-2 and method-5 streams read by decoders written by
// others: behind a compress header, uncompress (ncompress) must give back
// the input; as the -lh1- member of an LHA archive, lhasa must. Each is
// skipped when its tool is not installed.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "decompress/codec_support.h"
#include "encode.h"
#include "peer_formats.h"
#include "support/fixture.h"
#include "support/run.h"

namespace {

using hmpw::Bytes;

struct Case {
    const char* name;
    Bytes data;
};

// Short and long inputs, long runs, text, bytes that never repeat and a mix
// long enough that method 2's dictionary fills and method 5's tree is
// rebuilt more than once.
std::vector<Case> cases() {
    return {
        {"one byte", {0x41}},
        {"all byte values", testAllBytes(4096)},
        {"long runs", concat({Bytes(300000, 0), Bytes(70001, 'A'), Bytes(5, 0x90)})},
        {"text", testText(300000)},
        {"random", testRandom(200000, 7)},
        {"mixed",
         concat({testText(150000), testRandom(120000, 8), Bytes(40000, ' '), testText(90000)})},
    };
}

Bytes encoded(int method, const Bytes& data) {
    Bytes stream;
    std::string err;
    EXPECT_TRUE(hmpw::encodeFork(method, data, hmpw::EncodeOptions{}, stream, err)) << err;
    return stream;
}

TEST(PeerDecoders, UncompressReadsMethodTwo) {
    // ncompress installs its program as uncompress.real where gzip's script
    // takes the name uncompress.
    std::string uncompress = installedProgram("uncompress.real");
    if (uncompress.empty()) uncompress = installedProgram("uncompress");
    if (uncompress.empty()) GTEST_SKIP() << "uncompress (ncompress) is not installed";
    TempDir t;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const std::string file = t / "in.Z";
        writeFileBytes(file, toString(hmpw::asCompressFile(encoded(2, c.data))));
        RunOptions o;
        o.closeStdin = true;
        RunResult r = runProgram(uncompress, {"-c", file}, o);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        ASSERT_EQ(r.out.size(), c.data.size());
        EXPECT_TRUE(r.out == toString(c.data)) << "uncompress gave other bytes";
    }
}

TEST(PeerDecoders, LhasaReadsMethodFive) {
    const std::string lhasa = installedProgram("lhasa");
    if (lhasa.empty()) GTEST_SKIP() << "lhasa is not installed";
    TempDir t;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const std::string dir = t / c.name;
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0) << dir;
        writeFileBytes(dir + "/in.lzh", toString(hmpw::asLhaArchive(encoded(5, c.data), c.data)));
        RunOptions o;
        o.closeStdin = true;
        o.cwd = dir;
        // lhasa checks the member's CRC from the header as it extracts.
        RunResult r = runProgram(lhasa, {"xq", "in.lzh"}, o);
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        const std::string out = readFileBytes(dir + "/out");
        ASSERT_EQ(out.size(), c.data.size());
        EXPECT_TRUE(out == toString(c.data)) << "lhasa gave other bytes";
    }
}

} // namespace
