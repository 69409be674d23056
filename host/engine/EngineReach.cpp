#include "EngineReach.h"

#include <algorithm>
#include <climits>

#include "EngineBudget.h"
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

// A run of children a tile skips over without drawing (spaces dropped at a line's end) is short.
constexpr size_t kMostHidden = 16;

// Whether an element's children are words and spaces in flow, those drawn placed in order: told
// child after child as the measure walks them.
class WordsInOrder {
public:
    explicit WordsInOrder(size_t children) : m_words(children >= kManyWords) {}
    void Add(litehtml::element& child) {
        if (!m_words) return;
        const char* tag = child.get_tagName();
        if (child.get_children_count() != 0 || (tag && *tag) || child.is_positioned() ||
            child.get_float() != litehtml::float_none || !child.is_inline_box() ||
            child.get_display() == litehtml::display_inline_block)
            return void(m_words = false);
        if (!child.is_visible()) {
            m_words = ++m_hidden <= kMostHidden;
            return;
        }
        m_hidden = 0;
        const litehtml::position& box = child.get_position();
        m_words = box.top() >= m_top && box.bottom() >= m_bottom;
        m_top = box.top();
        m_bottom = box.bottom();
    }
    bool Words() const { return m_words; }

private:
    bool m_words;
    int m_top = INT32_MIN;
    int m_bottom = INT32_MIN;
    size_t m_hidden = 0;
};

// Elements measured between looks at the load's budget.
constexpr uint64_t kMeasuredPerCheck = 32;

// Recursive: the tree is no deeper than the page's bounds allow. A step of the load for each
// element: a page of a million words is measured within its budget.
Extent MeasureElement(litehtml::element* el, ReachOf& reachOf, EngineBudget::Steps& steps, uint64_t& measured) {
    if (++measured % kMeasuredPerCheck == 0) steps.Check(kMeasuredPerCheck);
    const litehtml::position& box = el->get_position();
    Extent extent{box.top() - el->padding_top() - el->border_top(),
                  box.bottom() + el->padding_bottom() + el->border_bottom(),
                  el->get_element_position() != litehtml::element_position_static};
    const litehtml::elements_vector* children = Children(el);
    if (!children) return extent;
    WordsInOrder words(children->size());
    for (const litehtml::element::ptr& child : *children) {
        const Extent inner = MeasureElement(child.get(), reachOf, steps, measured);
        words.Add(*child);
        extent.positioned = extent.positioned || inner.positioned;
        // A table's rows and cells lie within its own box.
        if (InsideTable(child->get_display())) continue;
        extent.top = std::min(extent.top, inner.top + box.y);
        extent.bottom = std::max(extent.bottom, inner.bottom + box.y);
    }
    if (Reach* reach = reachOf(el)) {
        reach->known = !extent.positioned && !InsideTable(el->get_display());
        reach->words = words.Words();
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

bool DrawWords(litehtml::element* el, const litehtml::position& origin, litehtml::uint_ptr hdc,
               const litehtml::position* clip, litehtml::draw_flag flag) {
    if (!clip) return false;
    // Words and spaces in flow draw in the inline pass only, and nothing inside them.
    if (flag != litehtml::draw_inlines) return true;
    const litehtml::elements_vector& children = *Children(el);
    // The first child drawn that may reach the clip: those before end above it (each drawn one
    // ends no lower than the next, and a hidden one draws nothing).
    auto reaches = [&](size_t i) {
        for (; i < children.size(); ++i)
            if (children[i]->is_visible()) return origin.y + children[i]->get_position().bottom() + kSlack > clip->top();
        return true;
    };
    size_t low = 0, high = children.size();
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (reaches(middle)) high = middle;
        else low = middle + 1;
    }
    for (size_t i = low; i < children.size(); ++i) {
        litehtml::element* child = children[i].get();
        if (!child->is_visible()) continue;
        if (origin.y + child->get_position().top() - kSlack >= clip->bottom()) break;
        child->draw(hdc, origin.x, origin.y, clip);
    }
    return true;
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
    EngineBudget::Steps steps;
    uint64_t measured = 0;
    MeasureElement(root.get(), reachOf, steps, measured);
}

}  // namespace EngineReach
