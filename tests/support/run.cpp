/*
 * Starts a child program with pipes on its three standard streams and collects what it printed and
 * how it ended; the rest is file-system help for tests, from temporary directories to chains of
 * folders and a PATH search. In runProgram a second thread writes the input while the calling
 * thread polls both outputs, until both reach end of file or the deadline passes; only then is the
 * child reaped and the thread joined. Failing to make the pipes, the child or a temporary
 * directory throws std::runtime_error.
 */
#include "support/run.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

extern char** environ;

RunResult runProgram(const std::string& exe, const std::vector<std::string>& args,
                     const RunOptions& options) {
    int inPipe[2], outPipe[2], errPipe[2];
    // Close-on-exec, so that a child started meanwhile by another thread does
    // not hold this child's pipes open.
    if (pipe2(inPipe, O_CLOEXEC) || pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC))
        throw std::runtime_error("pipe");
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // Both posix_spawn and execv find the end of the arguments by this null pointer. The other
    // entries point into `exe` and `args`, which outlive the call.
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (options.fileSizeLimit < 0) {
        // posix_spawn: safe while other threads run. A fork() there can copy
        // a lock another thread holds (the sanitizers' allocators have such
        // locks), and the child then waits for it forever before its exec.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The duplicates at 0, 1 and 2 lose the close-on-exec flag, so they survive the exec while
        // the pipe ends they came from are closed by it.
        posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
        posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
        if (!options.cwd.empty())
            posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
        const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // posix_spawn returns the error number instead of setting errno, hence strerror(rc).
        if (rc != 0) throw std::runtime_error("spawn " + exe + ": " + std::strerror(rc));
    } else {
        // The file-size limit has to be set in the child itself.
        pid = fork();
        if (pid < 0) throw std::runtime_error("fork");
        if (pid == 0) {
            dup2(inPipe[0], 0);
            dup2(outPipe[1], 1);
            dup2(errPipe[1], 2);
            // _exit leaves without running exit handlers or flushing stdio buffers copied from the
            // test program. A failed chdir shows up as exit code 126, a failed exec as 127.
            if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
            // An ignored signal stays ignored across exec, so a write past the limit fails with an
            // error in the child instead of killing it.
            signal(SIGXFSZ, SIG_IGN);
            rlimit rl{static_cast<rlim_t>(options.fileSizeLimit),
                      static_cast<rlim_t>(options.fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &rl);
            execv(exe.c_str(), argv.data());
            _exit(127);
        }
    }
    // The parent has to drop its copies of the child's ends. While it held a write end of an
    // output pipe, reading would never meet end of file and the loop below would run until the
    // deadline.
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    // Feed standard input from a thread so a large input cannot dead-lock.
    std::string input = options.stdinData;
    int inFd = inPipe[1];
    std::thread feeder([inFd, input]() {
        // With SIGPIPE ignored, writing to a child that has closed its input fails and ends the
        // loop. The disposition belongs to the whole process, not just to this thread.
        signal(SIGPIPE, SIG_IGN);
        size_t at = 0;
        while (at < input.size()) {
            ssize_t n = write(inFd, input.data() + at, input.size() - at);
            if (n <= 0) break;
            at += static_cast<size_t>(n);
        }
        // Closing gives the child end of file. With empty input the loop is skipped and this
        // happens at once.
        close(inFd);
    });
    RunResult r;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    bool interrupted = false;
    while (open > 0) {
        // Only standard output counts towards the threshold, and the flag keeps the signal to one.
        if (!interrupted && options.interruptAfterOutput > 0 &&
            r.out.size() >= options.interruptAfterOutput) {
            kill(pid, SIGINT);
            interrupted = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        // What was read so far stays in the result; the child is still reaped below.
        if (left <= 0) {
            kill(pid, SIGKILL);
            r.timedOut = true;
            break;
        }
        // Waits at most a second at a time, then the deadline is checked again.
        int n = poll(fds, 2, static_cast<int>(std::min<long long>(left, 1000)));
        if (n < 0 && errno == EINTR) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[65536];
            ssize_t got = read(fds[i].fd, buf, sizeof buf);
            // After a hang-up the remaining bytes are still read first; the stream is closed only
            // when read returns 0 or fails. The -1 makes poll skip the entry.
            if (got <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(got));
            }
        }
    }
    // Descriptors are still open here only after a timeout.
    for (auto& f : fds)
        if (f.fd >= 0) close(f.fd);
    int status = 0;
    // Reaping comes before the join: once the child is gone, a feeder blocked on a full pipe gets
    // a write error and returns.
    waitpid(pid, &status, 0);
    feeder.join();
    if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    return r;
}

// The three macros are string literals that the build has to define.
std::string dehamperPath() { return DEHAMPER_BIN; }
std::string hmpwritePath() { return HMPWRITE_BIN; }
std::string hmpPath() { return HMP_BIN; }

TempDir::TempDir() : TempDir(fs::temp_directory_path().string()) {}

// mkdtemp replaces the six X's in place, so it needs a writable, null-terminated copy. `base` must
// already exist.
TempDir::TempDir(const std::string& base) {
    std::string tmpl = (fs::path(base) / "dehamper-test-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp");
    path_ = buf.data();
}

// Works through error codes so that the destructor does not throw. Each folder gets its
// permissions back before the iterator's next step descends into it.
TempDir::~TempDir() {
    std::error_code ec;
    // Make everything removable first (tests may drop write permission).
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

// A file that cannot be opened reads as "", the same as an empty one; fileExists tells them apart.
std::string readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool fileExists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// A root that cannot be opened gives an empty list. Sorting is needed because directory order is
// unspecified.
std::vector<std::string> listFilesRecursive(const std::string& root) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file()) out.push_back(fs::relative(it->path(), root).string());
    std::sort(out.begin(), out.end());
    return out;
}

// Each parent is closed once its child is open, so depth costs no descriptors. Depth 0 gives `dir`
// itself; the caller closes the handle.
int openChain(const std::string& dir, const char* name, int depth) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < depth && fd >= 0; ++i) {
        const int next = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        close(fd);
        fd = next;
    }
    return fd;
}

// Each round lifts the second level up to `dir` as ".next", empties and removes the first, then
// gives ".next" the old name. A chain a/a/a takes three rounds. Besides the next level, a level
// may hold only files, since unlinkat without AT_REMOVEDIR removes no folders.
void removeChain(const std::string& dir, const char* name) {
    const int top = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    for (;;) {
        const int d = openat(top, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        if (d < 0) break;
        const bool deeper = renameat(d, name, top, ".next") == 0;
        // closedir closes the descriptor it was given, so it gets a duplicate and `d` stays
        // usable.
        if (DIR* list = fdopendir(dup(d))) {
            while (dirent* e = readdir(list))
                if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                    unlinkat(d, e->d_name, 0);
            closedir(list);
        }
        close(d);
        unlinkat(top, name, AT_REMOVEDIR);
        if (!deeper || renameat(top, ".next", top, name) != 0) break;
    }
    close(top);
}

std::string installedProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    const std::string dirs = path && *path ? path : "/usr/bin:/usr/local/bin:/bin";
    size_t at = 0;
    // The `<=` lets a trailing colon count as a last, empty entry, and an empty entry means the
    // current directory: "/bin:" tries "/bin", then ".".
    while (at <= dirs.size()) {
        size_t end = dirs.find(':', at);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = end > at ? dirs.substr(at, end - at) : ".";
        const std::string full = dir + "/" + name;
        if (access(full.c_str(), X_OK) == 0) return full;
        at = end + 1;
    }
    return "";
}
