// What already stands in the output tree, and what the run itself writes,
// end to end: links, FIFOs and device nodes are never followed or opened,
// only a regular file is ever replaced (and never one the run has written),
// and no unfinished file is ever left under a name: not after a fatal error,
// not after SIGTERM or SIGHUP.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "e2e/dehamper_run.h"

namespace fs = std::filesystem;
using hmpw::Entry;
using hmpw::makeFile;
using hmpw::makeFolder;

namespace {

// Every entry below `root` (links not followed) as "path kind", sorted;
// kind is file, dir, link, fifo or other.
std::vector<std::string> entries(const std::string& root) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::file_status st = it->symlink_status();
        const char* kind = fs::is_symlink(st)        ? "link"
                           : fs::is_regular_file(st) ? "file"
                           : fs::is_directory(st)    ? "dir"
                           : fs::is_fifo(st)         ? "fifo"
                                                     : "other";
        out.push_back(fs::relative(it->path(), root).string() + " " + kind);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string existing(const std::string& name) {
    return "File \"" + name + "\" already exists and will be skipped. (see -r option)\n";
}

class OutputSafety : public DehamperRun {
protected:
    void SetUp() override {
        DehamperRun::SetUp();
        outside = dir / "outside";
        fs::create_directories(outside);
    }
    RunResult dehamper(std::vector<std::string> args, const std::string& input = "") {
        return DehamperRun::dehamper(std::move(args), -1, input);
    }
    void reset() {
        fs::remove_all(work);
        fs::remove_all(outside);
        fs::create_directories(work);
        fs::create_directories(outside);
    }

    std::string outside;
};

// The options under which an existing file would be replaced or compared.
struct Mode {
    std::vector<std::string> args;
    std::string input;
    std::string prompt; // what -i prints before the answer
};

std::vector<Mode> modes(const std::string& askedPath) {
    return {{{}, "", ""},
            {{"-r"}, "", ""},
            {{"-n"}, "", ""},
            {{"-r", "-n"}, "", ""},
            {{"-i"}, "y", "Dehamper \"a\" to " + askedPath + " ? \n(Yes/No/Rename/Cancel)\n"}};
}

// A link at a file's output name, dangling or to a file outside, in the
// name's own letter case or another: never followed, never replaced.
TEST_F(OutputSafety, LinkAtAFileNameIsAnExistingFile) {
    Entry a = makeFile("a", "archived");
    a.modifyDate = hmpw::macDate(2030, 1, 1);
    build({makeFolder("F", {a, makeFile("b", "second")})});
    for (const char* linkName : {"A", "a"}) {
        for (bool dangling : {true, false}) {
            for (const Mode& m : modes(workDos + "\\F\\A")) {
                SCOPED_TRACE(std::string(linkName) + (dangling ? " dangling " : " to a file ") +
                             ::testing::PrintToString(m.args));
                reset();
                fs::create_directories(work + "/F");
                const std::string target = outside + "/target";
                if (!dangling) writeFileBytes(target, "precious");
                fs::create_symlink(target, work + "/F/" + linkName);
                const RunResult r = dehamper(m.args, m.input);
                EXPECT_EQ(r.exitCode, 0);
                EXPECT_EQ(r.out, m.prompt + existing("a") +
                                     (m.args == std::vector<std::string>{"-i"}
                                          ? "Dehamper \"b\" to " + workDos +
                                                "\\F\\B ? \n(Yes/No/Rename/Cancel)\n"
                                          : wrote("b", "F\\B")));
                if (dangling) {
                    EXPECT_FALSE(fs::exists(target));
                } else {
                    EXPECT_EQ(readFileBytes(target), "precious");
                }
                EXPECT_EQ(fs::read_symlink(work + "/F/" + linkName), target);
            }
        }
    }
}

// A link, or a file, where a folder's directory must go, in the output
// directory itself or deeper, with or without -r: refused with the warning
// and each file's own line; nothing reaches the place the link names.
TEST_F(OutputSafety, LinkWhereADirectoryMustGoIsRefused) {
    build({makeFolder("DOCS", {makeFile("a", "1"), makeFolder("SUB", {makeFile("b", "2")})})});
    auto warned = [](const std::string& dir) {
        return "\tHamperFile::extractAsNeeded() Warning! Unable to DOSMakeDirs(\"" + dir + "\");\n";
    };
    auto skipped = [&](const std::string& rel) {
        return "Unable to create directory for " + workDos + "\\" + rel + ", file skipped.\n";
    };
    const std::string topRefused =
        warned("DOCS\\") + skipped("DOCS\\A") + warned("DOCS\\SUB\\") + skipped("DOCS\\SUB\\B");
    const std::string subRefused =
        wrote("a", "DOCS\\A") + warned("DOCS\\SUB\\") + skipped("DOCS\\SUB\\B");
    const struct {
        const char* what;
        std::string planted; // below work
        bool link;
        std::string out;
    } cases[] = {
        {"link in the same case", "DOCS", true, topRefused},
        {"link in another case", "docs", true, topRefused},
        {"link one level down", "DOCS/sub", true, subRefused},
        {"a file in the way", "DOCS/SUB", false, subRefused},
    };
    for (const auto& c : cases) {
        for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"-r"}}) {
            SCOPED_TRACE(std::string(c.what) + " " + ::testing::PrintToString(args));
            reset();
            fs::create_directories(fs::path(work + "/" + c.planted).parent_path());
            if (c.link)
                fs::create_symlink(outside, work + "/" + c.planted);
            else
                writeFileBytes(work + "/" + c.planted, "mine");
            const RunResult r = dehamper(args);
            EXPECT_EQ(r.exitCode, 0);
            EXPECT_EQ(r.out, c.out);
            EXPECT_TRUE(fs::is_empty(outside));
            if (!c.link) {
                EXPECT_EQ(readFileBytes(work + "/" + c.planted), "mine");
            }
        }
    }

    // The directory named after the archive is one the run makes too.
    reset();
    build({makeFile("x", "1"), makeFile("y", "2")}, "PICS.hmp");
    fs::create_symlink(outside, work + "/PICS");
    RunOptions o;
    o.cwd = work;
    o.closeStdin = true;
    const RunResult r = runProgram(dehamperPath(), {dir / "PICS.hmp"}, o);
    EXPECT_EQ(r.out, "\tHamperFile::extractAsNeeded() Warning! Unable to DOSMakeDirs(\"PICS\\\");\n"
                     "Unable to create directory for " +
                         workDos +
                         "\\PICS\\X, file skipped.\n"
                         "Unable to create directory for " +
                         workDos + "\\PICS\\Y, file skipped.\n");
    EXPECT_TRUE(fs::is_empty(outside));

    // The output directory the user names is the user's: a link there is
    // followed, and below it the rule holds again.
    reset();
    fs::create_symlink(outside, work + "/chosen");
    fs::create_directories(dir / "elsewhere");
    fs::create_symlink(dir / "elsewhere", outside + "/DOCS");
    build({makeFolder("DOCS", {makeFile("a", "1")})});
    const RunResult chosen = dehamper({"-ochosen\\"});
    EXPECT_EQ(
        chosen.out,
        "\tHamperFile::extractAsNeeded() Warning! Unable to DOSMakeDirs(\"chosen\\DOCS\\\");\n"
        "Unable to create directory for " +
            workDos + "\\CHOSEN\\DOCS\\A, file skipped.\n");
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

// A FIFO or a device node at an output name is never opened, even with -r:
// the run neither hangs nor writes into it.
TEST_F(OutputSafety, FifoAndDeviceNodeAreExistingFiles) {
    build({makeFolder("F", {makeFile("fifo", "1"), makeFile("device", "2"), makeFile("c", "3")})});
    fs::create_directories(work + "/F");
    ASSERT_EQ(mkfifo((work + "/F/FIFO").c_str(), 0666), 0);
    const bool device = mknod((work + "/F/DEVICE").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-r"}, {"-i"}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        fs::remove(work + "/F/C");
        const RunResult r = dehamper(args, "yyy");
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_NE(r.out.find(existing("fifo")), std::string::npos) << r.out;
        if (device) {
            EXPECT_NE(r.out.find(existing("device")), std::string::npos) << r.out;
        }
        EXPECT_EQ(readFileBytes(work + "/F/C"), "3");
        std::vector<std::string> want{"F dir", "F/C file", "F/FIFO fifo"};
        if (device) want.insert(want.begin() + 2, "F/DEVICE other");
        EXPECT_EQ(entries(work), want);
    }
    if (!device) GTEST_SKIP() << "mknod is not permitted here: the device-node case was not run";
}

// Two archived names that come out as one DOS name: the first file written
// stays, the second gets the existing-file line, whatever -r, -n or -i say.
TEST_F(OutputSafety, AFileThisRunWroteIsNeverReplaced) {
    Entry bob = makeFile("Letter to Bob", "Dear Bob", "TEXT");
    Entry alice = makeFile("Letter to Alice", "Dear Alice", "TEXT");
    alice.modifyDate = hmpw::macDate(2030, 1, 1);
    build({makeFolder("L", {bob, alice})});
    for (const Mode& m : std::vector<Mode>{{{}, "", ""},
                                           {{"-r"}, "", ""},
                                           {{"-n"}, "", ""},
                                           {{"-r", "-n"}, "", ""},
                                           {{"-i"}, "yy", ""}}) {
        SCOPED_TRACE(::testing::PrintToString(m.args));
        reset();
        const RunResult r = dehamper(m.args, m.input);
        EXPECT_EQ(r.exitCode, 0);
        const std::string bobLine = wrote("Letter to Bob", "L\\LETTERTO.TXT");
        EXPECT_EQ(r.out.find(bobLine), r.out.find("Dehampering")) << r.out;
        EXPECT_NE(r.out.find(existing("Letter to Alice")), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Dehampering \"Letter to Alice\""), std::string::npos) << r.out;
        EXPECT_EQ(readFileBytes(work + "/L/LETTERTO.TXT"), "Dear Bob");
    }
    // A file that was there before the run is still replaced by -r.
    writeFileBytes(work + "/L/LETTERTO.TXT", "old");
    EXPECT_EQ(dehamper({"-r"}).exitCode, 0);
    EXPECT_EQ(readFileBytes(work + "/L/LETTERTO.TXT"), "Dear Bob");
}

// An archive cut short in the middle of a fork ends the run with the read
// error; nothing of the file is left, and the file it was to replace stays.
TEST_F(OutputSafety, ArchiveCutShortLeavesNoPartialFile) {
    std::string content(300000, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 251);
    build({makeFolder("F", {makeFile("big", content)})});
    const std::string archive = readFileBytes(dir / "ARC.hmp");
    writeFileBytes(dir / "ARC.hmp", archive.substr(0, archive.size() / 2));
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"-r"}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const RunResult r = dehamper(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out.rfind(wrote("big", "F\\BIG"), 0), 0u) << r.out;
        if (args.empty()) {
            EXPECT_EQ(entries(work), std::vector<std::string>{"F dir"});
            writeFileBytes(work + "/F/BIG", "kept");
        } else {
            EXPECT_EQ(entries(work), (std::vector<std::string>{"F dir", "F/BIG file"}));
            EXPECT_EQ(readFileBytes(work + "/F/BIG"), "kept");
        }
    }
}

// Polls until a temporary file appears below `root`; false after `seconds`.
bool waitForTemporary(const std::string& root, int seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
        for (const std::string& e : entries(root))
            if (e.find("/.") != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

// SIGTERM or SIGHUP in the middle of a fork: the run ends by the signal and
// the file being written is gone; an existing file it was to replace stays.
// A file-size limit with SIGXFSZ left at its default is a failed write.
TEST_F(OutputSafety, SignalsEndingTheRunRemoveTheFileBeingWritten) {
    // A gigabyte, so that the fork is still being written when the signal
    // comes, however slowly the test gets to send it.
    Entry big = makeFile("big", "");
    big.data = runLengthFork(0, 1u << 30);
    build({makeFolder("F", {big})});
    for (int signo : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signo));
        reset();
        fs::create_directories(work + "/F");
        writeFileBytes(work + "/F/BIG", "kept");
        const std::string archive = dir / "ARC.hmp";
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (chdir(work.c_str()) != 0) _exit(126);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            execl(dehamperPath().c_str(), "dehamper", "-r", archive.c_str(), nullptr);
            _exit(127);
        }
        const bool started = waitForTemporary(work, 20);
        // Stopped first, so that the signal meets the fork still being written.
        kill(pid, SIGSTOP);
        kill(pid, signo);
        kill(pid, SIGCONT);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(started);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), signo);
        EXPECT_EQ(entries(work), (std::vector<std::string>{"F dir", "F/BIG file"}));
        EXPECT_EQ(readFileBytes(work + "/F/BIG"), "kept");
    }

    // ulimit -f counts blocks of 512 bytes in the POSIX shell.
    reset();
    RunOptions o;
    o.cwd = work;
    o.closeStdin = true;
    const RunResult r = runProgram(
        "/bin/sh", {"-c", "ulimit -f 100 && exec '" + dehamperPath() + "' '" + dir / "ARC.hmp'"},
        o);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("Fatal Error occured"), std::string::npos) << r.out;
    EXPECT_EQ(entries(work), std::vector<std::string>{"F dir"});
}

} // namespace
