// Helpers shared by the plug-in object's files.
#pragma once
#include <cstdint>

#include "hux/ResourceContainer.h"
#include "hux/Thread.h"

// Calls f(entry) for every child of the container's table of that type, in order.
template <class F>
void ForEachTableChild(ResourceContainer* container, uint32_t tableType, F f) {
    ResourceEntry* table;
    if (container == nullptr || ResourceContainer::GetTable(container, tableType, &table) != ResourceResult::kOk)
        return;
    ResourceEntry* entry;
    int result = ResourceEntry::GetFirstChild(table, &entry);
    while (result == ResourceResult::kOk && entry != nullptr) {
        f(entry);
        ResourceEntry* next;
        result = ResourceEntry::GetNextSibling(entry, &next);
        entry = next;
    }
}

// Runs the system's hooks around a load from the flash (module or container reads).
class SystemLoadScope {
public:
    SystemLoadScope() {
        const SystemParam* param = qorHuxGetSystemParam();
        if (param != nullptr && param->beforeModuleLoad != nullptr) param->beforeModuleLoad();
    }
    ~SystemLoadScope() {
        const SystemParam* param = qorHuxGetSystemParam();
        if (param != nullptr && param->afterModuleLoad != nullptr) param->afterModuleLoad();
    }
    SystemLoadScope(const SystemLoadScope&) = delete;
    SystemLoadScope& operator=(const SystemLoadScope&) = delete;
};

// Holds a recursive lock for a scope.
class CriticalScope {
public:
    explicit CriticalScope(QorCriticalSection& lock) : m_lock(lock) { m_lock.Lock(); }
    ~CriticalScope() { m_lock.Unlock(); }
    CriticalScope(const CriticalScope&) = delete;
    CriticalScope& operator=(const CriticalScope&) = delete;

private:
    QorCriticalSection& m_lock;
};
