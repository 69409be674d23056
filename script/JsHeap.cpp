// The script heap over the framework's heap functions.
#include "script/JsHeapState.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "hux/Heap.h"

Heap* qorHuxJsHeap = nullptr;
std::atomic<bool> s_jsHeapMemoryEmpty{false};

namespace {

// Init and Term run on job threads (plug-in loads) and wherever contexts die: the use count and
// the creation and destruction of the heap are serialised here. Alloc and Free themselves are
// protected by the heap functions.
std::mutex s_lock;
int s_useCount = 0;
uint32_t s_arenaSize = 0;
void* s_arenaBase = nullptr;
bool s_arenaOwned = false;
void* s_reserve = nullptr;

// The largest single request passed to the heap functions (their sizes are 32-bit).
constexpr size_t kMaxRequest = 0x7FFFFFF0;

void CreateLocked(void* base, uint32_t size) {
    s_arenaBase = base;
    s_arenaSize = size;
    // A missing arena leaves the handle null: the heap functions then serve the main heap.
    qorHuxJsHeap = base ? qorHuxCreateHeap(0, size, base) : nullptr;
    s_jsHeapMemoryEmpty.store(false, std::memory_order_relaxed);
    s_reserve = qorHuxMallocHeap(qorHuxJsHeap, 0, JsHeap::kReserveSize);
}

}  // namespace

void JsHeap::Init() {
    std::lock_guard<std::mutex> guard(s_lock);
    if (s_useCount == 0) {
        void* arena = qorHuxMalloc(kDefaultArenaSize);
        s_arenaOwned = arena != nullptr;
        CreateLocked(arena, arena ? kDefaultArenaSize : 0);
    }
    ++s_useCount;
}

void JsHeap::InitWithArena(uint32_t, void* base, uint32_t size) {
    std::lock_guard<std::mutex> guard(s_lock);
    if (s_useCount == 0) CreateLocked(base, size);
    ++s_useCount;
}

void JsHeap::Term() {
    std::lock_guard<std::mutex> guard(s_lock);
    if (s_useCount <= 0 || --s_useCount != 0) return;
    if (!s_jsHeapMemoryEmpty.load(std::memory_order_relaxed)) qorHuxFreeHeap(qorHuxJsHeap, 0, s_reserve);
    s_reserve = nullptr;
    qorHuxDeleteHeap(qorHuxJsHeap);
    qorHuxJsHeap = nullptr;
    if (s_arenaOwned) {
        qorHuxFree(s_arenaBase);
        s_arenaOwned = false;
    }
    s_arenaBase = nullptr;
    s_arenaSize = 0;
}

void* JsHeap::Alloc(size_t size) {
    if (size > kMaxRequest) return nullptr;
    void* block = qorHuxMallocHeap(qorHuxJsHeap, 0, static_cast<uint32_t>(size));
    if (block || s_jsHeapMemoryEmpty.load(std::memory_order_relaxed)) return block;
    {
        // Two threads may fail at once: only one gives the reserve back.
        std::lock_guard<std::mutex> guard(s_lock);
        if (!s_jsHeapMemoryEmpty.load(std::memory_order_relaxed)) {
            s_jsHeapMemoryEmpty.store(true, std::memory_order_relaxed);
            qorHuxFreeHeap(qorHuxJsHeap, 0, s_reserve);
            s_reserve = nullptr;
        }
    }
    return qorHuxMallocHeap(qorHuxJsHeap, 0, static_cast<uint32_t>(size));
}

void JsHeap::Free(void* block) {
    qorHuxFreeHeap(qorHuxJsHeap, 0, block);
}

int JsHeap::GetArena(void** base, uint32_t* size) {
    std::lock_guard<std::mutex> guard(s_lock);
    if (base) *base = s_arenaBase;
    if (size) *size = s_arenaSize;
    return 0;
}

int JsHeap::Walk(JsHeapWalkCallback callback, void* user) {
    return qorHuxWalkHeap(qorHuxJsHeap, callback, user);
}

void* JsMalloc(size_t size) {
    return JsHeap::Alloc(size);
}

void JsFree(void* block) {
    if (block) JsHeap::Free(block);
}

namespace {
// The count word before an array, padded so the elements stay 16-byte aligned.
constexpr size_t kArrayHeader = 16;
}  // namespace

void* JsMallocArray(size_t count, size_t elementSize) {
    if (elementSize != 0 && count > (kMaxRequest - kArrayHeader) / elementSize) return nullptr;
    auto* block = static_cast<uint8_t*>(JsMalloc(kArrayHeader + count * elementSize));
    if (!block) return nullptr;
    std::memcpy(block, &count, sizeof(count));
    std::memset(block + kArrayHeader, 0, count * elementSize);
    return block + kArrayHeader;
}

void JsFreeArray(void* array) {
    if (array) JsFree(static_cast<uint8_t*>(array) - kArrayHeader);
}

void* JsPlacementNew(size_t, void* where) {
    return where;
}
