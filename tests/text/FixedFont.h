// A font of fixed advance for the text-drawing tests, installed in the font manager's image
// slots: every glyph a 6 x 9 pattern one pixel right of the pen, its top row nine pixels above
// the baseline, eight pixels of advance.
#pragma once
#include <cstdint>
#include <vector>

namespace fixedfont {

constexpr int32_t kAdvance = 8;        // pixels
constexpr int32_t kMetric2 = 10 * 64;  // the ascent, 26.6

const std::vector<uint8_t>& Bytes();
// Registry and installed fonts, the font in slots 0, 1, 3 and 4, and the manager started.
void StartManager();
void StopManager();

}  // namespace fixedfont
