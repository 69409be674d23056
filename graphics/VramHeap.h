// First-fit allocator over the VRAM region. Its free list lives inside the free VRAM itself,
// in ascending address order; allocated blocks are not recorded, so a caller frees with the
// size it allocated.
#pragma once
#include <cstddef>
#include <cstdint>

class VramHeap {
public:
    // Written at the start of every free block.
    struct FreeNode {
        uint32_t reserved;
        FreeNode* prev;
        FreeNode* next;
        uint32_t size;
    };

    explicit VramHeap(uint32_t granule);
    ~VramHeap();
    VramHeap(const VramHeap&) = delete;
    VramHeap& operator=(const VramHeap&) = delete;

    // Forgets every allocation: the region becomes one free block. Zero base or size: no change.
    void SetRegion(uintptr_t base, uint32_t size);
    // alignment is a power of two; returns 0 when no free block fits.
    uintptr_t Allocate(uint32_t alignment, uint32_t size);
    // A range outside the region, or one overlapping a free block (a double free or a wrong
    // size), is refused and leaves the heap as it was.
    void Free(uintptr_t address, uint32_t size);
    // Null when the free list is sound; else the first node at fault.
    const FreeNode* Check() const;

    uint32_t FreeBytes() const { return m_freeBytes; }
    uint32_t TotalSize() const { return m_totalSize; }
    uintptr_t RegionStart() const { return m_regionStart; }
    uintptr_t RegionEnd() const { return m_regionEnd; }
    bool Contains(uintptr_t address) const { return address >= m_regionStart && address < m_regionEnd; }
    const FreeNode* First() const { return m_sentinel.next; }
    const FreeNode* End() const { return &m_sentinel; }

private:
    uint32_t RoundToGranule(uint32_t size) const;

    uint32_t m_granule;
    uint32_t m_totalSize = 0;
    uint32_t m_freeBytes = 0;
    FreeNode m_sentinel;
    uintptr_t m_regionStart = 0;
    uintptr_t m_regionEnd = 0;
    int m_sema;
};

// The global instance (granule 64), holding surfaces' VRAM copies and qorHuxAllocVram blocks.
VramHeap& GlobalVramHeap();
