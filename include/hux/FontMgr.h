// The font manager's exported face: the system language that picks font slots, the number of
// installed fonts, and the error bits of its font opening.
#pragma once
#include <cstdint>

#include "hux/Export.h"

// Bits of qorHuxFontError.
inline constexpr uint32_t kFontMgrErrorNoLibrary = 1;  // the font library could not be created
inline constexpr uint32_t kFontMgrErrorOpen = 2;       // a slot's font failed to open

extern "C" {
HUX_EXPORT extern uint32_t qorHuxFontError;
HUX_EXPORT void qorHuxFontMgrSetLanguage(uint32_t language);
// 0 without a library or on an error.
HUX_EXPORT uint32_t qorHuxFontMgrGetFontCount();
}
