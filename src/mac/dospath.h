// DOS file-system helpers that extraction relies on: existence tests, the
// directory part of a path, making a directory chain, and turning any path
// text into a full path with a drive letter.
//
// Paths are DOS texts (drive letter and colon, backslash separators) held in
// growable strings; the platform layer maps them onto the POSIX file system.
// A "/" separates levels like a backslash (the output directory and the rename
// answer are texts the user typed); DOSResolveRelativePath turns it into one.
#pragma once

#include <cstdint>
#include <string>

// 1 when anything (a directory or a file) exists under the path, else 0.
int16_t DOSDirExists(const char* path);
// 1 when the attribute query succeeds and finds a file that is not a
// directory; else 0.
int16_t DOSFileExists(const char* path);
// The directory part of the path, up to and including its last backslash.
// 0 when there is one, 1 (and an empty text) when there is none.
int16_t DOSGetPath(std::string& out, const char* path);
// Makes the directory and every missing one above it. 0 when the directory
// exists afterwards (anything existing under the name counts), 1 otherwise.
int16_t DOSMakeDirs(const char* path);
// The full, normalised path of the text: upper-cased, "/" turned into "\",
// given a drive, made absolute against the current directory, "." and ".."
// resolved. A ".." never climbs above the drive's root.
void DOSResolveRelativePath(const char* text, std::string& out);
// The file-name part of a command or path (the text after its last
// backslash, slash or colon), cut at its first full stop: "./build/dehamper"
// gives "dehamper".
std::string programNameOf(const char* command);
// Upper-cases the ASCII letters, leaving every other byte as it is.
void toUpperAscii(std::string& text);
