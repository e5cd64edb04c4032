// Mac dates and names on the DOS side.
#include "mac/maclib.h"

#include <cstdio>
#include <cstring>

#include "platform/dosio.h"

namespace {

// Seconds from 1904-01-01 00:00 to 1970-01-01 00:00.
constexpr uint32_t kMacTo1970 = 2082844800u;

} // namespace

MacDateFields macDateFields(uint32_t macDate) {
    MacDateFields f{};
    uint32_t days = macDate / 86400;
    uint32_t rest = macDate % 86400;
    f.hour = static_cast<int>(rest / 3600);
    f.minute = static_cast<int>(rest / 60 % 60);
    f.second = static_cast<int>(rest % 60);
    // Days since 0000-03-01 of the proleptic calendar, so the leap day falls
    // at the end of each counted year. 1904-01-01 is day 695361 of that count.
    int64_t z = static_cast<int64_t>(days) + 695361;
    int64_t era = z / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    f.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    f.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    f.year = static_cast<int>(yoe + era * 400 + (f.month <= 2 ? 1 : 0));
    return f;
}

namespace {

// Characters allowed in a DOS name made from a Mac name (7-bit codes).
bool validDosChar(unsigned char c) {
    if (c >= 0x80 || c <= 0x20) return false;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return std::strchr("!#$%&'()-^_`{}~@\x7f", c) != nullptr;
}

} // namespace

void cvtPascalToC(char* field) {
    unsigned n = static_cast<unsigned char>(field[0]);
    if (n > 63) n = 63;
    std::memmove(field, field + 1, n);
    field[n] = '\0';
}

void cvtMacDateToString(uint32_t macDate, char* out) {
    MacDateFields f = macDateFields(macDate);
    // At most 15 characters for any 32-bit date (the year reaches 140).
    char text[48];
    std::snprintf(text, sizeof text, "%2d:%02d %2d/%2d/%02d", f.hour, f.minute, f.month, f.day,
                  f.year - 1900);
    std::memcpy(out, text, 16);
    out[15] = '\0';
}

uint32_t macTime(uint32_t macDate) { return macDate - kMacTo1970; }

int16_t compareDosMacTime(const char* path, uint32_t macDate) {
    uint32_t fileTime = 0;
    // A file that cannot be queried counts as later, so the newer-only rule
    // keeps it rather than replacing what it cannot date.
    if (!dosGetFileWallTime(path, &fileTime)) return 1;
    return compareWallMacTime(fileTime, macDate);
}

int16_t compareWallMacTime(uint32_t fileTime, uint32_t macDate) {
    uint32_t mac = macTime(macDate);
    if (fileTime == mac) return 0;
    return fileTime < mac ? -1 : 1;
}

int16_t setDate(const char* path, uint32_t macDate) {
    int16_t handle = dosOpen(path, 1);
    if (handle < 0) return handle;
    setHandleDate(handle, macDate);
    return static_cast<int16_t>(dosClose(handle));
}

int16_t setHandleDate(int16_t handle, uint32_t macDate) {
    MacDateFields f = macDateFields(macDate);
    // The stamp is truncated to the minute, but keeps the Mac date's own year:
    // a DOS year field would turn 1904 into 2032.
    return static_cast<int16_t>(
        dosSetFileTime(handle, f.year, f.month, f.day, f.hour, f.minute, 0));
}

void cvtMacFileToFile(char* out, const char* macName) {
    int allowed = 12;
    int written = 0;
    bool noDot = true;
    for (const char* p = macName; *p && written < 12 && allowed > 0; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '.' && noDot) {
            out[written++] = '.';
            noDot = false;
            allowed = 3;
            continue;
        }
        if (written == 8 && noDot) {
            --allowed;
            out[written++] = '.';
            noDot = false;
        }
        if (validDosChar(c)) {
            out[written++] = static_cast<char>(c);
            --allowed;
        }
    }
    out[written] = '\0';
}

void cvtMacFolderToPath(char* out, const char* macName) { cvtMacFileToFile(out, macName); }
