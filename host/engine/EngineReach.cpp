#include "EngineReach.h"

#include <algorithm>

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

// Recursive: the tree is no deeper than the page's bounds allow.
Extent MeasureElement(litehtml::element* el) {
    const litehtml::position& box = el->get_position();
    Extent extent{box.top() - el->padding_top() - el->border_top(),
                  box.bottom() + el->padding_bottom() + el->border_bottom(),
                  el->get_element_position() != litehtml::element_position_static};
    const litehtml::elements_vector* children = Children(el);
    if (!children) return extent;
    for (const litehtml::element::ptr& child : *children) {
        const Extent inner = MeasureElement(child.get());
        extent.positioned = extent.positioned || inner.positioned;
        // A table's rows and cells lie within its own box.
        if (InsideTable(child->get_display())) continue;
        extent.top = std::min(extent.top, inner.top + box.y);
        extent.bottom = std::max(extent.bottom, inner.bottom + box.y);
    }
    if (auto* reach = dynamic_cast<Reach*>(el)) {
        reach->known = !extent.positioned && !InsideTable(el->get_display());
        reach->top = extent.top;
        reach->bottom = extent.bottom;
    }
    return extent;
}

}  // namespace

const litehtml::elements_vector* Children(litehtml::element* el) {
    if (el->get_children_count() == 0) return nullptr;
    // Only tags hold children in litehtml.
    auto* tag = dynamic_cast<litehtml::html_tag*>(el);
    return tag ? &tag->children() : nullptr;
}

void Measure(const litehtml::element::ptr& root) { MeasureElement(root.get()); }

}  // namespace EngineReach
