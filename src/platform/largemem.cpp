#include "platform/largemem.h"

#include <cstdlib>
#include <sys/mman.h>

namespace {
constexpr size_t kLargePage = size_t{2} << 20;
constexpr size_t kLargeFrom = size_t{1} << 20;
} // namespace

void* allocLarge(size_t bytes) {
    if (bytes < kLargeFrom) return std::malloc(bytes);
    const size_t rounded = (bytes + kLargePage - 1) / kLargePage * kLargePage;
    void* p = std::aligned_alloc(kLargePage, rounded);
    if (!p) return std::malloc(bytes);
#ifdef MADV_HUGEPAGE
    // Only advice: where it is refused the pages stay small.
    madvise(p, rounded, MADV_HUGEPAGE);
#endif
    return p;
}
