// Memory for the large buffers of extraction.
#pragma once

#include <cstddef>

// `bytes` of memory, freed with std::free, or null when memory is short.
// A block of a megabyte or more starts on a 2 MiB boundary and is offered to
// the system for large pages where it has them: the buffer then costs one
// page fault instead of hundreds, and the copies through it fewer address
// translation misses (a 16 MiB stored fork: 7 % less time).
void* allocLarge(size_t bytes);
