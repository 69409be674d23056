// One laid-out line of a text primitive: where it starts and ends in the text, the pen position
// of every unit on it in 26.6, which part is visible in the box, and the glyph strips it is
// drawn from (current, applied) and being built (pending).
#pragma once
#include <atomic>
#include <cstdint>

#include "hux/VectorMath.h"

class PhTextPrim;
struct FontSet;
class LineStrips;

// One unit on a line: pen position of its origin from the line start, and its ink edges from
// the origin, all 26.6.
struct GlyphAdvance {
    int32_t x;
    int16_t inkStart;
    int16_t inkEnd;
};

struct TextLine {
    explicit TextLine(PhTextPrim* prim = nullptr) : owner(prim) {}
    ~TextLine();
    TextLine(const TextLine&) = delete;
    TextLine& operator=(const TextLine&) = delete;

    // Layout thread. Break: the next line's start; limit in whole pixels, 0 for none.
    uint32_t Break(uint32_t from, uint32_t limit, int32_t* outWidth);
    // The visible width in whole pixels, rounded up.
    int32_t Fit(uint32_t boxWidth, uint32_t* outFirst, uint32_t* outLast);
    void Build(uint32_t boxWidth, bool render);

    // Main thread.
    void Commit();
    // which = 1 deletes pending; 0 deletes current and lowers the stage to 1.
    void DropStrips(int which);
    void LowerStage(int32_t given);
    bool CaretX(uint32_t index, float* outX) const;
    bool CaretFromX(uint32_t* outIndex, float x) const;
    bool ShiftForEdit(uint32_t editStart, int32_t delta);
    bool MarkRange(uint32_t a, uint32_t b);
    bool RangeExtent(uint32_t a, uint32_t b, float* outX, float* outWidth) const;
    // True when the line counts as drawn.
    bool Draw(const Vector4* top, const Vector4* colour);

    PhTextPrim* owner;
    std::atomic<int32_t> stage{0};
    LineStrips* current = nullptr;
    LineStrips* pending = nullptr;
    uint32_t start = 0;
    uint32_t next = 0;
    int32_t offset = 0;
    GlyphAdvance* advances = nullptr;
    uint32_t advanceCount = 0;
    int32_t width = 0;
    uint32_t firstVisible = 0;
    uint32_t lastVisible = 0;
    Vector4 color{1.0f, 1.0f, 1.0f, 1.0f};
    float fade = 1.0f;
    uint8_t visible = 1;
    uint8_t ellipsis = 0;
    uint16_t markCode = 0;
    uint32_t advanceBase = 0;
    uint32_t lastNext = 0;
};

// Extra 26.6 advance between units a and b from the spacing by class; 0 without spacing or
// while the set's scale is not positive.
int32_t TextMeasurePairSpacing(const FontSet* set, const float* spacing, uint32_t a, uint32_t b);
// Sum of the advances of units [from, to), with the spacing between them.
int32_t TextMeasureString(int pass, const char16_t* units, uint32_t from, uint32_t to, FontSet* set,
                          const float* spacing);
