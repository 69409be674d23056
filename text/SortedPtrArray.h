// A growable array of pointers kept sorted by a comparator, without two equal elements. It may
// start on storage the owner provides; it grows into blocks of its own on the main heap.
#pragma once
#include <cstdint>

class SortedPtrArray {
public:
    // Compares what the key points at with what the element points at: negative, 0, positive.
    using Compare = int (*)(const void* key, const void* element);

    void Init(void** initial, uint32_t count, uint32_t capacity, uint32_t growth, Compare compare);
    // The element's slot, or null.
    void** Find(const void* key) const;
    // The new element's slot; null when an equal element is present or no room can be had.
    void** Insert(void* element);
    // The removed element, or null.
    void* Remove(const void* key);
    // Frees the own block and goes back to the initial storage, empty.
    void Clear();
    // Sets the capacity a growth from no slots starts with (only while empty and own-storage).
    void SetCapacity(uint32_t capacity) { m_capacity = capacity; }

    void** begin() const { return m_slots; }
    void** end() const { return m_slots + m_count; }
    uint32_t Count() const { return m_count; }

private:
    // The slot of the key, or (hit false) where it would go.
    uint32_t Search(const void* key, bool* hit) const;

    void** m_slots = nullptr;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
    uint32_t m_growth = 0;
    Compare m_compare = nullptr;
    void** m_ownBlock = nullptr;
    void** m_initial = nullptr;
    uint32_t m_initialCapacity = 0;
};
