// What litehtml computes of an element's style otherwise than browsers do, mended once it has:
// a border of currentColor or of no colour is drawn in the element's colour, not black; a height
// given to a border box (box-sizing: border-box) holds the padding and borders, as litehtml's
// widths do; max-height holds (min-height over it); blocks in a centring box have their margin
// box centred, and a block between auto margins lays its lines out where it stands; a table
// resets centring inside; numeric font weights and bolder and lighter give the weights browsers
// compute; a block scrolling on one axis holds its floats; and a table's header and footer groups
// are laid out as row groups, first and last.
#pragma once
#include <litehtml.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

namespace EngineComputed {

// What a table's row group was written as. litehtml lays out plain row groups only: a header or
// footer group it wraps in a row and a cell of its own, and their rows, never placed, are all
// drawn at the table's top left.
class RowGroup {
public:
    enum class Kind { kBody, kHeader, kFooter };
    Kind GroupKind() const { return m_groupKind; }

protected:
    Kind m_groupKind = Kind::kBody;
};

inline constexpr const char* kNormalWeight = "normal";

// A font weight as browsers compute it from the value written and the parent's weight; 0 for a
// value that gives none.
inline int ComputedWeight(const char* value, int parentWeight) {
    if (litehtml::t_strcasecmp(value, "normal") == 0) return 400;
    if (litehtml::t_strcasecmp(value, "bold") == 0) return 700;
    if (litehtml::t_strcasecmp(value, "bolder") == 0) return parentWeight < 350 ? 400 : parentWeight < 550 ? 700 : 900;
    if (litehtml::t_strcasecmp(value, "lighter") == 0) return parentWeight < 550 ? 100 : parentWeight < 750 ? 400 : 700;
    char* end = nullptr;
    const long number = std::strtol(value, &end, 10);
    return end != value && *end == '\0' && number >= 1 && number <= 1000 ? int(number) : 0;
}

inline bool IsRelativeWeight(const char* value) {
    return litehtml::t_strcasecmp(value, "bolder") == 0 || litehtml::t_strcasecmp(value, "lighter") == 0;
}

// A weight as litehtml reads it right: its two keywords, else the number after a 0, which keeps
// it out of the list of numbers litehtml reads as normal.
inline std::string WrittenWeight(int weight) {
    if (weight == 400) return "normal";
    if (weight == 700) return "bold";
    return "0" + std::to_string(weight);
}

// Blocks between auto margins beside a float are laid out twice (below): first where litehtml
// sets them, to find their margins, then where they stand. A block met within such a first pass
// is laid out once and leaves the pass to lay it out again, so that what lies deep in such blocks
// is laid out a number of times that grows with the square of its depth, not doubling with every
// level.
inline thread_local int t_firstPasses = 0;
inline thread_local bool t_leftToRelay = false;

template <class Base>
class Computed : public Base, public RowGroup {
public:
    explicit Computed(const std::shared_ptr<litehtml::document>& doc) : Base(doc) {}
    void parse_styles(bool reparse) override {
        if (this->m_tag.size() == 5 && this->m_tag == "table") StopCentring();
        Base::parse_styles(reparse);  // the children's too
        static constexpr const char* kColours[] = {"border-left-color", "border-top-color", "border-right-color",
                                                   "border-bottom-color"};
        litehtml::css_border* sides[] = {&this->m_css_borders.left, &this->m_css_borders.top,
                                         &this->m_css_borders.right, &this->m_css_borders.bottom};
        for (size_t i = 0; i < std::size(sides); ++i) {
            if (sides[i]->style <= litehtml::border_style_hidden) continue;  // nothing drawn: not looked up
            // A border given no colour is drawn in the element's colour, as one in currentColor.
            const char* colour = this->get_style_property(kColours[i], false, nullptr);
            if (!colour || litehtml::t_strcasecmp(colour, "currentcolor") == 0)
                sides[i]->color = this->get_color("color", true);
        }
        // <center> and a centring align attribute centre the blocks and tables inside as well as
        // the lines: an element whose text-align is -webkit-center centres its own lines, and a
        // block or table in it whose margins are not auto has its margin box centred.
        if (CentresBlocks(*this)) this->m_text_align = litehtml::text_align_center;
        m_marginBoxCentred = false;
        if ((this->m_display == litehtml::display_block || this->m_display == litehtml::display_table) &&
            this->m_float == litehtml::float_none && this->m_el_position != litehtml::element_position_absolute &&
            this->m_el_position != litehtml::element_position_fixed && !this->m_css_margins.left.is_predefined() &&
            !this->m_css_margins.right.is_predefined())
            if (const litehtml::element::ptr parent = this->parent(); parent && CentresBlocks(*parent))
                m_marginBoxCentred = true;
        if (this->m_display == litehtml::display_table_header_group ||
            this->m_display == litehtml::display_table_footer_group) {
            m_groupKind =
                this->m_display == litehtml::display_table_header_group ? Kind::kHeader : Kind::kFooter;
            this->m_display = litehtml::display_table_row_group;
        }
        if (this->m_display == litehtml::display_table || this->m_display == litehtml::display_inline_table)
            PlaceHeaderAndFooter();
        // overflow-x or overflow-y hiding or scrolling makes a block hold its floats, as overflow
        // does (litehtml reads overflow alone): a scrolling code block holds the button floated
        // in it. Nothing is clipped for it, as nothing scrolls.
        m_holdsFloats = (this->m_display == litehtml::display_block || this->m_display == litehtml::display_list_item) &&
                        (Scrolls("overflow-x") || Scrolls("overflow-y"));
    }
    // The element's own style was changed as it is read: what was looked up of it is looked up
    // again.
    virtual void StyleChanged() {}
    // Whether a rule the element holds may set its font-weight (else it only inherits one), and
    // its font-weight, its own or inherited (def when none), as get_style_property gives it.
    virtual bool MaySetFontWeight() const { return true; }
    virtual const char* InheritedFontWeight(const char* def) const {
        return this->get_style_property("font-weight", true, def);
    }
    bool is_floats_holder() const override { return m_holdsFloats || Base::is_floats_holder(); }
    // A block in a centring element keeps its margins, the room its margin box leaves shared
    // between them, as browsers set it: one of auto width fills the line and keeps its own.
    void calc_auto_margins(int parentWidth) override {
        const int before = this->m_margins.left;
        Base::calc_auto_margins(parentWidth);
        m_centredBy = this->m_margins.left - before;
        if (!m_marginBoxCentred) return;
        const int room = parentWidth - this->m_pos.width - this->m_padding.left - this->m_padding.right -
                         this->m_borders.left - this->m_borders.right - this->m_margins.left - this->m_margins.right;
        if (room <= 0) return;
        this->m_margins.left += room / 2;
        this->m_margins.right += room - room / 2;
        m_centredBy += room / 2;
    }
    // litehtml reads the numbers 100 to 700 as normal, and bolder and lighter as 600 and 300
    // whatever the parent's weight: an element's own weight is written as browsers compute it
    // (a number litehtml reads as written, after a 0), which the elements inside inherit.
    void init_font() override {
        // The inherited lookup is the one litehtml makes next (remembered): one of the two keywords
        // needs nothing, nor does a weight written here.
        const char* weight = MaySetFontWeight() ? InheritedFontWeight(kNormalWeight) : kNormalWeight;
        if (weight != kNormalWeight && std::strcmp(weight, "normal") != 0 && std::strcmp(weight, "bold") != 0 &&
            weight[0] != '0')
            if (const char* own = this->get_style_property("font-weight", false, nullptr)) {
                int parentWeight = 400;
                if (const litehtml::element::ptr parent = this->parent(); parent && IsRelativeWeight(own))
                    parentWeight =
                        std::max(1, ComputedWeight(parent->get_style_property("font-weight", true, "normal"), 400));
                if (const int computed = ComputedWeight(own, parentWeight); computed > 0) {
                    this->m_style.add_property("font-weight", WrittenWeight(computed).c_str(), nullptr, true, this);
                    StyleChanged();
                }
            }
        Base::init_font();
    }
    // The content's height, which litehtml lays out to and gives percentages inside against
    // (a body's percentage it gives less its padding and borders already, and a table's height
    // it counts as its border box already).
    bool get_predefined_height(int& height) const override {
        const bool given = Base::get_predefined_height(height);
        if (given && this->m_box_sizing == litehtml::box_sizing_border_box &&
            this->m_display != litehtml::display_table && this->m_display != litehtml::display_inline_table &&
            !(this->is_body() && this->m_css_height.units() == litehtml::css_units_percentage))
            height = std::max(0, height - this->m_padding.top - this->m_padding.bottom - this->m_borders.top -
                                     this->m_borders.bottom);
        return given;
    }

    // max-height, which litehtml reads and never applies: the box is cut to it (its content
    // drawn on past it, as past a height).
    int render(int x, int y, int maxWidth, bool secondPass) override {
        const int width = MayMove(y) ? RenderWhereItStands(x, y, maxWidth, secondPass)
                                     : Base::render(x, y, maxWidth, secondPass);
        if (!this->m_css_max_height.is_predefined() &&
            (this->m_display == litehtml::display_block || this->m_display == litehtml::display_inline_block ||
             this->m_display == litehtml::display_list_item)) {
            int most = ContentHeight(this->m_css_max_height);
            // min-height wins over max-height.
            if (most >= 0) most = std::max(most, ContentHeight(this->m_css_min_height));
            if (most >= 0 && this->m_pos.height > most) this->m_pos.height = most;
        }
        return width;
    }

private:
    // The content height a max-height or min-height gives; -1 for none (or a percentage of a
    // parent whose height is not given).
    int ContentHeight(litehtml::css_length length) const {
        if (length.is_predefined()) return -1;
        int height = -1;
        if (length.units() != litehtml::css_units_percentage) {
            height = this->get_document()->cvt_units(length, this->m_font_size);
        } else if (const litehtml::element::ptr parent = this->parent()) {
            int room = 0;  // a percentage only of a parent's given height
            if (parent->get_predefined_height(room)) height = int(length.val() * room / 100);
        }
        if (height >= 0 && this->m_box_sizing == litehtml::box_sizing_border_box)
            height = std::max(0, height - this->m_padding.top - this->m_padding.bottom - this->m_borders.top -
                                     this->m_borders.bottom);
        return height;
    }
    // litehtml lays a block between auto margins (or centred by its margin box) out at its
    // parent's left and finds the margins after: beside a float its lines were kept out of where
    // the float would be there. Whether the block may be such a one (narrower than its parent,
    // beside a float).
    bool MayMove(int y) const {
        const bool autoMargins = this->m_css_margins.left.is_predefined() && this->m_css_margins.right.is_predefined();
        if (this->m_display != litehtml::display_block || !(autoMargins || m_marginBoxCentred) ||
            (this->m_css_width.is_predefined() && this->m_css_max_width.is_predefined()) ||
            this->m_float != litehtml::float_none || this->m_el_position == litehtml::element_position_absolute ||
            this->m_el_position == litehtml::element_position_fixed || this->is_floats_holder())
            return false;
        const litehtml::element::ptr parent = this->parent();
        return parent && parent->get_floats_height() > y;
    }
    // Lays it out, then again where it stands (litehtml then adds the margins once more); also
    // when a block inside was left for it to lay out again.
    int RenderWhereItStands(int x, int y, int maxWidth, bool secondPass) {
        if (t_firstPasses > 0) {
            t_leftToRelay = true;
            return Base::render(x, y, maxWidth, secondPass);
        }
        t_leftToRelay = false;
        int width = 0;
        {
            ++t_firstPasses;
            struct Done {
                ~Done() { --t_firstPasses; }
            } done;
            width = Base::render(x, y, maxWidth, secondPass);
        }
        const int shift = m_centredBy;
        if (shift > 0 || t_leftToRelay) {
            t_leftToRelay = false;
            Base::render(x + shift, y, maxWidth, secondPass);
            this->m_pos.x -= shift;
        }
        return width;
    }
    // Whether the element's lines and blocks are centred (its own or an inherited -webkit-center).
    // Asked as its style is read: the inherited lookup is the one litehtml makes then, which the
    // style layer remembers for the load.
    static bool CentresBlocks(const litehtml::element& el) {
        const char* align = el.get_style_property("text-align", true, nullptr);
        return align && litehtml::t_strcasecmp(align, "-webkit-center") == 0;
    }
    // A table is centred by <center> and a centring align but sets what it holds at the start
    // again, as browsers reset -webkit-center on tables: its cells' text and blocks start at the
    // left (the right in a right-to-left region). Asked before its own style is read, while
    // nothing of it is remembered.
    void StopCentring() {
        const char* own = this->m_style.get_property("text-align");
        const litehtml::element::ptr parent = this->parent();
        const char* align = own ? own : parent ? parent->get_style_property("text-align", true, nullptr) : nullptr;
        if (!align || litehtml::t_strcasecmp(align, "-webkit-center") != 0) return;
        bool rightToLeft = false;
        for (const litehtml::element* el = this; el; el = el->parent().get())
            if (const char* dir = el->get_attr("dir")) {
                rightToLeft = litehtml::t_strcasecmp(dir, "rtl") == 0;
                break;
            }
        this->add_style(rightToLeft ? "text-align: right;" : "text-align: left;", "");
    }
    // Only values that hide or scroll: clip makes no block of its own in browsers, nor does
    // initial or another keyword that stands for visible.
    bool Scrolls(const char* name) const {
        const char* value = this->get_style_property(name, false, nullptr);
        if (!value) return false;
        for (const char* scrolls : {"hidden", "auto", "scroll", "overlay"})
            if (litehtml::t_strcasecmp(value, scrolls) == 0) return true;
        return false;
    }
    bool m_holdsFloats = false;
    bool m_marginBoxCentred = false;  // a block in a centring element, its margins not auto
    int m_centredBy = 0;               // what its last layout's centring added to its left margin
    // The first header group goes before the table's other row groups and the first footer group
    // after them, as browsers place them wherever they are written; further ones stay in place
    // as the row groups browsers take them for.
    void PlaceHeaderAndFooter() {
        litehtml::elements_vector& children = this->m_children;
        auto first = [&children](Kind kind) {
            return std::find_if(children.begin(), children.end(), [kind](const litehtml::element::ptr& child) {
                const auto* group = dynamic_cast<const RowGroup*>(child.get());
                return group && group->GroupKind() == kind;
            });
        };
        if (auto header = first(Kind::kHeader); header != children.end())
            std::rotate(children.begin(), header, std::next(header));
        if (auto footer = first(Kind::kFooter); footer != children.end())
            std::rotate(footer, std::next(footer), children.end());
    }
};

}  // namespace EngineComputed
