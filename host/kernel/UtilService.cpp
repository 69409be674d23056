/*
 * Cache maintenance does nothing here, and the DMA copy runs on the CPU, complete on return.
 */
#include "huxhost/kernel/UtilService.h"

#include <cstring>

#include "huxhost/kernel/Dmac.h"

namespace UtilService {
void WritebackAllDcache() {}
void WritebackDcacheRange(const void*, uint32_t) {}
void InvalidateDcacheRange(const void*, uint32_t) {}
}  // namespace UtilService

extern "C" int qorDmacMemcpy(void* destination, const void* source, uint32_t size) {
    // Tested first, so an empty copy succeeds even with null pointers.
    if (size == 0) return 0;
    if (!destination || !source) return HostError::kBadArgument;
    // The two ranges may overlap.
    std::memmove(destination, source, size);
    return 0;
}
