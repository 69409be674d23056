// Modules loaded through the system's module service and shared by path: the first load of a
// path loads and starts the module, later loads of that path share it, the last unload stops and
// unloads it. A started module publishes its interface tables by version number.
//
// A caller keeps a module handle: a pointer-sized cell it allocates, into which the load writes
// the module's record. Every other call takes the cell's address. Interface tables are static data
// of the module that registers them and stay valid while it is loaded.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hux/Export.h"
#include "hux/Map.h"
#include "hux/String.h"

struct LoadedModule;
using QorHuxModuleHandle = LoadedModule*;

// Interface tables by version.
using InterfaceMap = Map<int32_t, const void*>;
// Loaded modules by path.
using ModuleMap = Map<String8, LoadedModule*>;

// Bits of a load's option word.
namespace ModuleOption {
constexpr uint32_t kStartWithHandle = 0x1;  // the start argument holds the handle cell's address
constexpr uint32_t kPositionBit = 0x2;      // copied into byte 16 of the load record
constexpr uint32_t kAlternatePartition = 0x4;
}  // namespace ModuleOption

// The record handed to the loader, 20 bytes.
struct ModuleLoadRecord {
    uint32_t size;  // 20
    int32_t textPartition;
    int32_t dataPartition;
    uint32_t reserved;  // 0
    uint8_t position;   // option bit 1
    uint8_t access;     // 1
    uint8_t pad[2];
};
static_assert(sizeof(ModuleLoadRecord) == 20);

// Loads a module file: its id, negative on failure.
using QorHuxModuleLoader = int (*)(const char* path, int flags, const ModuleLoadRecord* record);

extern "C" {
// Loads (or shares) the module of `path` and writes its record into *handle. A new module is
// started at once: with option bit 0 its start argument is the handle cell's address, else the
// caller's argument when both size and pointer are given. The start's result for a new module,
// 0 for a shared one.
HUX_EXPORT int qorHuxLoadModule(QorHuxModuleHandle* handle, const char* path, int unused, uint32_t option,
                                size_t argSize, void* argument);
// Drops one reference; the last one stops and unloads the module. The cell is not cleared.
HUX_EXPORT int qorHuxUnloadModule(QorHuxModuleHandle* handle);
// Installs a loader (null: the module service's) and returns the previous one.
HUX_EXPORT QorHuxModuleLoader qorHuxSetModuleLoader(QorHuxModuleLoader loader);
// Stores the table under the version, replacing an earlier one. A module calls it from its start.
HUX_EXPORT int qorHuxSetModuleInterface(QorHuxModuleHandle* handle, int32_t version, const void* table);
// The table registered under the version, or null.
HUX_EXPORT const void* qorHuxGetModuleInterface(QorHuxModuleHandle* handle, int32_t version);
// SHA-1 of the module's path (its characters, without the terminator) into digest[20].
HUX_EXPORT int qorHuxGetModulePathDigest(QorHuxModuleHandle* handle, uint8_t* digest);
}
