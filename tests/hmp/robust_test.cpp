// hmp when things go wrong around it: files of the user's in the way, names
// that meet, signals, full disks and limits, damaged and short archives.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "hmp/appledouble.h"
#include "hmparchive.h"
#include "mac/maclib.h"
#include "support/crc.h"
#include "support/fixture.h"
#include "support/run.h"

using namespace hmpw;

extern char** environ;

namespace {

// hmp through the shell, for what the shell sets up best: limits (`ulimit`)
// and redirections, written before `exec`.
RunResult hmpUnder(const std::string& setup, const std::vector<std::string>& args,
                   const std::string& redirect = "") {
    std::vector<std::string> sh{"-c", setup + " && exec \"$0\" \"$@\" " + redirect, HMP_BIN};
    sh.insert(sh.end(), args.begin(), args.end());
    RunOptions o;
    o.closeStdin = true;
    return runProgram("/bin/sh", sh, o);
}

// "prefix" followed by the number (g++ 12 warns falsely on "..." + to_string).
std::string numbered(const char* prefix, uint64_t n) {
    std::string s(prefix);
    s += std::to_string(n);
    return s;
}

std::vector<std::string> entriesIn(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void setTime(const std::string& path, time_t when) {
    timespec times[2] = {{when, 0}, {when, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// --- the user's files -----------------------------------------------------

// The file and its companion are decided together: a newer companion left by
// an earlier run, or a folder where the companion goes, never costs the user
// the file itself.
TEST(HmpUnit, TheUsersFileIsNeverLostToItsCompanion) {
    TempDir t;
    Archive a;
    Entry e = withRsrc(makeFile("Read Me", "archived text", "TEXT", "ttxt"), "rsrc");
    e.modifyDate = macDate(2001, 5, 5);
    a.entries = {e};
    const std::string archive = writeArchive(t, a);
    const std::string out = t / "out";
    ASSERT_EQ(runHmp({"extract", "-C", out, archive}).exitCode, 0);

    // The user edits the file and dates it 1990; the companion keeps 2001.
    writeFileBytes(out + "/Read Me", "my edits");
    setTime(out + "/Read Me", 631152000);
    RunResult r = runHmp({"extract", "--overwrite=newer", "-C", out, archive});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFileBytes(out + "/Read Me"), "archived text") << r.err;

    // A folder where the companion goes: nothing of the unit is touched.
    writeFileBytes(out + "/Read Me", "mine again");
    ASSERT_EQ(unlink((out + "/._Read Me").c_str()), 0);
    ASSERT_EQ(mkdir((out + "/._Read Me").c_str(), 0777), 0);
    r = runHmp({"extract", "--overwrite=always", "-C", out, archive});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "hmp: ._Read Me: a folder stands in its place, skipped\n");
    EXPECT_EQ(readFileBytes(out + "/Read Me"), "mine again");
    EXPECT_EQ(entriesIn(out), (std::vector<std::string>{"._Read Me", "Read Me"}));
}

// A fork that fails leaves the file it would have replaced as it was, and no
// temporary file; --keep-damaged replaces it with exactly the bytes decoded.
TEST(HmpUnit, AFailedForkReplacesNothingAndLeavesNothing) {
    TempDir t;
    Archive a;
    Entry e = makeFile("doc", std::string(100000, 'x'));
    a.entries = {e};
    Bytes whole = archiveBytes(a);
    // Cut inside the data fork: 90,000 of its bytes remain.
    Bytes cut(whole.begin(), whole.begin() + 22 + 112 + 90000);
    const std::string archive = t / "cut.hmp";
    ASSERT_TRUE(writeBytes(archive, cut));
    for (const char* forks : {"appledouble", "xattr", "macbinary", "none"}) {
        const std::string out = t / (std::string("o-") + forks);
        mkdir(out.c_str(), 0777);
        const std::string user = forks == std::string("macbinary") ? "doc.bin" : "doc";
        writeFileBytes(out + "/" + user, "precious");
        RunResult r = runHmp(
            {"extract", "--overwrite=always", std::string("--forks=") + forks, "-C", out, archive});
        EXPECT_EQ(r.exitCode, 1) << forks;
        EXPECT_NE(r.err.find("the archive ends inside this fork"), std::string::npos) << r.err;
        EXPECT_EQ(readFileBytes(out + "/" + user), "precious") << forks;
        EXPECT_EQ(entriesIn(out), std::vector<std::string>{user}) << forks;
    }
    const std::string kept = t / "kept";
    RunResult r = runHmp({"extract", "--keep-damaged", "--forks=none", "-C", kept, archive});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(readFileBytes(kept + "/doc"), std::string(90000, 'x'));
}

// When the partial output cannot be removed, hmp says so and where it is,
// rather than that it was not kept. (An append-only directory takes new
// files but lets none go.)
TEST(HmpUnit, AFailedRemovalIsSaid) {
    TempDir t;
    Archive a;
    a.entries = {[] {
        Entry e = makeFile("bad", "abc");
        e.data.crc = 0x1234;
        return e;
    }()};
    const std::string archive = writeArchive(t, a);
    const std::string out = t / "out";
    mkdir(out.c_str(), 0777);
    const std::string quoted = "'" + out + "'";
    if (std::system(("chattr +a " + quoted + " 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "no append-only directories here";
    RunResult r = runHmp({"extract", "--forks=none", "-C", out, archive});
    const std::vector<std::string> left = entriesIn(out);
    EXPECT_EQ(std::system(("chattr -a " + quoted).c_str()), 0);
    EXPECT_EQ(r.exitCode, 1);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(r.err, "hmp: bad: the partial output " + left[0] +
                         " could not be removed: Operation not permitted\n"
                         "hmp: bad: data fork: CRC mismatch\n");
}

// A stream that decodes to more than its fork's length keeps, when kept,
// the fork's length and not the byte beyond it that showed the surplus.
TEST(HmpUnit, KeptDamagedForkHoldsNoByteBeyondItsLength) {
    TempDir t;
    Archive a;
    Entry e = makeFile("long", "0123456789");
    e.data.length = 6;
    a.entries = {e};
    RunResult r =
        runHmp({"extract", "--keep-damaged", "--forks=none", "-C", t / "o", writeArchive(t, a)});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "hmp: long: data fork: damaged stream, kept as decoded\n");
    EXPECT_EQ(readFileBytes(t / "o/long"), "012345");
}

// --- names that meet ---------------------------------------------------------

TEST(HmpNames, EntriesThatComeOutUnderOneNameAreAllWritten) {
    TempDir t;
    Archive a;
    a.entries = {makeFile("a/b", "slash", "TEXT"),
                 makeFile("a:b", "colon", "TEXT"),
                 makeFile("", "empty"),
                 makeFile("_", "underscore"),
                 makeFile("x", "x"),
                 makeFile("._x", "archived companion")};
    const std::string archive = writeArchive(t, a);
    for (const char* rule : {"never", "always"}) {
        const std::string out = t / rule;
        RunResult r = runHmp(
            {"extract", "--forks=none", std::string("--overwrite=") + rule, "-C", out, archive});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(
            r.err,
            "hmp: a:b: another entry of the archive was written under this name; written as a:b "
            "(2)\n"
            "hmp: _: another entry of the archive was written under this name; written as _ (2)\n")
            << rule;
        EXPECT_EQ(readFileBytes(out + "/a:b"), "slash");
        EXPECT_EQ(readFileBytes(out + "/a:b (2)"), "colon");
        EXPECT_EQ(readFileBytes(out + "/_"), "empty");
        EXPECT_EQ(readFileBytes(out + "/_ (2)"), "underscore");
    }
    // The JSON report gives both names of the entry that moved.
    RunResult r = runHmp({"extract", "--json", "--forks=none", "-C", t / "json", archive});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    nlohmann::json doc = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << r.out;
    ASSERT_EQ(doc["entries"].size(), 6u);
    EXPECT_EQ(doc["entries"][0]["path"], "a:b");
    EXPECT_FALSE(doc["entries"][0].contains("writtenAs"));
    EXPECT_EQ(doc["entries"][1]["path"], "a:b");
    EXPECT_EQ(doc["entries"][1]["writtenAs"], "a:b (2)");
    EXPECT_EQ(doc["entries"][3]["writtenAs"], "_ (2)");

    // With companions: the archived "._x" meets x's own, so the entry that
    // comes later moves, companion and all.
    const std::string out = t / "ad";
    r = runHmp({"extract", "-C", out, archive});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("hmp: ._x: another entry of the archive was written under this name; "
                         "written as ._x (2)\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(readFileBytes(out + "/._x (2)"), "archived companion");
    EXPECT_EQ(readFileBytes(out + "/x"), "x");
}

// --- signals and limits ------------------------------------------------------

pid_t spawn(const std::vector<std::string>& args, const std::string& errPath) {
    std::vector<char*> argv{const_cast<char*>(HMP_BIN)};
    for (const std::string& s : args) argv.push_back(const_cast<char*>(s.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0666);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, HMP_BIN, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Total bytes of the files in `dir`.
int64_t bytesIn(const std::string& dir) {
    int64_t total = 0;
    for (const std::string& n : entriesIn(dir)) {
        struct stat st {};
        if (stat((dir + "/" + n).c_str(), &st) == 0) total += st.st_size;
    }
    return total;
}

// Ctrl-C, SIGTERM or SIGHUP in the middle of a fork of a gigabyte: the run
// stops there (the fork is not finished first), leaves nothing, and says so.
TEST(HmpSignals, StopInsideALargeForkAndLeaveNothing) {
    TempDir t;
    Archive a;
    Entry e = makeFile("big", "");
    e.data = runLengthFork('b', 1u << 30, false);
    a.entries = {e, makeFile("after", "never reached")};
    const std::string archive = writeArchive(t, a);
    for (int signo : {SIGINT, SIGTERM, SIGHUP}) {
        const std::string out = t / numbered("o", signo);
        mkdir(out.c_str(), 0777);
        const std::string errPath = t / "err";
        pid_t pid = spawn({"extract", "-C", out, archive}, errPath);
        // Once a megabyte is out, the fork is under way.
        for (int i = 0; i < 2000 && bytesIn(out) < (1 << 20); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_GE(bytesIn(out), 1 << 20);
        kill(pid, signo);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << signo;
        EXPECT_EQ(WEXITSTATUS(status), 130) << signo;
        EXPECT_EQ(readFileBytes(errPath),
                  "hmp: big: data fork: interrupted, not kept\nhmp: interrupted\n");
        EXPECT_EQ(entriesIn(out), std::vector<std::string>{}) << signo;
    }
}

// Two signals at once (both pending while the run is stopped): the second
// ends the run there and then, and still takes the temporary file with it.
TEST(HmpSignals, TheImmediateEndRemovesTheFileBeingWritten) {
    TempDir t;
    Archive a;
    Entry e = makeFile("big", "");
    e.data = runLengthFork('b', 1u << 30, false);
    a.entries = {e};
    const std::string out = t / "out";
    mkdir(out.c_str(), 0777);
    pid_t pid = spawn({"extract", "-C", out, writeArchive(t, a)}, t / "err");
    for (int i = 0; i < 2000 && bytesIn(out) < (1 << 20); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(bytesIn(out), 1 << 20);
    kill(pid, SIGSTOP);
    kill(pid, SIGINT);
    kill(pid, SIGTERM);
    kill(pid, SIGCONT);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    // Which of the two the handler meets first is the kernel's choice; the
    // exit code names the other.
    EXPECT_TRUE(WEXITSTATUS(status) == 128 + SIGINT || WEXITSTATUS(status) == 128 + SIGTERM)
        << WEXITSTATUS(status);
    // Ended at once: not by the ordinary way out, which reports the fork.
    EXPECT_EQ(readFileBytes(t / "err"), "");
    EXPECT_EQ(entriesIn(out), std::vector<std::string>{});
}

// Whether the process has a handler for SIGINT, waiting up to ten seconds
// for it to install one (the SigCgt mask of /proc/PID/status).
bool catchesSigint(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/status";
    for (int i = 0; i < 1000; ++i) {
        std::ifstream status(path);
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("SigCgt:", 0) != 0) continue;
            const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
            if (mask & (1ull << (SIGINT - 1))) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A second signal ends the run at once, whatever it is waiting for: here a
// read of standard input that the first one does not end.
TEST(HmpSignals, ASecondSignalEndsAtOnce) {
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(HMP_BIN), const_cast<char*>("list"), const_cast<char*>("-"),
                    nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, HMP_BIN, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    ASSERT_EQ(write(in[1], "HMP!", 4), 4);
    // The first signal must find the handler in place, however slowly the
    // program starts (a sanitized build on a busy machine): wait until the
    // kernel reports SIGINT as caught, then give it time to block in its read.
    ASSERT_TRUE(catchesSigint(pid)) << "never installed its Ctrl-C handler";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(pid, SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(pid, SIGINT);
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 500 && done == 0; ++i) {
        done = waitpid(pid, &status, WNOHANG);
        if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    close(in[1]);
    ASSERT_EQ(done, pid) << "still running with its input open";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
}

// A write past `ulimit -f` fails like any write (the signal does not end the
// run): said, the partial file removed, the next file extracted.
TEST(HmpSignals, FileSizeLimitIsAFailedWrite) {
    TempDir t;
    Archive a;
    Entry e = makeFile("big", "");
    e.data = runLengthFork('b', 3u << 20);
    a.entries = {e, makeFile("small", "fits")};
    const std::string out = t / "out";
    // 2048 blocks of 512 bytes: 1 MiB.
    RunResult r = hmpUnder("ulimit -f 2048", {"extract", "-C", out, writeArchive(t, a)});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(
        r.err,
        "hmp: big: data fork: cannot write it: larger than the file size limit allows, not kept\n");
    EXPECT_EQ(entriesIn(out), (std::vector<std::string>{"._small", "small"}));
}

TEST(HmpLimits, FullDiskIsNamedAsSuch) {
    TempDir t;
    const std::string out = t / "small";
    mkdir(out.c_str(), 0777);
    if (mount("none", out.c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
    Archive a;
    Entry e = makeFile("big", "");
    e.data = runLengthFork('b', 1u << 20);
    a.entries = {e};
    RunResult r = runHmp({"extract", "--forks=none", "-C", out, writeArchive(t, a)});
    const std::vector<std::string> left = entriesIn(out);
    umount(out.c_str());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err,
              "hmp: big: data fork: cannot write it: no space left on the device, not kept\n");
    EXPECT_EQ(left, std::vector<std::string>{});
}

// Standard output that cannot take what hmp prints is a failure of the run.
TEST(HmpLimits, WriteErrorsOnStandardOutput) {
    TempDir t;
    Archive a;
    a.entries = {makeFile("f", "data")};
    const std::string archive = writeArchive(t, a);
    for (std::vector<std::string> args : {std::vector<std::string>{"list", archive},
                                          {"list", "--json", archive},
                                          {"test", archive},
                                          {"test", "--json", archive}}) {
        RunResult r = hmpUnder("true", args, "> /dev/full");
        EXPECT_EQ(r.exitCode, 1) << args[0];
        EXPECT_EQ(r.err, "hmp: standard output: No space left on device\n") << args[0];
    }
}

// Folder depth costs no descriptors: 5,000 nested folders under a limit of
// 64 open files.
TEST(HmpLimits, DeepFoldersWithFewDescriptors) {
    // In memory where the system has such a place: making and removing
    // 5,000 folders on a busy disk takes seconds.
    struct stat shm {};
    TempDir t(stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) ? "/dev/shm" : "/tmp");
    Archive a;
    a.entries = {nestInFolders(makeFile("deep", "bottom"), 5000, "d")};
    const std::string archive = writeArchive(t, a);
    const std::string out = t / "out";
    RunResult r = hmpUnder("ulimit -n 64", {"extract", "--forks=none", "-C", out, archive});
    EXPECT_EQ(r.exitCode, 0) << r.err.substr(0, 500);
    // Walk down by handles: the path is longer than the system takes whole.
    int fd = openChain(out, "d", 5000);
    ASSERT_GE(fd, 0);
    int file = openat(fd, "deep", O_RDONLY);
    EXPECT_GE(file, 0);
    char buf[16] = {};
    EXPECT_EQ(read(file, buf, sizeof buf), 6);
    EXPECT_STREQ(buf, "bottom");
    close(file);
    close(fd);
    removeChain(out, "d");
}

// A resource fork of 100 MB through --forks=xattr under a 64 MiB address
// space: too large for any attribute, it goes straight into the companion,
// never held whole.
TEST(HmpLimits, LargeResourceForkWithAttributesInBoundedMemory) {
#ifndef HMP_ADDRESS_LIMITS_WORK
    GTEST_SKIP() << "address space limits do not work under the address sanitizer";
#else
    TempDir t;
    Archive a;
    Entry e = makeFile("app", "code", "APPL", "Doug");
    e.rsrc = runLengthFork('b', 100u << 20);
    a.entries = {e, makeFile("next", "after it")};
    const std::string out = t / "out";
    RunResult r =
        hmpUnder("ulimit -v 65536", {"extract", "--forks=xattr", "-C", out, writeArchive(t, a)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "hmp: app: the resource fork is larger than this file system's extended "
                     "attributes allow: written as ._app\n");
    struct stat st {};
    ASSERT_EQ(stat((out + "/._app").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, static_cast<off_t>(kAppleDoubleHeaderSize) + (100 << 20));
    EXPECT_EQ(readFileBytes(out + "/next"), "after it");
#endif
}

} // namespace

// --- damaged and short catalogues ----------------------------------------

std::vector<std::string> listedPaths(const std::string& archive, RunResult& r) {
    r = runHmp({"list", "--json", archive});
    std::vector<std::string> paths;
    nlohmann::json doc = nlohmann::json::parse(r.out, nullptr, false);
    if (doc.is_discarded()) return {"<not JSON>"};
    for (const auto& e : doc["entries"]) paths.push_back(e["path"].get<std::string>());
    return paths;
}

// A damaged entry header costs that entry alone: the next one whose header
// holds is found (by the damaged header's lengths or links where they lead
// to one, else by scanning forward) and everything else is listed, tested
// and extracted, with a non-zero exit.
TEST(HmpCatalogue, ADamagedHeaderCostsOnlyItsEntry) {
    TempDir t;
    auto bad = [](Entry e) {
        e.badHeaderCRC = true;
        return e;
    };
    Entry wrongLength = bad(makeFile("b", std::string(500, 'b')));
    wrongLength.data.packed = 7; // the next header is not where this one says
    Entry wrongLink = bad(makeFile("b", "bbb"));
    wrongLink.nextOffset = 3;
    struct {
        const char* label;
        int version;
        std::vector<Entry> entries;
        std::vector<std::string> listed;
        const char* problem;
    } cases[] = {
        {"sequential, by its lengths",
         1,
         {makeFile("a", "aaa"), bad(makeFile("b", "bbb")), makeFile("c", "ccc")},
         {"a", "c"},
         "offset 137 is damaged (its CRC does not match): skipped, reading goes on at offset 252"},
        {"sequential, by scanning",
         1,
         {makeFile("a", "aaa"), wrongLength, makeFile("c", "ccc")},
         {"a", "c"},
         "offset 137 is damaged (its CRC does not match): skipped, reading goes on at offset 749"},
        {"sequential, a folder's header",
         1,
         {bad(makeFolder("F", {makeFile("x", "xxx")})), makeFile("c", "ccc")},
         {"x", "c"},
         "is damaged (its CRC does not match): skipped, reading goes on at offset 134"},
        {"linked, by its link",
         2,
         {makeFolder("F", {bad(makeFile("x", "xxx")), makeFile("y", "yyy")}), makeFile("c", "ccc")},
         {"F", "F/y", "c"},
         "is damaged (its CRC does not match): skipped, reading goes on at offset"},
        {"linked, its link lost",
         2,
         {makeFolder("F", {makeFile("x", "xxx"), wrongLink, makeFile("y", "yyy")}),
          makeFile("c", "ccc")},
         {"F", "F/x", "c"},
         "is damaged (its CRC does not match): skipped with the entries that follow it in its "
         "folder"},
    };
    int n = 0;
    for (const auto& c : cases) {
        Archive a;
        a.version = c.version;
        a.entries = c.entries;
        const std::string archive = writeArchive(t, a, numbered("d", n) + ".hmp");
        RunResult r;
        EXPECT_EQ(listedPaths(archive, r), c.listed) << c.label << r.err;
        EXPECT_EQ(r.exitCode, 1) << c.label;
        EXPECT_NE(r.err.find(c.problem), std::string::npos) << c.label << r.err;
        r = runHmp({"test", archive});
        EXPECT_EQ(r.exitCode, 1) << c.label;
        const std::string out = t / numbered("x", n++);
        r = runHmp({"extract", "--forks=none", "-C", out, archive});
        EXPECT_EQ(r.exitCode, 1) << c.label;
        EXPECT_EQ(listFilesRecursive(out).size(), c.listed.size() - (c.version > 1 ? 1 : 0))
            << c.label;
    }
}

// An archive shorter than its header records fails every command, and the
// listing still shows what could be read.
TEST(HmpCatalogue, ShortArchivesFail) {
    TempDir t;
    Archive a;
    a.entries = {makeFile("one", "first file"), makeFile("two", std::string(300, '2'))};
    const Bytes whole = archiveBytes(a);
    const std::string first = "the archive is cut short: its header records " +
                              std::to_string(whole.size()) + " bytes, the file holds ";
    for (size_t keep : {size_t{22}, size_t{22 + 112 + 5}, whole.size() - 1}) {
        const std::string path = t / (numbered("cut", keep) + ".hmp");
        ASSERT_TRUE(writeBytes(path, Bytes(whole.begin(), whole.begin() + keep)));
        RunResult r;
        const std::vector<std::string> listed = listedPaths(path, r);
        EXPECT_EQ(r.exitCode, 1) << keep;
        EXPECT_EQ(r.err.rfind("hmp: " + path + ": " + first + std::to_string(keep), 0), 0u)
            << r.err;
        EXPECT_EQ(listed.size(), keep == whole.size() - 1 ? 2u : keep > 22 ? 1u : 0u) << keep;
        r = runHmp({"test", path});
        EXPECT_EQ(r.exitCode, 1) << keep;
        EXPECT_EQ(r.out.find("all sound"), std::string::npos) << r.out;
        r = runHmp({"extract", "-C", t / "out", path});
        EXPECT_EQ(r.exitCode, 1) << keep;
    }
}
