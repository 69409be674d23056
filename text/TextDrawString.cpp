/*
 * Draws a run of units glyph by glyph into a locked surface, keeping the pen in 26.6 fixed point,
 * 64 to a pixel. Each unit is looked up, its bitmap is placed from the pen and the baseline, and
 * the pen then moves by the advance plus the pair spacing. The pen is kept in 64 bits and clamped
 * to 32 only on return.
 */
#include "text/TextDrawString.h"

#include "hux/FontSet.h"
#include "hux/Surface.h"
#include "text/FontMgr.h"
#include "text/TextLine.h"

int32_t TextDrawString(int pass, Surface* surface, int32_t penX, int32_t baselineY, const char16_t* units,
                       uint32_t count, FontSet* fonts, const float* spacing, const FontSet* metrics) {
    if (metrics == nullptr) metrics = fonts;
    void* buffer = surface->Lock(0);
    if (buffer == nullptr) return penX;
    int32_t sx = 64, sy = 64;
    qorHuxFontMgrGetGlyphScale(fonts, pass, &sx, &sy);
    // A scale of 64 means one to one: with sy at 32 only half of the ascent is added.
    const int64_t baseline = int64_t{baselineY} + int64_t{metrics->largestMetric2} * sy / 64;
    const int64_t surfaceRight = int64_t{surface->Width()} * 64;
    int64_t pen = penX;
    for (uint32_t i = 0; i < count; ++i) {
        CharInfo info;
        // A unit without glyph info is passed over whole: it moves the pen by neither an advance
        // nor a spacing.
        if (fonts->GetGlyphInfo(pass, units[i], &info) == 0) continue;
        if (info.bitmapWidth > 0) {
            const int64_t x = pen + int64_t{info.bitmapLeft} * 64;
            const int64_t y = baseline - int64_t{info.bitmapTop} * 64;
            // A glyph outside the surface is not drawn, but its advance below still counts.
            const bool outside = x > surfaceRight || x + int64_t{info.bitmapWidth} * 64 < 0;
            if (!outside && y > INT32_MIN && y < INT32_MAX) {
                GlyphImage image{};
                image.pixelFormat = kGlyphImage4Bit;
                image.x = static_cast<int32_t>(x);
                image.y = static_cast<int32_t>(y);
                image.bufferWidth = static_cast<uint16_t>(surface->Width());
                image.bufferHeight = static_cast<uint16_t>(surface->Height());
                image.bytesPerLine = static_cast<uint16_t>(surface->Pitch());
                image.buffer = buffer;
                fonts->DrawGlyph(pass, units[i], &image);
            }
        }
        int64_t step = info.horizontalAdvance;
        if (i + 1 < count) step += TextMeasurePairSpacing(metrics, spacing, units[i], units[i + 1]);
        pen += step * sx / 64;
    }
    surface->Unlock();
    if (pen > INT32_MAX) return INT32_MAX;
    return pen < INT32_MIN ? INT32_MIN : static_cast<int32_t>(pen);
}
