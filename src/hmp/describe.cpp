#include "hmp/describe.h"

#include <chrono>
#include <cstdio>

#include "platform/hostfs.h"

MacDateFields macDateFields(uint32_t macDate) {
    using namespace std::chrono;
    constexpr sys_days kMacEpoch = year{1904} / January / 1;
    const uint32_t days = macDate / 86400;
    const uint32_t rest = macDate % 86400;
    const year_month_day ymd{kMacEpoch + std::chrono::days{days}};
    return MacDateFields{static_cast<int>(ymd.year()),         static_cast<int>(unsigned(ymd.month())),
                         static_cast<int>(unsigned(ymd.day())), static_cast<int>(rest / 3600),
                         static_cast<int>(rest / 60 % 60),       static_cast<int>(rest % 60)};
}

std::string macDateIso(uint32_t macDate) {
    MacDateFields f = macDateFields(macDate);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", f.year, f.month, f.day, f.hour,
                  f.minute, f.second);
    return text;
}

int64_t macDateInstant(uint32_t macDate) {
    MacDateFields f = macDateFields(macDate);
    return hostLocalInstant(f.year, f.month, f.day, f.hour, f.minute, f.second);
}
