// The system services behind surfaces: data-cache upkeep, DMA copy and VRAM-relative addresses.
#pragma once
#include <cstddef>
#include <cstdint>

#include "huxhost/kernel/DeviceWindow.h"

namespace SurfacePlatform {

// The engine addresses VRAM buffers from the start of VRAM.
inline uint32_t VramOffset(const void* address) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address) - DeviceWindow::kVramBase);
}

void WriteBack(const void* address, size_t length);
void Invalidate(const void* address, size_t length);
void DmaCopy(void* destination, const void* source, size_t length);
uint32_t Microseconds();

// Tests watch the copies into VRAM (to move a manual clock while the residency pass runs).
using CopyObserver = void (*)(uint32_t bytes);
void SetCopyObserver(CopyObserver observer);
void NotifyCopy(uint32_t bytes);

}  // namespace SurfacePlatform
