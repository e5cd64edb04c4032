// Output naming: the DOS path of each extracted file, its extension, and the
// creation of the output file.
#include <cstring>
#include <new>
#include <string>

#include "archive/filefold.h"
#include "archive/hmpfile.h"
#include "foundation/error.h"
#include "mac/dospath.h"
#include "platform/console.h"
#include "platform/hostfs.h"
#include "platform/outtree.h"

namespace {

struct TypeExtension {
    char type[5];
    char extension[4];
};

// Extensions chosen by file type when the Mac name has none, in search order.
const TypeExtension typeExtensions[] = {
    {"WDBN", "DOC"},
    {"TEXT", "TXT"},
    {"XLS3", "XLS"},
};

bool isAsciiAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The Mac name's extension, its dot included: a dot at L-4, L-3 or L-2 (the
// first that holds one) followed only by letters and digits. Empty when the
// name has none.
std::string nameExtension(const char* name) {
    size_t length = strlen(name);
    if (length <= 3) return "";
    for (size_t at = length - 4; at <= length - 2; ++at) {
        if (name[at] != '.') continue;
        for (size_t i = at + 1; i < length; ++i)
            if (!isAsciiAlnum(name[i])) return "";
        return std::string(name + at);
    }
    return "";
}

// The position of the path's extension dot in its final component; a dot is
// appended when the final component has none.
size_t extensionDot(std::string& path) {
    size_t last = path.rfind('\\');
    size_t begin = (last == std::string::npos) ? 0 : last + 1;
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot < begin) {
        path += '.';
        dot = path.size() - 1;
    }
    return dot;
}

void foldForOutput(std::string& text) {
    stripToASC(text.data());
    toUpperAscii(text);
}

} // namespace

void HamperFile::CreateOutputFileName(const char* dosName, const char* directory,
                                      std::string& path) {
    std::string base;
    if (settings->makeDirs)
        base = directory;
    else
        base = settings->outDir.empty() ? ".\\" : settings->outDir;
    base += dosName;
    DOSResolveRelativePath(base.c_str(), path);
    foldForOutput(path);
}

void HamperFile::setFileExt(HmpfileHdr* header, std::string& path) {
    std::string extension = nameExtension(header->fileName);
    if (!extension.empty()) {
        foldForOutput(extension);
        path.resize(extensionDot(path));
        path += extension;
        return;
    }
    for (const TypeExtension& row : typeExtensions) {
        if (memcmp(header->fileType, row.type, 4) != 0) continue;
        path.resize(extensionDot(path) + 1);
        path += row.extension;
        return;
    }
}

// Every level on the way is reached without following a link (see
// platform/outtree.h): a link or a file where a directory must go skips the
// file like a directory that cannot be made.
ExtFile* HamperFile::CreateOutputFile(HmpFile*, const char* path) {
    std::string dir;
    DOSGetPath(dir, path);
    if (dosOutMakeDirs(dir.c_str()) != 0) {
        conPrintf("Unable to create directory for %s, file skipped.\n", path);
        return nullptr;
    }
    ExtFile* file = new (std::nothrow) ExtFile(path);
    if (!file) errTrap->Fatal(errMsgs[etMemory]);
    int error = 0;
    if (!file->attach(dosOutCreate(path, error), fmCreate)) errTrap->Fatal(errMsgs[etCreate], path);
    return file;
}

void reportExistingFile(const char* fileName) {
    conPrintf("File \"%s\" already exists and will be skipped. (see -r option)\n", fileName);
}

void discardUnfinishedOutput() {
    const std::string left = dosOutTemporaryText();
    if (int err = dosOutDiscard())
        conPrintf("Unable to delete %s: %s.\n", left.c_str(), hostErrorText(err).c_str());
}
