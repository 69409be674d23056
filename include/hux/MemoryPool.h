// Memory pools: named areas of main memory, each with its own heap and lock, from which
// surfaces and palettes take their storage. Destroying a pool takes the storage away from
// every surface and palette made in it; the area itself stays the caller's.
#pragma once
#include <cstdint>

#include "hux/Export.h"

struct Heap;

class MemoryPool {
public:
    HUX_EXPORT MemoryPool(void* areaBase, uint32_t areaSize, const char* name);
    virtual ~MemoryPool();
    MemoryPool(const MemoryPool&) = delete;
    MemoryPool& operator=(const MemoryPool&) = delete;

    // Null without a heap or when the heap cannot serve; alignments below 16 become 16.
    HUX_EXPORT void* Allocate(uint32_t alignment, uint32_t size);
    HUX_EXPORT void Free(void* block);
    uint32_t GetFreeSize() const;
    // The earliest-created pool of that name.
    static MemoryPool* FindByName(const char* name);

    Heap* GetHeap() const { return m_heap; }
    void* Base() const { return m_base; }
    uint32_t Size() const { return m_size; }
    const char* Name() const { return m_name; }
    int32_t BlockCount() const { return m_blockCount; }

private:
    Heap* m_heap = nullptr;
    void* m_base;
    uint32_t m_size;
    char* m_name = nullptr;
    int32_t m_blockCount = 0;
    int m_sema;
};
