// What the spin boxes share about their text: the style of the item cells and digit glyphs,
// and setting a widget property at once.
#pragma once
#include <cstdint>

#include "hux/Widget.h"

namespace spintext {

constexpr int kAnchor = 14;
constexpr int kSizeMode = 15;
constexpr int kFontSize = 28;
constexpr int kColourA = 38;
constexpr int kColourB = 39;
constexpr int kTextBox = 18;
constexpr int32_t kVerticalCentre = 0x30;
constexpr float kRollDistance = 5.0f;

// Text centred on its line, sized from the box, in the spin boxes' small font, plain white.
template <class Target>
void ApplyStyle(Target* text, int32_t anchor) {
    constexpr Vector4 kWhite{1.0f, 1.0f, 1.0f, 1.0f};
    text->SetParamInt(kAnchor, anchor);
    text->SetParamInt(kSizeMode, 0x70);
    text->SetParamFloat(kFontSize, 7.605f);
    text->SetParamVector(kColourA, &kWhite);
    text->SetParamVector(kColourB, &kWhite);
}

// Sets a property of widget at once, ending any animation of it.
inline void SetNow(PhWidget* widget, uint32_t id, const Vector4& value) {
    widget->Animate(id, 0, &value, 0.0f, 0.0f);
}

}  // namespace spintext
