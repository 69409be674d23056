// Media data handed to the moving icon: a movie or music file the caller holds in memory. The
// caller makes the object; its count is changed only under one framework-wide semaphore, since
// the players' threads release their references on their own threads, and the last release
// destroys it through its class table.
#pragma once
#include <cstdint>

#include "hux/Export.h"

class PhMiconData {
public:
    // A count of 0: the first reference (PhMiconDataRef) makes it 1.
    PhMiconData(const void* data, uint32_t size) : m_data(data), m_size(size) {}
    PhMiconData(const PhMiconData&) = delete;
    PhMiconData& operator=(const PhMiconData&) = delete;
    virtual ~PhMiconData() = default;

    HUX_EXPORT void AddRef();
    // Destroys the object when the count drops to 0 or below.
    HUX_EXPORT void Release();

    int32_t m_refCount = 0;
    const void* m_data;    // null: no media
    uint32_t m_reserved = 0;  // not read by the media code
    uint32_t m_size;
};

// The counted reference to media data that the icon and its players hold.
class PhMiconDataRef {
public:
    PhMiconDataRef() = default;
    PhMiconDataRef(PhMiconData* data) : m_data(data) {  // NOLINT: converts like a raw pointer
        if (m_data) m_data->AddRef();
    }
    PhMiconDataRef(const PhMiconDataRef& other) : PhMiconDataRef(other.m_data) {}
    ~PhMiconDataRef() {
        if (m_data) m_data->Release();
    }
    PhMiconDataRef& operator=(PhMiconData* data) {
        if (data == m_data) return *this;
        // The new data is counted first, so releasing the old cannot free it on the way.
        PhMiconData* old = m_data;
        m_data = data;
        if (m_data) m_data->AddRef();
        if (old) old->Release();
        return *this;
    }
    PhMiconDataRef& operator=(const PhMiconDataRef& other) { return *this = other.m_data; }

    PhMiconData* Get() const { return m_data; }
    PhMiconData* operator->() const { return m_data; }
    explicit operator bool() const { return m_data != nullptr; }

private:
    PhMiconData* m_data = nullptr;
};
