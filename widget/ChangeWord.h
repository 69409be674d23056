// The widget's change word as the draw primitives read it. The widget system sets bit 0 while a
// widget's local matrix awaits recomputation, bit 1 while its world matrix does, and bit 2 once
// either has been recomputed until its draw object has been told; primitives rebuild their
// model matrix while any of them is set and never write the word.
#pragma once
#include <cstdint>

class PhWidget;

namespace WidgetChange {
constexpr uint32_t kLocalPending = 0x1;
constexpr uint32_t kWorldPending = 0x2;
constexpr uint32_t kRecomputed = 0x4;
constexpr uint32_t kTransformChanged = kLocalPending | kWorldPending | kRecomputed;
}  // namespace WidgetChange

// The transform bits (0-2) of a widget's change word; 0 for no widget.
uint32_t PhWidgetTransformChanges(const PhWidget* widget);
