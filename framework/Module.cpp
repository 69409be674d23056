/*
 * Loads, shares and unloads modules by path, and keeps a table of interfaces by version for each.
 * A load either raises the count of a record already listed, or runs the loader under the registry
 * semaphore, lists the new record and starts the module once the semaphore is free. The unload
 * that brings the count to zero takes the record off the list, then stops and unloads the module.
 * Interface calls reach the record through the handle and take only the interface lock.
 */
#include "hux/Module.h"

#include "framework/LoadedModule.h"
#include "graphics/SemaGuard.h"
#include "hux/DebugPrint.h"
#include "hux/Sha1.h"
#include "hux/Thread.h"
#include "huxhost/kernel/ModuleService.h"

// ServiceLoader casts a pointer to one record into a pointer to the other, so their sizes have to
// agree.
static_assert(sizeof(ModuleLoadRecord) == sizeof(ModuleService::LoadOption));

namespace {

constexpr uint32_t kRecordSize = 20;
constexpr uint32_t kStartStackSize = 0x1000;

int ServiceLoader(const char* path, int flags, const ModuleLoadRecord* record) {
    return ModuleService::LoadModule(path, flags, reinterpret_cast<const ModuleService::LoadOption*>(record));
}

// The path registry and its semaphore; the interface maps have a lock of their own, so a module
// registering from its start never waits for a load that is running the loader.
struct Registry {
    int semaphore = GraphicsLock::Create();
    int interfaceLock = GraphicsLock::Create();
    ModuleMap modules;
    QorHuxModuleLoader loader = ServiceLoader;
    ~Registry() {
        GraphicsLock::Delete(semaphore);
        GraphicsLock::Delete(interfaceLock);
    }
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

ModuleService::StartOption StartRecord() {
    const SystemParam* system = qorHuxGetSystemParam();
    return ModuleService::StartOption{kRecordSize, system->stackPartition, kStartStackSize,
                                      system->jobBasePriority, 0};
}

// Loads the module file between the load hooks; null without memory.
LoadedModule* CreateRecord(const char* path, uint32_t option, QorHuxModuleLoader loader) {
    auto* record = new LoadedModule{};
    if (record == nullptr) return nullptr;
    record->path.Assign(path);
    record->refCount = 1;
    record->option = option;
    const SystemParam* system = qorHuxGetSystemParam();
    const int32_t partition =
        (option & ModuleOption::kAlternatePartition) ? system->alternatePartition : system->modulePartition;
    ModuleLoadRecord load{};
    load.size = kRecordSize;
    load.textPartition = partition;
    load.dataPartition = partition;
    load.position = (option & ModuleOption::kPositionBit) ? 1 : 0;
    load.access = 1;
    // The hooks and the loader run while qorHuxLoadModule holds the registry semaphore, so other
    // loads and unloads wait for them.
    if (system->beforeModuleLoad != nullptr) system->beforeModuleLoad();
    int id = loader(path, 0, &load);
    if (system->afterModuleLoad != nullptr) system->afterModuleLoad();
    // A failed load still gives a record, with id 0, and it is listed like any other.
    // DestroyRecord skips the stop and the unload for that id.
    if (id < 0) {
        qorHuxPrintf("load %s failed 0x%x\n", path, static_cast<unsigned>(id));
        id = 0;
    }
    record->moduleId = id;
    return record;
}

void DestroyRecord(LoadedModule* record) {
    if (record->moduleId != 0) {
        ModuleService::StartOption start = StartRecord();
        int status = 0;
        // Two answers count, the service's result and the module's status. With a result of 0 and
        // a status of 1, stopped becomes 1 and the module stays loaded; the record is freed in
        // either case.
        int stopped = ModuleService::StopModule(record->moduleId, 0, nullptr, &status, &start);
        if (stopped == 0) stopped = status;  // the module's own answer
        if (stopped != 0) {
            // Still running: unloading it now would pull its code out from under it.
            qorHuxPrintf("stop %s failed 0x%x\n", record->path.CStr(), static_cast<unsigned>(stopped));
        } else {
            const int unloaded = ModuleService::UnloadModule(record->moduleId);
            if (unloaded < 0)
                qorHuxPrintf("unload %s failed 0x%x\n", record->path.CStr(), static_cast<unsigned>(unloaded));
        }
    }
    delete record;
}

}  // namespace

namespace ModuleRegistry {
int32_t Count() {
    Registry& registry = TheRegistry();
    GraphicsLock::Guard guard(registry.semaphore);
    return registry.modules.Count();
}
}  // namespace ModuleRegistry

extern "C" {

// Returns -1 for null arguments or lack of memory, 0 when the path is already listed, and
// otherwise the outcome of the start. A shared load ignores option and argument, which count only
// for the load that creates the record. After a failing start the handle stays set and the record
// stays listed until it is unloaded.
HUX_EXPORT int qorHuxLoadModule(QorHuxModuleHandle* handle, const char* path, int, uint32_t option, size_t argSize,
                                void* argument) {
    if (handle == nullptr || path == nullptr) return -1;
    Registry& registry = TheRegistry();
    LoadedModule* record = nullptr;
    {
        // Held from the search to the insertion, so two threads loading the same path can't create
        // two records.
        GraphicsLock::Guard guard(registry.semaphore);
        const String8 key(path);
        ModuleMap::Node* found = registry.modules.Find(key);
        if (found != registry.modules.End()) {
            ++found->value->refCount;
            *handle = found->value;
            return 0;
        }
        record = CreateRecord(path, option, registry.loader);
        if (record == nullptr) return -1;
        if (registry.modules.Insert(record->path, record).node == nullptr) {
            // Unlisted, it could never be shared or found again: give the load back.
            DestroyRecord(record);
            return -1;
        }
        *handle = record;
    }
    // Started outside the semaphore: a sharer gets the handle while this start runs.
    QorHuxModuleHandle* cellAddress = handle;
    size_t startSize = 0;
    void* startBlock = nullptr;
    // The module receives a pointer to a variable holding the handle's address, through which its
    // start routine can register interfaces. argSize and argument are then unused.
    if (option & ModuleOption::kStartWithHandle) {
        startSize = sizeof cellAddress;
        startBlock = &cellAddress;
    } else if (argSize != 0 && argument != nullptr) {
        startSize = argSize;
        startBlock = argument;
    }
    ModuleService::StartOption start = StartRecord();
    int status = 0;
    const int started = ModuleService::StartModule(record->moduleId, startSize, startBlock, &status, &start);
    return started < 0 ? started : status;
}

HUX_EXPORT int qorHuxUnloadModule(QorHuxModuleHandle* handle) {
    if (handle == nullptr || *handle == nullptr) return -1;
    Registry& registry = TheRegistry();
    LoadedModule* record = *handle;
    {
        GraphicsLock::Guard guard(registry.semaphore);
        // After three loads, the first two unloads leave counts of 2 and 1 and return here.
        // Erasing under the semaphore lets a later load of the path create a record of its own,
        // and the module's stop runs with the semaphore free.
        if (--record->refCount != 0) return 0;
        registry.modules.EraseKey(record->path);
    }
    DestroyRecord(record);
    return 0;
}

// Null restores ServiceLoader, so the returned loader is never null and can be passed back later
// to reinstate it.
HUX_EXPORT QorHuxModuleLoader qorHuxSetModuleLoader(QorHuxModuleLoader loader) {
    Registry& registry = TheRegistry();
    GraphicsLock::Guard guard(registry.semaphore);
    const QorHuxModuleLoader previous = registry.loader;
    registry.loader = loader != nullptr ? loader : ServiceLoader;
    return previous;
}

HUX_EXPORT int qorHuxSetModuleInterface(QorHuxModuleHandle* handle, int32_t version, const void* table) {
    if (handle == nullptr || *handle == nullptr) return -1;
    Registry& registry = TheRegistry();
    GraphicsLock::Guard guard(registry.interfaceLock);
    InterfaceMap& interfaces = (*handle)->interfaces;
    InterfaceMap::InsertResult result = interfaces.Insert(version, table);
    if (result.node == nullptr) return -1;
    // Written after Insert so that registering a version again replaces its table. Only the
    // pointer is kept, so the table must live as long as it can be looked up.
    result.node->value = table;
    return 0;
}

HUX_EXPORT const void* qorHuxGetModuleInterface(QorHuxModuleHandle* handle, int32_t version) {
    const void* table = nullptr;
    if (handle != nullptr && *handle != nullptr) {
        Registry& registry = TheRegistry();
        GraphicsLock::Guard guard(registry.interfaceLock);
        const InterfaceMap& interfaces = (*handle)->interfaces;
        InterfaceMap::Node* found = interfaces.Find(version);
        if (found != interfaces.End()) table = found->value;
    }
    if (table == nullptr) qorHuxPrintf("Error: interface version %d not found.\n", version);
    return table;
}

// Hashes the path string, not the module's contents. The path is set before the handle is given
// out and is not changed afterwards, so no lock is taken.
HUX_EXPORT int qorHuxGetModulePathDigest(QorHuxModuleHandle* handle, uint8_t* digest) {
    if (handle == nullptr || *handle == nullptr || digest == nullptr) return -1;
    const String8& path = (*handle)->path;
    return qorSha1Digest(path.CStr(), static_cast<uint32_t>(path.Length()), digest);
}
}
