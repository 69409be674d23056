// What every strip shares: the two 16-entry palettes of 4-bit strip textures (white coverage
// for the glyphs, opaque grey levels for their shadow) and the ellipsis string.
#pragma once
#include <cstdint>

#include "hux/Surface.h"

// Made on first call and kept for the life of the process. Null references without memory.
const PaletteRef& qorHuxTextGlyphPalette();
const PaletteRef& qorHuxTextShadowPalette();

// The semaphore every change to a strip's surface references is made under. Surface and
// palette counts are plain integers, and both threads take and drop them: every strip texture
// holds one of the two palettes, and a pass's pending strips may hold the surfaces that the
// main thread draws and drops. Made on first call and kept for the life of the process.
int qorHuxTextStripLock();

// "...", terminated.
extern const char16_t qorHuxTextEllipsis[4];
inline constexpr uint32_t kTextEllipsisLength = 3;
