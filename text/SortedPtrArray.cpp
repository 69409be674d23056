/*
 * Keeps pointers in ascending order of a caller-supplied comparison, with one binary search behind
 * lookup, insertion and removal. Init must run first, as it sets the comparison and takes a
 * starting block that stays the caller's. Insert moves to a heap block when the slots run out, so
 * slot pointers from Find or Insert do not survive later changes. The elements themselves are not
 * freed here.
 */
#include "text/SortedPtrArray.h"

#include <cstring>

#include "hux/Heap.h"

namespace {

// Slot counts are far below this; it keeps the byte sizes from wrapping.
constexpr uint64_t kMaxSlots = 1u << 24;

}  // namespace

void SortedPtrArray::Init(void** initial, uint32_t count, uint32_t capacity, uint32_t growth, Compare compare) {
    m_initial = initial;
    m_slots = initial;
    m_count = count;
    m_capacity = capacity;
    m_initialCapacity = capacity;
    m_growth = growth;
    m_compare = compare;
    m_ownBlock = nullptr;
    if (initial != nullptr && count < capacity) std::memset(initial + count, 0, (capacity - count) * sizeof(void*));
}

uint32_t SortedPtrArray::Search(const void* key, bool* hit) const {
    *hit = false;
    // Signed 64-bit bounds let high become -1 for an empty array.
    int64_t low = 0;
    int64_t high = static_cast<int64_t>(m_count) - 1;
    while (low <= high) {
        const int64_t middle = (low + high) / 2;
        const int order = m_compare(key, m_slots[middle]);
        if (order == 0) {
            *hit = true;
            return static_cast<uint32_t>(middle);
        }
        if (order < 0) {
            high = middle - 1;
        } else {
            low = middle + 1;
        }
    }
    // On a miss, low is where key belongs, and Insert puts it there.
    return static_cast<uint32_t>(low);
}

void** SortedPtrArray::Find(const void* key) const {
    bool hit;
    const uint32_t at = Search(key, &hit);
    return hit ? m_slots + at : nullptr;
}

void** SortedPtrArray::Insert(void* element) {
    bool hit;
    const uint32_t at = Search(element, &hit);
    if (hit) return nullptr;
    if (m_slots == nullptr || m_count == m_capacity) {
        // Without a starting block the first allocation takes m_capacity itself; later ones add
        // m_growth. A growth of 0 makes a full array refuse the insertion.
        const uint64_t capacity = m_slots == nullptr && m_capacity > 0 ? m_capacity : uint64_t{m_capacity} + m_growth;
        if (capacity <= m_count || capacity > kMaxSlots) return nullptr;
        auto** block = static_cast<void**>(qorHuxCalloc(capacity, sizeof(void*)));
        if (block == nullptr) return nullptr;
        if (m_count > 0) std::memcpy(block, m_slots, m_count * sizeof(void*));
        // Only a block allocated here is freed, never the starting one.
        if (m_ownBlock != nullptr) qorHuxFree(m_ownBlock);
        m_ownBlock = block;
        m_slots = block;
        m_capacity = static_cast<uint32_t>(capacity);
    }
    std::memmove(m_slots + at + 1, m_slots + at, (m_count - at) * sizeof(void*));
    m_slots[at] = element;
    ++m_count;
    return m_slots + at;
}

void* SortedPtrArray::Remove(const void* key) {
    bool hit;
    const uint32_t at = Search(key, &hit);
    if (!hit) return nullptr;
    void* element = m_slots[at];
    std::memmove(m_slots + at, m_slots + at + 1, (m_count - at - 1) * sizeof(void*));
    --m_count;
    m_slots[m_count] = nullptr;
    return element;
}

void SortedPtrArray::Clear() {
    if (m_ownBlock != nullptr) qorHuxFree(m_ownBlock);
    // Returns to the starting block and zeroes its slots.
    Init(m_initial, 0, m_initialCapacity, m_growth, m_compare);
}
