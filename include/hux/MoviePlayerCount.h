// The number of live movie players, owned by the widget system: while it is positive the
// render pass keeps drawing although rendering is suspended. Players change it from their own
// threads, so it is changed and read only through atomic operations (std::atomic_ref).
#pragma once
#include <cstdint>

#include "hux/Export.h"

extern "C" {
HUX_EXPORT extern int32_t qorHuxPhiMoviePlayerCount;
}
