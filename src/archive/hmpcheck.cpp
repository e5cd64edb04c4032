// The per-file decision before extraction, the interactive prompt, the
// choice of MacBinary output and the disk-space check.
#include <cstring>
#include <string>

#include "archive/filefold.h"
#include "archive/hmpfile.h"
#include "decompress/methods.h"
#include "mac/dospath.h"
#include "mac/maclib.h"
#include "platform/console.h"
#include "platform/dosio.h"
#include "platform/outtree.h"
#include "platform/status.h"

namespace {

// File types that always go out in MacBinary form: their resource fork is
// what makes them work.
const char macBinaryTypes[][5] = {"ePPv", "cdev", "dfil", "INIT", "RDEV", "appe"};

bool refuseMethod(uint8_t methodByte, const char* fileName) {
    const char* text = methodInfo(methodByte).refusal;
    if (!text) return false;
    conPrintf("Compression method %s is not supported. The file \"%s\" was skipped.\n", text,
              fileName);
    return true;
}

uint64_t roundUp128(uint32_t n) { return (static_cast<uint64_t>(n) + 127) / 128 * 128; }

} // namespace

int16_t HamperFile::qDecompress(HmpFile* file, std::string& path) {
    setStatus(3);
    int16_t result = 1;
    const HmpfileHdr& h = file->header;
    if (!file->mark) {
        result = 0;
    } else if (isEncryptedOrOptimised(h)) {
        conPrintf("Encrypted or optimized file \"%s\" skipped.\n", h.fileName);
        result = 0;
    } else if (refuseMethod(h.dataMethod, h.fileName)) {
        result = 0;
    } else if (queryMacBinary(file) && refuseMethod(h.rsrcMethod, h.fileName)) {
        result = 0;
    } else if (settings->interactive && !(result = qInteractive(file, path))) {
        // the user said no
    } else {
        // A yes at the prompt lets the file replace what stands at its name,
        // as -r does.
        const bool agreed = settings->interactive;
        std::string dir;
        DOSGetPath(dir, path.c_str());
        if (!settings->makeDirs && !DOSDirExists(dir.c_str())) {
            conPrintf("The directory for %s doesn't exist, file skipped.\n", path.c_str());
            result = 0;
        } else {
            // What stands at the name is looked at, never followed. Only a
            // regular file may be replaced, and never one this run has
            // written: of two archived names that come out the same, the
            // first is kept.
            const DosOutEntry existing = dosOutLookup(path.c_str());
            if (existing.kind == DosOutKind::other || existing.writtenThisRun) {
                reportExistingFile(h.fileName);
                result = 0;
            } else if (existing.kind == DosOutKind::file && !settings->replace && !agreed) {
                if (settings->newerOnly) {
                    int16_t cmp = compareWallMacTime(existing.wallTime, h.modifyDate);
                    if (cmp >= 0) {
                        conPrintf("Won't replace newer version of %s, file skipped.\n",
                                  path.c_str());
                        result = 0;
                    } else {
                        result = cmp;
                    }
                } else {
                    reportExistingFile(h.fileName);
                    result = 0;
                }
            }
        }
    }
    setStatus(0x8003);
    return result;
}

// End of input counts as Cancel: a pipe ends, and the prompt would otherwise
// ask forever.
int16_t HamperFile::qInteractive(HmpFile* file, std::string& path) {
    for (;;) {
        if (userAbort) programExit(0);
        conPrintf("Dehamper \"%s\" to %s ? \n(Yes/No/Rename/Cancel)", file->header.fileName,
                  path.c_str());
        int key = conGetKey();
        if (key < 0) programExit(0);
        switch (key >= 'A' && key <= 'Z' ? key - 'A' + 'a' : key) {
        case 'y':
            // The existing file is replaced only once the new one is
            // complete (qDecompress).
            conPrintf("\n");
            return 1;
        case 'n':
            conPrintf("\n");
            return 0;
        case 'c':
            programExit(0);
        case 'r': {
            conPrintf("\nEnter new name >");
            std::string word;
            if (!conGetWord(word)) programExit(0);
            conPrintf("\n");
            std::string taken = word;
            if (word.find_first_of(":\\/") == std::string::npos) {
                size_t last = path.rfind('\\');
                taken = path.substr(0, last == std::string::npos ? 0 : last + 1) + word;
            }
            DOSResolveRelativePath(taken.c_str(), path);
            return 1;
        }
        default:
            break;
        }
    }
}

int16_t HamperFile::queryMacBinary(HmpFile* file) {
    const HmpfileHdr& h = file->header;
    for (const char* type : macBinaryTypes)
        if (memcmp(h.fileType, type, 4) == 0) return 1;
    return (h.dataLength == 0 && h.rsrcLength != 0) ? 1 : 0;
}

// Free space is a 64-bit count: a 32-bit one wraps on today's disks and would
// refuse files on a disk with terabytes free.
int16_t HamperFile::checkForDiskSpace(HmpFile* file, const char* path, int16_t macBinary) {
    const HmpfileHdr& h = file->header;
    uint64_t needed = macBinary ? roundUp128(h.dataLength) + roundUp128(h.rsrcLength)
                                : static_cast<uint64_t>(h.dataLength);
    uint64_t free = 0;
    if (!dosFreeSpace(path, &free)) return 0;
    return free < needed ? 1 : 0;
}
