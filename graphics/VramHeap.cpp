/*
 * Hands out and takes back ranges of VRAM from a circular, doubly linked list of free blocks that
 * starts and ends at a sentinel held outside the VRAM. SetRegion must come first, as the list is
 * empty until then. Allocate carves a range out of the first block that fits, and Free links it
 * back and merges it with touching neighbours. These three hold the heap's lock while they change
 * the list and the free count.
 */
#include "graphics/VramHeap.h"

#include "graphics/SemaGuard.h"
#include "hux/DebugPrint.h"

namespace {

constexpr uint32_t kGlobalGranule = 64;

// Every free block must hold its node; the granule is the smallest free block.
constexpr uint32_t kMinGranule = 32;
// With 8-byte pointers, padding brings the node to exactly 32 bytes, so another field would break
// this.
static_assert(sizeof(VramHeap::FreeNode) <= kMinGranule);

// Gives a power of two, which the address masks rely on: 0 becomes 32 and 48 becomes 64. The upper
// bound stops the shift before it overflows to 0 and loops forever.
uint32_t SaneGranule(uint32_t granule) {
    uint32_t g = kMinGranule;
    while (g < granule && g < 0x80000000u) g <<= 1;
    return g;
}

VramHeap::FreeNode* NodeAt(uintptr_t address) { return reinterpret_cast<VramHeap::FreeNode*>(address); }
uintptr_t AddressOf(const VramHeap::FreeNode* node) { return reinterpret_cast<uintptr_t>(node); }
uintptr_t EndOf(const VramHeap::FreeNode* node) { return AddressOf(node) + node->size; }

}  // namespace

VramHeap::VramHeap(uint32_t granule)
    : m_granule(SaneGranule(granule)), m_sentinel{0, &m_sentinel, &m_sentinel, 0},
      m_sema(GraphicsLock::Create()) {}

VramHeap::~VramHeap() { GraphicsLock::Delete(m_sema); }

// Returns 0 when the rounded size does not fit 32 bits. With granule 64, 100 gives 128, while
// 0xFFFFFFC1 would need 0x100000000 and gives 0.
uint32_t VramHeap::RoundToGranule(uint32_t size) const {
    const uint64_t rounded = (uint64_t{size} + m_granule - 1) & ~uint64_t{m_granule - 1};
    return rounded > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(rounded);
}

void VramHeap::SetRegion(uintptr_t base, uint32_t size) {
    GraphicsLock::Guard guard(m_sema);
    // Nodes are written at granule boundaries only, so trim the region to whole granules.
    const uintptr_t start = (base + m_granule - 1) & ~uintptr_t{m_granule - 1};
    if (base == 0 || size == 0 || start - base >= size) return;
    // With granule 64, base 0x1010 and size 0x1000 give start 0x1040 and usable 0xFC0. The check
    // above keeps this subtraction from wrapping.
    const uint32_t usable = static_cast<uint32_t>((size - (start - base)) & ~(m_granule - 1));
    if (usable == 0) return;
    FreeNode* node = NodeAt(start);
    *node = FreeNode{0, &m_sentinel, &m_sentinel, usable};
    m_sentinel.next = m_sentinel.prev = node;
    m_regionStart = start;
    m_regionEnd = start + usable;
    m_totalSize = m_freeBytes = usable;
}

uintptr_t VramHeap::Allocate(uint32_t alignment, uint32_t size) {
    GraphicsLock::Guard guard(m_sema);
    if (size == 0) return 0;
    const uint32_t rounded = RoundToGranule(size);
    if (rounded == 0) return 0;
    // Keeps start on a granule boundary, so a nonzero gap is always large enough for the node that
    // stays in it.
    if (alignment < m_granule) alignment = m_granule;
    for (FreeNode* block = m_sentinel.next; block != &m_sentinel; block = block->next) {
        const uintptr_t start = (AddressOf(block) + alignment - 1) & ~uintptr_t{alignment - 1};
        const uint64_t gap = start - AddressOf(block);
        if (block->size < gap + rounded) continue;
        const uint32_t rest = static_cast<uint32_t>(block->size - gap - rounded);
        if (gap == 0) {
            if (rest > 0) {
                FreeNode* after = NodeAt(start + rounded);
                *after = FreeNode{0, block->prev, block->next, rest};
                after->prev->next = after;
                after->next->prev = after;
            } else {
                block->prev->next = block->next;
                block->next->prev = block->prev;
            }
        } else {
            // The node stays in place and covers only the gap. A block at 0x1040 of 0xFC0 bytes,
            // asked for 0x80 aligned to 0x100, keeps 0xC0 bytes, returns 0x1100 and leaves 0xE80
            // free at 0x1180.
            block->size = static_cast<uint32_t>(gap);
            if (rest > 0) {
                FreeNode* after = NodeAt(start + rounded);
                *after = FreeNode{0, block, block->next, rest};
                // Must precede the next line, which overwrites the link followed here.
                block->next->prev = after;
                block->next = after;
            }
        }
        m_freeBytes -= rounded;
        return start;
    }
    return 0;
}

void VramHeap::Free(uintptr_t address, uint32_t size) {
    GraphicsLock::Guard guard(m_sema);
    if (size == 0) return;
    const uint32_t rounded = RoundToGranule(size);
    const uint64_t end = uint64_t{address} + rounded;
    if (rounded == 0 || address < m_regionStart || end > m_regionEnd ||
        (address & (m_granule - 1)) != 0) {
        qorHuxPrintf("VramHeap: refused free of %#lx (%u bytes) outside the region\n",
                     static_cast<unsigned long>(address), size);
        return;
    }
    // A free block starting at the address itself is passed over and becomes prev, so the overlap
    // test below catches a repeated free.
    FreeNode* next = m_sentinel.next;
    while (next != &m_sentinel && AddressOf(next) <= address) next = next->next;
    FreeNode* prev = next->prev;
    // The block must lie in the gap between its free neighbours; anything else is a double
    // free or a wrong size, and linking it in would hand the same VRAM out twice.
    if ((prev != &m_sentinel && EndOf(prev) > address) ||
        (next != &m_sentinel && end > AddressOf(next))) {
        qorHuxPrintf("VramHeap: refused free of %#lx (%u bytes) overlapping free VRAM\n",
                     static_cast<unsigned long>(address), size);
        return;
    }
    m_freeBytes += rounded;
    FreeNode* block = NodeAt(address);
    *block = FreeNode{0, prev, next, rounded};
    prev->next = block;
    next->prev = block;
    // Merging backwards first lets the forward merge extend the combined block, so filling a hole
    // between two free blocks leaves one.
    if (prev != &m_sentinel && EndOf(prev) == address) {
        prev->size += block->size;
        prev->next = next;
        next->prev = prev;
        block = prev;
    }
    if (next != &m_sentinel && EndOf(block) == AddressOf(next)) {
        block->size += next->size;
        block->next = next->next;
        next->next->prev = block;
    }
}

const VramHeap::FreeNode* VramHeap::Check() const {
    const FreeNode* before = &m_sentinel;
    for (const FreeNode* node = m_sentinel.next; node != &m_sentinel; node = node->next) {
        // The address is tested before EndOf reads the node, so a stray link is not followed; the
        // node holding that link is returned, possibly the sentinel.
        if (AddressOf(node) < m_regionStart || AddressOf(node) >= m_regionEnd ||
            EndOf(node) > m_regionEnd) {
            return before;
        }
        if (node->prev != before) return node;
        before = node;
    }
    return nullptr;
}

VramHeap& GlobalVramHeap() {
    static VramHeap heap(kGlobalGranule);
    return heap;
}
