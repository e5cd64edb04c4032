/*
 * Thin wrappers over POSIX calls that hand most failures back as errno values, or as -1 with the
 * errno in `error`, taken before a later call can change it. A writer typically gets a directory
 * handle, creates a file relative to it, fills it through hostWriteAll, then sets times or
 * attributes, closes it and renames it within that directory. Two things persist between calls:
 * the counter behind temporary names, and gOutputError, which hostWriteStream sets and
 * hostCloseOutput reports at the end.
 */
#include "platform/hostfs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/xattr.h>
#elif defined(__APPLE__)
#include <sys/xattr.h>
#endif

namespace {

// Linux keeps attributes that programs may set in the "user." namespace; the
// Mac's own systems take the names as they are.
std::string attributeName(const char* name) {
#if defined(__linux__)
    return std::string("user.") + name;
#else
    return name;
#endif
}

} // namespace

int hostOpenDir(const char* path, int& error) {
    int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    error = fd < 0 ? errno : 0;
    return fd;
}

int hostMakeDirAt(int dir, const char* name, int& error) {
    // EEXIST is no failure here: the open below decides whether what already stands there is a
    // real directory.
    if (::mkdirat(dir, name, 0777) != 0 && errno != EEXIST) {
        error = errno;
        return -1;
    }
    // O_NOFOLLOW: a link planted where a folder goes must not take the
    // extraction elsewhere.
    int fd = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // A link refused by O_NOFOLLOW may show as ELOOP; callers need to test only for ENOTDIR.
        error = errno == ELOOP ? ENOTDIR : errno;
        return -1;
    }
    error = 0;
    return fd;
}

int hostOpenDirAt(int dir, const char* name, int& error) {
    int fd = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    error = fd < 0 ? (errno == ELOOP ? ENOTDIR : errno) : 0;
    return fd;
}

// Any entry that stat can reach gives a size, not just a regular file.
int64_t hostFileSize(const char* path) {
    struct stat st {};
    return ::stat(path, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

int hostMakeDirs(const char* path) {
    std::string p(path);
    // Each prefix ending before a slash, and lastly the whole path, is made in turn: "a/b" gives
    // "a" and then "a/b". Starting at 1 keeps the leading slash of an absolute path from yielding
    // an empty prefix.
    for (size_t i = 1; i <= p.size(); ++i) {
        if (i != p.size() && p[i] != '/') continue;
        std::string prefix = p.substr(0, i);
        if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return errno;
    }
    // mkdir's EEXIST does not tell a directory from a file, so the final entry is checked here; a
    // link to a directory passes.
    struct stat st {};
    if (::stat(path, &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

int hostStatAt(int dir, const char* name, HostStat& out) {
    struct stat st {};
    // Reset first, so a missing entry returns 0 with kind none whatever `out` held before.
    out = HostStat{};
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return 0;
        return errno;
    }
    if (S_ISREG(st.st_mode))
        out.kind = HostKind::file;
    else if (S_ISDIR(st.st_mode))
        out.kind = HostKind::directory;
    else if (S_ISLNK(st.st_mode))
        out.kind = HostKind::symlink;
    else
        out.kind = HostKind::other;
    out.modifyTime = st.st_mtime;
    return 0;
}

int hostCreateAt(int dir, const char* name, int& error) {
    // O_EXCL makes the existence check and the creation one step; hostCreateTempAt relies on its
    // EEXIST to learn that a name is taken.
    int fd = ::openat(dir, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    error = fd < 0 ? errno : 0;
    return fd;
}

int hostUnlinkAt(int dir, const char* name) { return ::unlinkat(dir, name, 0) == 0 ? 0 : errno; }

int hostCreateTempAt(int dir, std::string& name, int& error) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    static uint32_t counter = 0;
    uint32_t seed = static_cast<uint32_t>(::getpid()) * 2654435761u;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The counter moves on with each attempt, so tries within the same second still mix in a
        // new value.
        uint32_t x = seed ^ (++counter * 40503u) ^ static_cast<uint32_t>(::time(nullptr));
        name = ".hmp-";
        for (int i = 0; i < 8; ++i) {
            // The remainder picks the letter (37 % 36 is 1, giving 'b'), and the quotient is
            // stirred for the next one. Unsigned arithmetic wraps, which is harmless here.
            name += kLetters[x % 36];
            x = x / 36 + (x << 27) + 0x9E3779B9u;
        }
        int fd = hostCreateAt(dir, name.c_str(), error);
        // Only a taken name is worth another try; other errors return at once. After 100 taken
        // names the result is -1 with `error` still EEXIST.
        if (fd >= 0 || error != EEXIST) return fd;
    }
    return -1;
}

int hostRenameAt(int dir, const char* from, const char* to) {
    return ::renameat(dir, from, dir, to) == 0 ? 0 : errno;
}

int hostWriteAll(int handle, const void* bytes, size_t count) {
    const char* p = static_cast<const char*>(bytes);
    while (count > 0) {
        ssize_t n = ::write(handle, p, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // Without this a write that accepts nothing would loop forever; it is reported as a full
        // device.
        if (n == 0) return ENOSPC;
        // After a short write only the rest is sent: if 4096 of 10000 bytes went out, 5904 remain.
        p += n;
        count -= static_cast<size_t>(n);
    }
    return 0;
}

int hostReadAll(int handle, std::string& out) {
    out.clear();
    char buf[65536];
    off_t at = 0;
    for (;;) {
        // pread with an offset of its own leaves the handle's position alone, but needs a handle
        // that can seek. On an error `out` keeps what was read so far.
        ssize_t n = ::pread(handle, buf, sizeof buf, at);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        out.append(buf, static_cast<size_t>(n));
        at += n;
    }
}

int64_t hostTell(int handle) { return ::lseek(handle, 0, SEEK_CUR); }

int hostTruncate(int handle, int64_t length) {
    if (::ftruncate(handle, static_cast<off_t>(length)) != 0) return errno;
    // ftruncate does not move the position; left beyond the new end, the next write would leave a
    // gap of zeros.
    return ::lseek(handle, static_cast<off_t>(length), SEEK_SET) < 0 ? errno : 0;
}

int hostClose(int handle) { return ::close(handle) == 0 ? 0 : errno; }

int hostSetTimes(int handle, int64_t seconds) {
    timespec times[2];
    times[0].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_nsec = 0;
    // futimens takes the access time first and the modification time second.
    times[1] = times[0];
    return ::futimens(handle, times) == 0 ? 0 : errno;
}

int64_t hostLocalInstant(int year, int month, int day, int hour, int minute, int second) {
    std::tm fields{};
    // Years count from 1900 and months from 0, so March 2024 becomes 124 and 2. mktime carries
    // days that overflow: 31 April turns into 1 May.
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&fields));
}

int hostScratchFile(int& error) {
    std::FILE* f = std::tmpfile();
    if (!f) {
        error = errno;
        return -1;
    }
    // The stream only served to make the nameless file; keep a handle of our own.
    int fd = ::fcntl(::fileno(f), F_DUPFD_CLOEXEC, 0);
    // Read errno before fclose, which may change it. The duplicate keeps the file alive once the
    // stream's own descriptor is closed.
    error = fd < 0 ? errno : 0;
    std::fclose(f);
    return fd;
}

int hostNullSink(int& error) {
    int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    error = fd < 0 ? errno : 0;
    return fd;
}

int hostSetAttribute(int handle, const char* name, const void* value, size_t size) {
#if defined(__linux__)
    std::string full = attributeName(name);
    // Flags of 0 create the attribute or replace an existing one.
    return ::fsetxattr(handle, full.c_str(), value, size, 0) == 0 ? 0 : errno;
#elif defined(__APPLE__)
    std::string full = attributeName(name);
    return ::fsetxattr(handle, full.c_str(), value, size, 0, 0) == 0 ? 0 : errno;
#else
    (void)handle, (void)name, (void)value, (void)size;
    return ENOTSUP;
#endif
}

int hostGetAttribute(int handle, const char* name, std::string& value) {
#if defined(__linux__) || defined(__APPLE__)
    std::string full = attributeName(name);
    for (;;) {
#if defined(__linux__)
        // The first call asks only for the size, the second fetches the value; if it grew in
        // between, ERANGE starts the round again.
        ssize_t n = ::fgetxattr(handle, full.c_str(), nullptr, 0);
#else
        ssize_t n = ::fgetxattr(handle, full.c_str(), nullptr, 0, 0, 0);
#endif
        if (n < 0) return errno;
        value.assign(static_cast<size_t>(n), '\0');
#if defined(__linux__)
        ssize_t m = ::fgetxattr(handle, full.c_str(), value.data(), value.size());
#else
        ssize_t m = ::fgetxattr(handle, full.c_str(), value.data(), value.size(), 0, 0);
#endif
        if (m < 0 && errno == ERANGE) continue; // it grew in between
        if (m < 0) return errno;
        // The value may also have shrunk since its size was asked.
        value.resize(static_cast<size_t>(m));
        return 0;
    }
#else
    (void)handle, (void)name, (void)value;
    return ENOTSUP;
#endif
}

namespace {
int gOutputError = 0; // the first failed write to standard output
}

void hostWriteStream(int stream, const std::string& text) {
    // Text still buffered in stdio goes out first, so that it keeps its place before these raw
    // bytes.
    if (stream == 1 && std::fflush(stdout) != 0 && !gOutputError) gOutputError = errno;
    const int err =
        hostWriteAll(stream == 2 ? STDERR_FILENO : STDOUT_FILENO, text.data(), text.size());
    // Only failures on standard output are kept, and a later one does not replace the first.
    if (stream == 1 && err && !gOutputError) gOutputError = err;
}

int hostCloseOutput() {
    if (std::fflush(stdout) != 0 && !gOutputError) gOutputError = errno;
    // close can report a write error that was delayed until now. EBADF is let pass, since the
    // descriptor was then not open.
    if (::close(STDOUT_FILENO) != 0 && errno != EBADF && !gOutputError) gOutputError = errno;
    return gOutputError;
}

bool hostIsTerminal(int stream) { return ::isatty(stream == 2 ? STDERR_FILENO : STDOUT_FILENO); }

int hostTerminalColumns(int stream) {
    winsize ws{};
    // A terminal may answer with zero columns, meaning unknown, which also falls back to 80.
    if (::ioctl(stream == 2 ? STDERR_FILENO : STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
        return ws.ws_col;
    return 80;
}

std::string hostErrorText(int error) { return std::strerror(error); }
