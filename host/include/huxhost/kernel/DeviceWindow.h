// The device window: memory at the console's addresses, so that 28-bit engine addresses and
// host pointers are the same numbers. Every region is mapped twice: at its address and at the
// uncached alias (address | 0x40000000), over the same memory.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "huxhost/HostApi.h"

namespace DeviceWindow {

constexpr uintptr_t kVramBase = 0x04000000;
constexpr size_t kVramMaxSize = 4 * 1024 * 1024;
constexpr uintptr_t kStaticBase = 0x08000000;  // engine-visible copies of static tables
constexpr size_t kStaticSize = 8 * 1024 * 1024;
constexpr uintptr_t kHeapBase = 0x08800000;    // main heap area, then the second
constexpr uintptr_t kUncachedAlias = 0x40000000;

struct Config {
    size_t mainHeapSize = 64 * 1024 * 1024;
    size_t secondHeapSize = 32 * 1024 * 1024;
};

// Sets the sizes before the window is first used; false once it is mapped.
HOST_API bool Configure(const Config& config);
// Maps the window on first call; a failure prints why and ends the process.
HOST_API void EnsureMapped();
// Maps the window on first call: false with why (the region, its size, the cause) when it cannot
// be, nothing of it left mapped.
HOST_API bool Map(std::string* problem);
HOST_API bool IsMapped();

// True when [address, address + length) lies inside one region (either alias).
HOST_API bool Contains(uintptr_t address, size_t length);
// The host pointer of a device address (bits 28-31 other than the alias are refused), or null.
HOST_API void* ToHost(uint32_t deviceAddress, size_t length);

// Fills [address, address + length) with zeros. Inside the window, memory never written since it
// was mapped reads as zeros already and is left alone: no page is made for it, which on a
// virtual machine costs more than the fill. Outside the window it is a plain fill.
HOST_API void Zero(void* address, size_t length);

// Copies a static table into the engine-visible static arena; returns its address or null.
HOST_API void* CopyStatic(const void* data, size_t length, size_t alignment);

HOST_API void GetMainArea(void** base, uint32_t* size);
HOST_API void GetSecondArea(void** base, uint32_t* size);

}  // namespace DeviceWindow
