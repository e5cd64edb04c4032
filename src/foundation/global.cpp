/*
 * Formats library messages in a fixed buffer and passes them to conWrite; the assertion report
 * goes the same way.
 */
#include "foundation/global.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/console.h"
#include "platform/dosio.h"

DEFINE_CLASS(Global, Object)

int print(const char* format, ...) {
    char buffer[2000];
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, ap);
    va_end(ap);
    if (n < 0) return n;
    // vsnprintf returns the length it wanted, say 5000, although the buffer holds at most 1999
    // characters.
    size_t length = std::min(static_cast<size_t>(n), sizeof buffer - 1);
    constexpr size_t kShown = 300;
    if (length > kShown) {
        // The fourth byte is the terminator; the shortened result has 303 characters.
        std::memcpy(buffer + kShown, "...", 4);
        length = kShown + 3;
    }
    conWrite(buffer, length);
    return static_cast<int>(length);
}

void _assert(const char* expression, const char* file, unsigned line) {
    print("assertion `%s' failed file `%s' line:%u", expression, file, line);
}

uint32_t currentTime() { return dosClock(); }
