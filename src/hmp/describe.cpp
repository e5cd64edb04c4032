#include "hmp/describe.h"

#include <cstdio>

#include "hmp/names.h"
#include "platform/hostfs.h"

std::string macDateIso(uint32_t macDate) {
    MacDateFields f = macDateFields(macDate);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", f.year, f.month, f.day,
                  f.hour, f.minute, f.second);
    return text;
}

int64_t macDateInstant(uint32_t macDate) {
    MacDateFields f = macDateFields(macDate);
    return hostLocalInstant(f.year, f.month, f.day, f.hour, f.minute, f.second);
}

std::string fourChars(const uint8_t* code) {
    return macRomanToPrintable(std::string_view(reinterpret_cast<const char*>(code), 4));
}

std::string hex16(unsigned v) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", v & 0xFFFF);
    return text;
}
