#include "hux/String.h"

// Every empty UTF-16 string on either side of the module boundary points here.
extern "C" HUX_EXPORT const char16_t qorHuxEmptyString16[2] = {};
