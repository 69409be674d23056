// Base directions of paragraphs. litehtml knows no direction: the user-agent sheet aligns
// elements with dir="rtl" to the right, dir="auto" is settled to rtl or ltr by its first strong
// character before parsing, and after layout the boxes of elements with a dir attribute tell
// the container which lines to order from the right.
#pragma once
#include <litehtml.h>

#include <string>
#include <string_view>
#include <vector>

namespace EngineDirection {

// Whether the page may hold a dir attribute at all (a cheap look before the passes below).
bool MayHaveDirection(std::string_view html);

// The HTML with each dir="auto" replaced by the direction of the element's first strongly
// directed character (ltr when it has none); other text unchanged.
std::string SettleAuto(const std::string& html);

struct Region {
    litehtml::position box;  // page pixels
    bool rightToLeft;
};

// The boxes of elements with dir="rtl" or dir="ltr", ancestors before descendants.
std::vector<Region> Regions(const litehtml::element::ptr& root);

// Whether the point (page pixels) lies in a right-to-left paragraph: the innermost region
// holding it decides; left to right outside all.
bool RightToLeftAt(const std::vector<Region>& regions, int x, int y);

}  // namespace EngineDirection
