// The framework's single-precision math. Results are those of the framework's own methods
// (Taylor and continued-fraction kernels), not correctly rounded library results, and are
// the same bit for bit on every build. Angles are radians.
#pragma once

#include "hux/Export.h"

extern "C" {

HUX_EXPORT float qorHuxFabsf(float x);
HUX_EXPORT float qorHuxSqrtf(float x);
HUX_EXPORT float qorHuxSinf(float x);
HUX_EXPORT float qorHuxCosf(float x);
HUX_EXPORT float qorHuxTanf(float x);
HUX_EXPORT float qorHuxAcosf(float x);
HUX_EXPORT float qorHuxAtan2f(float y, float x);
HUX_EXPORT float qorHuxLogf(float x);
HUX_EXPORT float qorHuxPowf(float x, float y);
HUX_EXPORT float qorHuxFloorf(float x);
HUX_EXPORT float qorHuxCeilf(float x);
// Rounds half away from zero.
HUX_EXPORT float qorHuxRoundf(float x);

}  // extern "C"
