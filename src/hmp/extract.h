// Extraction for today's systems: original names (safe UTF-8 components, see
// hmp/names.h), folders as directories, modification times set, and the
// resource fork and Finder information kept the way the user chose.
//
// Contract:
// - Nothing is ever created outside the output directory: every file and
//   folder is made relative to an open handle of its parent with a single
//   safe component, and a symbolic link met where a folder or file goes is
//   never followed.
// - A file and its companion (the AppleDouble file, its attributes, or the
//   MacBinary file that holds both) are one unit: the overwrite rule decides
//   for the unit before anything is written; each file is written under a
//   temporary name in its directory and renamed over what stood there only
//   when the unit is sound (or kept damaged), so a file of the user's is
//   never removed before its replacement exists. A fork that fails its check
//   leaves nothing behind unless keepDamaged is set.
// - A name this run has written is never written again: a later entry that
//   comes out under it gets the form "NAME (2)" (reported, and listed in the
//   report's `renamed`).
// - Folder depth costs a bounded number of descriptors: levels beyond the
//   deepest few are closed and reopened from their parents when needed.
// - Problems are reported one line each through the events; the walk goes on
//   with the next item.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "hmp/facade.h"
#include "hmp/textconv.h"

enum class ForkMode {
    appleDouble, // resource fork and Finder info in "._NAME" (AppleDouble version 2)
    xattr,       // as the attributes com.apple.ResourceFork and com.apple.FinderInfo
    macBinary,   // the whole file as one MacBinary file "NAME.bin"
    none,        // the data fork alone
};
enum class Overwrite { never, always, newer };

struct ExtractOptions {
    std::string dir = ".";
    ForkMode forks = ForkMode::appleDouble;
    Overwrite overwrite = Overwrite::never;
    bool keepDamaged = false;
    // Shell globs on the safe UTF-8 paths ("*" does not cross "/"); a pattern
    // that matches a folder selects all it holds. None: everything.
    std::vector<std::string> patterns;
    // Patterns of entries left out, even when an include pattern selects
    // them; an excluded folder is left out with all it holds.
    std::vector<std::string> excludes;
    // Data forks of text files converted to UTF-8 and LF line ends.
    TextOptions text;
};

// What became of one selected entry, for a report entry by entry. A
// folder's comes after those of the entries it holds.
struct EntryOutcome {
    enum class Status { written, skipped, damaged, failed };
    std::string path; // as archived (safe UTF-8, relative to the directory)
    bool folder = false;
    Status status = Status::written;
    bool kept = false;                 // damaged: its output kept (--keep-damaged)
    std::string writtenAs;             // when written under another name than its path
    std::vector<std::string> written;  // the files put in place, the entry's own first
    std::vector<std::string> messages; // the problems reported for it
};

struct ExtractEvents {
    std::function<void(const std::string&)> problem;   // one line, no line end
    std::function<void(const std::string&)> extracted; // the path of a file written
    // Bytes (expanded) of the selected files, before the first is written.
    std::function<void(uint64_t total)> start;
    std::function<void(uint64_t done, const std::string& path)> progress;
    // A selected file is about to be written (its path relative to the
    // directory); progress within it comes from decodeWritten.
    std::function<void(const std::string& path)> begins;
    // A file written under another name than its entry's, because a file of
    // this run holds that one already (both relative to the directory).
    std::function<void(const std::string& asArchived, const std::string& written)> renamed;
    // Each selected entry's outcome, when it is settled.
    std::function<void(const EntryOutcome&)> entry;
};

struct RenamedFile {
    std::string asArchived; // the path the entry's name gives
    std::string written;    // the path it was written under
};

struct ExtractReport {
    int files = 0;                      // written and sound (or kept damaged)
    int folders = 0;                    // directories made or entered
    int skipped = 0;                    // left alone because of the overwrite rule
    int failed = 0;                     // damaged, unsupported, or not writable
    std::vector<std::string> unmatched; // patterns that selected nothing
    std::vector<RenamedFile> renamed;   // in the order written
};

// Marks the files to extract (HmpFile::mark; folders get the mark when a
// pattern selected them whole) and returns their expanded size.
uint64_t selectEntries(HmpArchive& archive, const std::vector<std::string>& patterns,
                       const std::vector<std::string>& excludes,
                       std::vector<std::string>& unmatched, bool withResourceForks);

// False, with `error`, when the output directory cannot be used at all.
bool extractArchive(HmpArchive& archive, const ExtractOptions& options, const ExtractEvents& events,
                    ExtractReport& report, std::string& error);

// The name of the AppleDouble sidecar of a file.
std::string appleDoubleName(const std::string& name);
