// Host services for reading what the user gives the second front end: a file
// by its path or standard input, read at any offset, and a path by which the
// archive library can open again a file that has a handle but no name.
//
// Failures are errno values (0 on success), as in hostfs.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Opens the file at a path the user typed, for reading. The handle or -1.
int hostOpenRead(const char* path, int& error);
// The size of the open file when it is a regular file, else -1 (a pipe, a
// terminal, a directory).
int64_t hostRegularSize(int handle);
// Reads up to `count` bytes at `offset` without moving the handle. The count
// read (0 at the end), or -1 with the errno in `error`.
int64_t hostReadAt(int handle, uint64_t offset, void* bytes, size_t count, int& error);
// Reads up to `count` bytes from the handle's position (retrying interrupted
// reads). The count read (0 at the end) or -1.
int64_t hostRead(int handle, void* bytes, size_t count, int& error);
// A path that opens the file behind the handle (/proc/self/fd/N or
// /dev/fd/N), or "" where the system has none.
std::string hostHandlePath(int handle);
// Empties the file and moves the handle to its start. 0 or the errno.
int hostRewind(int handle);
