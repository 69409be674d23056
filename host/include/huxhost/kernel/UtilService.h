// Data-cache operations. Host memory is coherent, so they do nothing; callers keep them where
// the console needs them.
#pragma once
#include <cstdint>

#include "huxhost/HostApi.h"

namespace UtilService {
HOST_API void WritebackAllDcache();
HOST_API void WritebackDcacheRange(const void* address, uint32_t size);
HOST_API void InvalidateDcacheRange(const void* address, uint32_t size);
}  // namespace UtilService
