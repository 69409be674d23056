#include "runtime/Allocation.h"

#include <atomic>

#include "hux/DebugPrint.h"
#include "huxhost/kernel/Heaparea.h"
#include "huxhost/kernel/ThreadService.h"
#include "runtime/Heap.h"

namespace {

constexpr size_t kMainHeapReserve = 1024;   // left to the top when the main heap is pre-split
constexpr size_t kMainHeapPinned = 128;     // stays allocated between the big chunk and the top

struct LazyHeap {
    std::atomic<Heap*> handle{nullptr};
    bool tried = false;  // an area refused once stays refused: blocks must keep their family
};

LazyHeap s_main;
LazyHeap s_second;

using AreaQuery = int (*)(void** base, uint32_t* size);

Heap* CreateOver(AreaQuery query) {
    void* base = nullptr;
    uint32_t size = 0;
    if (query(&base, &size) < 0) return nullptr;
    return qorHuxCreateHeap(0, size, base);
}

// Creation runs once even when two threads ask first; dispatch suspension nests.
template <typename Create>
Heap* EnsureHeap(LazyHeap& lazy, Create create) {
    Heap* heap = lazy.handle.load(std::memory_order_acquire);
    if (heap) return heap;
    int state = ThreadService::SuspendDispatchThread();
    heap = lazy.handle.load(std::memory_order_relaxed);
    if (!heap && !lazy.tried) {
        lazy.tried = true;
        heap = create();
        lazy.handle.store(heap, std::memory_order_release);
    }
    ThreadService::ResumeDispatchThread(state);
    return heap;
}

Heap* CreateMainHeap() {
    void* base = nullptr;
    uint32_t size = 0;
    if (qorHuxHeapareaGetMainArea(&base, &size) < 0) return nullptr;
    Heap* heap = qorHuxCreateHeap(0, size, base);
    if (!heap) return nullptr;
    heap->m_carveHigh = 1;
    // One big free chunk at the low end, a pinned block, and a small top: nearly every request
    // is cut from the big chunk, small ones upwards and large ones downwards.
    void* big = HeapCall::Malloc(heap, 0, size - kMainHeapReserve);
    HeapCall::Malloc(heap, 0, kMainHeapPinned);
    HeapCall::Free(heap, big);
    return heap;
}

Heap* SecondHeap() {
    return EnsureHeap(s_second, [] { return CreateOver(qorHuxHeapareaGetSecondArea); });
}

// The second family works on the main heap while the second heap does not exist.
Heap* SecondOrMain() {
    Heap* heap = SecondHeap();
    return heap ? heap : Allocation::MainHeap();
}

void* Warned(void* block, size_t size) {
    if (!block) qorHuxPrintf("Warning : couldn't allocate memory : %dbyte\n", static_cast<int>(size));
    return block;
}

void* MallocOn(Heap* heap, size_t size) {
    return Warned(heap ? HeapCall::Malloc(heap, 0, size) : nullptr, size);
}

void* MemalignOn(Heap* heap, size_t alignment, size_t size) {
    return Warned(heap ? HeapCall::Memalign(heap, 0, alignment, size) : nullptr, size);
}

void* ReallocOn(Heap* heap, void* block, size_t size) {
    return Warned(heap ? HeapCall::Realloc(heap, 0, block, size) : nullptr, size);
}

void* CallocOn(Heap* heap, size_t count, size_t size) {
    // A product that overflows is refused, never wrapped into a small block.
    size_t total = 0;
    if (__builtin_mul_overflow(count, size, &total)) return Warned(nullptr, size);
    return Warned(heap ? HeapCall::Malloc(heap, kHeapZeroFill, total) : nullptr, total);
}

int WalkOn(Heap* heap, HeapWalkCallback callback, void* user) {
    return heap ? HeapCall::Walk(heap, callback, user) : 0;
}

}  // namespace

namespace Allocation {

Heap* MainHeap() { return EnsureHeap(s_main, CreateMainHeap); }

}  // namespace Allocation

extern "C" {

HUX_EXPORT void* qorHuxMalloc(size_t size) { return MallocOn(Allocation::MainHeap(), size); }

HUX_EXPORT void* qorHuxMemalign(size_t alignment, size_t size) {
    return MemalignOn(Allocation::MainHeap(), alignment, size);
}

HUX_EXPORT void* qorHuxRealloc(void* block, size_t size) {
    return ReallocOn(Allocation::MainHeap(), block, size);
}

HUX_EXPORT void* qorHuxCalloc(size_t count, size_t size) {
    return CallocOn(Allocation::MainHeap(), count, size);
}

HUX_EXPORT int qorHuxFree(void* block) {
    if (Heap* heap = s_main.handle.load(std::memory_order_acquire)) HeapCall::Free(heap, block);
    return 0;
}

HUX_EXPORT int qorHuxConsolidateMainHeap() {
    if (Heap* heap = Allocation::MainHeap()) HeapCall::Consolidate(heap);
    return 0;
}

Heap* qorHuxGetMainHeap() { return s_main.handle.load(std::memory_order_acquire); }

int qorHuxWalkMainHeap(HeapWalkCallback callback, void* user) {
    return WalkOn(Allocation::MainHeap(), callback, user);
}

HUX_EXPORT int qorHuxMainHeapNop() { return 0; }

HUX_EXPORT void* qorHuxHeap2Malloc(size_t size) { return MallocOn(SecondOrMain(), size); }

HUX_EXPORT void* qorHuxHeap2Memalign(size_t alignment, size_t size) {
    return MemalignOn(SecondOrMain(), alignment, size);
}

HUX_EXPORT void* qorHuxHeap2Realloc(void* block, size_t size) {
    return ReallocOn(SecondOrMain(), block, size);
}

void* qorHuxHeap2Calloc(size_t count, size_t size) { return CallocOn(SecondOrMain(), count, size); }

HUX_EXPORT int qorHuxHeap2Free(void* block) {
    if (Heap* heap = s_second.handle.load(std::memory_order_acquire)) {
        HeapCall::Free(heap, block);
        return 0;
    }
    return qorHuxFree(block);
}

HUX_EXPORT int qorHuxConsolidateHeap2() {
    if (Heap* heap = SecondOrMain()) HeapCall::Consolidate(heap);
    return 0;
}

Heap* qorHuxGetHeap2() { return s_second.handle.load(std::memory_order_acquire); }

int qorHuxWalkHeap2(HeapWalkCallback callback, void* user) {
    return WalkOn(SecondOrMain(), callback, user);
}

HUX_EXPORT int qorHuxHeap2Nop() { return 0; }

HUX_EXPORT void qorHuxNop() {}

}  // extern "C"
