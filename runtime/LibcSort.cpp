// Quicksort (partition exchange around the middle element) and binary search.
#include <cstdint>
#include <cstring>

#include "runtime/Libc.h"

namespace {

struct SortRange {
    unsigned char* base;
    size_t size;
    QorHuxCompare compare;

    unsigned char* At(int64_t index) const { return base + static_cast<size_t>(index) * size; }

    void Swap(unsigned char* a, unsigned char* b) const {
        unsigned char chunk[64];
        for (size_t done = 0; done < size; done += sizeof chunk) {
            const size_t n = (size - done < sizeof chunk) ? size - done : sizeof chunk;
            std::memcpy(chunk, a + done, n);
            std::memcpy(a + done, b + done, n);
            std::memcpy(b + done, chunk, n);
        }
    }

    // Recurses into the smaller part and loops on the larger, so the depth stays
    // logarithmic; the parts are independent, so the order is that of always recursing
    // left. The pivot is compared where it lies and followed through exchanges, which
    // gives the same comparisons as a copy of it. The scans are bounded so that an
    // inconsistent comparison cannot walk off the range.
    void Sort(int64_t lo, int64_t hi) const {
        while (lo < hi) {
            const unsigned char* pivot = At(lo + (hi - lo) / 2);
            int64_t i = lo;
            int64_t j = hi;
            do {
                while (i < hi && compare(At(i), pivot) < 0) ++i;
                while (j > lo && compare(pivot, At(j)) < 0) --j;
                if (j < i) break;
                unsigned char* a = At(i);
                unsigned char* b = At(j);
                if (a != b) {
                    Swap(a, b);
                    if (pivot == a) pivot = b;
                    else if (pivot == b) pivot = a;
                }
                ++i;
                --j;
            } while (i <= j);
            if (j - lo < hi - i) {
                if (lo < j) Sort(lo, j);
                lo = i;
            } else {
                if (i < hi) Sort(i, hi);
                hi = j;
            }
        }
    }
};

}  // namespace

extern "C" {

int qorHuxQsort(void* base, unsigned int count, unsigned int size, QorHuxCompare compare) {
    if (count == 0 || size == 0) return 1;
    if (base == nullptr || compare == nullptr) return 0;
    const SortRange range{static_cast<unsigned char*>(base), size, compare};
    range.Sort(0, static_cast<int64_t>(count) - 1);
    return 0;
}

void* qorHuxBsearch(const void* key, const void* base, unsigned int count, unsigned int size,
                    QorHuxCompare compare) {
    if (base == nullptr || compare == nullptr || count == 0 || size == 0) return nullptr;
    const auto* bytes = static_cast<const unsigned char*>(base);
    int64_t lo = 0;
    int64_t hi = static_cast<int64_t>(count) - 1;
    while (lo <= hi) {
        const int64_t mid = (lo + hi) / 2;
        const void* element = bytes + static_cast<size_t>(mid) * size;
        const int r = compare(element, key);
        if (r == 0) return const_cast<void*>(element);
        if (r < 0) lo = mid + 1;
        else hi = mid - 1;
    }
    return nullptr;
}

}  // extern "C"
