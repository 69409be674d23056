// Heaps and object allocation: the module's new and delete take framework memory, and the
// framework's own heaps serve and check the module's calls.
#include <cstring>

#include "PluginCheck.h"
#include "hux/Heap.h"
#include "huxhost/kernel/Heaparea.h"

#if defined(HUX_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace {

bool InMainArea(const void* p) {
    void* base = nullptr;
    uint32_t size = 0;
    qorHuxHeapareaGetMainArea(&base, &size);
    auto at = reinterpret_cast<uintptr_t>(p), from = reinterpret_cast<uintptr_t>(base);
    return at >= from && at < from + size;
}

struct Counted {
    static int s_live;
    int payload[5] = {1, 2, 3, 4, 5};
    Counted() { ++s_live; }
    ~Counted() { --s_live; }
};
int Counted::s_live = 0;

}  // namespace

PLUGIN_FAMILY(Heaps) {
    // Objects of the module live on the framework's main heap.
    auto* one = new Counted;
    auto* many = new Counted[3];
    EXPECT_TRUE(one != nullptr && InMainArea(one));
    EXPECT_TRUE(many != nullptr && InMainArea(many));
    EXPECT_TRUE(Counted::s_live == 4);
    delete one;
    delete[] many;
    EXPECT_TRUE(Counted::s_live == 0);

    auto* block = static_cast<uint8_t*>(qorHuxMalloc(13));
    EXPECT_TRUE(block != nullptr && InMainArea(block));
    std::memset(block, 0xA5, 13);
    block = static_cast<uint8_t*>(qorHuxRealloc(block, 4000));
    EXPECT_TRUE(block != nullptr && block[12] == 0xA5);
    qorHuxFree(block);
    auto* zeroed = static_cast<uint32_t*>(qorHuxCalloc(8, 4));
    EXPECT_TRUE(zeroed != nullptr && zeroed[0] == 0 && zeroed[7] == 0);
    qorHuxFree(zeroed);
    void* aligned = qorHuxMemalign(256, 100);
    EXPECT_TRUE(aligned != nullptr && reinterpret_cast<uintptr_t>(aligned) % 256 == 0);
    qorHuxFree(aligned);
    void* second = qorHuxHeap2Malloc(40);
    EXPECT_TRUE(second != nullptr);
    qorHuxHeap2Free(second);

    // A heap of the module's own over a block of the main heap.
    const size_t areaSize = 64 * 1024;
    void* area = qorHuxMemalign(64, areaSize);
    Heap* heap = qorHuxCreateHeap(0, areaSize, area);
    EXPECT_TRUE(heap != nullptr);
    auto* filled = static_cast<uint8_t*>(qorHuxMallocHeap(heap, kHeapZeroFill, 100));
    EXPECT_TRUE(filled != nullptr && filled[0] == 0 && filled[99] == 0);
    uint32_t info[2] = {0, 0};
    EXPECT_TRUE(qorHuxGetHeapInfo(heap, info) == 1 && info[0] > 0 && info[0] < areaSize);
    qorHuxFreeHeap(heap, 0, filled);
    EXPECT_TRUE(qorHuxDeleteHeap(heap) == 1);
    qorHuxFree(area);

#if defined(HUX_ASAN)
    // The framework's heaps poison what a caller must not touch, for the module as for itself.
    auto* watched = static_cast<uint8_t*>(qorHuxMalloc(24));
    EXPECT_TRUE(!__asan_address_is_poisoned(watched) && !__asan_address_is_poisoned(watched + 23));
    EXPECT_TRUE(__asan_address_is_poisoned(watched + 24));
    qorHuxFree(watched);
    EXPECT_TRUE(__asan_address_is_poisoned(watched));
#endif
}
