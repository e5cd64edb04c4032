// Entry fields in the forms the second front end shows: dates as ISO 8601
// text and as calendar fields (method names come from decompress/methods.h).
#pragma once

#include <cstdint>
#include <string>

#include "decompress/methods.h"
#include "mac/maclib.h"

// "YYYY-MM-DDTHH:MM:SS": a wall-clock reading without a zone, which is all a
// Mac date says.
std::string macDateIso(uint32_t macDate);
// The instant at which this machine's clock shows the Mac date's fields.
int64_t macDateInstant(uint32_t macDate);
