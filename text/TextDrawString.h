// Drawing a string of units into a 4-bit strip surface through a font set.
#pragma once
#include <cstdint>

struct FontSet;
class Surface;

// Draws count units from pen x at baseline y (both 26.6, in the pass's scaled pixels) into the
// locked surface, with the pair spacing of spacing (pixels per class pair, or null); returns
// the pen x after the last unit, or pen x unchanged when the surface has no buffer. pass is the
// glyph kind: 0 the glyphs, 1 their shadow. Glyphs come from fonts; the ascent and the scale
// of the spacing from metrics (a layout pass's copy of the set), or from fonts when null.
int32_t TextDrawString(int pass, Surface* surface, int32_t penX, int32_t baselineY, const char16_t* units,
                       uint32_t count, FontSet* fonts, const float* spacing, const FontSet* metrics = nullptr);
