#include "hmp/describe.h"

#include <cstdio>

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
