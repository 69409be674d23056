// Media data of the moving icon (a movie or music held whole in memory). The caller builds it
// and counts its references; the icon and its players hold it through PhMiconDataRef. Every
// count changes under one lock, because players release theirs on their own threads.
#pragma once
#include <cstdint>

class PhMiconData {
public:
    PhMiconData(const void* data, uint32_t size) : m_data(data), m_size(size) {}
    PhMiconData(const PhMiconData&) = delete;
    PhMiconData& operator=(const PhMiconData&) = delete;

    // Count + 1; count - 1, destroying the object when it reaches 0 or less.
    static void AddRef(PhMiconData* data);
    static void Release(PhMiconData* data);

    const void* Data() const { return m_data; }
    uint32_t Size() const { return m_size; }

protected:
    virtual ~PhMiconData() = default;  // the deleting destructor is what Release calls

private:
    int32_t m_refCount = 0;
    const void* m_data;
    [[maybe_unused]] uintptr_t m_word = 0;  // the caller's; not read here
    uint32_t m_size;
};

// Holds one reference.
class PhMiconDataRef {
public:
    PhMiconDataRef() = default;
    explicit PhMiconDataRef(PhMiconData* data) : m_data(data) { PhMiconData::AddRef(data); }
    PhMiconDataRef(const PhMiconDataRef& other) : PhMiconDataRef(other.m_data) {}
    PhMiconDataRef& operator=(const PhMiconDataRef& other) {
        if (other.m_data != m_data) {
            PhMiconData::Release(m_data);
            m_data = other.m_data;
            PhMiconData::AddRef(m_data);
        }
        return *this;
    }
    ~PhMiconDataRef() { PhMiconData::Release(m_data); }

    PhMiconData* Get() const { return m_data; }

private:
    PhMiconData* m_data = nullptr;
};
