#include "hux/String.h"

// Every empty 8-bit string on either side of the module boundary points here.
extern "C" HUX_EXPORT const char qorHuxEmptyString8[4] = {};
