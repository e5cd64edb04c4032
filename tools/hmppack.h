// Packing real files and directories as a user would, taking the resource
// forks and Finder information from wherever hmp extract leaves them, so
// that what it took out of an archive goes back in unchanged.
//
// Contract:
// - Each path becomes one top-level entry; a directory becomes a folder
//   holding everything below it, entries in byte order of their names.
// - Names are UTF-8 path components made Mac names again (hmp/names.h): a
//   name with a character Mac Roman cannot hold fails the whole run.
// - Symbolic links are followed; a dangling one, a file or directory that
//   cannot be read, and anything that is neither a file nor a directory is
//   passed over with a warning. A directory that leads back to one of the
//   directories it lies in fails the run instead of packing it forever.
// - A path named on the command line that does not exist fails the run.
#pragma once

#include <string>
#include <vector>

#include "hmparchive.h"

namespace hmpw {

// Where forks and Finder information are looked for.
enum class ForkSource {
    detect,      // all of the three below
    appleDouble, // "._NAME" beside the file or folder (not packed on its own)
    xattr,       // the attributes com.apple.ResourceFork and com.apple.FinderInfo
    macBinary,   // MacBinary files, unpacked into their forks
    none,        // none: every file is a data fork, as it is
};

struct PackOptions {
    int method = 0; // the method of both forks
    EncodeOptions encode;
    ForkSource forks = ForkSource::detect;
};

// Fills `out` with the entries; false with a message in `err` when the run
// fails (see above); `warnings` gets one line per thing passed over.
bool packPaths(const std::vector<std::string>& paths, const PackOptions& options,
               std::vector<Entry>& out, std::string& err, std::vector<std::string>& warnings);

// A POSIX time as a Mac date: its local wall-clock fields counted from 1904.
uint32_t macDateFromPosix(long long seconds);

// What an AppleDouble file (version 1 or 2) says, for the entries packing
// uses: the Finder information, the resource fork and the creation date.
struct AppleDoubleParts {
    bool hasFinderInfo = false;
    std::string finderInfo; // 32 bytes when present
    bool hasResourceFork = false;
    std::string resourceFork;
    bool hasCreated = false;
    long long created = 0; // POSIX seconds
};
// False with a reason when `bytes` is not a well-formed AppleDouble file.
bool parseAppleDouble(const std::string& bytes, AppleDoubleParts& parts, std::string& why);

} // namespace hmpw
