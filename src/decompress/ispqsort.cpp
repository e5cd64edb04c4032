// Sorting of the method-13 length list.
#include <utility>

#include "decompress/ispumain.h"

namespace {

// Canonical code order: by length, then by symbol. Every symbol occurs once,
// so no two entries compare equal.
inline bool before(const SortabEntry& a, const SortabEntry& b) {
    return a.length < b.length || (a.length == b.length && a.symbol < b.symbol);
}

constexpr int kInsertionLimit = 12;

} // namespace

// A quicksort with a middle pivot (the lists usually arrive in symbol order,
// which a first-element pivot would make quadratic). It recurses into the
// smaller side only, so the depth stays logarithmic; short runs finish by
// insertion.
void VexDecompress::sortab_qsort(SortabEntry* list, int count) {
    while (count > kInsertionLimit) {
        const SortabEntry pivot = list[(count - 1) / 2];
        int i = -1;
        int j = count;
        for (;;) {
            do ++i;
            while (before(list[i], pivot));
            do --j;
            while (before(pivot, list[j]));
            if (i >= j) break;
            std::swap(list[i], list[j]);
        }
        // Now [0, j] precedes [j + 1, count), both sides non-empty.
        const int left = j + 1;
        if (left < count - left) {
            sortab_qsort(list, left);
            list += left;
            count -= left;
        } else {
            sortab_qsort(list + left, count - left);
            count = left;
        }
    }
    for (int i = 1; i < count; ++i) {
        const SortabEntry e = list[i];
        int j = i;
        for (; j > 0 && before(e, list[j - 1]); --j) list[j] = list[j - 1];
        list[j] = e;
    }
}
