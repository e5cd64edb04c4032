// hmp's extended attributes and JSON read by independent tools: getfattr
// (attr) lists what --forks=xattr put on files and folders, jq parses every
// --json document strictly and checks its values. Skipped when the tool is
// not installed or the file system keeps no user attributes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "hmparchive.h"
#include "support/attributes.h"
#include "support/fixture.h"
#include "support/run.h"

using namespace hmpw;

namespace {

std::string hex(const std::string& bytes) {
    std::string s = "0x";
    char b[3];
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02x", c);
        s += b;
    }
    return s;
}

// getfattr's dump of every attribute of `path`, in hex, as "name=0x..." lines.
std::vector<std::string> attributeLines(const std::string& getfattr, const std::string& path) {
    RunOptions o;
    o.closeStdin = true;
    RunResult r = runProgram(getfattr, {"--absolute-names", "-d", "-m", "-", "-e", "hex", path}, o);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < r.out.size()) {
        size_t end = r.out.find('\n', at);
        if (end == std::string::npos) end = r.out.size();
        const std::string line = r.out.substr(at, end - at);
        if (!line.empty() && line[0] != '#') lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

TEST(IndependentReaders, GetfattrReadsFinderInfoAndResourceForks) {
    const std::string getfattr = installedProgram("getfattr");
    if (getfattr.empty()) GTEST_SKIP() << "getfattr (attr) is not installed";
    TempDir t;
    std::string why;
    if (!userAttributesWork(t.path(), why)) GTEST_SKIP() << why;

    Archive a;
    Entry letter = withRsrc(makeFile("Letter \x8e", "Dear Bob,\r", "TEXT", "ttxt"),
                            std::string(300, 'r') + "end", 1);
    letter.finderFlags = 0x2104;
    Entry folder = makeFolder("Flagged", {letter, makeFile("plain", "x", "BINA", "????")});
    folder.finderFlags = 0x4000;
    a.entries = {folder};
    const std::string out = t / "out";
    RunResult r = runHmp({"extract", "--forks=xattr", "-C", out, writeArchive(t, a)});
    ASSERT_EQ(r.exitCode, 0) << r.err;

    // Finder info: type, creator, flags, then zeros to 32 bytes; a folder's
    // flags stand at offset 8.
    EXPECT_EQ(attributeLines(getfattr, out + "/Flagged/Letter \xC3\xA9"),
              (std::vector<std::string>{
                  "user.com.apple.FinderInfo=" +
                      hex("TEXTttxt" + std::string("\x21\x04", 2) + std::string(22, '\0')),
                  "user.com.apple.ResourceFork=" + hex(std::string(300, 'r') + "end")}));
    EXPECT_EQ(attributeLines(getfattr, out + "/Flagged"),
              (std::vector<std::string>{
                  "user.com.apple.FinderInfo=" +
                  hex(std::string(8, '\0') + std::string("\x40\x00", 2) + std::string(22, '\0'))}));
    // Type and creator of their own: still Finder info; no resource fork.
    EXPECT_EQ(attributeLines(getfattr, out + "/Flagged/plain"),
              (std::vector<std::string>{"user.com.apple.FinderInfo=" +
                                        hex("BINA????" + std::string(24, '\0'))}));
}

class JqReads : public ::testing::Test {
protected:
    void SetUp() override {
        jq = installedProgram("jq");
        if (jq.empty()) GTEST_SKIP() << "jq is not installed";
    }

    // jq -e FILTER on `document`, with `args` as --arg NAME VALUE pairs:
    // passes only when the document parses and the filter gives true.
    void expectTrue(const std::string& document, const std::string& filter,
                    const std::vector<std::pair<std::string, std::string>>& args = {}) {
        std::vector<std::string> all{"-e"};
        for (const auto& [name, value] : args) all.insert(all.end(), {"--arg", name, value});
        all.push_back(filter);
        RunOptions o;
        o.stdinData = document;
        RunResult r = runProgram(jq, all, o);
        EXPECT_EQ(r.exitCode, 0) << filter << "\n" << r.out << r.err << "\non:\n" << document;
        EXPECT_EQ(r.out, "true\n") << filter;
    }

    std::string jq;
};

// Names that need escaping in JSON (a quote, a backslash), control
// characters (shown as their Unicode pictures), Mac Roman letters and a "/"
// (":" in the path); a sound fork and one whose CRC does not hold.
TEST_F(JqReads, EveryJsonDocumentParsesWithItsValues) {
    TempDir t;
    Archive a;
    Entry bad = makeFile("bad", "broken");
    bad.data.crc = 0x0001;
    Entry docs =
        makeFolder("Docs", {makeFile("He said \"hi\" \\ ok", "one", "TEXT", "ttxt"),
                            makeFile("tab\there\x01", "two"), makeFile("caf\x8e/bar", "3"), bad});
    docs.finderFlags = 0x4000;
    a.entries = {docs};
    const std::string archive = writeArchive(t, a);
    const std::vector<std::pair<std::string, std::string>> names{
        {"quoted", "He said \"hi\" \\ ok"},
        {"control", "tab\xE2\x90\x89here\xE2\x90\x81"},
        {"slash", "caf\xC3\xA9/bar"},
        {"colon", "caf\xC3\xA9:bar"}};

    RunResult r = runHmp({"list", "--json", archive});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    expectTrue(r.out,
               "[.entries[] | select(.kind == \"file\") | .path] == "
               "[\"Docs/\" + $quoted, \"Docs/\" + $control, \"Docs/\" + $colon, \"Docs/bad\"]"
               " and ([.entries[] | select(.kind == \"file\") | .name][2] == $slash)"
               " and ([.entries[] | select(.kind == \"file\") | .dataFork.length] == [3, 3, 1, 6])"
               " and (.entries[] | select(.path == \"Docs/\" + $quoted) | .type == \"TEXT\" and "
               ".creator == \"ttxt\")"
               " and .totals.files == 4 and .totals.folders == 1",
               names);

    r = runHmp({"test", "--json", archive});
    ASSERT_EQ(r.exitCode, 1) << r.err;
    expectTrue(r.out,
               "(.sound | not) and .forksTested == 4 and .damaged == 1"
               " and ([.forks[] | .status] == [\"sound\", \"sound\", \"sound\", \"crc-mismatch\"])"
               " and (.forks[3] | .path == \"Docs/bad\" and .storedCrc == 1 and .decodedCrc != 1)"
               " and ([.forks[0:3][] | .storedCrc == .decodedCrc] | all)"
               " and .forks[0].path == \"Docs/\" + $quoted",
               names);

    const std::string out = t / "out";
    r = runHmp({"extract", "--json", "-C", out, archive});
    ASSERT_EQ(r.exitCode, 1) << r.err;
    expectTrue(r.out,
               ".files == 3 and .failed == 1 and .folders == 1"
               " and (.entries[] | select(.path == \"Docs/\" + $quoted) | .status == \"written\" "
               "and .written == [\"Docs/\" + $quoted, \"Docs/._\" + $quoted])"
               " and (.entries[] | select(.path == \"Docs/\" + $control) | .written[0] == "
               "\"Docs/\" + $control)"
               " and (.entries[] | select(.path == \"Docs/bad\") | .status == \"damaged\" and "
               "(.kept | not) and .written == [] and (.messages | length) == 1)"
               // The folder, told after what it holds, with its Finder flags' file.
               " and (.entries[-1] | .path == \"Docs\" and .kind == \"folder\" and .status == "
               "\"written\" and .written == [\"._Docs\"])",
               names);
    // What the document says was written is what stands in the output.
    EXPECT_EQ(readFileBytes(out + "/Docs/" + names[0].second), "one");
    EXPECT_EQ(readFileBytes(out + "/Docs/" + names[1].second), "two");
    EXPECT_EQ(readFileBytes(out + "/Docs/" + names[3].second), "3");
}

} // namespace
