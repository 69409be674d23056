// The strips of one laid-out line: its main and shadow strip lists, where they sit, and the
// boxes of the style ranges it shows. A line holds the strips being drawn (current) and those a
// layout pass built and the main thread has not applied yet (pending).
#pragma once
#include <cstdint>

#include "hux/List.h"
#include "hux/VectorMath.h"
#include "text/GlyphStripList.h"

class PhTextPrim;

// A highlight (key 0) or underline (key 1) span of a line, display units from the strips' left.
struct RangeBox {
    int32_t key;
    float x;
    float width;
};

class LineStrips {
public:
    explicit LineStrips(TextLine* line) : line(line) {}
    ~LineStrips();
    LineStrips(const LineStrips&) = delete;
    LineStrips& operator=(const LineStrips&) = delete;

    // A copy holding new references to the same surfaces; null without memory.
    static LineStrips* Copy(const LineStrips& other);

    // w: visible width, h: strip height, pixels.
    void SetGeometry(const StripSource& source, uint32_t w, uint32_t h);
    // Run split of the line's visible units, main strips, shadow strips (cleared when the
    // shadow is off); w, h: visible width and strip height in pixels (the runs measure their
    // own widths). False when a run could not be rendered.
    bool Build(const StripSource& source, uint32_t w, uint32_t h);
    // Positions the strips for the box width (units) and scroll; 1.
    int Place(const TextStyle& style, uint32_t boxWidth, float scrollX);
    // The boxes of the primitive's style ranges on this line, under its semaphore; whether the
    // line has advances.
    bool BuildRanges(PhTextPrim* prim);

    // The main strips from the line's top point; false when a texture could not be bound.
    bool DrawText(const Vector4& top, const Vector4& topColour, const Vector4& bottomColour,
                  float sizeScale) const;
    // The shadow strips from their own origin, in one colour.
    bool DrawShadow(const Vector4& origin, const Vector4& colour, float sizeScale) const;

    TextLine* line;
    float left = 0.0f;
    GlyphStripList main{kStripPassMain};
    GlyphStripList shadow{kStripPassShadow};
    List<RangeBox> rangeBoxes;
};
