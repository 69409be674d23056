/*
 * Turns a memory area given by the caller into a heap that hands out aligned blocks, and keeps the
 * pools in a list where they can be found by name. Each pool has its own semaphore around
 * allocation and release, while a separate one guards changes to the list.
 */
#include "hux/MemoryPool.h"

#include <cstring>

#include "graphics/SemaGuard.h"
#include "hux/Heap.h"
#include "hux/List.h"
#include "hux/Surface.h"

namespace {

constexpr uintptr_t kAreaAlignment = 16;
constexpr uint32_t kMinAlignment = 16;

// Every pool in order of creation, guarded by its own semaphore.
struct PoolList {
    List<MemoryPool*> pools;
    int lock = GraphicsLock::Create();
    ~PoolList() { GraphicsLock::Delete(lock); }

    static PoolList& Get() {
        // Built on first use, so a pool created during static initialisation already finds the
        // list ready.
        static PoolList list;
        return list;
    }
};

}  // namespace

MemoryPool::MemoryPool(void* areaBase, uint32_t areaSize, const char* name)
    : m_sema(GraphicsLock::Create()) {
    const uintptr_t base = reinterpret_cast<uintptr_t>(areaBase);
    const uintptr_t aligned = (base + kAreaAlignment - 1) & ~(kAreaAlignment - 1);
    const uintptr_t skipped = aligned - base;
    m_base = reinterpret_cast<void*>(aligned);
    // A base of 0x1004 moves up to 0x1010, so a 100 byte area keeps 88; an area smaller than the
    // skipped bytes becomes 0 instead of wrapping.
    m_size = areaSize > skipped ? static_cast<uint32_t>(areaSize - skipped) : 0;
    m_heap = qorHuxCreateHeap(0, m_size, m_base);
    if (name != nullptr) {
        const size_t length = std::strlen(name);
        m_name = static_cast<char*>(qorHuxMalloc(static_cast<uint32_t>(length + 1)));
        // The pool keeps its own copy of the name; if that allocation fails the pool still works,
        // but FindByName passes over it.
        if (m_name != nullptr) std::memcpy(m_name, name, length + 1);
    }
    PoolList& list = PoolList::Get();
    GraphicsLock::Guard guard(list.lock);
    list.pools.PushBack(this);
}

MemoryPool::~MemoryPool() {
    // Surfaces and palettes must let go before the heap is deleted, since a palette frees its
    // block through its pool pointer.
    qorHuxDetachPoolSurfaces(this);
    qorHuxDetachPoolPalettes(this);
    qorHuxDeleteHeap(m_heap);
    m_heap = nullptr;
    qorHuxFree(m_name);
    m_name = nullptr;
    PoolList& list = PoolList::Get();
    {
        GraphicsLock::Guard guard(list.lock);
        list.pools.Remove(this);
    }
    GraphicsLock::Delete(m_sema);
}

void* MemoryPool::Allocate(uint32_t alignment, uint32_t size) {
    GraphicsLock::Guard guard(m_sema);
    if (m_heap == nullptr) return nullptr;
    ++m_blockCount;
    return qorHuxMemalignHeap(m_heap, 0, alignment < kMinAlignment ? kMinAlignment : alignment, size);
}

void MemoryPool::Free(void* block) {
    GraphicsLock::Guard guard(m_sema);
    if (m_heap == nullptr) return;
    qorHuxFreeHeap(m_heap, 0, block);
    --m_blockCount;
}

// Reports 0 when the heap information cannot be read.
uint32_t MemoryPool::GetFreeSize() const {
    uint32_t info[2] = {0, 0};
    return qorHuxGetHeapInfo(m_heap, info) != 0 ? info[0] : 0;
}

// With duplicate names the pool nearest the front of the list is returned.
MemoryPool* MemoryPool::FindByName(const char* name) {
    if (name == nullptr) return nullptr;
    const List<MemoryPool*>& pools = PoolList::Get().pools;
    for (auto* node = pools.First(); node != nullptr && node != pools.End(); node = node->next) {
        const char* poolName = node->value->m_name;
        if (poolName != nullptr && std::strcmp(poolName, name) == 0) return node->value;
    }
    return nullptr;
}
