// FrameworkAllocated: the base of classes whose objects the graphics engine reads from (draw
// objects and primitives hold the vertices and strips it draws), so they live in framework
// memory. Plain new and delete of a derived class use the main heap; the operators are inline
// over exported allocators, so a module linking only the library gets the same.
#pragma once
#include <cstddef>
#include <new>

#include "hux/Heap.h"

class FrameworkAllocated {
public:
    // Null when the heap is exhausted (the new-expression then builds nothing).
    static void* operator new(std::size_t size) noexcept { return qorHuxMemalign(kMinAlignment, size); }
    static void* operator new(std::size_t size, std::align_val_t alignment) noexcept {
        const auto wanted = static_cast<std::size_t>(alignment);
        return qorHuxMemalign(wanted > kMinAlignment ? wanted : kMinAlignment, size);
    }
    static void operator delete(void* block) noexcept { qorHuxFree(block); }
    static void operator delete(void* block, std::align_val_t) noexcept { qorHuxFree(block); }

protected:
    FrameworkAllocated() = default;
    ~FrameworkAllocated() = default;

private:
    static constexpr std::size_t kMinAlignment = 16;
};
