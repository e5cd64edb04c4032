/*
 * Read-side calls on plain handles: hostReadAt serves random access and hostRead sequential input
 * such as a pipe, both repeating calls that a signal interrupted.
 */
#include "platform/hostread.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int hostOpenRead(const char* path, int& error) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    error = fd < 0 ? errno : 0;
    return fd;
}

int64_t hostRegularSize(int handle) {
    struct stat st {};
    if (::fstat(handle, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return st.st_size;
}

// A short count is returned as it is, so a caller needing all `count` bytes must call again.
// `error` is set only on failure.
int64_t hostReadAt(int handle, uint64_t offset, void* bytes, size_t count, int& error) {
    for (;;) {
        ssize_t n = ::pread(handle, bytes, count, static_cast<off_t>(offset));
        if (n >= 0) return n;
        if (errno != EINTR) {
            error = errno;
            return -1;
        }
    }
}

int64_t hostRead(int handle, void* bytes, size_t count, int& error) {
    for (;;) {
        ssize_t n = ::read(handle, bytes, count);
        if (n >= 0) return n;
        if (errno != EINTR) {
            error = errno;
            return -1;
        }
    }
}

std::string hostHandlePath(int handle) {
    // The same file, not a copy of the handle's position: the library seeks.
    for (const char* dir : {"/proc/self/fd/", "/dev/fd/"}) {
        const std::string path = dir + std::to_string(handle);
        struct stat byPath {
        }, byHandle{};
        // A path counts only if device and inode both match the handle's, since an entry of that
        // name could lead elsewhere.
        if (::stat(path.c_str(), &byPath) == 0 && ::fstat(handle, &byHandle) == 0 &&
            byPath.st_ino == byHandle.st_ino && byPath.st_dev == byHandle.st_dev)
            return path;
    }
    return "";
}

int hostRewind(int handle) {
    // Truncation leaves the position where it was, so the seek is needed before writing anew.
    if (::ftruncate(handle, 0) != 0 || ::lseek(handle, 0, SEEK_SET) != 0) return errno;
    return 0;
}
