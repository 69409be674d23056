// The shell's (tzo) description of its on-screen keyboard plug-in, set by the control surface.
#pragma once
#include <cstdint>

#include "huxhost/HostApi.h"

struct TzoKeyboardDescription {
    int32_t interfaceVersion;
    const char* modulePath;
    uintptr_t unused;
    const char* resourcePath;
    uint32_t heapSize;  // bytes of the plug-in's own heap
};

extern "C" {
// Fills the record; 0, or HostError::kBadArgument for null.
HOST_API int qorTzoGetKeyboardDescription(TzoKeyboardDescription* description);
}

namespace TzoKeyboardControl {
// Paths are copied. Defaults: version 1, "flash0:/tzo/module/osk.zmo",
// "flash0:/tzo/resource/osk.rco", heap 0x40000.
HOST_API void SetDescription(int32_t version, const char* modulePath, const char* resourcePath, uint32_t heapSize);
HOST_API int Calls();
HOST_API void Reset();
}  // namespace TzoKeyboardControl
