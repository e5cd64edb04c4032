// Helpers for end-to-end tests: run a program with arguments, standard input
// and a working directory, and capture what it printed and how it ended.
#pragma once

#include <string>
#include <vector>

struct RunResult {
    std::string out;   // standard output
    std::string err;   // standard error
    int exitCode = -1; // exit status, or -1 when it did not exit normally
    int signal = 0;    // the signal that ended it, 0 if none
    bool timedOut = false;
};

struct RunOptions {
    std::string stdinData;
    bool closeStdin = false; // stdin at end of file (still a pipe)
    std::string cwd;
    int timeoutSeconds = 60;
    long fileSizeLimit = -1; // RLIMIT_FSIZE in bytes for the child, SIGXFSZ ignored
    // Send SIGINT once the child has printed this many bytes (0: never), then
    // stop reading for a moment so the child meets it before printing on.
    size_t interruptAfterOutput = 0;
};

RunResult runProgram(const std::string& exe, const std::vector<std::string>& args,
                     const RunOptions& options = {});

// The full path of an installed program found on PATH (or in /usr/bin,
// /usr/local/bin, /bin when PATH is unset), or "" when there is none.
std::string installedProgram(const std::string& name);

// Paths of the built programs.
std::string dehamperPath();
std::string hmpwritePath();
std::string hmpPath();

// A fresh temporary directory, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    // Below `base` instead of the system's temporary directory.
    explicit TempDir(const std::string& base);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string readFileBytes(const std::string& path);
void writeFileBytes(const std::string& path, const std::string& bytes);
bool fileExists(const std::string& path);
// Every regular file below `root`, as paths relative to it, sorted.
std::vector<std::string> listFilesRecursive(const std::string& root);

// Chains of folders too deep for their paths to be named at once.
// The handle of the directory `depth` levels below `dir`, each level called
// `name`, reached one level at a time; -1 when the chain is shorter.
int openChain(const std::string& dir, const char* name, int depth);
// Removes such a chain below `dir` with what it holds, one level at a time
// from the top (path-based removal would take seconds).
void removeChain(const std::string& dir, const char* name);
