// qorDmac: DMA copy. Returns when the bytes are copied.
#pragma once
#include <cstdint>

#include "huxhost/HostApi.h"

extern "C" {
HOST_API int qorDmacMemcpy(void* destination, const void* source, uint32_t size);
}
