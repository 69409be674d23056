// Intrusive reference pointer. The pointee is a class with a virtual destructor whose first
// member is `int32_t m_refCount`, so the count sits in the word after its class table; the
// object is deleted (through its deleting destructor) when a release takes the count to 0 or
// below. Counts are plain integers: objects shared between threads are guarded by their owners.
#pragma once

#include <cstdint>

template <class T>
class RefPtr {
public:
    RefPtr() = default;
    RefPtr(T* object) : m_object(object) { AddRef(); }  // NOLINT: converts like a raw pointer
    RefPtr(const RefPtr& other) : m_object(other.m_object) { AddRef(); }
    ~RefPtr() { Release(m_object); }

    RefPtr& operator=(T* object) {
        if (object == m_object) return *this;
        // The new object is counted first, so an old object that holds the only other
        // reference to it cannot free it on the way.
        T* old = m_object;
        m_object = object;
        AddRef();
        Release(old);
        return *this;
    }
    RefPtr& operator=(const RefPtr& other) { return *this = other.m_object; }

    void AddRef() {
        if (m_object != nullptr) ++m_object->m_refCount;
    }

    T* Get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    static void Release(T* object) {
        if (object != nullptr && --object->m_refCount <= 0) delete object;
    }

    T* m_object = nullptr;
};
