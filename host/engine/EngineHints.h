// Presentational attributes that no style sheet rule can express (a table's border, cellpadding
// and cellspacing, a list's type letter), turned into style on the elements that carry or inherit
// them, after the user-agent sheet and before the page's own sheets; and the text of list markers.
#pragma once
#include <litehtml.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace EngineHints {

// The details elements of one page, numbered in document order as they are made, and those the
// reader opened or closed (toggled from how the page writes them).
class Disclosures {
public:
    void Toggle(std::vector<int> toggled);
    litehtml::element::ptr Next(const std::shared_ptr<litehtml::document>& document);

private:
    std::vector<int> m_toggled;  // sorted
    int m_count = 0;
};

// The element litehtml should build for the tag, or nullptr for its own.
litehtml::element::ptr CreateElement(const char* tag, const std::shared_ptr<litehtml::document>& document,
                                     Disclosures* disclosures);

// The index of the details a summary opens and closes; -1 for any other element.
int DetailsOf(const litehtml::element* summary);

// Rules for the user-agent sheet from the body tag's colour attributes (bgcolor, text, link):
// below every rule of the page's own, as browsers rank such attributes. Empty when it has none.
std::string BodyRules(std::string_view html);

// A marker's text for an item number in a list style ("3.", "c.", "iv.").
std::string MarkerText(litehtml::list_style_type type, int index);

}  // namespace EngineHints
