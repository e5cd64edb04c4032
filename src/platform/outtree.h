// The output tree: the directories and files that extraction makes.
//
// Extraction writes below one directory, the output root: the directory the
// user named, or the current one. The way to the root is the user's and is
// taken as the system resolves it, links included. Below the root nothing
// that already stands there is ever followed: each level is reached from its
// parent (openat with O_NOFOLLOW and O_DIRECTORY), and a link, or anything
// else that is not a directory, where a directory is needed is refused. An
// output file is written under a temporary name in its directory and renamed
// to its final name only when it is complete; only a regular file is ever
// replaced, and the directory entry is what is replaced, never what a link
// points to. A path that does not lead below the root (a name typed at the
// rename prompt may lead anywhere) is the user's up to its directory; its
// last component is treated as below the root.
//
// Paths are full DOS texts as output naming makes them. A component is found
// as the conversion of dosio.h finds it (by its exact name, else by folded
// name), but whatever is found is never followed. The levels walked last stay
// open (a bounded number of handles however deep the tree), so a file beside
// the previous one, or a folder one level further down, costs one step and
// not a walk from the root: a tree thousands of levels deep is made in time
// linear in its depth, past the system's limit on the length of a path.
//
// One output file is in the making at a time. Should the program end before
// it is placed (a fatal error, SIGTERM, SIGHUP), its temporary file is
// removed: by the exit functions (dosOutSetRoot registers one) or by the
// signal handlers of interrupts.h.
#pragma once

#include <cstdint>
#include <string>

// The root: `typed` as the user gave it (a DOS text, possibly relative; empty
// for the current directory), `resolved` its full DOS text as output paths
// begin with it. Forgets the levels walked and the files written before.
void dosOutSetRoot(const char* typed, const char* resolved);

// Closes the handles the tree holds; the root and what this run has
// written are kept.
void dosOutClose();

enum class DosOutKind { none, file, directory, other };
struct DosOutEntry {
    // What stands at the name: other is a link, FIFO, device node or socket.
    DosOutKind kind = DosOutKind::none;
    // A regular file that this run has placed there.
    bool writtenThisRun = false;
    // Its modification time read as dosGetFileWallTime reads it.
    uint32_t wallTime = 0;
};
// What stands at the output path, nothing followed. Kind none also when a
// level on the way is missing or is not a directory, or when the system
// cannot tell.
DosOutEntry dosOutLookup(const char* path);

// Makes the directory and every missing level above it. 0 when each level is
// a directory afterwards; else the errno (ENOTDIR: a link or something else
// stands where a level must go).
int dosOutMakeDirs(const char* dir);

// Starts the output file for `path`, whose directory must exist: a new
// temporary file beside it, read and written. The handle, or -1 with the
// errno in `error` (EISDIR when a directory stands at the name). A file
// started before and neither placed nor discarded is discarded first.
int16_t dosOutCreate(const char* path, int& error);
// Puts the file started last in place under its name and forgets it; its
// handle stays open. 0 on success; EEXIST when what now stands at the name
// may not be replaced (anything but a regular file); else the errno. On
// failure the temporary file is still there for dosOutDiscard.
int dosOutPlace();
// Removes the file started last, if one is in the making, and forgets it. 0,
// or the errno of the failed removal.
int dosOutDiscard();
// The DOS text of that file's temporary name (its directory as the output
// path gives it, and the name); empty when none is in the making.
std::string dosOutTemporaryText();
