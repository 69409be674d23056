// What litehtml computes of an element's style otherwise than browsers do, mended once it has:
// a border of currentColor is drawn in the element's colour, not black, and a height given to a
// border box (box-sizing: border-box) holds the padding and borders, as litehtml's widths do.
#pragma once
#include <litehtml.h>

#include <algorithm>
#include <iterator>
#include <memory>

namespace EngineComputed {

template <class Base>
class Computed : public Base {
public:
    explicit Computed(const std::shared_ptr<litehtml::document>& doc) : Base(doc) {}
    void parse_styles(bool reparse) override {
        Base::parse_styles(reparse);
        static constexpr const char* kColours[] = {"border-left-color", "border-top-color", "border-right-color",
                                                   "border-bottom-color"};
        litehtml::css_border* sides[] = {&this->m_css_borders.left, &this->m_css_borders.top,
                                         &this->m_css_borders.right, &this->m_css_borders.bottom};
        for (size_t i = 0; i < std::size(sides); ++i) {
            if (sides[i]->style <= litehtml::border_style_hidden) continue;  // nothing drawn: not looked up
            const char* colour = this->get_style_property(kColours[i], false, nullptr);
            if (colour && litehtml::t_strcasecmp(colour, "currentcolor") == 0)
                sides[i]->color = this->get_color("color", true);
        }
    }
    // The content's height, which litehtml lays out to and gives percentages inside against
    // (a body's percentage it gives less its padding and borders already).
    bool get_predefined_height(int& height) const override {
        const bool given = Base::get_predefined_height(height);
        if (given && this->m_box_sizing == litehtml::box_sizing_border_box &&
            !(this->is_body() && this->m_css_height.units() == litehtml::css_units_percentage))
            height = std::max(0, height - this->m_padding.top - this->m_padding.bottom - this->m_borders.top -
                                     this->m_borders.bottom);
        return given;
    }
};

}  // namespace EngineComputed
