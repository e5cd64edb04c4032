// The writer's two ways from the outside world to an archive model: a
// description file (its format is in tools/README.md) and real files and
// directories packed as a user would.
#pragma once

#include <string>
#include <vector>

#include "hmparchive.h"

namespace hmpw {

// Parses a description. Paths in file= are taken relative to `baseDir`.
// Returns false with "line N: why" in `err`.
bool parseDescription(const std::string& text, const std::string& baseDir, Archive& out,
                      std::string& err);

// Each path becomes one top-level entry: a file with its bytes as the data
// fork (encoded by `method`), type TEXT for names ending in ".txt" and BINA
// otherwise, its modification time as both dates; a directory becomes a
// folder holding everything below it, in byte order of names. Anything that
// is neither a file nor a directory is passed over with a warning in `warnings`.
bool packPaths(const std::vector<std::string>& paths, int method, const EncodeOptions& options,
               std::vector<Entry>& out, std::string& err, std::vector<std::string>& warnings);

// A POSIX time as a Mac date: its local wall-clock fields counted from 1904.
uint32_t macDateFromPosix(long long seconds);

} // namespace hmpw
