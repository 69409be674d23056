/*
 * Defines one exported 32-bit integer with C linkage, starting at zero.
 */
#include "hux/MoviePlayerCount.h"

extern "C" {
alignas(4) HUX_EXPORT int32_t qorHuxPhiMoviePlayerCount = 0;
}
