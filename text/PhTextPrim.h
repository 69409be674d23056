// The text primitive's framework-side names: its parameter ids, request bits and line stages.
#pragma once
#include <cstdint>

#include "hux/TextPrim.h"

namespace TextParam {
constexpr int kVisible = 13;
constexpr int kAnchor = 14;
constexpr int kAutoSize = 15;
constexpr int kPosition = 16;
constexpr int kSize = 18;
constexpr int kOpacity = 20;
constexpr int kFontSize = 28;
constexpr int kPairSpacingFirst = 29;
constexpr int kPairSpacingLast = 32;
constexpr int kLineSpacing = 33;
constexpr int kWrap = 34;
constexpr int kClip = 35;
constexpr int kBreakRules = 36;
constexpr int kHAlign = 37;
constexpr int kTopColor = 38;
constexpr int kBottomColor = 39;
constexpr int kEditMode = 40;
constexpr int kHighlightColor = 41;
constexpr int kUnderlineColor = 42;
constexpr int kCursorColor = 43;
constexpr int kShadow = 44;
constexpr int kShadowOffset = 45;
constexpr int kShadowColor = 46;
constexpr int kMarks = 47;
constexpr int kUserValue = 48;
constexpr int kNoImageGlyphs = 49;
}  // namespace TextParam

// Request bits of the flags word; the primitive is idle when the word is 0.
namespace TextFlag {
constexpr uint32_t kLayout = 0x0001;
constexpr uint32_t kScrollToCaret = 0x0010;
constexpr uint32_t kCaretByLines = 0x0020;
constexpr uint32_t kScrollChanged = 0x0040;
constexpr uint32_t kHandOver = 0x8000;
constexpr uint32_t kRequest = kHandOver | kLayout;
}  // namespace TextFlag

// What a line's next pass must do; lowered by requests, raised only by the application.
namespace TextStage {
constexpr int32_t kBreak = 0;
constexpr int32_t kRender = 1;
constexpr int32_t kPlace = 2;
constexpr int32_t kRanges = 3;
constexpr int32_t kDone = 5;
}  // namespace TextStage

// Auto-size bits of the align word (bits 16-23).
namespace TextAutoSize {
constexpr uint32_t kWidth = 0x10;
constexpr uint32_t kHeight = 0x20;
}  // namespace TextAutoSize

// The text primitive's memory pool for strips and image-glyph uses.
MemoryPool* TextGlyphPool(const PhTextPrim* prim);
