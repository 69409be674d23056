// The framework's two heaps and the internal members of their families (hux/Heap.h has the
// exported ones). Each heap is created on first use over its area of the heap-area library.
#pragma once
#include <cstddef>

#include "hux/Heap.h"

extern "C" {
// The main heap, or null before it exists (never creates it).
Heap* qorHuxGetMainHeap();
int qorHuxWalkMainHeap(HeapWalkCallback callback, void* user);
void* qorHuxHeap2Calloc(size_t count, size_t size);
Heap* qorHuxGetHeap2();
int qorHuxWalkHeap2(HeapWalkCallback callback, void* user);
}

namespace Allocation {
// The main heap, created on first call; null when its area was refused.
Heap* MainHeap();
}  // namespace Allocation
