#include "EngineReach.h"

#include <algorithm>

#include "EngineCast.h"

namespace EngineReach {

namespace {

bool InsideTable(litehtml::style_display display) {
    switch (display) {
    case litehtml::display_table_cell:
    case litehtml::display_table_column:
    case litehtml::display_table_column_group:
    case litehtml::display_table_footer_group:
    case litehtml::display_table_header_group:
    case litehtml::display_table_row:
    case litehtml::display_table_row_group:
        return true;
    default:
        return false;
    }
}

struct Extent {
    int top, bottom;  // from the parent's content origin
    bool positioned;  // the element or one inside it
};

using ReachOf = EngineCast::Remembered<Reach, litehtml::element>;

// Recursive: the tree is no deeper than the page's bounds allow.
Extent MeasureElement(litehtml::element* el, ReachOf& reachOf) {
    const litehtml::position& box = el->get_position();
    Extent extent{box.top() - el->padding_top() - el->border_top(),
                  box.bottom() + el->padding_bottom() + el->border_bottom(),
                  el->get_element_position() != litehtml::element_position_static};
    const litehtml::elements_vector* children = Children(el);
    if (!children) return extent;
    for (const litehtml::element::ptr& child : *children) {
        const Extent inner = MeasureElement(child.get(), reachOf);
        extent.positioned = extent.positioned || inner.positioned;
        // A table's rows and cells lie within its own box.
        if (InsideTable(child->get_display())) continue;
        extent.top = std::min(extent.top, inner.top + box.y);
        extent.bottom = std::max(extent.bottom, inner.bottom + box.y);
    }
    if (Reach* reach = reachOf(el)) {
        reach->known = !extent.positioned && !InsideTable(el->get_display());
        reach->top = extent.top;
        reach->bottom = extent.bottom;
    }
    return extent;
}

}  // namespace

const litehtml::elements_vector* Children(const litehtml::element* el) {
    // Only tags hold children in litehtml: an element's own count is always 0, and html_tag's
    // is the only one that counts any (ours derive from its classes). litehtml hands them out
    // from a non-const tag only.
    if (el->get_children_count() == 0) return nullptr;
    return &const_cast<litehtml::html_tag*>(static_cast<const litehtml::html_tag*>(el))->children();
}

litehtml::position PlacedOnPage(litehtml::element* el) {
    litehtml::position box = el->get_position();
    for (litehtml::element::ptr parent = el->parent();
         parent && el->get_element_position() != litehtml::element_position_fixed; parent = parent->parent()) {
        box.x += parent->get_position().x;
        box.y += parent->get_position().y;
        el = parent.get();
    }
    return box;
}

void Measure(const litehtml::element::ptr& root) {
    ReachOf reachOf;
    MeasureElement(root.get(), reachOf);
}

}  // namespace EngineReach
