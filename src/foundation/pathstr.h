// PathString: a String whose text is a DOS path (an optional drive letter and
// colon, components separated by backslashes; a forward slash separates too,
// as users and invocation paths write it). The operations take the text apart
// and rewrite it; none checks that it is a valid path. Queries about the file
// it names go to the platform layer, which maps the text onto POSIX.
#pragma once

#include <cstdint>

#include "foundation/str.h"

class PathString : public String {
public:
    PathString() = default;
    PathString(const char* text) : String(text) {}
    PathString(const PathString& other) : String(other) {}
    PathString& operator=(const PathString& other) {
        String::operator=(other);
        return *this;
    }

    Class* iam() override;
    int free() override;

    // Results: 1 for success, 0 otherwise. Where a part is missing the result
    // says so and, as noted, the output is left as it was.
    int nameOf(String& result);      // last component; 0 (untouched) when empty
    int prefixOf(String& result);    // last component up to its first dot
    int suffixOf(String& result);    // after the suffix dot; 0 and empty when none
    void suffix(const char* text);   // replaces the suffix; null only removes it
    int driveOf(String& result);     // "X:" when the second character is a colon
    int baseOf(String& result);      // the directory part without the drive
    int directoryOf(String& result); // drive and directory part
    // Makes the path absolute against the current directory.
    void expand();
    // The current directory, as the platform reports it, in lower case.
    int asCurrent();
    int isDirectory();
    int isFile();
    int exists();
    int environ(const char* name, String& result);
    // Looks for the file along the current directory (flag set) and the
    // directories of the environment variable; rewrites the text on a hit.
    int find(const char* variable, int flag);
    uint32_t modifyTime();
    // Deletes any file of the destination's name, then renames this file to it.
    int move(PathString& destination);
    // The text becomes a fresh temporary file name.
    void tempFile();
};
DECLARE_CLASS(PathString);

// 1 when the text contains a * (a ? is not looked for).
int isWild(const char* text);
// 1 when the text is exactly a drive root: a letter, a colon and a backslash.
int isBase(const char* text);
