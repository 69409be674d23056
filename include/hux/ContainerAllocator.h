// Where container storage comes from: the second heap, unless an owner keeps its containers on
// a heap of its own (it then passes an allocator with the same two static functions).
#pragma once

#include <cstddef>
#include <cstdint>

#include "hux/Heap.h"

namespace hux {

struct Heap2Allocator {
    // Null when the heap has no room, or for a size that does not fit the heap's 32-bit sizes.
    static void* Allocate(size_t bytes) {
        if (bytes > 0x7FFFFFF0u) return nullptr;
        return qorHuxHeap2Malloc(static_cast<uint32_t>(bytes));
    }
    static void Free(void* block) { qorHuxHeap2Free(block); }
};

}  // namespace hux
