// A container allocator over the second heap that counts live blocks and can be told to fail.
#pragma once

#include <cstddef>

#include "hux/ContainerAllocator.h"

struct CountingAllocator {
    static inline int s_live = 0;
    static inline int s_failAfter = -1;  // allocations left before failing; -1 never fails

    static void* Allocate(size_t bytes) {
        if (s_failAfter == 0) return nullptr;
        if (s_failAfter > 0) --s_failAfter;
        void* block = hux::Heap2Allocator::Allocate(bytes);
        if (block != nullptr) ++s_live;
        return block;
    }
    static void Free(void* block) {
        --s_live;
        hux::Heap2Allocator::Free(block);
    }
};

// Makes the allocator fail after `count` more allocations for the life of the scope.
class FailAfter {
public:
    explicit FailAfter(int count) { CountingAllocator::s_failAfter = count; }
    ~FailAfter() { CountingAllocator::s_failAfter = -1; }
};
