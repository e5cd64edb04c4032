/*
 * Prepares the program's user-facing error texts and ends the run when a fatal error is reported.
 * Making an ErrorTrap fills errMsgs with copies of the templates that carry the given program
 * name; until then the entries are the plain templates. The Fatal overloads print and then leave
 * through programExit with code 1. The two-argument one stores type and info first, because
 * reportInfo chooses its text from those members.
 */
#include "foundation/error.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console.h"

namespace {

const char* const kPlaceholder = "Hamprex";

// The order must follow ErrorType, and the conversions in each entry fix the arguments its users
// pass: entry 0 takes two strings and a number, entries 3, 8 and 9 take none, the others one
// string.
const char* const kTemplates[12] = {
    ("\nAn internal error occurred in Hamprex, (%s)\nin file %s, line %d. Hamprex could not "
     "continue."),
    "\nA read error occurred while reading from %s.\nHamprex could not continue.",
    "\nA write error occurred while writing to %s.\nHamprex could not continue.",
    "\nInsufficient memory to complete Dehamper operation.\nHamprex could not continue.",
    "\nUnable to create file %s, Hamprex could not continue.",
    "\nUnable to read Hamper file %s due to archive error.\nHamprex could not continue.",
    "\nCRC Error in Hamper file %s, archive may be damaged.\nHamprex could not continue.",
    "\nFile \"%s\" cannot be opened. Hamprex could not continue.",
    "\nError in compressed data, Hamprex could not continue.",
    "\nError in compressed data, Hamprex could not continue.",
    "\nThere isn't enough disk space to decompress %s.\nHamprex could not continue.",
    "\nFile \"%s\" cannot be found. Hamprex could not continue.",
};

// The rewritten texts; errMsgs points into them.
std::string gRewritten[12];

} // namespace

const char* errMsgs[12] = {
    kTemplates[0], kTemplates[1], kTemplates[2], kTemplates[3], kTemplates[4],  kTemplates[5],
    kTemplates[6], kTemplates[7], kTemplates[8], kTemplates[9], kTemplates[10], kTemplates[11],
};

ErrorTrap* errTrap = nullptr;

ErrorTrap::ErrorTrap(const char* progName) {
    // Pointing the entries back at the templates first means that a null name or a failed
    // allocation still leaves twelve usable texts, even if an earlier trap had rewritten them.
    for (int i = 0; i < 12; ++i) errMsgs[i] = kTemplates[i];
    if (!progName) return;
    name = static_cast<char*>(std::malloc(std::strlen(progName) + 1));
    if (!name) return;
    std::strcpy(name, progName);
    const size_t placeholderLen = std::strlen(kPlaceholder);
    for (int i = 0; i < 12; ++i) {
        // Replace in the text as it stood before, so an inserted name that
        // holds the placeholder is not searched again.
        std::string before = kTemplates[i];
        std::string after;
        size_t at = 0;
        for (;;) {
            // The search is case-sensitive and matches the whole placeholder, so "Hamper" and
            // "Dehamper" stay as they are. Entry 0 holds the placeholder twice, hence the loop.
            size_t hit = before.find(kPlaceholder, at);
            if (hit == std::string::npos) break;
            after.append(before, at, hit - at);
            // The entries are printed as formats: a per cent sign of the name
            // is doubled so that it prints as itself instead of converting
            // arguments that are not there.
            for (const char* c = name; *c; ++c) {
                // With the name "50%", entry 4 ends in "50%% could not continue." and prints as
                // "50% could not continue." The template's own %s is copied by the append calls
                // and keeps working as a conversion.
                after.push_back(*c);
                if (*c == '%') after.push_back('%');
            }
            at = hit + placeholderLen;
        }
        after.append(before, at, std::string::npos);
        gRewritten[i] = after;
        // The pointer holds only while gRewritten[i] is unchanged, so it is taken after the
        // assignment. Making another ErrorTrap replaces the strings, and pointers copied out of
        // errMsgs earlier must not be used after that.
        errMsgs[i] = gRewritten[i].c_str();
    }
}

ErrorTrap::~ErrorTrap() { std::free(name); }

void ErrorTrap::Fatal(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    conVPrintf(format, ap);
    va_end(ap);
    programExit(1);
}

void ErrorTrap::Fatal(ErrorType t, ErrorInfo i) {
    type = t;
    info = i;
    conPrintf("\nA fatal Error occured!");
    reportInfo();
}

void ErrorTrap::Fatal(ErrorType t, ErrorInfo i, const char* location, int16_t line) {
    type = t;
    info = i;
    // The type and info are recorded but not printed here; this form gives the place of the error
    // instead of the detail from reportInfo.
    conPrintf("\nFatal Error occured in file(%s) at line(%d)", location, line);
    programExit(1);
}

void ErrorTrap::reportInfo() {
    switch (type) {
    case etInternal:
        // The name is null when none was given or its allocation failed, and a null pointer must
        // not reach %s.
        conPrintf("\nAn internal error occured in %s - %d", name ? name : "", info);
        break;
    case etRead:
        conPrintf("\nA read error occured. - %d", info);
        break;
    case etWrite:
        conPrintf("\nA write error occured. - %d", info);
        break;
    case etMemory:
        conPrintf("\nA memory allocation error occured. - %d", info);
        break;
    case etCreate:
        conPrintf("\nAn error occured creating a file. - %d", info);
        break;
    case etArchiveRead:
        conPrintf("\nAn error occured reading the archive. - %d", info);
        break;
    case etCRC:
        conPrintf("\nA CRC error occured while decompressing the file. - %d", info);
        break;
    case etOpen:
        conPrintf("\nAn error occured opening a file. - %d", info);
        break;
    case etMethod5Stack:
        conPrintf("\nInternal Error: Method 5 stack exceeded, - %d", info);
        break;
    case etMethod5Code:
        conPrintf("\nInternal Error: Method 5 produced bad code value.");
        break;
    case etDiskSpace:
        conPrintf("\nThere isn't enough disk space to Dehamper the file.");
        break;
    // Types without a case of their own, such as etNotFound, end up here.
    default:
        conPrintf("\nAn unexpected error has occured!!!");
        break;
    }
    programExit(1);
}
