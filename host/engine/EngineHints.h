// Presentational attributes that no style sheet rule can express (a table's border, cellpadding
// and cellspacing, a list's type letter), turned into style on the elements that carry or inherit
// them, after the user-agent sheet and before the page's own sheets; and the text of list markers.
#pragma once
#include <litehtml.h>

#include <memory>
#include <string>

namespace EngineHints {

// The element litehtml should build for the tag, or nullptr for its own.
litehtml::element::ptr CreateElement(const char* tag, const std::shared_ptr<litehtml::document>& document);

// A marker's text for an item number in a list style ("3.", "c.", "iv.").
std::string MarkerText(litehtml::list_style_type type, int index);

}  // namespace EngineHints
