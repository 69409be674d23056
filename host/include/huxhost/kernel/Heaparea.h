// qorHuxHeaparea: the framework's two heap areas, inside the device window.
#pragma once
#include <cstdint>

#include "huxhost/HostApi.h"

extern "C" {
HOST_API int qorHuxHeapareaGetMainArea(void** base, uint32_t* size);
HOST_API int qorHuxHeapareaGetSecondArea(void** base, uint32_t* size);
}
