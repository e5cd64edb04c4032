// Output faults end to end: a full disk (the file-size limit in the child,
// SIGXFSZ ignored, so a write stops short or fails), a directory that cannot
// be made, an output file that cannot be created. Each gives its own message
// and exit code; output that the system deletes after a failure is gone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "hmparchive.h"
#include "support/fixture.h"
#include "support/run.h"

namespace fs = std::filesystem;
using hmpw::Entry;

namespace {

Entry fileWith(const std::string& name, const std::string& data, int method = 0,
               const std::string& type = "BINA") {
    Entry e = hmpw::makeFile(name, data, type);
    e.data.method = method;
    return e;
}

// Bytes that no method shrinks much, so sizes on disk follow the content.
std::string noise(size_t n) {
    std::string s(n, '\0');
    uint32_t x = 2463534242u;
    for (char& c : s) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return s;
}

class OutputFault : public ::testing::Test {
protected:
    void SetUp() override {
        work = dir / "work";
        fs::create_directories(work);
        workDos = upperDosForm(work);
    }
    void build(std::vector<Entry> entries) {
        hmpw::Archive a;
        a.entries = std::move(entries);
        hmpw::Bytes bytes;
        std::string err;
        ASSERT_TRUE(hmpw::buildArchive(a, bytes, err)) << err;
        ASSERT_TRUE(hmpw::writeBytes(dir / "ARC.hmp", bytes));
    }
    RunResult dehamper(std::vector<std::string> args, long sizeLimit = -1) {
        args.push_back(dir / "ARC.hmp");
        RunOptions o;
        o.cwd = work;
        o.closeStdin = true;
        o.fileSizeLimit = sizeLimit;
        o.timeoutSeconds = 30;
        return runProgram(dehamperPath(), args, o);
    }
    std::string wrote(const std::string& name, const std::string& dosPath) {
        return "Dehampering \"" + name + "\" to " + dosPath + "\n";
    }

    TempDir dir;
    std::string work, workDos;
};

// The framework's buffered writes and the method-13 block writes meet a full
// disk in different places; each ends the run with its own report. The file
// keeps what was written: a fatal error cleans nothing up.
TEST_F(OutputFault, FullDiskEndsTheRunWithTheWriteError) {
    const std::string content = noise(100000);
    const struct {
        const char* what;
        int method;
        long limit;
        std::string report;
    } cases[] = {
        {"buffered, stops short", 0, 20000,
         "\nFatal Error occured in file(Decompress 0) at line(293)\n"},
        {"buffered, nothing fits", 1, 0,
         "\nFatal Error occured in file(Decompress 0) at line(293)\n"},
        {"block, piece fails", 13, 20000,
         "\nTried to write 65535 bytes, wrote -1"
         "\nFatal Error occured in file(Decompress 0) at line(195)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(work);
        fs::create_directories(work);
        build({hmpw::makeFolder("F", {fileWith("big", content, c.method)})});
        const RunResult r = dehamper({}, c.limit);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, wrote("big", workDos + "\\F\\BIG") + c.report);
        EXPECT_EQ(fs::file_size(work + "/F/BIG"), static_cast<uintmax_t>(c.limit));
    }
}

// MacBinary padding that cannot be written fails the file, which is deleted;
// the next file follows.
TEST_F(OutputFault, PaddingThatCannotBeWrittenDeletesTheFile) {
    Entry panel = fileWith("Panel", std::string(100, 'p'), 0, "cdev");
    // The header and the data fork fit exactly; the padding behind them does not.
    build({hmpw::makeFolder("F", {panel, fileWith("next", "small")})});
    const RunResult r = dehamper({}, 128 + 100);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, wrote("Panel", workDos + "\\F\\PANEL") + wrote("next", workDos + "\\F\\NEXT"));
    EXPECT_EQ(listFilesRecursive(work), std::vector<std::string>{"F/NEXT"});
}

// A directory that cannot be made: the walk warns, and every file is skipped
// with its own line; the run completes.
TEST_F(OutputFault, DirectoryThatCannotBeMadeSkipsItsFiles) {
    build({fileWith("a", "first"), fileWith("b", "second")});
    writeFileBytes(work + "/blocker", "a file where a directory must go");
    const struct {
        const char* what;
        std::string outDir; // as typed
        std::string outDos; // as the files' paths show it
    } cases[] = {
        {"a file in the way", "blocker/sub/", workDos + "\\BLOCKER\\SUB\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult r = dehamper({"-o" + c.outDir});
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, "\tHamperFile::extractAsNeeded() Warning! Unable to DOSMakeDirs(\"" +
                             c.outDir + "\");\n" + "Unable to create directory for " + c.outDos +
                             "A, file skipped.\n" + "Unable to create directory for " + c.outDos +
                             "B, file skipped.\n");
    }
    EXPECT_EQ(listFilesRecursive(work), std::vector<std::string>{"blocker"});
}

// An output file that cannot be created ends the run.
TEST_F(OutputFault, OutputFileThatCannotBeCreatedIsFatal) {
    build({hmpw::makeFolder("F", {fileWith("a", "first"), fileWith("b", "second")})});
    const struct {
        const char* what;
        void (*prepare)(const std::string& folder);
    } cases[] = {
        {"a directory where the file must go",
         [](const std::string& folder) { fs::create_directories(folder + "/A"); }},
        {"a link to a place that cannot be",
         [](const std::string& folder) {
             fs::create_directories(folder);
             fs::create_symlink("missing/target", folder + "/A");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(work);
        c.prepare(work + "/F");
        const RunResult r = dehamper({});
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out,
                  "\nUnable to create file " + workDos + "\\F\\A, dehamper could not continue.\n");
        EXPECT_TRUE(listFilesRecursive(work).empty());
    }
}

} // namespace
