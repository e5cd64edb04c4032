// What hmp takes as an archive: standard input, and archives wrapped in
// BinHex 4.0 and MacBinary, nested too, recognised by content alone.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/fixture.h"
#include "wrap_encode.h"

using namespace hmpw;
using nlohmann::json;

namespace {

// 0x90 is the byte that marks a run in BinHex 4.0, so wherever it lands in the archive the encoder
// must escape it and the decoder undo that. The second test needs the archive to reach well past
// the BinHex header.
Bytes sampleArchive() {
    Archive a;
    a.entries = {makeFolder("Docs", {makeFile("Read Me", "Hello\r", "TEXT", "ttxt")}),
                 makeFile("Data", std::string(3000, '\x90') + "tail")};
    return archiveBytes(a);
}

// The resource fork is filled on purpose: a reader that took more than the wrapper's data fork
// would run into these bytes.
WrapFile wrapped(const Bytes& data, const std::string& name) {
    WrapFile f;
    f.name = name;
    f.type = "HMP!";
    f.creator = "vOrn";
    f.data = data;
    f.rsrc = toBytes("a resource fork to pass over");
    return f;
}
Bytes asBinHex(const Bytes& data) {
    const std::string text = encodeBinHex(wrapped(data, "x.hmp"), "\r");
    return Bytes(text.begin(), text.end());
}
Bytes asMacBinary(const Bytes& data, int version) {
    return encodeMacBinary(wrapped(data, "x.hmp"), version);
}
// Built from iterators, so zero bytes inside an archive are kept, which a C string would cut
// short.
std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }

TEST(HmpInput, WrappedAndPipedArchivesListAsThePlainOne) {
    TempDir t;
    const Bytes plain = sampleArchive();
    writeFileBytes(t / "plain.hmp", str(plain));
    RunResult expected = runHmp({"list", "--json", t / "plain.hmp"});
    ASSERT_EQ(expected.exitCode, 0) << expected.err;
    // Just the entries serve as the reference, because the archive field differs with each path.
    const json entries = json::parse(expected.out)["entries"];

    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"a.bin", asMacBinary(plain, 1)},
        {"b.bin", asMacBinary(plain, 2)},
        {"c.bin", asMacBinary(plain, 3)},
        {"d.hqx", asBinHex(plain)},
        {"e.hmp.bin.hqx", asBinHex(asMacBinary(plain, 2))},
        {"f.hqx.bin", asMacBinary(asBinHex(plain), 3)},
        {"named-wrongly.hqx", asMacBinary(plain, 2)},
    };
    // Each form is read from a file and from a pipe. The last one has a BinHex suffix on MacBinary
    // content, so trusting the name would fail.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFileBytes(t / c.name, str(c.bytes));
        RunResult r = runHmp({"list", "--json", t / c.name});
        // Asserted before parsing, since a failed run may leave no JSON and json::parse would then
        // throw.
        ASSERT_EQ(r.exitCode, 0) << r.err;
        json doc = json::parse(r.out);
        EXPECT_EQ(doc["archive"], t / c.name);
        EXPECT_EQ(doc["entries"], entries);
        r = runHmp({"test", t / c.name});
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        // Piped, so that it can only be read once, from the start.
        r = runHmp({"list", "--json", "-"}, str(c.bytes));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(json::parse(r.out)["entries"], entries);
    }

    const std::string out = t / "out";
    RunResult r = runHmp({"extract", "-C", out, "-"}, str(asBinHex(asMacBinary(plain, 2))));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Comparing the contents shows that the fork data, and not just the catalogue, comes through
    // two layers of wrapping read from a pipe.
    EXPECT_EQ(readFileBytes(out + "/Data"), std::string(3000, '\x90') + "tail");
    EXPECT_EQ(readFileBytes(out + "/Docs/Read Me"), "Hello\r");
}

TEST(HmpInput, DamagedWrappersAndNonArchivesAreNamed) {
    TempDir t;
    const Bytes plain = sampleArchive();
    std::string hqx = str(asBinHex(plain));
    std::string damaged = hqx;
    // The encoded text starts at the colon. The header for a five-letter name takes 27 bytes, or
    // about 36 characters, so 100 characters on is inside the data fork, whose CRC the error
    // names.
    const size_t at = damaged.find(':') + 100;
    // A and B both belong to the BinHex alphabet, so the text still decodes and the checksum has
    // to catch the change.
    damaged[at] = damaged[at] == 'A' ? 'B' : 'A';
    writeFileBytes(t / "damaged.hqx", damaged);
    // Half the text has no closing colon, which makes it an early end and not a checksum error.
    writeFileBytes(t / "short.hqx", hqx.substr(0, hqx.size() / 2));
    // A line starting with a colon isn't enough to be BinHex: this must be reported as no archive,
    // not as a broken wrapper.
    writeFileBytes(t / "notes.txt", "Some text\n:with a colon line\n");
    const struct {
        std::vector<std::string> args;
        std::string input, error;
    } cases[] = {
        {{"list", t / "damaged.hqx"},
         "",
         "hmp: " + t / "damaged.hqx" + ": the BinHex data fork's CRC does not match\n"},
        {{"test", t / "short.hqx"},
         "",
         "hmp: " + t / "short.hqx" + ": the BinHex text ends early\n"},
        {{"list", "-"},
         damaged,
         "hmp: standard input: the BinHex data fork's CRC does not match\n"},
        {{"list", "-"}, "not an archive at all", "standard input\" isn't a Hamper archive"},
        {{"list", t / "notes.txt"}, "", "notes.txt\" isn't a Hamper archive"},
        {{"list", "-"}, "", "standard input\" isn't a Hamper archive"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        RunResult r = runHmp(c.args, c.input);
        EXPECT_EQ(r.exitCode, 1);
        // The damage has to be found before any of the listing is written.
        EXPECT_EQ(r.out, "");
        // A substring search, because some rows give just the end of the message; the newline
        // count below then makes sure that it is a single line.
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

} // namespace
