// The framework's "QorHuxMutex" semaphores (attribute 0x100, count 1) and a scoped hold of one.
#pragma once
#include "huxhost/kernel/ThreadService.h"

namespace GraphicsLock {

constexpr const char* kMutexName = "QorHuxMutex";
constexpr uint32_t kMutexAttributes = 0x100;

inline int Create() { return ThreadService::CreateSema(kMutexName, kMutexAttributes, 1, 1, nullptr); }
inline void Delete(int id) {
    if (id > 0) ThreadService::DeleteSema(id);
}

// Holds the semaphore for a scope; a semaphore that could not be made guards nothing.
class Guard {
public:
    explicit Guard(int id) : m_id(id) {
        if (m_id > 0) ThreadService::WaitSema(m_id, 1, nullptr);
    }
    ~Guard() {
        if (m_id > 0) ThreadService::SignalSema(m_id, 1);
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    int m_id;
};

}  // namespace GraphicsLock
