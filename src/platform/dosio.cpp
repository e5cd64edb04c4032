// DOS file services on POSIX: every path goes through toPosixPath first.
#include "platform/dosio.h"
#include "platform/hostfs.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Reads may be made on a side thread (dosReadAt) while the main one reads too.
std::atomic<uint64_t> gReadCalls{0};

// A missing file or path component gives 2, DOS's "file not found"; other failures give 5, "access
// denied".
int statError(int err) { return (err == ENOENT || err == ENOTDIR) ? 2 : 5; }

} // namespace

// Narrows a descriptor to the 16-bit handle used by callers. One above 32767 cannot be
// represented, so it is closed here, since the caller would have no means of closing it. errno is
// set after close, which may change it; for a negative `fd` the errno of the failed call is left
// alone.
int16_t dosHandleOf(int fd) {
    if (fd < 0) return -1;
    if (fd > INT16_MAX) {
        close(fd);
        errno = EMFILE;
        return -1;
    }
    return static_cast<int16_t>(fd);
}

int16_t dosOpen(const char* path, int access) {
    int flags;
    switch (access) {
    case 0:
        flags = O_RDONLY;
        break;
    case 1:
        flags = O_WRONLY;
        break;
    case 2:
        flags = O_RDWR;
        break;
    default:
        return -1;
    }
    std::string p = toPosixPath(path);
    int fd;
    do {
        fd = open(p.c_str(), flags | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return dosHandleOf(fd);
}

int16_t dosCreate(const char* path) {
    std::string p = toPosixPath(path);
    // This has to be asked before open can add a name to the directory; the answer is passed to
    // foldIndexAdded only once the file is open.
    const bool current = foldIndexIsCurrentFor(p);
    int fd;
    do {
        fd = open(p.c_str(), O_CREAT | O_TRUNC | O_RDWR | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) foldIndexAdded(p, current);
    return dosHandleOf(fd);
}

int32_t dosRead(int16_t handle, void* buffer, uint32_t count) {
    // The cap keeps the byte count representable in the signed result, where a negative value
    // means failure. A return below `count` is therefore possible and is no error.
    if (count > INT32_MAX) count = INT32_MAX;
    ssize_t n;
    do {
        // Each attempt is counted, retries after a signal included. Relaxed order is enough,
        // because the counter guards no other data.
        gReadCalls.fetch_add(1, std::memory_order_relaxed);
        n = read(handle, buffer, count);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : static_cast<int32_t>(n);
}

int32_t dosReadAt(int16_t handle, void* buffer, uint32_t count, int64_t offset) {
    if (count > INT32_MAX) count = INT32_MAX;
    if (offset < 0) return -1;
    ssize_t n;
    do {
        gReadCalls.fetch_add(1, std::memory_order_relaxed);
        // pread neither uses nor moves the handle's file position, so a side thread can read here
        // while another thread works through dosRead on the same handle.
        n = pread(handle, buffer, count, static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : static_cast<int32_t>(n);
}

int32_t dosWrite(int16_t handle, const void* buffer, uint32_t count) {
    if (count > INT32_MAX) count = INT32_MAX;
    const char* p = static_cast<const char*>(buffer);
    uint32_t done = 0;
    // write may accept only part of the data, so the loop goes on with the rest. If 60 of 100
    // bytes are written and the next call fails, the result is 60; -1 is returned only when
    // nothing was written. Callers must compare the result with `count`.
    while (done < count) {
        ssize_t n = write(handle, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return done ? static_cast<int32_t>(done) : -1;
        }
        if (n == 0) break;
        done += static_cast<uint32_t>(n);
    }
    return static_cast<int32_t>(done);
}

int64_t dosReserve(int16_t handle, int64_t bytes) {
#if defined(__linux__) && defined(FALLOC_FL_KEEP_SIZE)
    // Space is reserved from the current position onward, and the result is the offset where it
    // ends: at position 128 with 1000 bytes, that is 1128. -1 means nothing was reserved, which
    // does not prevent ordinary writing.
    const off_t at = lseek(handle, 0, SEEK_CUR);
    if (at < 0 || bytes <= 0) return -1;
    // The size stays: a reader sees only what has been written, and a run
    // that ends early leaves no zeros behind its last byte.
    if (fallocate(handle, FALLOC_FL_KEEP_SIZE, at, bytes) != 0) return -1;
    return static_cast<int64_t>(at) + bytes;
#else
    (void)handle;
    (void)bytes;
    return -1;
#endif
}

void dosUnreserve(int16_t handle, int64_t end) {
    struct stat st;
    // A negative `end`, such as a failed dosReserve returns, stops here, and so does a file that
    // has already grown to `end`. With `end` 1128 and a size of 700, the file is cut to 700.
    if (end < 0 || fstat(handle, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size >= end) return;
    // Cutting a file to its own length frees the blocks past its end (a hole
    // punched there would not be taken: it lies beyond the end).
    while (ftruncate(handle, st.st_size) != 0 && errno == EINTR) {
    }
}

int32_t dosSeek(int16_t handle, int32_t offset, int whence) {
    int w;
    switch (whence) {
    case 0:
        w = SEEK_SET;
        break;
    case 1:
        w = SEEK_CUR;
        break;
    case 2:
        w = SEEK_END;
        break;
    default:
        return -1;
    }
    // An end beyond what 32 bits express fails without moving the position:
    // a seek that fails must leave the handle where it was.
    struct stat st;
    // For a file of 3221225472 bytes and offset 0 the sum exceeds 2147483647, so the call returns
    // before lseek runs.
    if (w == SEEK_END && fstat(handle, &st) == 0 && S_ISREG(st.st_mode) &&
        st.st_size + offset > INT32_MAX)
        return -1;
    off_t r = lseek(handle, offset, w);
    if (r < 0 || r > INT32_MAX) return -1;
    return static_cast<int32_t>(r);
}

int64_t dosFileSize(int16_t handle) {
    struct stat st;
    // For pipes and devices st_size is no usable length, so they report -1 as a failed fstat does.
    if (fstat(handle, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return st.st_size;
}

// The duplicate shares its file position with the original, so a seek or read through one moves
// both. Each handle needs its own dosClose.
int16_t dosDup(int16_t handle) { return dosHandleOf(fcntl(handle, F_DUPFD_CLOEXEC, 0)); }

int dosClose(int16_t handle) { return close(handle) == 0 ? 0 : -1; }

int dosTruncate(int16_t handle, int32_t size) {
    if (size < 0) return -1;
    int r;
    do {
        // A size above the present length extends the file with zeros. The file position does not
        // move, even if it then lies past the end.
        r = ftruncate(handle, size);
    } while (r < 0 && errno == EINTR);
    return r == 0 ? 0 : -1;
}

uint64_t dosReadCalls() { return gReadCalls.load(std::memory_order_relaxed); }

int dosStat(const char* path, DosStat* out) {
    std::string p = toPosixPath(path);
    struct stat st;
    if (stat(p.c_str(), &st) != 0) return statError(errno);
    if (out) {
        out->isDirectory = S_ISDIR(st.st_mode);
        out->isRegular = S_ISREG(st.st_mode);
        out->modifyTime = static_cast<int64_t>(st.st_mtime);
        out->size = static_cast<int64_t>(st.st_size);
    }
    return 0;
}

int dosGetAttributes(const char* path, uint16_t* attributes) {
    std::string p = toPosixPath(path);
    struct stat st;
    if (stat(p.c_str(), &st) != 0) return statError(errno);
    uint16_t a = 0;
    if (S_ISDIR(st.st_mode)) a |= 0x10;
    // The read-only bit is set only when owner, group and others all lack write permission: mode
    // 0444 sets it, 0644 does not. It reflects the mode bits, not whether this process may write.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) a |= 0x01;
    if (attributes) *attributes = a;
    return 0;
}

bool dosExists(const char* path) {
    std::string p = toPosixPath(path);
    return access(p.c_str(), F_OK) == 0;
}

int dosMkdir(const char* path) {
    std::string p = toPosixPath(path);
    const bool current = foldIndexIsCurrentFor(p);
    if (mkdir(p.c_str(), 0777) != 0) return -1;
    foldIndexAdded(p, current);
    return 0;
}

int dosUnlink(const char* path) {
    std::string p = toPosixPath(path);
    const int result = unlink(p.c_str()) == 0 ? 0 : -1;
    foldIndexRemoved(p);
    return result;
}

int dosRename(const char* from, const char* to) {
    std::string f = toPosixPath(from);
    std::string t = toPosixPath(to);
    const int result = rename(f.c_str(), t.c_str()) == 0 ? 0 : -1;
    foldIndexRemoved(f);
    foldIndexRemoved(t);
    return result;
}

bool dosFreeSpace(const char* path, uint64_t* bytes) {
    std::string p = toPosixPath(path);
    if (p.empty()) p.assign(1, '.');
    // The path may name something not yet created, so the loop climbs to the nearest existing
    // ancestor: "/a/b/c" leads to "/a/b", "/a" and "/", and "x/y" to "x" and ".". The checks for
    // "." and "/" end the loop when nothing is left to climb to.
    for (;;) {
        struct statvfs vs;
        if (statvfs(p.c_str(), &vs) == 0) {
            // f_bavail counts the blocks open to unprivileged users, in units of f_frsize.
            // Widening before the multiplication keeps the product in 64 bits.
            if (bytes) *bytes = static_cast<uint64_t>(vs.f_bavail) * vs.f_frsize;
            return true;
        }
        if (errno != ENOENT && errno != ENOTDIR) return false;
        // Climb to the parent: drop trailing slashes, then the last component.
        while (p.size() > 1 && p.back() == '/') p.pop_back();
        size_t cut = p.find_last_of('/');
        if (cut == std::string::npos) {
            if (p == ".") return false;
            p.assign(1, '.');
        } else if (cut == 0) {
            if (p == "/") return false;
            p.assign(1, '/');
        } else {
            p.erase(cut);
        }
    }
}

int dosSetFileTime(int16_t handle, int year, int month, int day, int hour, int minute, int second) {
    const time_t when =
        static_cast<time_t>(hostLocalInstant(year, month, day, hour, minute, second));
    // The first entry is the access time and the second the modification time; both get the same
    // whole second.
    timespec times[2];
    times[0].tv_sec = when;
    times[0].tv_nsec = 0;
    times[1] = times[0];
    return futimens(handle, times) == 0 ? 0 : -1;
}

bool dosGetFileWallTime(const char* path, uint32_t* seconds) {
    std::string p = toPosixPath(path);
    struct stat st;
    if (stat(p.c_str(), &st) != 0) return false;
    return dosWallTime(st.st_mtime, seconds);
}

bool dosWallTime(int64_t posixSeconds, uint32_t* seconds) {
    std::tm local{};
    time_t m = static_cast<time_t>(posixSeconds);
    // localtime_r gives the local calendar fields, and timegm encodes them as though they were
    // UTC. The result counts wall-clock seconds: instant 0 in a zone one hour ahead becomes 3600.
    // That puts it on the zone-free scale of macTime, so the two can be compared.
    if (!localtime_r(&m, &local)) return false;
    int64_t wall = static_cast<int64_t>(timegm(&local));
    // Times before 1970 wrap modulo 2^32, as they do in macTime; -1 becomes 4294967295.
    if (seconds) *seconds = static_cast<uint32_t>(wall);
    return true;
}

uint32_t dosClock() { return static_cast<uint32_t>(std::time(nullptr)); }

bool dosGetEnv(const char* name, std::string& value) {
    if (!name) return false;
    const char* v = std::getenv(name);
    // An unset variable leaves `value` untouched, while one set to nothing returns true with an
    // empty string.
    if (!v) return false;
    value = v;
    return true;
}
