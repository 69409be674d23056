// Glyph strips: a laid-out line's visible units cut into runs, each run rendered once into a
// 4-bit swizzled texture (or standing for one image-font glyph), then clipped for scrolling and
// drawn as one textured quad. A list is the main pass or the shadow pass of one line.
#pragma once
#include <cstdint>

#include "hux/Surface.h"
#include "hux/VectorMath.h"

class MemoryPool;
struct FontSet;
struct ImageFontGlyph;
class String16;
struct TextLine;
struct TextStyle;

// Kind bits of a run and of the strip made from it.
inline constexpr uint8_t kRunText = 1;
inline constexpr uint8_t kRunEllipsis = 4;  // "..." follows the run
inline constexpr uint8_t kRunMark = 8;      // the line's mark glyph follows the run
inline constexpr uint8_t kRunImage = 16;

// Passes of a list: the glyphs, and their shadow.
inline constexpr int32_t kStripPassMain = 0;
inline constexpr int32_t kStripPassShadow = 1;

// Runs are cut where a unit lies this far (26.6) right of its run's first unit: 462 pixels.
inline constexpr int32_t kRunMaxAdvance = 29568;

struct TextRun {
    uint32_t start;
    uint32_t end;
    uint8_t kind;
};

// What rendering reads of the primitive that owns the line. The style is the pass's snapshot
// (the main thread may change the primitive's own meanwhile); the text is read only while its
// semaphore is held; glyph work goes through the live font set, whose calls lock the manager.
struct StripSource {
    const void* owner;       // the primitive: owner of image-font uses
    int semaphore;           // guards text
    const String16* text;
    const TextStyle* style;  // wrap, clip, alignment, shadow, marks, spacing, font-set metrics
    FontSet* fonts;          // glyph information and drawing
    MemoryPool* pool;        // strip surfaces and image-glyph uses
    uint8_t noImageGlyphs;   // private-use units are text
};

struct GlyphStrip {
    SurfaceRef surface;  // the strip texture, or the image glyph's surface
    float drawWidth;     // display units after clipping; 0 hides the strip
    float fullWidth;     // display units, unclipped
    float uStart;
    float uExtent;
    uint8_t kind;
    float advance;   // pixels to the next strip's origin
    float clipLeft;  // display units cut at the left
    ImageFontGlyph* glyph;
    float glyphHeight;  // display units, image strips
};

class GlyphStripList {
public:
    explicit GlyphStripList(int32_t pass) : pass(pass) {}
    ~GlyphStripList() { Clear(); }
    GlyphStripList(const GlyphStripList&) = delete;
    GlyphStripList& operator=(const GlyphStripList&) = delete;

    // Drops every strip's surface reference and frees the array.
    void Clear();
    // The strips of other with new references to the same surfaces; false without memory
    // (this list is then empty).
    bool CopyFrom(const GlyphStripList& other);

    // w, h in pixels; extras in 26.6 (the shadow overhangs, 0 for the main list).
    void SetGeometry(float sizeScale, uint32_t w, uint32_t h, uint32_t extraX, uint32_t extraY);
    // One strip per run; false when memory or a run's rendering failed (the strips made so far
    // stay). main is the built main list when this is the shadow list, else null.
    bool Build(const StripSource& source, const TextLine& line, const TextRun* runs, uint32_t runCount,
               uint32_t h, uint32_t extraX, uint32_t extraY, const GlyphStripList* main);
    // Cuts the strips to a visible width (display units) with a margin, from a left position;
    // f scales a strip's texels to display units, g its advance.
    void Clip(float visible, float margin, float left, float f, float g);
    // Draws the strips from origin with the two vertical colours; false when a texture could
    // not be bound.
    bool Draw(const Vector4& origin, const Vector4& topColour, const Vector4& bottomColour, float sizeScale) const;

    int32_t pass;
    uint32_t count = 0;
    GlyphStrip* strips = nullptr;
    float width = 0.0f;
    float height = 0.0f;
    float depth = 1.0f;
    float skip = 0.0f;
    float vStart = 0.0f;
    float vExtent = 0.0f;

private:
    // Renders units [start, end) of the source's text into strip; w and h in pixels, extras 26.6.
    bool RenderRun(const StripSource& source, GlyphStrip& strip, const TextRun& run, uint32_t w, uint32_t h,
                   uint32_t extraX, uint32_t extraY);
};

// Units of the visible part of a line cut into runs: at most last - first + 1 of them, written
// to runs; returns the count. Defined with the strips (text/GlyphStripList.cpp).
uint32_t TextSplitRuns(const StripSource& source, const TextLine& line, TextRun* runs);
