// hmp's everyday features end to end: several archives a run, exclusions,
// data forks to standard output, text conversion, the extraction report in
// JSON, and listings that stop at Ctrl-C or stay flat in memory.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include "support/fixture.h"

using namespace hmpw;
using nlohmann::json;

namespace {

// Note and Image both hold the byte 0x8E and a bare CR, but Note has type TEXT and Image PICT, so
// a conversion that ignored the type would show up in Image. Note also has a CR LF pair, which
// must count as one line end. tool.c gets no type, so that only a name pattern can select it as
// text. Several tests compare against these exact bytes and names.
Archive sample() {
    Archive a;
    a.entries = {
        makeFolder("Docs", {makeFile("Note", "Caf\x8e\rline 2\r\nend", "TEXT", "ttxt"),
                            makeFile("Image", "\x8e\r\x01", "PICT")}),
        makeFile("Read Me", "top\r", "TEXT"),
        makeFile("tool.c", "int x;\r"),
    };
    return a;
}

TEST(HmpSeveral, EachArchiveListedTestedAndExtractedOnItsOwn) {
    TempDir t;
    Archive one, two;
    one.entries = {makeFile("a", "1")};
    two.entries = {makeFile("b", "2"), damagedFile("bad", "3")};
    const std::string a = writeArchive(t, one, "one.hmp");
    const std::string b = writeArchive(t, two, "two.hmp.bin");

    // The second archive holds a damaged file, yet listing succeeds: fork contents aren't checked
    // here, whereas the test command below reports the mismatch and exits with 1.
    RunResult r = runHmp({"list", a, b});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.rfind(a + ":\nType", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\n\n" + b + ":\nType"), std::string::npos) << r.out;

    // The missing archive keeps its place in the array as null, so element i still belongs to
    // argument i, and the archive after it is still listed.
    r = runHmp({"list", "--json", a, t / "missing.hmp", b});
    EXPECT_EQ(r.exitCode, 1);
    json docs = json::parse(r.out);
    ASSERT_EQ(docs.size(), 3u);
    EXPECT_EQ(docs[0]["entries"][0]["path"], "a");
    EXPECT_TRUE(docs[1].is_null());
    EXPECT_EQ(docs[2]["totals"]["files"], 2);

    r = runHmp({"test", "--json", a, b});
    EXPECT_EQ(r.exitCode, 1);
    docs = json::parse(r.out);
    EXPECT_EQ(docs[0]["sound"], true);
    EXPECT_EQ(docs[1]["sound"], false);
    EXPECT_EQ(docs[1]["forks"][1]["status"], "crc-mismatch");

    // Each into a folder named after it; the damaged file fails the run, and
    // the others are extracted all the same.
    r = runHmp({"extract", a, b, a, "-C", t / "out"});
    // The folder for two.hmp.bin is plain "two", with both suffixes gone. The first archive is
    // given twice, and its second copy goes to "one (2)" instead of mixing with the first.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(readFileBytes(t / "out/one/a"), "1");
    EXPECT_EQ(readFileBytes(t / "out/two/b"), "2");
    EXPECT_EQ(readFileBytes(t / "out/one (2)/a"), "1");
    EXPECT_FALSE(fileExists(t / "out/two/bad"));

    // Standard input can be read just once, so naming it twice is refused as a usage error. That
    // gives exit code 2, where an archive that fails gives 1.
    r = runHmp({"list", "-", "-"});
    EXPECT_EQ(r.exitCode, 2);
}

TEST(HmpSelect, ExcludesWinOverIncludesAndUnmatchedOnesFail) {
    TempDir t;
    const std::string archive = writeArchive(t, sample(), "a.hmp");
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> files;
        int exit;
        std::string error;
    } cases[] = {
        {{"-x", "Docs"}, {"Read Me", "tool.c"}, 0, ""},
        {{"-x", "*.c", "--exclude", "Docs/N*"}, {"Docs/Image", "Read Me"}, 0, ""},
        {{"Docs", "-x", "Docs/Image"}, {"Docs/Note"}, 0, ""},
        {{"-x", "nothing*"},
         {"Docs/Image", "Docs/Note", "Read Me", "tool.c"},
         1,
         "hmp: nothing*: no entry of the archive matches\n"},
    };
    int n = 0;
    // The second row, for instance, drops tool.c through *.c and Docs/Note through Docs/N*,
    // leaving Docs/Image and Read Me. In the last row the unmatched pattern makes the exit code 1,
    // but all four files are still extracted.
    for (const auto& c : cases) {
        // Each case gets a folder of its own; in a shared one, files from an earlier row would
        // appear in the listing and break the comparison.
        const std::string out = t / ("out" + std::to_string(n++));
        // Without --forks=none, companion files such as Docs/._Note would be written too and would
        // have to be in each expected list.
        std::vector<std::string> args{"extract", "--forks=none", "-C", out, archive};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = runHmp(args);
        EXPECT_EQ(r.exitCode, c.exit) << r.err;
        EXPECT_EQ(r.err, c.error);
        // The vectors are compared in order. The table has Docs/Image before Docs/Note although
        // the archive stores them the other way round, so a new row must follow the helper's
        // order.
        EXPECT_EQ(listFilesRecursive(out), c.files) << out;
    }
}

TEST(HmpToStdout, DataForksOnlyAndNothingDamaged) {
    TempDir t;
    Archive a = sample();
    a.entries.push_back(damagedFile("zz", "lost"));
    Entry rsrc = makeFile("with rsrc", "D");
    rsrc.rsrc.content = toBytes("RESOURCE");
    a.entries.push_back(rsrc);
    const std::string archive = writeArchive(t, a, "a.hmp");

    RunResult r = runHmp({"extract", "-p", archive, "Docs", "with rsrc"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The forks follow one another with no separator, and RESOURCE must not appear. "D" stays a
    // separate literal because "\x01D" would be read as the single byte 0x1D.
    EXPECT_EQ(r.out, std::string("Caf\x8e\rline 2\r\nend") + "\x8e\r\x01" + "D");

    // The damaged entry is named first, so this also shows that the run goes on to tool.c after
    // it. The exact match on standard error means that -v adds no lines of its own there.
    r = runHmp({"extract", "--to-stdout", "-v", archive, "zz", "tool.c"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "int x;\r");
    EXPECT_EQ(r.err, "hmp: zz: data fork: CRC mismatch, not written\n");
    // Keeping damaged data sends the bytes out, but the run still counts as failed.
    r = runHmp({"extract", "-p", "--keep-damaged", archive, "zz"});
    EXPECT_EQ(r.out, "lost");
    EXPECT_EQ(r.exitCode, 1);
    // The file contents and the JSON report would both need standard output, so the combination is
    // a usage error.
    EXPECT_EQ(runHmp({"extract", "-p", "--json", archive}).exitCode, 2);
}

// 0x8E is é in Mac Roman, which is C3 A9 in UTF-8. Note's CR and its CR LF each become one line
// end, so replacing every CR by itself would leave a stray LF. The second row shows that --crlf
// converts without --text, and the third that --text-name adds files to those picked by type.
TEST(HmpText, TextFilesBecomeUtf8WithTodaysLineEnds) {
    TempDir t;
    const std::string archive = writeArchive(t, sample(), "a.hmp");
    const struct {
        std::vector<std::string> options;
        std::string note, image, tool;
    } cases[] = {
        {{"--text"}, "Caf\xC3\xA9\nline 2\nend", "\x8e\r\x01", "int x;\r"},
        {{"--crlf"}, "Caf\xC3\xA9\r\nline 2\r\nend", "\x8e\r\x01", "int x;\r"},
        {{"--text", "--text-name", "*.c"}, "Caf\xC3\xA9\nline 2\nend", "\x8e\r\x01", "int x;\n"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string out = t / ("out" + std::to_string(n++));
        std::vector<std::string> args{"extract", "--forks=none", "-C", out, archive};
        args.insert(args.end(), c.options.begin(), c.options.end());
        RunResult r = runHmp(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(readFileBytes(out + "/Docs/Note"), c.note);
        EXPECT_EQ(readFileBytes(out + "/Docs/Image"), c.image); // type PICT: untouched
        EXPECT_EQ(readFileBytes(out + "/tool.c"), c.tool);
        // Just the first option is looked at, so a row that uses --crlf must put it first.
        EXPECT_EQ(readFileBytes(out + "/Read Me"), c.options[0] == "--crlf" ? "top\r\n" : "top\n");
    }
    RunResult r = runHmp({"extract", "-p", "--text", archive, "Read Me"});
    EXPECT_EQ(r.out, "top\n");
    // A --text-name pattern that matches nothing fails the run in the same way as an unmatched
    // exclusion.
    r = runHmp({"extract", "-p", "--text-name", "*.pas", archive, "Read Me"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "hmp: *.pas: no entry of the archive matches\n");
}

TEST(HmpExtractJson, OneObjectPerEntryWithWhatBecameOfIt) {
    TempDir t;
    Archive a = sample();
    a.entries.push_back(damagedFile("zz", "lost"));
    const std::string archive = writeArchive(t, a, "a.hmp");
    const std::string out = t / "out";
    // The folder has to exist before the run so that a tool.c can be waiting in it for the
    // extraction to collide with.
    ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
    writeFileBytes(out + "/tool.c", "mine");
    // -v is given as well, and the parse below fails if it puts anything but JSON on standard
    // output.
    RunResult r = runHmp({"extract", "--json", "-v", "--keep-damaged", "-C", out, archive});
    EXPECT_EQ(r.exitCode, 1);
    json doc = json::parse(r.out);
    EXPECT_EQ(doc["archive"], archive);
    EXPECT_EQ(doc["directory"], out);
    std::map<std::string, json> byPath;
    // Keyed by path, so the checks don't depend on the order of entries. The size is asserted
    // first because operator[] would quietly add a null for a path that isn't there.
    for (const json& e : doc["entries"]) byPath[e["path"]] = e;
    ASSERT_EQ(byPath.size(), 6u) << r.out;
    EXPECT_EQ(byPath["Docs"]["kind"], "folder");
    EXPECT_EQ(byPath["Docs"]["status"], "written");
    EXPECT_EQ(byPath["Docs"]["written"], json::array()); // no Finder flags, no ._Docs
    EXPECT_EQ(byPath["Docs/Note"]["status"], "written");
    EXPECT_EQ(byPath["Docs/Note"]["written"], json({"Docs/Note", "Docs/._Note"}));
    EXPECT_EQ(byPath["tool.c"]["status"], "skipped");
    EXPECT_EQ(byPath["tool.c"]["messages"][0], "tool.c: already exists, skipped (see --overwrite)");
    EXPECT_EQ(byPath["zz"]["status"], "damaged");
    EXPECT_EQ(byPath["zz"]["kept"], true);
    // Note, Image and Read Me make three. The folder is in none of the counts, tool.c counts as
    // skipped, and zz counts as failed even though its data was kept.
    EXPECT_EQ(doc["files"], 3);
    EXPECT_EQ(doc["skipped"], 1);
    EXPECT_EQ(doc["failed"], 1);
    EXPECT_EQ(readFileBytes(out + "/tool.c"), "mine");
}

// A flat archive of `count` empty files.
std::string manyEntries(const TempDir& t, int count) {
    Archive a;
    a.entries.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) a.entries.push_back(makeFile("f" + std::to_string(i), ""));
    return writeArchive(t, a, "many.hmp");
}

TEST(HmpList, CtrlCStopsTheListingAtTheNextEntry) {
    TempDir t;
    const std::string archive = manyEntries(t, 200000);
    // The variable hides the alias json inside the loop, but json::accept below still means the
    // type, since a name before :: is looked up among types and namespaces, not variables.
    for (const char* json : {"", "--json"}) {
        SCOPED_TRACE(json);
        RunOptions o;
        o.closeStdin = true;
        o.interruptAfterOutput = 1;
        std::vector<std::string> args{"list", archive};
        // The option goes between the command and the archive; the plain run gets no extra
        // argument.
        if (*json) args.insert(args.begin() + 1, json);
        RunResult r = runProgram(HMP_BIN, args, o);
        // 130 is the shell convention for an interrupted program: 128 plus 2, the number of
        // SIGINT.
        EXPECT_EQ(r.exitCode, 130);
        EXPECT_EQ(r.err, "hmp: interrupted\n");
        // The bound allows ten bytes for each of the 200,000 entries.
        EXPECT_LT(r.out.size(), 2000000u); // the whole listing is far longer
        if (*json) {
            EXPECT_TRUE(json::accept(r.out)); // closed properly
        }
    }
}

// Memory stays flat with the number of entries: a million of them list and
// test as JSON within an address space far below what the document would
// take whole.
TEST(HmpList, MillionEntriesStreamWithinAFixedAddressSpace) {
#ifndef HMP_ADDRESS_LIMITS_WORK
    // The address sanitizer reserves a huge range of addresses for its shadow memory, which such a
    // limit forbids. The macro returns from the test, so nothing below it runs.
    GTEST_SKIP() << "address space limits do not work under the address sanitizer";
#endif
    TempDir t;
    const std::string archive = manyEntries(t, 1000000);
    for (const char* command : {"list", "test"}) {
        SCOPED_TRACE(command);
        // ulimit -v counts in KiB, so this is 768 MiB. The exit code is echoed to standard error
        // because the pipeline's own status is that of tail. tail keeps the last 120 bytes, where
        // the totals are expected, and spares the test from holding the whole document.
        const std::string script = "ulimit -v 786432; (\"" + std::string(HMP_BIN) + "\" " +
                                   command + " --json \"" + archive +
                                   "\"; echo \"exit $?\" >&2) | tail -c 120";
        RunResult r = runProgram("/bin/sh", {"-c", script});
        EXPECT_EQ(r.err, "exit 0\n");
        EXPECT_NE(r.out.find("\"files\": 1000000"), std::string::npos) << r.out;
    }
    // Too little for even the catalogue: one line, exit 1.
    RunResult r =
        runProgram("/bin/sh", {"-c", "ulimit -v 60000; exec \"" + std::string(HMP_BIN) +
                                         "\" list --json \"" + archive + "\" >/dev/null"});
    // 60000 KiB is about 59 MiB. exec replaces the shell with hmp, so the code is hmp's own: it
    // must report the failed allocation itself and not be killed by a signal.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "hmp: " + archive + ": out of memory\n");
}

} // namespace
