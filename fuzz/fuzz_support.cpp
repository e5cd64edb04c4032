/*
 * Prepares the process for the library and turns input bytes into files on disk. init sets the
 * shared scratch path, and its being non-empty marks setup as done. writeScratch builds on that
 * path, so init must run first.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/error.h"
#include "platform/console.h"
#include "platform/status.h"

namespace fuzz {

namespace {

std::string gScratch;

} // namespace

void init() {
    if (!gScratch.empty()) return;
    if (!errTrap) errTrap = new ErrorTrap("dehamper");
    conSetEmbedded(true);
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::getenv("TMPDIR");
    std::string tmpl = std::string(base ? base : "/tmp") + "/dehamper-fuzz-XXXXXX";
    // mkdtemp fills in the X's inside tmpl itself, so tmpl then holds the real path.
    if (!mkdtemp(tmpl.data())) std::abort();
    gScratch = tmpl;
}

const std::string& scratchDir() { return gScratch; }

std::string writeScratch(const char* name, const uint8_t* data, size_t size) {
    std::string path = gScratch + "/" + name;
    int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    if (fd < 0) std::abort();
    size_t done = 0;
    // write may take fewer bytes than asked, so each pass resumes at done.
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) std::abort();
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return path;
}

void resetLibraryState() {
    userAbort = 0;
    conTakeCaptured();
}

} // namespace fuzz
