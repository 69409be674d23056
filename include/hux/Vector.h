// Growable array on the second heap (or the allocator given). Grows by 10 elements when full and
// gives back 10 slots per erase while more than 20 are free, so filling n elements costs about
// n / 10 reallocations. Operations that need storage they cannot get leave the vector unchanged
// and report it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "hux/ContainerAllocator.h"

template <class T, class Alloc = hux::Heap2Allocator>
class Vector {
public:
    static constexpr int32_t kGrowStep = 10;
    static constexpr int32_t kShrinkSlack = 20;

    Vector() = default;
    Vector(const Vector&) = delete;
    Vector& operator=(const Vector&) = delete;
    ~Vector() { Clear(); }

    int32_t Count() const { return m_count; }
    int32_t Capacity() const { return m_capacity; }
    T* Data() { return m_data; }
    const T* Data() const { return m_data; }
    T& operator[](int32_t i) { return m_data[i]; }
    const T& operator[](int32_t i) const { return m_data[i]; }
    T* begin() { return m_data; }
    T* end() { return m_data + m_count; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_count; }

    bool PushBack(const T& element) {
        if (m_capacity < m_count + 1) {
            if (Holds(&element)) {  // the element moves with the storage
                T copy(element);
                if (!Reserve(m_capacity + kGrowStep)) return false;
                new (m_data + m_count) T(std::move(copy));
                ++m_count;
                return true;
            }
            if (!Reserve(m_capacity + kGrowStep)) return false;
        }
        new (m_data + m_count) T(element);
        ++m_count;
        return true;
    }

    // Stores element at position (0..Count()); returns the position, or -1 without storage.
    int32_t Insert(int32_t position, const T& element) {
        T copy(element);
        if (m_capacity < m_count + 1 && !Reserve(m_capacity + kGrowStep)) return -1;
        if (position == m_count) {
            new (m_data + m_count) T(std::move(copy));
        } else {
            new (m_data + m_count) T(std::move(m_data[m_count - 1]));
            for (int32_t i = m_count - 1; i > position; --i) m_data[i] = std::move(m_data[i - 1]);
            m_data[position] = std::move(copy);
        }
        ++m_count;
        return position;
    }

    // Copies [first, last) in before position; the range must not lie in this vector.
    bool InsertRange(int32_t position, const T* first, const T* last) {
        const int64_t n = last - first;
        if (n <= 0) return n == 0;
        int64_t capacity = m_capacity;
        while (capacity < m_count + n) capacity += kGrowStep;
        if (capacity > INT32_MAX) return false;
        if (capacity != m_capacity && !Reserve(static_cast<int32_t>(capacity))) return false;
        const int32_t count = static_cast<int32_t>(n);
        const int32_t tail = m_count - position;
        // Tail elements that land beyond the old end are constructed, the rest assigned.
        for (int32_t i = m_count - 1; i >= position; --i) {
            if (i + count >= m_count) {
                new (m_data + i + count) T(std::move(m_data[i]));
            } else {
                m_data[i + count] = std::move(m_data[i]);
            }
        }
        for (int32_t i = 0; i < count; ++i) {
            if (i < tail) {
                m_data[position + i] = first[i];
            } else {
                new (m_data + position + i) T(first[i]);
            }
        }
        m_count += count;
        return true;
    }

    // Removes [first, last); returns first, the position of the element that followed the range.
    int32_t Erase(int32_t first, int32_t last) {
        const int32_t n = last - first;
        if (n <= 0) return first;
        for (int32_t i = last; i < m_count; ++i) m_data[i - n] = std::move(m_data[i]);
        for (int32_t i = m_count - n; i < m_count; ++i) m_data[i].~T();
        m_count -= n;
        // One step per erase; without storage for the smaller block the larger one stays.
        if (m_count < m_capacity - kShrinkSlack) Reserve(m_capacity - kGrowStep);
        return first;
    }

    // Makes the count n: new elements are value-initialised (bytes and numbers 0), the capacity
    // grows in steps of 10, a smaller n destroys the tail. False, unchanged, without storage.
    bool Resize(int32_t n) {
        if (n < 0) return false;
        if (n > m_capacity) {
            const int64_t steps = (int64_t{n} - m_capacity + kGrowStep - 1) / kGrowStep;
            const int64_t capacity = m_capacity + steps * kGrowStep;
            if (capacity > INT32_MAX || !Reserve(static_cast<int32_t>(capacity))) return false;
        }
        for (int32_t i = m_count; i < n; ++i) new (m_data + i) T();
        for (int32_t i = n; i < m_count; ++i) m_data[i].~T();
        m_count = n;
        return true;
    }

    // Moves the elements into a block of exactly n slots; n below the count is refused.
    bool Reserve(int32_t n) {
        if (n < m_count || n < 0) return false;
        T* block = static_cast<T*>(Alloc::Allocate(static_cast<size_t>(n) * sizeof(T)));
        if (block == nullptr) return false;
        if (m_data != nullptr) {
            for (int32_t i = 0; i < m_count; ++i) {
                new (block + i) T(std::move(m_data[i]));
                m_data[i].~T();
            }
            Alloc::Free(m_data);
        }
        m_data = block;
        m_capacity = n;
        return true;
    }

    void Clear() {
        for (int32_t i = 0; i < m_count; ++i) m_data[i].~T();
        if (m_data != nullptr) Alloc::Free(m_data);
        m_data = nullptr;
        m_count = 0;
        m_capacity = 0;
    }

private:
    bool Holds(const T* p) const { return m_data != nullptr && p >= m_data && p < m_data + m_count; }

    T* m_data = nullptr;
    int32_t m_count = 0;
    int32_t m_capacity = 0;
};
