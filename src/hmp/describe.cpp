#include "hmp/describe.h"

#include <chrono>
#include <cstdio>

#include "platform/hostfs.h"

std::string methodName(int code) {
    switch (code) {
    case 0: return "stored";
    case 1: return "rle";
    case 2: return "lzw";
    case 3: return "huffman";
    case 5: return "lzah";
    case 8: return "mw";
    case 13: return "lz77-huffman";
    default: return "method-" + std::to_string(code);
    }
}

bool methodSupported(int code) {
    switch (code) {
    case 0: case 1: case 2: case 3: case 5: case 8: case 13: return true;
    default: return false;
    }
}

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
