#include "EngineHints.h"

#include "EngineBudget.h"

#include <el_break.h>
#include <el_div.h>
#include <el_image.h>
#include <el_space.h>
#include <el_table.h>
#include <el_td.h>
#include <el_tr.h>
#include <table.h>

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <typeinfo>
#include <string>
#include <utility>
#include <vector>

namespace EngineHints {

namespace {

constexpr int kMaxHintPixels = 1000;

// A non-negative integer as HTML attributes are read: leading spaces, then digits; -1 for none.
int AttributeNumber(const char* value) {
    if (!value) return -1;
    while (*value == ' ' || *value == '\t' || *value == '\n' || *value == '\r' || *value == '\f') ++value;
    if (!std::isdigit(static_cast<unsigned char>(*value))) return -1;
    int number = 0;
    for (; std::isdigit(static_cast<unsigned char>(*value)); ++value) number = std::min(kMaxHintPixels, number * 10 + (*value - '0'));
    return number;
}

// The text alignment an align attribute sets, as browsers read it: on the elements that take
// "middle" (divisions and a table's parts) it and "center" centre the blocks inside as well as
// the lines (-webkit-center); nullptr for any other value.
const char* TextAlign(const char* align, bool middle) {
    if (!align) return nullptr;
    if (!strcasecmp(align, "left")) return "left";
    if (!strcasecmp(align, "right")) return "right";
    if (middle && (!strcasecmp(align, "center") || !strcasecmp(align, "middle"))) return "-webkit-center";
    if (!strcasecmp(align, "center")) return "center";
    if (!strcasecmp(align, "justify")) return "justify";
    return nullptr;
}

// Adds the text alignment the element's align attribute sets, where it sets one.
template <class Element>
void AddAlign(Element& element, bool middle) {
    if (const char* align = TextAlign(element.get_attr("align"), middle))
        element.add_style(std::string("text-align: ") + align + ";", "");
}

// The table whose cell this is: the nearest table above it.
litehtml::element::ptr EnclosingTable(const litehtml::element* cell) {
    for (litehtml::element::ptr el = cell->parent(); el; el = el->parent()) {
        const char* tag = el->get_tagName();
        if (tag && !std::strcmp(tag, "table")) return el;
    }
    return nullptr;
}

// A table's border attribute: absent -1; present but empty or unparsed counts as 1.
int TableBorder(const litehtml::element& table) {
    const char* border = table.get_attr("border");
    if (!border) return -1;
    const int width = AttributeNumber(border);
    return width < 0 ? 1 : width;
}

// The width a col or colgroup's attribute sets (a number of pixels or a percentage); none when it
// sets none.
std::optional<litehtml::css_length> ColumnWidth(const litehtml::element& column) {
    const int pixels = AttributeNumber(column.get_attr("width"));
    if (pixels < 0) return std::nullopt;
    const bool percent = std::strchr(column.get_attr("width"), '%') != nullptr;
    litehtml::css_length width;
    width.set_value(float(pixels), percent ? litehtml::css_units_percentage : litehtml::css_units_px);
    return width;
}

int ColumnSpan(const litehtml::element& column) {
    const char* value = column.get_attr("span");
    return value ? std::stoi(EngineBudget::ClampedSpan(value, EngineBudget::kMaxColumnSpan)) : 1;
}

// Gives the grid's columns the widths the table's col and colgroup elements set, where no cell of
// the column sets one: a column so set keeps its width as a cell's width would keep it, and the
// room the table has over goes to the columns left free.
void ApplyColumnWidths(const std::vector<litehtml::element::ptr>& groups, litehtml::table_grid& grid) {
    int column = 0;
    auto set = [&](const std::optional<litehtml::css_length>& width, int span) {
        for (const int end = std::min(grid.cols_count(), column + span); column < end; ++column) {
            litehtml::css_length& own = grid.column(column).css_width;
            if (width && own.is_predefined()) own = *width;
        }
    };
    for (const litehtml::element::ptr& group : groups) {
        if (column >= grid.cols_count()) return;
        if (!std::strcmp(group->get_tagName(), "col")) {
            set(ColumnWidth(*group), ColumnSpan(*group));
            continue;
        }
        // A colgroup with col elements is theirs, each col's width else the group's; one without
        // spans columns itself.
        bool hasColumns = false;
        for (size_t k = 0; k < group->get_children_count() && column < grid.cols_count(); ++k) {
            const litehtml::element::ptr col = group->get_child(int(k));
            const char* tag = col->get_tagName();
            if (!tag || std::strcmp(tag, "col") != 0) continue;
            hasColumns = true;
            const std::optional<litehtml::css_length> own = ColumnWidth(*col);
            set(own ? own : ColumnWidth(*group), ColumnSpan(*col));
        }
        if (!hasColumns) set(ColumnWidth(*group), ColumnSpan(*group));
    }
}

class Table final : public EngineBudget::Checked<litehtml::el_table> {
public:
    using Checked::Checked;
    // litehtml drops a table's col and colgroup children and reads column widths from cells
    // only: the widths those set are kept here and given to the columns once the grid is made.
    bool appendChild(const litehtml::element::ptr& el) override {
        const char* tag = el ? el->get_tagName() : nullptr;
        if (tag && (!std::strcmp(tag, "colgroup") || !std::strcmp(tag, "col"))) {
            m_columnGroups.push_back(el);
            return true;
        }
        return Checked::appendChild(el);
    }
    void init() override {
        if (m_border_collapse == litehtml::border_collapse_collapse) CollapseRowGroupBorders();
        Checked::init();
        if (m_grid) ApplyColumnWidths(m_columnGroups, *m_grid);
    }
    void parse_attributes() override {
        litehtml::el_table::parse_attributes();
        std::string style;
        const int border = TableBorder(*this);
        if (border > 0) style += "border: " + std::to_string(border) + "px outset #808080;";
        const int spacing = AttributeNumber(get_attr("cellspacing"));
        if (spacing >= 0) style += "border-spacing: " + std::to_string(spacing) + "px;";
        // A table aligned left or right floats there, the text after it beside it; one centred
        // is set between equal margins.
        if (const char* align = get_attr("align")) {
            if (!strcasecmp(align, "left")) style += "float: left;";
            else if (!strcasecmp(align, "right")) style += "float: right;";
            else if (!strcasecmp(align, "center")) style += "margin-left: auto; margin-right: auto;";
        }
        if (!style.empty()) add_style(style, "");
    }
    int render(int x, int y, int maxWidth, bool secondPass) override {
        const int width = Checked::render(x, y, maxWidth, secondPass);
        PlaceBottomCaptions();
        return width;
    }
    // litehtml draws the rows' backgrounds and the cells, never the row groups': a group's
    // background is drawn first, behind each of its cells (not in the spacing between them), laid
    // out over the group's box as browsers lay it.
    void draw_children(litehtml::uint_ptr hdc, int x, int y, const litehtml::position* clip, litehtml::draw_flag flag,
                       int zindex) override {
        if (flag == litehtml::draw_block && m_grid) DrawRowGroups(hdc, x + m_pos.x, y + m_pos.y, clip);
        Checked::draw_children(hdc, x, y, clip, flag, zindex);
    }

private:
    // init_background_paint, reached as litehtml's own classes reach it.
    struct Painting : litehtml::html_tag {
        static void Init(litehtml::html_tag& el, const litehtml::position& box, litehtml::background_paint& paint,
                         const litehtml::background* background) {
            (el.*(&Painting::init_background_paint))(box, paint, background);
        }
    };
    // Each cell of a row group by its border box, the table's content box at (x, y).
    template <class Visit>
    static void ForCells(const litehtml::element& group, int x, int y, Visit&& visit) {
        for (size_t r = 0; r < group.get_children_count(); ++r) {
            const litehtml::element::ptr row = group.get_child(int(r));
            if (row->get_display() != litehtml::display_table_row) continue;
            for (size_t c = 0; c < row->get_children_count(); ++c) {
                const litehtml::element::ptr cell = row->get_child(int(c));
                if (cell->get_display() != litehtml::display_table_cell) continue;
                litehtml::position box = cell->get_position();
                box.x += x;
                box.y += y;
                box += cell->get_paddings();
                box += cell->get_borders();
                visit(box);
            }
        }
    }
    void DrawRowGroups(litehtml::uint_ptr hdc, int x, int y, const litehtml::position* clip) {
        for (const litehtml::element::ptr& child : m_children) {
            if (child->get_display() != litehtml::display_table_row_group) continue;
            const litehtml::background* background = child->get_background(true);
            auto* group = dynamic_cast<litehtml::html_tag*>(child.get());
            if (!background || !group) continue;
            // The group's box: from its first cell's top left to its last cell's bottom right.
            int left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
            ForCells(*group, x, y, [&](const litehtml::position& box) {
                left = std::min(left, box.left());
                top = std::min(top, box.top());
                right = std::max(right, box.right());
                bottom = std::max(bottom, box.bottom());
            });
            if (left > right || top > bottom) continue;
            if (clip && !litehtml::position(left, top, right - left, bottom - top).does_intersect(clip)) continue;
            litehtml::background_paint paint;
            Painting::Init(*group, litehtml::position(left, top, right - left, bottom - top), paint, background);
            ForCells(*group, x, y, [&](const litehtml::position& box) {
                if (clip && !box.does_intersect(clip)) return;
                paint.clip_box = box;
                get_document()->container()->draw_background(hdc, paint);
            });
        }
    }

    // litehtml sets every caption above the table: one whose side is the bottom goes below its
    // box instead, the rows moving up in its place.
    void PlaceBottomCaptions() {
        if (!m_grid || m_grid->captions().empty()) return;
        int below = 0;
        for (const litehtml::element::ptr& caption : m_grid->captions())
            if (AtBottom(*caption)) below += caption->height();
        if (below == 0) return;
        const litehtml::element::ptr& first = m_grid->captions().front();
        int top = first->get_position().y - first->content_margins_top();
        int bottom = m_pos.height - below + m_padding.bottom + m_borders.bottom;
        for (const litehtml::element::ptr& caption : m_grid->captions()) {
            int& at = AtBottom(*caption) ? bottom : top;
            litehtml::position& pos = caption->get_position();
            pos.y = at + caption->content_margins_top();
            at += caption->height();
        }
        for (int row = 0; row < m_grid->rows_count(); ++row) {
            if (m_grid->row(row).el_row) m_grid->row(row).el_row->get_position().y -= below;
            for (int col = 0; col < m_grid->cols_count(); ++col)
                if (litehtml::table_cell* cell = m_grid->cell(col, row); cell && cell->el) cell->el->get_position().y -= below;
        }
        m_grid->captions_height(m_grid->captions_height() - below);
        // The table's own box (its background and borders) ends above them: their height moves
        // to its bottom margin, so what follows lies where it did. Set here, as it is laid out,
        // never while it is drawn: the first screen is painted alongside a walk that reads it.
        m_pos.height -= below;
        m_margins.bottom += below;
    }
    static bool AtBottom(const litehtml::element& caption) {
        const char* side = caption.get_style_property("caption-side", true, nullptr);
        return side && !strcasecmp(side, "bottom");
    }
    // A cell's borders as litehtml reads them, the written ones and the ones it lays out with.
    struct Sides : litehtml::html_tag {
        static litehtml::css_border& Written(litehtml::html_tag& el, int side) {
            litehtml::css_borders& all = el.*(&Sides::m_css_borders);
            litehtml::css_border* sides[] = {&all.left, &all.top, &all.right, &all.bottom};
            return *sides[side];
        }
        static int& Used(litehtml::html_tag& el, int side) {
            litehtml::margins& all = el.*(&Sides::m_borders);
            int* sides[] = {&all.left, &all.top, &all.right, &all.bottom};
            return *sides[side];
        }
    };
    enum { kLeft, kTop, kRight, kBottom };
    static bool Drawn(const litehtml::css_border& border) { return border.style > litehtml::border_style_hidden; }
    // Whether el's side wins over the side it meets: drawn and wider (the one met keeps a tie).
    static bool Wins(litehtml::html_tag& el, int side, litehtml::html_tag& over, int overSide) {
        return Drawn(Sides::Written(el, side)) &&
               (!Drawn(Sides::Written(over, overSide)) || Sides::Used(el, side) > Sides::Used(over, overSide));
    }
    static void Give(litehtml::html_tag& from, int side, litehtml::html_tag& to, int toSide) {
        Sides::Written(to, toSide) = Sides::Written(from, side);
        Sides::Used(to, toSide) = Sides::Used(from, side);
    }
    static int Span(const litehtml::element& cell, const char* name) {
        const char* value = cell.get_attr(name);
        return value ? std::max(1, std::atoi(value)) : 1;
    }
    // A row group's cells, row by row, each with the column it begins at (spans from rows above
    // counted at the left only) and the group's edges it lies on.
    struct GroupCell {
        litehtml::html_tag* cell;
        int column;
        bool left, right, top, bottom;
    };
    static std::vector<std::vector<GroupCell>> GroupCells(const litehtml::element& group) {
        std::vector<std::vector<GroupCell>> rows;
        for (size_t r = 0; r < group.get_children_count(); ++r) {
            const litehtml::element::ptr row = group.get_child(int(r));
            if (row->get_display() != litehtml::display_table_row) continue;
            rows.emplace_back();
            for (size_t c = 0; c < row->get_children_count(); ++c) {
                const litehtml::element::ptr cell = row->get_child(int(c));
                if (cell->get_display() != litehtml::display_table_cell) continue;
                if (auto* tag = dynamic_cast<litehtml::html_tag*>(cell.get()))
                    rows.back().push_back({tag, 0, false, false, false, false});
            }
        }
        int leftCovered = 0;  // rows still covered at the left by a cell spanning down
        for (size_t r = 0; r < rows.size(); ++r) {
            std::vector<GroupCell>& cells = rows[r];
            const bool covered = leftCovered > 0;
            if (covered) --leftCovered;
            else if (!cells.empty()) leftCovered = Span(*cells.front().cell, "rowspan") - 1;
            int column = covered ? 1 : 0;
            for (size_t c = 0; c < cells.size(); ++c) {
                GroupCell& at = cells[c];
                at.column = column;
                column += Span(*at.cell, "colspan");
                at.left = c == 0 && !covered;
                at.right = c + 1 == cells.size();
                at.top = r == 0;
                at.bottom = r + size_t(Span(*at.cell, "rowspan")) >= rows.size();
            }
        }
        return rows;
    }
    // litehtml draws no row group's borders: under border-collapse they are the borders of the
    // cells on the group's edges where they win over the cells' own (wider, or the cell's none),
    // set before the grid reads the cells' borders; where two groups meet, the side that wins
    // there (the upper on a tie) is both cells', drawn once over the other as litehtml overlaps
    // them.
    void CollapseRowGroupBorders() {
        std::vector<GroupCell> above;  // the last row of the group before, when it had borders
        for (const litehtml::element::ptr& child : m_children) {
            if (child->get_display() != litehtml::display_table_row_group) continue;
            auto* group = dynamic_cast<litehtml::html_tag*>(child.get());
            if (!group) continue;
            bool any = false;
            for (int side = kLeft; side <= kBottom; ++side) any = any || Drawn(Sides::Written(*group, side));
            if (!any && above.empty()) continue;
            const std::vector<std::vector<GroupCell>> rows = GroupCells(*group);
            if (any)
                for (const std::vector<GroupCell>& cells : rows)
                    for (const GroupCell& at : cells)
                        for (const auto& [side, edge] : {std::pair{kLeft, at.left}, std::pair{kTop, at.top},
                                                         std::pair{kRight, at.right}, std::pair{kBottom, at.bottom}})
                            if (edge && Wins(*group, side, *at.cell, side)) Give(*group, side, *at.cell, side);
            if (!rows.empty())
                for (const GroupCell& below : rows.front())
                    for (const GroupCell& over : above)
                        if (over.column == below.column) {
                            if (Wins(*below.cell, kTop, *over.cell, kBottom)) Give(*below.cell, kTop, *over.cell, kBottom);
                            else if (Drawn(Sides::Written(*over.cell, kBottom))) Give(*over.cell, kBottom, *below.cell, kTop);
                        }
            above.clear();
            if (any && !rows.empty()) above = rows.back();
        }
    }
    std::vector<litehtml::element::ptr> m_columnGroups;
};

class Cell final : public EngineBudget::Checked<litehtml::el_td> {
public:
    using Checked::Checked;
    void parse_attributes() override {
        litehtml::el_td::parse_attributes();
        AddAlign(*this, true);
        litehtml::element::ptr table = EnclosingTable(this);
        if (!table) return;
        std::string style;
        if (TableBorder(*table) > 0) style += "border: 1px inset #808080;";
        const int padding = AttributeNumber(table->get_attr("cellpadding"));
        if (padding >= 0) style += "padding: " + std::to_string(padding) + "px;";
        if (!style.empty()) add_style(style, "");
    }
};

// Headings, divisions, captions and a table's row groups and rows: align sets how their text
// lines up (litehtml reads it of paragraphs, cells and rows only, and takes no "middle"), and on
// a row centres its cells' blocks too, as on a cell.
template <class Base, bool kMiddle>
class Aligned final : public EngineBudget::Checked<Base> {
public:
    using EngineBudget::Checked<Base>::Checked;
    void parse_attributes() override {
        Base::parse_attributes();
        AddAlign(*this, kMiddle);
        // A caption aligned to the bottom goes below its table.
        if (const char* align = this->get_attr("align"); align && !strcasecmp(align, "bottom") && this->m_tag == "caption")
            this->add_style("caption-side: bottom;", "");
    }
};

// Form controls: :checked, :disabled and :enabled match as their attributes say. litehtml
// matches a pseudo-class by the names an element holds, which nothing sets for these.
class FormControl final : public EngineBudget::Checked<litehtml::html_tag> {
public:
    using Checked::Checked;
    void parse_attributes() override {
        litehtml::html_tag::parse_attributes();
        const bool option = m_tag == "option";
        bool checked = false;
        if (option) {
            checked = get_attr("selected") != nullptr;
        } else if (m_tag == "input" && get_attr("checked")) {
            const char* type = get_attr("type", "");
            checked = !strcasecmp(type, "checkbox") || !strcasecmp(type, "radio");
        }
        if (checked) set_pseudo_class("checked", true);
        set_pseudo_class(get_attr("disabled") ? "disabled" : "enabled", true);
    }
    // A button's label lies in the middle of its height, as browsers set it. litehtml may keep
    // the lines of a render before (a float's second pass): they are set, not moved again.
    int render(int x, int y, int maxWidth, bool secondPass) override {
        const int width = Checked::render(x, y, maxWidth, secondPass);
        if (m_tag == "button" && !m_boxes.empty()) {
            const int top = m_boxes.front()->top();
            // A label taller than the button stands out of it equally above and below.
            const int shift = (m_pos.height - (m_boxes.back()->bottom() - top)) / 2 - top;
            if (shift != 0)
                for (const std::unique_ptr<litehtml::box>& box : m_boxes) box->y_shift(shift);
        }
        return width;
    }
};

// ol and ul: the type letter is case-sensitive, which attribute selectors here are not.
class List final : public EngineBudget::Checked<litehtml::html_tag> {
public:
    using Checked::Checked;
    void parse_attributes() override {
        litehtml::html_tag::parse_attributes();
        const char* type = get_attr("type");
        if (!type) return;
        const char* style = nullptr;
        if (!std::strcmp(type, "1")) style = "decimal";
        else if (!std::strcmp(type, "a")) style = "lower-alpha";
        else if (!std::strcmp(type, "A")) style = "upper-alpha";
        else if (!std::strcmp(type, "i")) style = "lower-roman";
        else if (!std::strcmp(type, "I")) style = "upper-roman";
        else if (!strcasecmp(type, "disc")) style = "disc";
        else if (!strcasecmp(type, "circle")) style = "circle";
        else if (!strcasecmp(type, "square")) style = "square";
        if (style) add_style(std::string("list-style-type: ") + style + ";", "");
    }
};

// A summary begins with the disclosure marker of its details: closed or open. The first summary
// of a details opens and closes it, by the details' index in document order.
class Summary final : public EngineBudget::Checked<litehtml::html_tag> {
public:
    using Checked::Checked;
    void Mark(bool open, int details) {
        if (m_details >= 0) return;
        m_details = details;
        const std::shared_ptr<litehtml::document> document = get_document();
        const litehtml::element::ptr marker = std::make_shared<litehtml::el_text>(open ? "\u25BE" : "\u25B8", document);
        const litehtml::element::ptr space = std::make_shared<litehtml::el_space>(" ", document);
        marker->parent(shared_from_this());
        space->parent(shared_from_this());
        m_children.insert(m_children.begin(), {marker, space});
    }
    int Details() const { return m_details; }

private:
    int m_details = -1;
};

// A details element shows its first summary only, until it is open: as written, unless the
// reader toggled it.
class Details final : public EngineBudget::Checked<litehtml::html_tag> {
public:
    Details(const std::shared_ptr<litehtml::document>& document, int index, bool toggled)
        : Checked(document), m_index(index), m_toggled(toggled) {}
    bool appendChild(const litehtml::element::ptr& el) override {
        if (!el) return false;
        const bool open = (get_attr("open") != nullptr) != m_toggled;
        if (!m_summary) {
            if (auto* summary = dynamic_cast<Summary*>(el.get())) {
                m_summary = true;
                summary->Mark(open, m_index);
                return Checked::appendChild(el);
            }
        }
        return open ? Checked::appendChild(el) : false;
    }

private:
    int m_index;
    bool m_toggled;
    bool m_summary = false;
};

bool BlockTag(const char* tag) {
    static constexpr const char* kBlocks[] = {"address", "article", "aside", "blockquote", "center", "dd", "div",
                                              "dl", "dt", "fieldset", "figure", "footer", "form", "h1", "h2", "h3",
                                              "h4", "h5", "h6", "header", "hr", "li", "main", "nav", "ol", "p",
                                              "pre", "section", "table", "ul"};
    for (const char* block : kBlocks)
        if (!std::strcmp(tag, block)) return true;
    return false;
}

// Where a break is among its parent's children. litehtml reads the styles of a parent's
// children in their order, so the search starts after the break found last: a paragraph of
// thousands of lines, each ended by a break, is gone through once, not once for each break.
size_t IndexInParent(const litehtml::element& parent, const litehtml::element* child) {
    thread_local const litehtml::element* lastParent = nullptr;
    thread_local size_t lastIndex = 0;
    const size_t count = parent.get_children_count();
    const size_t start = &parent == lastParent && lastIndex < count ? lastIndex : 0;
    for (size_t n = 0; n < count; ++n) {
        const size_t i = (start + n) % count;
        if (parent.get_child(int(i)).get() == child) {
            lastParent = &parent;
            lastIndex = i;
            return i;
        }
    }
    return count;
}

// A line break ends the line it is on; one on a line of its own (after another break, a block
// or at the start of its block, floats and white space aside) makes an empty line, which a block
// break of no height would not. Told once the styles before it are read (its parent reads its
// children's in order), so that a float is known as one; a height the page gives it stays.
class Break final : public litehtml::el_break {
public:
    using el_break::el_break;
    void parse_styles(bool reparse) override {
        if (!m_style.get_property("height") && LineOfItsOwn()) add_style("height: 1.2em;", "");
        el_break::parse_styles(reparse);
    }

private:
    bool LineOfItsOwn() const {
        litehtml::element::ptr parent = this->parent();
        if (!parent) return false;
        const size_t index = IndexInParent(*parent, this);
        for (size_t i = index; i-- > 0;) {
            litehtml::element::ptr before = parent->get_child(int(i));
            if (before->is_white_space() || before->get_float() != litehtml::float_none) continue;
            const char* tag = before->get_tagName();
            return before->is_break() || (tag && BlockTag(tag));
        }
        return true;
    }
};

// A picture that cannot be shown (missing, unreadable, refused) shows its alternative text. With
// no size from the page it takes the text's place: a box of the text's lines, wrapped at spaces to
// the width there is, its last line on the line's baseline. With a size, the box keeps that size
// (the text's and its frame's for a side the page left out) and is framed by a thin line, as
// browsers frame a broken picture; the text, wrapped to the width inside the frame, is drawn
// there from the top, cut at the sides and below: the first line, and each further one whose baseline
// the box holds.
class Image final : public litehtml::el_image {
public:
    using el_image::el_image;
    // align floats a picture to a side, or sets it on its line, as browsers read it.
    void parse_attributes() override {
        el_image::parse_attributes();
        // hspace and vspace are the margins beside it and above and below it.
        std::string space;
        if (const int h = AttributeNumber(get_attr("hspace")); h >= 0)
            space += "margin-left: " + std::to_string(h) + "px; margin-right: " + std::to_string(h) + "px;";
        if (const int v = AttributeNumber(get_attr("vspace")); v >= 0)
            space += "margin-top: " + std::to_string(v) + "px; margin-bottom: " + std::to_string(v) + "px;";
        if (!space.empty()) add_style(space, "");
        const char* align = get_attr("align");
        if (!align) return;
        static constexpr struct {
            const char* value;
            const char* style;
        } kAligns[] = {{"left", "float: left;"},
                       {"right", "float: right;"},
                       {"top", "vertical-align: top;"},
                       {"texttop", "vertical-align: text-top;"},
                       {"middle", "vertical-align: baseline;"},
                       {"absmiddle", "vertical-align: middle;"},
                       {"abscenter", "vertical-align: middle;"},
                       {"bottom", "vertical-align: baseline;"},
                       {"baseline", "vertical-align: baseline;"}};
        // "middle" sets the picture's middle on the line's baseline (where vertical-align: middle
        // would set it half the x-height above).
        m_middleOnBaseline = !strcasecmp(align, "middle");
        for (const auto& [value, style] : kAligns)
            if (!strcasecmp(align, value)) return add_style(style, "");
    }
    int get_base_line() override {
        if (!m_middleOnBaseline || get_display() != litehtml::display_inline_block) return el_image::get_base_line();
        return m_pos.height / 2 + content_margins_bottom();
    }
    int render(int x, int y, int maxWidth, bool secondPass) override {
        EngineBudget::Check();
        const Alternative alternative = ShowsAlternative();
        if (alternative == Alternative::kNone) {
            el_image::render(x, y, maxWidth, secondPass);
            FitBorderBox();
            return m_pos.width + content_margins_left() + content_margins_right();
        }
        litehtml::font_metrics metrics;
        if (alternative == Alternative::kInBox) {
            el_image::render(x, y, maxWidth, secondPass);
            FitBorderBox();
            const litehtml::uint_ptr font = get_font(&metrics);
            const bool widthGiven = !m_css_width.is_predefined();
            const int room = widthGiven ? m_pos.width : maxWidth - content_margins_left() - content_margins_right();
            Wrap(font, room - 2 * kInset);
            if (!widthGiven) m_pos.width = WidestLine() + 2 * kInset;
            if (m_css_height.is_predefined()) m_pos.height = int(m_lines.size()) * metrics.height + 2 * kInset;
            return m_pos.width + content_margins_left() + content_margins_right();
        }
        calc_outlines(maxWidth);
        const litehtml::uint_ptr font = get_font(&metrics);
        Wrap(font, maxWidth - content_margins_left() - content_margins_right());
        m_pos.move_to(x, y);
        m_pos.width = WidestLine();
        m_pos.height = int(m_lines.size() - 1) * metrics.height + metrics.ascent;
        calc_auto_margins(maxWidth);
        m_pos.x += content_margins_left();
        m_pos.y += content_margins_top();
        return m_pos.width + content_margins_left() + content_margins_right();
    }
    void draw(litehtml::uint_ptr hdc, int x, int y, const litehtml::position* clip) override {
        const Alternative alternative = ShowsAlternative();
        // With a box: its background and borders.
        if (alternative != Alternative::kInText) el_image::draw(hdc, x, y, clip);
        if (alternative == Alternative::kNone) return;
        litehtml::document_container* container = get_document()->container();
        litehtml::position box(m_pos.x + x, m_pos.y + y, m_pos.width, m_pos.height);
        litehtml::font_metrics metrics;
        const litehtml::uint_ptr font = get_font(&metrics);
        size_t lines = m_lines.size();
        if (alternative == Alternative::kInBox) {
            if (clip && !box.does_intersect(clip)) return;
            litehtml::borders frame;
            for (litehtml::border* side : {&frame.left, &frame.top, &frame.right, &frame.bottom}) {
                side->width = kFrame;
                side->style = litehtml::border_style_solid;
                side->color = kFrameColour;
            }
            container->draw_borders(hdc, frame, box, false);
            box = litehtml::position(box.x + kInset, box.y + kInset, std::max(0, box.width - 2 * kInset),
                                     std::max(0, box.height - 2 * kInset));
            container->set_clip(box, litehtml::border_radiuses(), true, true);
            // A further line whose baseline the box cuts off would leave marks that read as nothing.
            lines = std::min<size_t>(m_lines.size(), 1);
            while (lines < m_lines.size() && int(lines) * metrics.height + metrics.ascent <= box.height) ++lines;
        }
        const litehtml::web_color colour = get_color("color", true);
        for (size_t i = 0; i < lines; ++i) {
            const litehtml::position pos(box.x, box.y + int(i) * metrics.height, m_lines[i].width, metrics.height);
            if (clip && !pos.does_intersect(clip)) continue;
            container->draw_text(hdc, m_lines[i].text.c_str(), font, colour, pos);
        }
        if (alternative == Alternative::kInBox) container->del_clip();
    }

private:
    // litehtml sizes a picture's content box to its width and height whatever its box-sizing: a
    // border box's size holds its padding and borders (a side left free keeps the picture's shape).
    void FitBorderBox() {
        if (m_box_sizing != litehtml::box_sizing_border_box) return;
        const int across = m_padding.left + m_padding.right + m_borders.left + m_borders.right;
        const int down = m_padding.top + m_padding.bottom + m_borders.top + m_borders.bottom;
        const bool widthGiven = !m_css_width.is_predefined(), heightGiven = !m_css_height.is_predefined();
        if (!widthGiven && !heightGiven) return;
        litehtml::size natural;
        if (const char* src = get_attr("src")) get_document()->container()->get_image_size(src, nullptr, natural);
        if (widthGiven) m_pos.width = std::max(0, m_pos.width - across);
        if (heightGiven) m_pos.height = std::max(0, m_pos.height - down);
        if (widthGiven && !heightGiven && natural.width > 0)
            m_pos.height = m_pos.width * natural.height / natural.width;
        else if (heightGiven && !widthGiven && natural.height > 0)
            m_pos.width = m_pos.height * natural.width / natural.height;
    }
    enum class Alternative { kNone, kInText, kInBox };
    // The frame of a sized box, and the text's room from the box's edge.
    static constexpr int kFrame = 1;
    static constexpr int kInset = kFrame + 1;
    inline static const litehtml::web_color kFrameColour{0xA0, 0xA0, 0xA0};
    struct Line {
        std::string text;
        int width;
    };
    // Lines of the text no wider than width where spaces allow (a word a line for no width).
    void Wrap(litehtml::uint_ptr font, int width) {
        litehtml::document_container* container = get_document()->container();
        const std::string alt = get_attr("alt");
        m_lines.clear();
        size_t at = 0;
        while (at < alt.size()) {
            size_t end = alt.find(' ', at);
            if (end == std::string::npos) end = alt.size();
            const std::string word = alt.substr(at, end - at);
            if (!m_lines.empty() && width > 0 && !word.empty()) {
                const std::string joined = m_lines.back().text + " " + word;
                const int joinedWidth = container->text_width(joined.c_str(), font);
                if (joinedWidth <= width) {
                    m_lines.back() = {joined, joinedWidth};
                    at = end + 1;
                    continue;
                }
            }
            if (!word.empty()) m_lines.push_back({word, container->text_width(word.c_str(), font)});
            at = end + 1;
        }
        if (m_lines.empty()) m_lines.push_back({alt, container->text_width(alt.c_str(), font)});
    }
    int WidestLine() const {
        int widest = 0;
        for (const Line& line : m_lines) widest = std::max(widest, line.width);
        return widest;
    }
    Alternative ShowsAlternative() {
        if (!m_shows) {
            const char* alt = get_attr("alt");
            litehtml::size size;
            if (const char* src = get_attr("src")) get_document()->container()->get_image_size(src, nullptr, size);
            if (!alt || !*alt || size.width != 0 || size.height != 0) m_shows = Alternative::kNone;
            else if (m_css_width.is_predefined() && m_css_height.is_predefined()) m_shows = Alternative::kInText;
            else m_shows = Alternative::kInBox;
        }
        return *m_shows;
    }
    std::optional<Alternative> m_shows;  // empty: not yet known
    bool m_middleOnBaseline = false;
    std::vector<Line> m_lines;
};

std::string Alphabetic(int index, char first) {
    std::string text;
    for (int n = index; n > 0; n = (n - 1) / 26) text.insert(text.begin(), char(first + (n - 1) % 26));
    return text;
}

std::string Roman(int index, bool upper) {
    static const struct {
        int value;
        const char* digits;
    } kDigits[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
                   {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
    std::string text;
    for (const auto& digit : kDigits)
        for (; index >= digit.value; index -= digit.value) text += digit.digits;
    if (upper)
        for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Roman numerals run out past this; so do readers.
constexpr int kMaxRoman = 3999;

}  // namespace

void Disclosures::Toggle(std::vector<int> toggled) {
    std::sort(toggled.begin(), toggled.end());
    m_toggled = std::move(toggled);
}

litehtml::element::ptr Disclosures::Next(const std::shared_ptr<litehtml::document>& document) {
    const int index = m_count++;
    return std::make_shared<Details>(document, index, std::binary_search(m_toggled.begin(), m_toggled.end(), index));
}

int DetailsOf(const litehtml::element* summary) {
    // Asked of every element a page names: a final class is told by its type alone, where a
    // dynamic_cast would search the element's whole hierarchy.
    if (!summary || typeid(*summary) != typeid(Summary)) return -1;
    return static_cast<const Summary*>(summary)->Details();
}

litehtml::element::ptr CreateElement(const char* tag, const std::shared_ptr<litehtml::document>& document,
                                     Disclosures* disclosures) {
    if (!tag) return nullptr;
    if (!std::strcmp(tag, "br")) return std::make_shared<Break>(document);
    if (!std::strcmp(tag, "table")) return std::make_shared<Table>(document);
    if (!std::strcmp(tag, "td") || !std::strcmp(tag, "th")) return std::make_shared<Cell>(document);
    if (!std::strcmp(tag, "ol") || !std::strcmp(tag, "ul")) return std::make_shared<List>(document);
    if (!std::strcmp(tag, "img")) return std::make_shared<Image>(document);
    if (!std::strcmp(tag, "details") && disclosures) return disclosures->Next(document);
    if (!std::strcmp(tag, "summary")) return std::make_shared<Summary>(document);
    if (!std::strcmp(tag, "div")) return std::make_shared<Aligned<litehtml::el_div, true>>(document);
    if (tag[0] == 'h' && tag[1] >= '1' && tag[1] <= '6' && tag[2] == '\0')
        return std::make_shared<Aligned<litehtml::html_tag, false>>(document);
    if (tag[0] == 't' && tag[1] == 'r' && tag[2] == '\0') return std::make_shared<Aligned<litehtml::el_tr, true>>(document);
    if (!std::strcmp(tag, "caption") || !std::strcmp(tag, "thead") || !std::strcmp(tag, "tbody") ||
        !std::strcmp(tag, "tfoot"))
        return std::make_shared<Aligned<litehtml::html_tag, true>>(document);
    static constexpr const char* kControls[] = {"input", "button", "select", "textarea", "option", "optgroup", "fieldset"};
    for (const char* control : kControls)
        if (!std::strcmp(tag, control)) return std::make_shared<FormControl>(document);
    return nullptr;
}

namespace {

bool Space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// A legacy colour attribute as CSS: "#rgb", "#rrggbb", the same without "#", or a name of
// letters; anything else (which could close the rule it is put in) gives nothing.
std::string LegacyColour(std::string_view value) {
    while (!value.empty() && Space(value.front())) value.remove_prefix(1);
    while (!value.empty() && Space(value.back())) value.remove_suffix(1);
    const bool hash = !value.empty() && value.front() == '#';
    std::string_view digits = hash ? value.substr(1) : value;
    const bool hex = (digits.size() == 3 || digits.size() == 6) &&
                     std::all_of(digits.begin(), digits.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
    if (hex && (hash || digits.size() == 6)) return "#" + std::string(digits);
    if (!hash && !value.empty() && value.size() <= 32 &&
        std::all_of(value.begin(), value.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }))
        return std::string(value);
    return {};
}

// The body start tag's attributes, names lowered: the first "<body" followed by a space or ">".
std::vector<std::pair<std::string, std::string>> BodyAttributes(std::string_view html) {
    std::vector<std::pair<std::string, std::string>> attributes;
    size_t at = 0;
    while (true) {
        at = html.find('<', at);
        if (at == std::string_view::npos || html.size() - at < 6) return attributes;
        ++at;
        if (strncasecmp(html.data() + at, "body", 4) == 0 && (Space(html[at + 4]) || html[at + 4] == '>')) break;
    }
    at += 4;
    while (at < html.size()) {
        while (at < html.size() && (Space(html[at]) || html[at] == '/')) ++at;
        if (at >= html.size() || html[at] == '>') break;
        const size_t nameStart = at;
        while (at < html.size() && !Space(html[at]) && html[at] != '=' && html[at] != '>' && html[at] != '/') ++at;
        std::string name(html.substr(nameStart, at - nameStart));
        for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
        while (at < html.size() && Space(html[at])) ++at;
        std::string value;
        if (at < html.size() && html[at] == '=') {
            ++at;
            while (at < html.size() && Space(html[at])) ++at;
            if (at < html.size() && (html[at] == '"' || html[at] == '\'')) {
                const char quote = html[at++];
                const size_t end = html.find(quote, at);
                if (end == std::string_view::npos) break;
                value = std::string(html.substr(at, end - at));
                at = end + 1;
            } else {
                const size_t start = at;
                while (at < html.size() && !Space(html[at]) && html[at] != '>') ++at;
                value = std::string(html.substr(start, at - start));
            }
        }
        if (!name.empty()) attributes.emplace_back(std::move(name), std::move(value));
    }
    return attributes;
}

}  // namespace

std::string BodyRules(std::string_view html) {
    std::string body, link;
    for (const auto& [name, value] : BodyAttributes(html)) {
        const std::string colour = LegacyColour(value);
        if (colour.empty()) continue;
        if (name == "bgcolor") body += "background-color: " + colour + ";";
        else if (name == "text") body += "color: " + colour + ";";
        else if (name == "link") link = "color: " + colour + ";";
    }
    std::string rules;
    if (!body.empty()) rules += "\nbody { " + body + " }";
    if (!link.empty()) rules += "\na[href] { " + link + " }";
    return rules;
}

std::string MarkerText(litehtml::list_style_type type, int index) {
    switch (type) {
    case litehtml::list_style_type_lower_alpha:
    case litehtml::list_style_type_lower_latin:
        if (index > 0) return Alphabetic(index, 'a') + ".";
        break;
    case litehtml::list_style_type_upper_alpha:
    case litehtml::list_style_type_upper_latin:
        if (index > 0) return Alphabetic(index, 'A') + ".";
        break;
    case litehtml::list_style_type_lower_roman:
        if (index > 0 && index <= kMaxRoman) return Roman(index, false) + ".";
        break;
    case litehtml::list_style_type_upper_roman:
        if (index > 0 && index <= kMaxRoman) return Roman(index, true) + ".";
        break;
    default:
        break;
    }
    return std::to_string(index) + ".";
}

}  // namespace EngineHints
