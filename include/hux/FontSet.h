// A font set: the five font slots a text is drawn with, opened at one size and style through
// the font manager, and the metrics the text layout needs from them. Text primitives hold one
// by value; its operations belong to the framework and are not exported.
#pragma once
#include <cstdint>

#include "hux/Font.h"

inline constexpr int kFontSlots = 5;

struct CachedFont;

// What FontSet::SetStyle takes: family in the low half of the first word, style in the high.
struct FontSetStyle {
    uint32_t familyAndStyle;
    uint32_t extra;
    float size;
};

struct FontSet {
    CachedFont* slots[kFontSlots];
    uint16_t family;
    uint16_t style;
    uint32_t extra;
    float size;
    float scale;
    int32_t largestMetric2;  // 26.6
    uint32_t largestBitmapHeight;
    uint32_t shadowOverhangX;  // 26.6
    uint32_t shadowOverhangY;

    void Init();
    void SetSize(float points);
    void SetStyle(const FontSetStyle& request);
    void ReleaseAll();
    Font* GetFont(uint32_t slot) const;
    int GetGlyphInfo(int kind, uint32_t character, CharInfo* info);
    // left and right: 26.6 as 16-bit values; advance: 26.6.
    int GetGlyphExtent(int kind, uint32_t character, int16_t* left, int16_t* right, int32_t* advance);
    int DrawGlyph(int kind, uint32_t character, GlyphImage* image);
    float GetPixelSize() const;
    // The slot that draws the character.
    int SlotFor(uint32_t character) const;

private:
    int SlotForLocked(uint32_t character) const;
    void Reopen();
    void OpenSlot(int slot, float points);
};
