// One loaded module, shared by path: created by the first load of its path, freed by the unload
// that brings its count to zero.
#pragma once
#include <cstdint>

#include "hux/Module.h"
#include "hux/String.h"

struct LoadedModule {
    String8 path;           // as passed to the first load
    int32_t moduleId;       // 0 when the load failed
    InterfaceMap interfaces;  // guarded by the registry's interface lock
    int32_t refCount;       // changed only under the registry semaphore
    uint32_t option;        // the first load's option word
};

namespace ModuleRegistry {
// The records loaded now (for tests); under the registry semaphore.
int32_t Count();
}  // namespace ModuleRegistry
