/*
 * Passes cache upkeep, DMA copies and clock reads on to the system services, and reports copies to
 * an optional observer.
 */
#include "graphics/SurfacePlatform.h"

#include "huxhost/kernel/Dmac.h"
#include "huxhost/kernel/ThreadService.h"
#include "huxhost/kernel/UtilService.h"

namespace SurfacePlatform {

void WriteBack(const void* address, size_t length) {
    UtilService::WritebackDcacheRange(address, static_cast<uint32_t>(length));
}

void Invalidate(const void* address, size_t length) {
    UtilService::InvalidateDcacheRange(address, static_cast<uint32_t>(length));
}

void DmaCopy(void* destination, const void* source, size_t length) {
    qorDmacMemcpy(destination, source, static_cast<uint32_t>(length));
}

// Only the low 32 bits, so compare two readings by unsigned subtraction, not by size.
uint32_t Microseconds() { return ThreadService::GetSystemTimeLow(); }

namespace {
CopyObserver s_copyObserver = nullptr;
}  // namespace

void SetCopyObserver(CopyObserver observer) { s_copyObserver = observer; }

void NotifyCopy(uint32_t bytes) {
    if (s_copyObserver != nullptr) s_copyObserver(bytes);
}

}  // namespace SurfacePlatform
