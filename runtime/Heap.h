// The heap slots behind hux/Heap.h. A heap owns one fixed area handed over whole at creation and
// runs a boundary-tagged allocator over it: chunks with 4-byte header words, fast bins, an
// unsorted bin, small and large bins with a bit map, and a top chunk at the end of the area.
// Links are 32-bit offsets from the area base, so chunk sizes are the same at any address.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hux/Heap.h"

constexpr int kHeapSlotCount = 16;
constexpr int kHeapFastBinCount = 11;
constexpr int kHeapBinCount = 96;

struct Heap {
    uint8_t m_inUse;
    uint8_t m_carveHigh;         // large requests are cut from the high end of a free chunk
    uint32_t m_maxFast;          // largest fast chunk; bit 0: anything freed, bit 1: fast chunks
    uint32_t m_fastBins[kHeapFastBinCount];
    uint32_t m_top;
    uint32_t m_lastRemainder;
    uint32_t m_bins[kHeapBinCount * 2];  // forward and back link of each bin's header
    uint32_t m_binMap[4];
    uint32_t m_trimThreshold;
    uint32_t m_topPad;
    uint32_t m_mapThreshold;
    uint32_t m_mapCount;
    uint32_t m_mapMaximum;
    uint32_t m_maxMapCount;
    uint32_t m_pageSize;
    uint32_t m_areaProperties;
    uint32_t m_mappedBytes;
    uint32_t m_obtainedBytes;
    uint32_t m_maxObtainedBytes;
    uint32_t m_maxMappedBytes;
    uint32_t m_maxTotalBytes;
    // Where the offsets point: the area as handed to qorHuxCreateHeap.
    uint8_t* m_base;
    uint32_t m_areaSize;
    // One bit for each 16-byte aligned block address from m_firstBlock on, set while a block
    // handed out there is the caller's: a free or realloc is taken only for such an address,
    // whatever the bytes around it hold. Kept outside the area, so the area stays the heap's.
    uint64_t* m_liveBlocks;
    uintptr_t m_firstBlock;
};

// Merges every fast-bin chunk into its neighbours; a null handle means the main heap.
extern "C" int qorHuxConsolidateHeap(Heap* heap);

// The heap calls without the null-handle forwarding, for the allocation families.
// The handle must not be null; anything that is not a live slot is refused.
namespace HeapCall {
void* Malloc(Heap* heap, uint32_t flags, size_t size);
void* Realloc(Heap* heap, uint32_t flags, void* block, size_t size);
void Free(Heap* heap, void* block);
void* Memalign(Heap* heap, uint32_t flags, size_t alignment, size_t size);
void Consolidate(Heap* heap);
int Walk(Heap* heap, HeapWalkCallback callback, void* user);
}  // namespace HeapCall
