// Plug-in and engine modules: shared objects loaded through the device mapping.
// A module exports `hux_module_start` and, optionally, `hux_module_stop` (ModuleEntry).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "huxhost/HostApi.h"

namespace ModuleService {

using ModuleEntry = int (*)(size_t argSize, void* argBlock);

struct LoadOption {  // 20 bytes
    uint32_t size;
    int32_t textPartition;
    int32_t dataPartition;
    uint32_t reserved;
    uint8_t position;
    uint8_t access;
    uint8_t pad[2];
};
static_assert(sizeof(LoadOption) == 20);

struct StartOption {  // 20 bytes
    uint32_t size;
    int32_t stackPartition;
    uint32_t stackSize;
    int32_t priority;
    uint32_t attributes;
};
static_assert(sizeof(StartOption) == 20);

HOST_API int LoadModule(const char* path, int flags, const LoadOption* option);
HOST_API int StartModule(int id, size_t argSize, void* argBlock, int* status,
                         const StartOption* option);
HOST_API int StopModule(int id, size_t argSize, void* argBlock, int* status,
                        const StartOption* option);
HOST_API int UnloadModule(int id);
// What the system said of the last module it refused to load (the file and the cause, as
// "failed to map segment from shared object"), or empty when none was refused.
HOST_API std::string LastLoadError();

// Libraries that modules publish by name: a table of operations a module hands out from its start
// entry and withdraws from its stop entry. Publishing a name again replaces its table; withdrawing
// takes the name away only while it still holds that table. Returns 0 or a negative HostError.
HOST_API int PublishLibrary(const char* name, const void* table);
HOST_API int WithdrawLibrary(const char* name, const void* table);
// The table published under the name, or null.
HOST_API const void* FindLibrary(const char* name);

}  // namespace ModuleService
