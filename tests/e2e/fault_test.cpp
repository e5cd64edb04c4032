// Output faults end to end: a full disk (the file-size limit in the child,
// SIGXFSZ ignored, so a write stops short or fails), a directory that cannot
// be made, an output file that cannot be created. Each gives its own message
// and exit code; output that the system deletes after a failure is gone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/dehamper_run.h"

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

using OutputFault = DehamperRun;

// The framework's buffered writes and the method-13 block writes meet a full
// disk in different places; each ends the run with its own report. Nothing
// of the unfinished file is left, and an existing file it was to replace
// (-r) stays as it was.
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
        RunResult r = dehamper({}, c.limit);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, wrote("big", "F\\BIG") + c.report);
        EXPECT_TRUE(fs::is_empty(work + "/F"));

        writeFileBytes(work + "/F/BIG", "kept");
        r = dehamper({"-r"}, c.limit);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(listFilesRecursive(work), std::vector<std::string>{"F/BIG"});
        EXPECT_EQ(readFileBytes(work + "/F/BIG"), "kept");
    }
}

// The same in a fork large enough that its writes are made by a second
// thread while it is decoded: the failed write is reported as when written in
// place, the unfinished file is removed, the thread is joined (no hang, no
// abort), and a file written before it stays.
TEST_F(OutputFault, FullDiskInALargeForkEndsTheRunTheSameWay) {
    const std::string content = noise(3u << 20);
    const struct {
        int method;
        const char* reportEnd;
    } cases[] = {
        {0, "\nFatal Error occured in file(Decompress 0) at line(293)\n"},
        {1, "\nFatal Error occured in file(Decompress 0) at line(293)\n"},
        {13, " bytes, wrote -1\nFatal Error occured in file(Decompress 0) at line(195)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("method " + std::to_string(c.method));
        fs::remove_all(work);
        fs::create_directories(work);
        build({fileWith("small", "kept", c.method), fileWith("big", content, c.method)});
        const RunResult r = dehamper({}, long{3} << 19);
        EXPECT_EQ(r.signal, 0);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, 1);
        // Two items at the top: they go into a folder named after the archive.
        const std::string start = wrote("small", "ARC\\SMALL") + wrote("big", "ARC\\BIG");
        EXPECT_EQ(r.out.substr(0, start.size()), start);
        const std::string end = c.reportEnd;
        ASSERT_GE(r.out.size(), end.size());
        EXPECT_EQ(r.out.substr(r.out.size() - end.size()), end) << r.out;
        EXPECT_EQ(listFilesRecursive(work), std::vector<std::string>{"ARC/SMALL"});
        EXPECT_EQ(readFileBytes(work + "/ARC/SMALL"), "kept");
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
    EXPECT_EQ(r.out, wrote("Panel", "F\\PANEL") + wrote("next", "F\\NEXT"));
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
