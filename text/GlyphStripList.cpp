/*
 * Turns the visible units of one laid-out line into a row of textured quads. TextSplitRuns cuts
 * the units into runs, Build renders text runs to 4-bit textures or takes an image glyph's
 * surface, Clip works out how much of each strip shows at a scroll position, and Draw places the
 * strips by summing their advances. Clip and Draw reuse what Build stored, so scrolling needs no
 * new rendering; SetGeometry supplies the height and vertical texture range that Draw reads. Text
 * is copied out under its semaphore, while copying or dropping a list's surface references takes a
 * strip lock common to the lists.
 */
#include "text/GlyphStripList.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "graphics/ColourBytes.h"
#include "graphics/Gu.h"
#include "graphics/Gum.h"
#include "graphics/SemaGuard.h"
#include "hux/Heap.h"
#include "hux/MemoryPool.h"
#include "hux/TextPrim.h"
#include "huxhost/kernel/UtilService.h"
#include "text/FontMgr.h"
#include "text/ImageFont.h"
#include "text/TextDrawString.h"
#include "text/TextLine.h"
#include "text/TextPalettes.h"

namespace {

constexpr int32_t kFormat4Bit = 4;
constexpr int32_t kLayoutLinear = 1;
constexpr int32_t kLayoutSwizzled = 2;
constexpr int kStateTexture = 9;
constexpr int kPrimitiveStrip = 4;
constexpr int kQuadVertexType = 0x1E3;      // texture coordinates, normal, position
constexpr int kGradientVertexType = 0x1FF;  // the same with an 8:8:8:8 colour
constexpr char16_t kMarkLineFeed = 0x21E9;
constexpr char16_t kMarkTextEnd = 0x25C1;
constexpr char16_t kLineFeed = 0x000A;
constexpr int32_t kBorder = 64;  // the strips' one-pixel border, 26.6
constexpr int32_t kMaxSurfaceSide = 0x7FFF;

// Rounds a 26.6 value up to whole pixels: 64 gives 127 >> 6 = 1, and 65 gives 128 >> 6 = 2.
int32_t CeilPixels(int64_t v26) { return static_cast<int32_t>((v26 + 63) >> 6); }

// The codes 0xF800 to 0xF87F, between the two ranges, stay text.
bool IsImageCode(char16_t c) { return (c >= 0xF400 && c <= 0xF7FF) || (c >= 0xF880 && c <= 0xF8FF); }

// An image code the font does not have also gives null, so its unit is treated as text.
ImageFontGlyph* ImageGlyphOf(const StripSource& source, char16_t c) {
    if (source.noImageGlyphs != 0 || !IsImageCode(c)) return nullptr;
    return qorHuxImageFontFindGlyph(c, kImageFontGlyphSet);
}

// Pen x of the line's unit at index (26.6), clamped to the entries the line has.
int32_t AdvanceX(const TextLine& line, uint32_t index) {
    if (line.advances == nullptr || line.advanceCount == 0) return 0;
    // An index before the base reads the first entry and one past the end reads the last. With
    // base 10 and 5 entries, index 12 reads entry 2 and index 20 reads entry 4, so a run's end
    // index may be passed as it is.
    const uint32_t i = index < line.advanceBase ? 0 : std::min(index - line.advanceBase, line.advanceCount - 1);
    return line.advances[i].x;
}

// The units [start, end) copied under the text's semaphore, or none when the text no longer
// holds them (an edit meanwhile: the pass will be dropped). textLength gets the length seen.
char16_t* CopyUnits(const StripSource& source, uint32_t start, uint32_t end, uint32_t* textLength) {
    // The length test and the copy happen under one hold, so an edit cannot come between them.
    GraphicsLock::Guard hold(source.semaphore);
    const uint32_t length = static_cast<uint32_t>(source.text->Length());
    *textLength = length;
    if (start >= end || end > length) return nullptr;
    // A copy lets the slow drawing go on without the semaphore. The caller frees it with
    // qorHuxFree; null also stands for a failed allocation.
    auto* units = static_cast<char16_t*>(qorHuxMalloc(size_t{end - start} * sizeof(char16_t)));
    if (units != nullptr) std::memcpy(units, source.text->Data() + start, size_t{end - start} * sizeof(char16_t));
    return units;
}

uint32_t TextLength(const StripSource& source) {
    GraphicsLock::Guard hold(source.semaphore);
    return static_cast<uint32_t>(source.text->Length());
}

// Past the end the result is 0, which is no image code, so Build leaves such a strip empty.
char16_t UnitAt(const StripSource& source, uint32_t index) {
    GraphicsLock::Guard hold(source.semaphore);
    return index < static_cast<uint32_t>(source.text->Length()) ? source.text->Data()[index] : char16_t{0};
}

// The unit quad every strip is drawn with: x 0..1, y 0..-1, facing the viewer. The engine reads
// vertices only from framework memory, so it is built there once.
struct QuadVertex {
    float u, v;
    float nx, ny, nz;
    float x, y, z;
};
// The fields stand in the order the vertex type names them, with the colour between texture
// coordinates and normal; QuadVertex is the same without the colour.
struct GradientVertex {
    float u, v;
    uint32_t colour;
    float nx, ny, nz;
    float x, y, z;
};
static_assert(sizeof(GradientVertex) * 4 == 144);

// In this order the strip's two triangles, corners 0-1-2 and 1-2-3, share the diagonal and fill
// the square.
constexpr float kQuadCorners[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};  // u, v; x = u, y = -v

const QuadVertex* UnitQuad() {
    static QuadVertex* s_quad = [] {
        auto* quad = static_cast<QuadVertex*>(qorHuxMemalign(16, sizeof(QuadVertex) * 4));
        if (quad == nullptr) return quad;
        for (int i = 0; i < 4; ++i) {
            const float u = kQuadCorners[i][0], v = kQuadCorners[i][1];
            quad[i] = {u, v, 0.0f, 0.0f, 1.0f, u, -v, 0.0f};
        }
        // The graphics engine reads memory and not the CPU's data cache, so the vertices must be
        // written back before the first draw.
        UtilService::WritebackDcacheRange(quad, sizeof(QuadVertex) * 4);
        return quad;
    }();
    return s_quad;
}

bool SameColour(const Vector4& a, const Vector4& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

// A new 4-bit surface of the pool with storage, or null.
SurfaceRef NewStripSurface(MemoryPool* pool, int32_t width, int32_t height, int32_t layout) {
    // The upper limit keeps the casts to int16_t below from wrapping.
    if (width <= 0 || height <= 0 || width > kMaxSurfaceSide || height > kMaxSurfaceSide) return SurfaceRef();
    Surface* surface = new Surface(pool, static_cast<int16_t>(width), static_cast<int16_t>(height), kFormat4Bit,
                                   layout, false, 1);
    // The reference owns the surface before the checks, so one without storage is released on
    // return.
    SurfaceRef ref(surface);
    if (surface == nullptr || surface->GetBuffer(0) == nullptr) return SurfaceRef();
    return ref;
}

}  // namespace

uint32_t TextSplitRuns(const StripSource& source, const TextLine& line, TextRun* runs) {
    const uint32_t first = line.firstVisible;
    // A lastVisible below firstVisible becomes an empty range instead of a wrapped length.
    const uint32_t last = std::max(line.lastVisible, first);
    uint32_t length = 0;
    char16_t* units = CopyUnits(source, first, last, &length);
    uint32_t count = 0;
    bool previousImage = false;
    int32_t runX = 0;
    for (uint32_t u = first; u < last; ++u) {
        // Without a copy of the units each one counts as text, and the runs still cover the whole
        // range.
        const bool image = units != nullptr && ImageGlyphOf(source, units[u - first]) != nullptr;
        const int32_t x = AdvanceX(line, u);
        // An image unit gets a run to itself, so the unit after it starts another. Units A, B,
        // image, image, C give four runs: AB, image, image, C. Long text is also cut by distance,
        // which bounds the width of its texture.
        if (count == 0 || image || image != previousImage || x - runX > kRunMaxAdvance) {
            if (count > 0) runs[count - 1].end = u;
            // The end is provisional: the next cut moves it back to its own unit, and the final
            // run keeps last.
            runs[count++] = TextRun{u, last, image ? kRunImage : kRunText};
            runX = x;
        }
        previousImage = image;
    }
    qorHuxFree(units);
    const bool ellipsis = line.ellipsis != 0;
    const bool mark = line.markCode != 0;
    // An ellipsis or a mark needs a text run to carry it, since an image strip only shows its
    // glyph's surface. After an image, or on a line with no units, an empty run is added; this is
    // the one extra place the caller's array needs.
    if ((ellipsis || mark) && (count == 0 || runs[count - 1].kind != kRunText)) {
        runs[count++] = TextRun{last, last, kRunText};
    }
    if (count > 0) {
        if (ellipsis) runs[count - 1].kind |= kRunEllipsis;
        if (mark) runs[count - 1].kind |= kRunMark;
    }
    return count;
}

void GlyphStripList::Clear() {
    if (strips != nullptr) {
        {
            // Other lists may hold references to the same surfaces, so dropping them needs the
            // strip lock. The destructors are called by hand because NewStrips constructs the
            // strips in raw heap memory.
            GraphicsLock::Guard hold(qorHuxTextStripLock());
            for (uint32_t i = 0; i < count; ++i) strips[i].~GlyphStrip();
        }
        qorHuxHeap2Free(strips);
    }
    strips = nullptr;
    count = 0;
}

namespace {
GlyphStrip* NewStrips(uint32_t n) {
    if (n == 0) return nullptr;
    auto* strips = static_cast<GlyphStrip*>(qorHuxHeap2Malloc(size_t{n} * sizeof(GlyphStrip)));
    if (strips == nullptr) return nullptr;
    // Value-initialising gives an empty surface reference and a zero drawWidth, so a strip that
    // Build passes over is not drawn.
    for (uint32_t i = 0; i < n; ++i) new (&strips[i]) GlyphStrip{};
    return strips;
}
}  // namespace

bool GlyphStripList::CopyFrom(const GlyphStripList& other) {
    // The old strips go first, so other must be a different list from this one.
    Clear();
    pass = other.pass;
    width = other.width;
    height = other.height;
    depth = other.depth;
    skip = other.skip;
    vStart = other.vStart;
    vExtent = other.vExtent;
    if (other.count == 0) return true;
    strips = NewStrips(other.count);
    if (strips == nullptr) return false;
    // count is set only once the array exists; after a failed allocation it stays 0 and loops over
    // the strips do nothing.
    count = other.count;
    GraphicsLock::Guard hold(qorHuxTextStripLock());
    for (uint32_t i = 0; i < count; ++i) strips[i] = other.strips[i];
    return true;
}

// The extras lie on both sides, so each is doubled before rounding up: extraX 40 gives 80, which
// is 2 pixels.
void GlyphStripList::SetGeometry(float sizeScale, uint32_t w, uint32_t h, uint32_t extraX, uint32_t extraY) {
    const int32_t borderX = CeilPixels(int64_t{2} * extraX);
    const int32_t borderY = CeilPixels(int64_t{2} * extraY);
    width = static_cast<float>(int64_t{w} + borderX) * sizeScale;
    height = static_cast<float>(int64_t{h} + borderY) * sizeScale;
    depth = 1.0f;
    skip = 0.0f;
    // The two added rows are the texture's border, which the vertical range leaves out. For h 20
    // without extras there are 22 rows, vStart is 1/22 and vExtent 20/22.
    const float rows = static_cast<float>(int64_t{h} + borderY + 2);
    vStart = 1.0f / rows;
    vExtent = 1.0f - 2.0f / rows;
}

bool GlyphStripList::Build(const StripSource& source, const TextLine& line, const TextRun* runs, uint32_t runCount,
                           uint32_t h, uint32_t extraX, uint32_t extraY, const GlyphStripList* main) {
    Clear();
    if (runCount == 0) return true;
    strips = NewStrips(runCount);
    if (strips == nullptr) return false;
    // Set before the loop, so that strips left unbuilt by a failure are still valid empty entries
    // that Clear destroys.
    count = runCount;

    const FontSet& metrics = source.style->fontSet;
    const float sizeScale = metrics.scale;
    for (uint32_t i = 0; i < runCount; ++i) {
        const TextRun& run = runs[i];
        GlyphStrip& strip = strips[i];
        strip.kind = run.kind;
        // The span covers the units alone. An ellipsis or mark widens the texture below but does
        // not enter the strip's advance.
        const int32_t span = AdvanceX(line, run.end) - AdvanceX(line, run.start);
        int64_t runWidth = span;
        if (run.kind & kRunEllipsis) {
            runWidth += TextMeasureString(kGlyphKindGlyph, qorHuxTextEllipsis, 0, kTextEllipsisLength, source.fonts,
                                          nullptr);
        }
        if (run.kind & kRunMark) {
            int16_t inkEnd = 0;
            if (source.fonts->GetGlyphExtent(kGlyphKindGlyph, line.markCode, nullptr, &inkEnd, nullptr) != 0) {
                runWidth += inkEnd;
            }
        }
        // A negative width counts as 0. For example, runWidth 650 gives 11 pixels and extraX 40
        // adds 2, so w is 13.
        const int64_t w = CeilPixels(std::max<int64_t>(runWidth, 0)) + CeilPixels(int64_t{2} * extraX);
        const int64_t hh = int64_t{h} + CeilPixels(int64_t{2} * extraY);

        if (run.kind & kRunImage) {
            if (main != nullptr) {  // image glyphs cast no shadow
                // Both lists come from the same runs, so index i is the same glyph. Copying its
                // advance keeps the shadow strips after it in line with the main ones, while the
                // empty surface makes Draw skip this one.
                if (i < main->count) {
                    strip.fullWidth = main->strips[i].fullWidth;
                    strip.drawWidth = main->strips[i].drawWidth;
                    strip.advance = main->strips[i].advance;
                }
                continue;
            }
            ImageFontGlyph* glyph = ImageGlyphOf(source, UnitAt(source, run.start));
            // The text may have changed since it was split, so the glyph can be gone. The other
            // tests guard the two divisions below; the negated comparison also turns away a NaN
            // scale.
            if (glyph == nullptr || glyph->record == nullptr || glyph->record->height == 0 || !(sizeScale > 0.0f)) {
                continue;
            }
            // The use comes first because it loads the image whose surface the next call looks up.
            // If loading failed, only this strip stays empty and the build goes on.
            qorHuxImageFontUseGlyph(source.owner, source.pool, glyph);
            if (!qorHuxImageFontTakeSurface(source.pool, glyph, &strip.surface)) continue;
            // The glyph is fitted to the font's pixel size with its proportions kept. A 21 by 16
            // glyph at pixel size 12 and scale 0.5 has r = 24, an advance of 21 * 24 / 16 = 31.5,
            // a fullWidth of 15.75 and a glyphHeight of 12.
            const float r = metrics.GetPixelSize() / sizeScale;
            strip.glyph = glyph;
            strip.drawWidth = static_cast<float>(glyph->record->width) * r / static_cast<float>(glyph->record->height);
            strip.advance = strip.drawWidth;
            strip.fullWidth = strip.drawWidth * sizeScale;
            strip.uStart = 0.0f;
            strip.uExtent = 1.0f;
            strip.glyphHeight = r * sizeScale;
            continue;
        }
        if (w > kMaxSurfaceSide || hh > kMaxSurfaceSide ||
            !RenderRun(source, strip, run, static_cast<uint32_t>(w), static_cast<uint32_t>(hh), extraX, extraY)) {
            return false;
        }
        strip.drawWidth = strip.fullWidth;
        // The advance keeps its fraction, 650 giving 10.15625, so rounding the textures up to
        // whole pixels does not push later strips away.
        strip.advance = static_cast<float>(span) / 64.0f;
    }
    return true;
}

// The run is drawn into a linear scratch surface, which is then copied to the swizzled one that
// the strip keeps. The scratch is released on return.
bool GlyphStripList::RenderRun(const StripSource& source, GlyphStrip& strip, const TextRun& run, uint32_t w,
                               uint32_t h, uint32_t extraX, uint32_t extraY) {
    int32_t sx = 64, sy = 64;
    qorHuxFontMgrGetGlyphScale(source.fonts, pass, &sx, &sy);
    // A scale of 64 is 1.0, and the 2 is one border pixel on each side: w 13 at sx 96 gives 19 + 2
    // = 21.
    const int64_t surfaceWidth = int64_t{w} * sx / 64 + 2;
    const int64_t surfaceHeight = int64_t{h} * sy / 64 + 2;
    if (surfaceWidth > kMaxSurfaceSide || surfaceHeight > kMaxSurfaceSide) return false;
    SurfaceRef scratch = NewStripSurface(source.pool, static_cast<int32_t>(surfaceWidth),
                                         static_cast<int32_t>(surfaceHeight), kLayoutLinear);
    if (!scratch) return false;
    if (void* pixels = scratch->Lock(0)) {
        std::memset(pixels, 0, scratch->BytesPerBuffer());
        scratch->Unlock();
    }
    const PaletteRef& palette = pass == kStripPassMain ? qorHuxTextGlyphPalette() : qorHuxTextShadowPalette();

    const TextStyle& style = *source.style;
    int32_t pen = static_cast<int32_t>(int64_t{extraX} * sx / 64) + kBorder;
    // Text starts four scaled pixels below the border and the extra; Draw lowers image strips by
    // four pixels to match.
    const int32_t baseline = 4 * sy + static_cast<int32_t>(int64_t{extraY} * sy / 64) + kBorder;
    uint32_t textLength = 0;
    // An empty run is one added to carry an ellipsis or mark: it has no units to copy, but the end
    // mark's test still needs the text's length.
    if (run.start < run.end) {
        char16_t* units = CopyUnits(source, run.start, run.end, &textLength);
        if (units != nullptr) {
            const uint32_t n = run.end - run.start;
            // Each draw returns the pen for the next, so the marks and the ellipsis follow the
            // units directly.
            pen = TextDrawString(pass, scratch.Get(), pen, baseline, units, n, source.fonts, style.pairSpacing,
                                 &style.fontSet);
            if ((style.marks & 1) != 0 && units[n - 1] == kLineFeed) {
                pen = TextDrawString(pass, scratch.Get(), pen, baseline, &kMarkLineFeed, 1, source.fonts, nullptr,
                                     &style.fontSet);
            }
            qorHuxFree(units);
        }
    } else {
        textLength = TextLength(source);
    }
    if ((style.marks & 2) != 0 && run.end == textLength) {
        pen = TextDrawString(pass, scratch.Get(), pen, baseline, &kMarkTextEnd, 1, source.fonts, nullptr, &style.fontSet);
    }
    if (style.wrap == 0 && (run.kind & kRunEllipsis) != 0 && style.hAlign == 1) {
        TextDrawString(pass, scratch.Get(), pen, baseline, qorHuxTextEllipsis, kTextEllipsisLength, source.fonts,
                       nullptr, &style.fontSet);
    }

    SurfaceRef surface = NewStripSurface(source.pool, scratch->Width(), scratch->Height(), kLayoutSwizzled);
    if (!surface || surface->CopyFrom(0, scratch, 0) != SurfaceResult::kOk) return false;
    {
        GraphicsLock::Guard hold(qorHuxTextStripLock());
        surface->SetPalette(palette);
    }
    strip.surface = surface;
    strip.fullWidth = static_cast<float>(w) * style.fontSet.scale;
    // The horizontal range skips the border texels: a surface 21 wide gives uStart 1/21 and
    // uExtent 19/21.
    strip.uStart = 1.0f / static_cast<float>(surface->Width());
    strip.uExtent = 1.0f - 2.0f / static_cast<float>(surface->Width());
    return true;
}

// Recomputes each strip's drawn width and texture range from its surface and advance, not from the
// last clipping, so it can be called again for every scroll position. Here c is the current
// strip's left edge and a is the right limit.
void GlyphStripList::Clip(float visible, float margin, float left, float f, float g) {
    float a = visible;
    float c = left;
    skip = c;
    // Once scrolled left, the edges move in by the margin, but by no more than the distance
    // scrolled. With visible 100, margin 8 and left -20, a becomes 92 and c becomes -28. As skip
    // stays -20, a strip cut by 28 is drawn from 8, the width of the margin.
    if (margin > 0.0f && c < 0.0f) {
        const float m = std::min(margin, -c);
        a -= m;
        c -= m;
    }
    for (uint32_t i = 0; i < count; ++i) {
        GlyphStrip& strip = strips[i];
        const bool image = (strip.kind & kRunImage) != 0;
        const int32_t texels = strip.surface ? strip.surface->Width() : 0;
        const float m = image ? strip.advance * f : static_cast<float>(texels - 2) * f;
        strip.clipLeft = 0.0f;
        // Strips wholly left of the window or starting beyond the right margin are hidden, as are
        // text strips with nothing inside the border. What remains with c below 0 has a positive
        // m, so the division by m below is defined.
        if (c < -m || c > a - margin || (!image && texels <= 2)) {
            strip.drawWidth = 0.0f;
        } else {
            const float t = image ? 0.0f : 1.0f / static_cast<float>(texels);
            const float r = 1.0f - 2.0f * t;
            strip.drawWidth = m;
            const float o = m + c;
            float p = 0.0f;
            if (c < 0.0f) {
                strip.clipLeft = -c;
                strip.drawWidth = o;
                p = r * (-c / m);
            }
            float q = 1.0f;
            // The overhang is cut, plus a margin no larger than the overhang. With 102 texels, m
            // 100, c 0, a 70 and margin 8, k is 30 + 8 = 38: drawWidth becomes 62, q 64/102 and
            // uExtent 62/102, so texels keep their size.
            if (o > a) {
                const float k = (o - a) + std::min(margin, o - a);
                strip.drawWidth -= k;
                q = 1.0f - r * k / m;
            }
            strip.uStart = p + t;
            strip.uExtent = q - t - (p + t);
        }
        // Hidden strips advance too, which keeps the ones after them in place.
        c += strip.advance * g;
    }
}

// Null quad or gradient memory draws nothing yet returns true; false is kept for a failed texture
// binding.
bool GlyphStripList::Draw(const Vector4& origin, const Vector4& topColour, const Vector4& bottomColour,
                          float sizeScale) const {
    const QuadVertex* quad = UnitQuad();
    if (quad == nullptr) return true;
    const void* vertices = quad;
    int vertexType = kQuadVertexType;
    if (SameColour(topColour, bottomColour)) {
        qorGuColor(PackColourBytes(topColour));
    } else {
        auto* gradient = static_cast<GradientVertex*>(qorGuGetMemory(static_cast<int>(sizeof(GradientVertex) * 4)));
        if (gradient == nullptr) return true;
        const uint32_t top = PackColourBytes(topColour);
        const uint32_t bottom = PackColourBytes(bottomColour);
        for (int i = 0; i < 4; ++i) {
            const QuadVertex& q = quad[i];
            // The corners' v is exactly 0 or 1, so v 0 picks out the two top corners and the
            // colour blends downwards.
            gradient[i] = {q.u, q.v, q.v == 0.0f ? top : bottom, q.nx, q.ny, q.nz, q.x, q.y, q.z};
        }
        qorGuColor(0xFFFFFFFFu);
        vertices = gradient;
        vertexType = kGradientVertexType;
    }
    qorGuEnable(kStateTexture);
    qorGumPushMatrix();
    bool bound = true;
    float x = origin.x + skip;
    for (uint32_t i = 0; i < count; ++i) {
        const GlyphStrip& strip = strips[i];
        if (strip.drawWidth > 0.0f && strip.surface) {
            const bool image = (strip.kind & kRunImage) != 0;
            const float v0 = image ? 0.0f : vStart;
            const float v1 = image ? 1.0f : vExtent;
            // Binding comes before the inner push, so leaving the loop here keeps the matrix stack
            // balanced.
            if (strip.surface->BindTexture(strip.uStart, v0, strip.uExtent, v1) != SurfaceResult::kOk) {
                bound = false;
                break;
            }
            // The quad runs towards negative y, so subtracting moves an image strip down, level
            // with the text's offset inside its texture.
            const Vector4 at{x + strip.clipLeft, image ? origin.y - 4.0f * sizeScale : origin.y, origin.z, 1.0f};
            const Vector4 size{strip.drawWidth, image ? strip.glyphHeight : height, depth, 1.0f};
            qorGumPushMatrix();
            qorGumTranslate(&at);
            qorGumScale(&size);
            qorGumDrawArray(kPrimitiveStrip, vertexType, 4, nullptr, vertices);
            qorGumPopMatrix();
        }
        x += strip.advance * sizeScale;
    }
    qorGumPopMatrix();
    return bound;
}
