// The base of the library's process-wide singletons (ClassTable, Memory),
// and the library's message functions.
#pragma once

#include <cstdint>

#include "foundation/object.h"

class Global : public Object {
public:
    Class* iam() override;
};
DECLARE_CLASS(Global);

// Formats into a buffer of 2000 characters and writes the result to standard
// output; a result longer than 300 characters is cut to 300 and "..." added.
int print(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Reports a failed assertion through print and returns; it does not stop.
void _assert(const char* expression, const char* file, unsigned line);
// The calendar time in seconds.
uint32_t currentTime();
