// Heaps and the allocation interface: sixteen heaps over fixed areas, the main heap family
// (qorHuxMalloc...) and the second heap family (qorHuxHeap2Malloc...), both created on first use.
// Every call is exclusive by suspending thread dispatch and never waits.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hux/Export.h"

// One of the sixteen heap slots; callers only hold its address.
struct Heap;

// Flags of the heap instance calls: the returned block is filled with zero bytes.
constexpr uint32_t kHeapZeroFill = 2;

// Called for free chunks: (chunk address, size in bytes, chunk count, user word);
// returns non-zero to go on, 0 to stop.
using HeapWalkCallback = int (*)(void* chunk, uint32_t size, uint32_t count, void* user);

// Heap instances. A null handle means the main heap.
HUX_C_EXPORT Heap* qorHuxCreateHeap(uint32_t unused, size_t size, void* base);
HUX_C_EXPORT int qorHuxDeleteHeap(Heap* heap);
HUX_C_EXPORT void* qorHuxMallocHeap(Heap* heap, uint32_t flags, size_t size);
HUX_C_EXPORT void* qorHuxReallocHeap(Heap* heap, uint32_t flags, void* block, size_t size);
HUX_C_EXPORT int qorHuxFreeHeap(Heap* heap, uint32_t flags, void* block);
HUX_C_EXPORT void* qorHuxMemalignHeap(Heap* heap, uint32_t flags, size_t alignment, size_t size);
// info receives {total free bytes, number of free chunks}.
HUX_C_EXPORT int qorHuxGetHeapInfo(Heap* heap, uint32_t* info);
HUX_C_EXPORT int qorHuxWalkHeap(Heap* heap, HeapWalkCallback callback, void* user);
HUX_C_EXPORT int qorHuxHeapNop();

// The main heap: object allocation, the built-in libraries and every qorHuxMalloc caller.
HUX_C_EXPORT void* qorHuxMalloc(size_t size);
HUX_C_EXPORT void* qorHuxMemalign(size_t alignment, size_t size);
HUX_C_EXPORT void* qorHuxRealloc(void* block, size_t size);
HUX_C_EXPORT void* qorHuxCalloc(size_t count, size_t size);
HUX_C_EXPORT int qorHuxFree(void* block);
HUX_C_EXPORT int qorHuxConsolidateMainHeap();
HUX_C_EXPORT int qorHuxMainHeapNop();

// The second heap: storage of strings, containers, surfaces and palettes.
HUX_C_EXPORT void* qorHuxHeap2Malloc(size_t size);
HUX_C_EXPORT void* qorHuxHeap2Memalign(size_t alignment, size_t size);
HUX_C_EXPORT void* qorHuxHeap2Realloc(void* block, size_t size);
HUX_C_EXPORT int qorHuxHeap2Free(void* block);
HUX_C_EXPORT int qorHuxConsolidateHeap2();
HUX_C_EXPORT int qorHuxHeap2Nop();

// Does nothing: fills empty slots of class tables.
HUX_C_EXPORT void qorHuxNop();
