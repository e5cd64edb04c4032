// Text files for today's systems: Mac Roman to UTF-8 and the Mac's CR line
// ends to LF (or CR LF). Only the files the user asks for are converted (type
// TEXT, or a path matching one of the given patterns); every other file is
// written as archived.
//
// Contract: the fork is checked (length and CRC) on the bytes as archived;
// the conversion comes after, through a scratch file, so memory does not
// grow with the fork. A CR LF pair already in the text is one line end.
#pragma once

#include <string>
#include <vector>

#include "hmp/facade.h"
#include "hmp/patterns.h"

struct TextOptions {
    bool enabled = false;
    bool crlf = false;              // CR LF line ends instead of LF
    std::vector<std::string> names; // patterns of further files to convert
};

class TextConverter {
public:
    explicit TextConverter(const TextOptions& options) : options_(options), names_(options.names) {}
    // Whether the file at `path` is converted.
    bool wanted(const HmpfileHdr& header, const std::string& path);
    // Decodes the data fork into `handle` (from its position on), converted.
    // The result is the fork's check; a failed write of the converted text
    // is reported as failed with its errno.
    ForkResult decode(HmpArchive& archive, HmpFile* file, int handle);
    // The patterns of names that matched no file.
    std::vector<std::string> unmatched() const { return names_.unmatched(); }

private:
    const TextOptions& options_;
    PatternSet names_;
};

// Converts one piece of Mac text; `pendingCR` carries a CR at the end of a
// piece over to the next (for a CR LF pair split between them).
std::string macTextToUtf8(std::string_view macText, bool crlf, bool& pendingCR);
