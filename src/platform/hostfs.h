// Host file services for the second front end.
//
// The DOS services of dosio.h take DOS texts and fold names to find files; a
// front end that writes today's names needs the opposite: names used exactly
// as given, byte for byte, and creation that can never leave its directory.
// So everything here works relative to an open directory handle with a single
// name component (no separators are interpreted: the caller passes one
// component), never follows a symbolic link below the directory it started
// from, and reports failures as errno values (0 on success) that hostErrorText
// turns into words.
#pragma once

#include <cstdint>
#include <string>

// --- directories ------------------------------------------------------------
// Opens a directory given by a path the user typed (symbolic links followed:
// the user chose it). Returns the handle or -1, with the errno in `error`.
int hostOpenDir(const char* path, int& error);
// Opens (making it first when it is missing) the directory `name` inside the
// directory `dir`. A symbolic link, or anything that is not a directory, in
// that place is refused with ENOTDIR. Returns the handle or -1.
int hostMakeDirAt(int dir, const char* name, int& error);
// The size of the file at `path` (links followed), or -1.
int64_t hostFileSize(const char* path);
// Makes the directory named by a path the user typed, with missing parents.
int hostMakeDirs(const char* path);
// Opens the existing directory `name` inside `dir` without making it; a
// symbolic link or anything else there is refused with ENOTDIR.
int hostOpenDirAt(int dir, const char* name, int& error);

// --- entries inside a directory ----------------------------------------------
enum class HostKind { none, file, directory, symlink, other };
struct HostStat {
    HostKind kind = HostKind::none;
    int64_t modifyTime = 0; // POSIX seconds
};
// What stands at `name` in `dir`, without following a link. 0, or the errno
// (ENOENT is reported as kind none with result 0).
int hostStatAt(int dir, const char* name, HostStat& out);
// Creates a new regular file `name` in `dir` for reading and writing. It must
// not exist (a link in its place is not followed but refused with EEXIST).
// Returns the handle or -1.
int hostCreateAt(int dir, const char* name, int& error);
// Removes the non-directory entry `name` from `dir`. 0 or the errno.
int hostUnlinkAt(int dir, const char* name);
// Creates a new regular file under a fresh hidden name in `dir`, for output
// that is renamed into place when complete. The name goes to `name`.
// Returns the handle or -1.
int hostCreateTempAt(int dir, std::string& name, int& error);
// Renames `from` to `to`, both in `dir`, replacing a non-directory entry at
// `to` (a link there is replaced, not followed). 0 or the errno.
int hostRenameAt(int dir, const char* from, const char* to);

// --- open handles -------------------------------------------------------------
// Writes all `count` bytes (retrying short writes). 0 or the errno.
int hostWriteAll(int handle, const void* bytes, size_t count);
// Reads the whole file from its start, whatever the handle's position.
int hostReadAll(int handle, std::string& out);
// The handle's current position (-1 on failure).
int64_t hostTell(int handle);
// Cuts the file to `length` bytes and moves the handle there. 0 or the errno.
int hostTruncate(int handle, int64_t length);
int hostClose(int handle);
// Sets access and modification time of an open file or directory to the
// instant `seconds` (POSIX seconds). 0 or the errno.
int hostSetTimes(int handle, int64_t seconds);
// The instant whose local-time fields are the ones given (the zone's rule for
// daylight saving decides, as mktime with tm_isdst = -1 does).
int64_t hostLocalInstant(int year, int month, int day, int hour, int minute, int second);
// A nameless file for scratch data, removed when closed. -1 on failure.
int hostScratchFile(int& error);
// A handle that swallows everything written to it.
int hostNullSink(int& error);

// --- extended attributes ------------------------------------------------------
// Sets the user attribute `name` (given without any namespace prefix the host
// needs; it is added here) on the open file. 0 or the errno; ENOTSUP when the
// file system keeps no user attributes.
int hostSetAttribute(int handle, const char* name, const void* value, size_t size);
// Reads it back; 0 or the errno.
int hostGetAttribute(int handle, const char* name, std::string& value);

// --- standard streams -----------------------------------------------------
// Raw bytes to standard output (1) or standard error (2). A failure is
// remembered for hostCloseOutput.
void hostWriteStream(int stream, const std::string& text);
// Flushes and closes standard output: 0 when everything written to it
// reached it, else the errno of the first failure.
int hostCloseOutput();
bool hostIsTerminal(int stream);
// Columns of the terminal on the stream, or 80 when it cannot be told.
int hostTerminalColumns(int stream);

// The system's words for an errno value.
std::string hostErrorText(int error);
