// DOS file services on POSIX.
//
// Every path argument is a DOS text: an optional drive letter and colon,
// components separated by backslashes (forward slashes are accepted too).
// Each service turns it into a POSIX path through the one conversion,
// toPosixPath: the drive letter is dropped (every drive is the root "/"),
// backslashes become slashes, and each component that does not exist with
// exactly that name is matched against the directory's entries by the
// program's output fold (bit 7 cleared, codes below 0x20 raised by 0x20,
// ASCII letters upper-cased), first entry in byte order of names winning; a
// component that matches nothing is used as written, and so is the rest.
//
// Handles are POSIX file descriptors. Results follow the DOS conventions the
// callers expect: -1 (or a DOS error number where stated) on failure.
#pragma once

#include <cstdint>
#include <string>

// --- paths and the current directory ------------------------------------
std::string toPosixPath(const char* dosText);
// The conversion keeps an index of the directories it looked into by folded
// name. The services below that add or remove entries keep it current:
// foldIndexIsCurrentFor before the change, foldIndexAdded (with that answer)
// or foldIndexRemoved after it.
bool foldIndexIsCurrentFor(const std::string& posixPath);
void foldIndexAdded(const std::string& posixPath, bool wasCurrent);
void foldIndexRemoved(const std::string& posixPath);
// The same for a directory given by an open handle, and the lookup itself:
// the entry of the directory whose folded name equals the folded `name`
// (first in byte order of names); false when there is none.
bool findFoldedAt(int dir, const std::string& name, std::string& found);
bool foldIndexIsCurrentAt(int dir);
void foldIndexAddedAt(int dir, const std::string& name, bool wasCurrent);
void foldIndexRemovedAt(int dir);
// "C:" followed by the current directory with each "/" turned into "\"
// ("C:\home\u\work"; "C:\" for the root). Not upper-cased. "C:." when the
// system cannot name the directory, so relative texts stay relative to it.
std::string dosCurrentDir();
// The current drive letter: always 'C'.
char dosCurrentDrive();

// --- handles --------------------------------------------------------------
// A descriptor as a handle: -1 for a failure, and for a descriptor beyond the
// 16-bit range (it is closed; errno EMFILE).
int16_t dosHandleOf(int fd);
// access: 0 read only, 1 write only, 2 read and write. -1 on failure.
int16_t dosOpen(const char* path, int access);
// Creates or truncates, read and write, mode 0666 (the umask decides).
int16_t dosCreate(const char* path);
// Count read or written, -1 on error. Interrupted calls are restarted; a
// write goes on until every byte is written or the system refuses more.
int32_t dosRead(int16_t handle, void* buffer, uint32_t count);
int32_t dosWrite(int16_t handle, const void* buffer, uint32_t count);
// Sets room aside in the file system for `bytes` about to be written at the
// handle's position: one allocation ahead of many writes costs the file
// system less than one per write. Advice only: the file's size and contents
// stay as they are, and where the system cannot, nothing happens. The end of
// what was set aside, or -1 when nothing was.
int64_t dosReserve(int16_t handle, int64_t bytes);
// Once writing is over, gives back what dosReserve set aside past the file's
// end, when the file stayed shorter than `end`.
void dosUnreserve(int16_t handle, int64_t end);
// Reads at `offset` without moving the handle's position (counted with
// dosRead's calls).
int32_t dosReadAt(int16_t handle, void* buffer, uint32_t count, int64_t offset);
// whence: 0 from the start, 1 from the current position, 2 from the end.
// The new position, or -1.
int32_t dosSeek(int16_t handle, int32_t offset, int whence);
// The size of a regular file in full (it may pass what dosSeek can reach),
// or -1 for anything else.
int64_t dosFileSize(int16_t handle);
int16_t dosDup(int16_t handle);
int dosClose(int16_t handle);
// Cuts or extends the file to `size` bytes. 0 on success.
int dosTruncate(int16_t handle, int32_t size);
// How many times dosRead has asked the system for bytes in this process, so
// that tests can check how often a buffered reader reaches the OS.
uint64_t dosReadCalls();

// --- status and names -----------------------------------------------------
struct DosStat {
    bool isDirectory = false;
    bool isRegular = false;
    int64_t modifyTime = 0; // POSIX seconds
    int64_t size = 0;
};
// 0 on success; 2 when not found (ENOENT, ENOTDIR); 5 for any other failure.
int dosStat(const char* path, DosStat* out);
// The DOS attribute query: 0 and the attributes (0x10 directory, 0x01
// read-only) on success; 2 when not found; 5 for any other failure.
int dosGetAttributes(const char* path, uint16_t* attributes);
// The existence test (access mode 0).
bool dosExists(const char* path);
int dosMkdir(const char* path);  // mode 0777; 0 on success
int dosUnlink(const char* path); // 0 on success
int dosRename(const char* from, const char* to);
// Free bytes of the file system that holds `path` (statvfs of the deepest
// existing directory on it). Returns false when the system cannot answer.
bool dosFreeSpace(const char* path, uint64_t* bytes);

// --- dates ----------------------------------------------------------------
// Sets modification and access time of the open file to the instant whose
// local-time fields are those given (mktime with tm_isdst = -1). 0 on success.
int dosSetFileTime(int16_t handle, int year, int month, int day, int hour, int minute, int second);
// The local-time fields of the file's modification time counted as seconds
// since 1970-01-01 00:00 with no zone (timegm on those fields), wrapped to 32
// bits. Returns false when the file cannot be queried.
bool dosGetFileWallTime(const char* path, uint32_t* seconds);
// The same reading of an instant given in POSIX seconds.
bool dosWallTime(int64_t posixSeconds, uint32_t* seconds);
// The calendar clock, seconds since 1970.
uint32_t dosClock();

// --- environment and search ------------------------------------------------
bool dosGetEnv(const char* name, std::string& value);
// The name (last component only) of the first file matching the wildcard
// pattern (a DOS text whose last component may hold * and ?). Names are
// compared through the output fold, so the match ignores letter case; only
// entries that are not directories count, and of several matches the first in
// byte order of names wins. False when none.
bool dosFindFirst(const char* pattern, std::string& name);
