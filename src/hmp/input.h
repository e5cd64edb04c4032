// What the user names as an archive, made into a file the library can open:
// standard input ("-") is kept in a scratch file when it cannot be read at
// will, and BinHex 4.0 and MacBinary wrappers are taken off, however deeply
// nested, each time leaving the data fork in a scratch file.
//
// Contract: wrappers are recognised by content, never by name: a file that
// begins with an archive header is taken as it is; a MacBinary header must
// pass readMacBinaryHeader, a BinHex text must decode with all its CRCs. A
// text that announces itself as BinHex but fails to decode is an error; one
// that merely looks like it and fails at its header is taken as it is. The
// scratch files have no names and vanish with the object or the process.
#pragma once

#include <memory>
#include <string>
#include <vector>

// Whether the file at `path` begins as an archive or a wrapper does, by the
// same tests as ArchiveInput (an archive behind other bytes is not seen).
bool looksLikeArchive(const std::string& path);

class ArchiveInput {
public:
    ~ArchiveInput();
    ArchiveInput(const ArchiveInput&) = delete;
    ArchiveInput& operator=(const ArchiveInput&) = delete;

    // Null on failure, with one line (naming the input) in `error`.
    static std::unique_ptr<ArchiveInput> open(const std::string& name, std::string& error);

    // The path to hand to HmpArchive::open.
    const std::string& path() const { return path_; }
    // The user's name for it: "standard input" for "-".
    const std::string& shown() const { return shown_; }
    // The wrappers taken off, outermost first ("BinHex 4.0", "MacBinary II").
    const std::vector<std::string>& wrappers() const { return wrappers_; }
    // A message of the library about path() with the user's name in its place.
    std::string inUserTerms(std::string message) const;

private:
    ArchiveInput() = default;
    bool unwrap(std::string& error);
    void adopt(int handle); // a new innermost file, ours to close

    std::string name_, shown_, path_;
    std::vector<std::string> wrappers_;
    int handle_ = -1;    // the innermost file
    bool owned_ = false; // whether handle_ is ours to close
};
