// Painting only what a tile shows. litehtml's draw walks the whole document for every tile, once
// for each layer; an element that knows how far up and down it and everything inside it paint
// skips its children when the tile lies wholly above or below that.
#pragma once
#include <litehtml.h>

#include <memory>

namespace EngineReach {

// How far an element and its descendants paint, up and down, from its parent's content origin
// (the origin litehtml draws it from); unknown, nothing is skipped.
struct Reach {
    bool known = false;
    // Its children are only words and spaces in flow, those drawn placed line after line (each
    // no higher and ending no higher than the one before): a tile draws the run of them it meets.
    bool words = false;
    int top = 0;
    int bottom = 0;
};

// Glyphs may reach past their line's box.
constexpr int kSlack = 64;
// An element with fewer children draws them all; one holding a long text draws the ones a tile
// meets (a link of a million words walked its million children for every tile).
constexpr size_t kManyWords = 256;

// Draws the children of an element whose Reach has words that meet the clip, litehtml's inline
// pass over children in flow; false where that cannot be told (then litehtml draws them all).
bool DrawWords(litehtml::element* el, const litehtml::position& origin, litehtml::uint_ptr hdc,
               const litehtml::position* clip, litehtml::draw_flag flag);

// An element of litehtml's class Base that skips drawing its children outside its reach.
template <class Base>
class Reaching : public Base, public Reach {
public:
    explicit Reaching(const std::shared_ptr<litehtml::document>& doc) : Base(doc) {}
    void draw_children(litehtml::uint_ptr hdc, int x, int y, const litehtml::position* clip, litehtml::draw_flag flag,
                       int zindex) override {
        if (known && clip && (y + bottom + kSlack <= clip->top() || y + top - kSlack >= clip->bottom())) return;
        if (words && this->m_overflow == litehtml::overflow_visible) {
            litehtml::position origin = this->m_pos;
            origin.x += x;
            origin.y += y;
            if (DrawWords(this, origin, hdc, clip, flag)) return;
        }
        Base::draw_children(hdc, x, y, clip, flag, zindex);
    }
};

// The children of an element as litehtml holds them, without taking a reference to each (its
// get_child hands out new ones); null when it has none.
const litehtml::elements_vector* Children(const litehtml::element* el);

// Where an element lies on the page, given where its parent does: its own position from its
// parent's, but for a box fixed to the view, which litehtml places against the view's box as
// laid out (the page's first screen) whatever lies around it.
inline litehtml::position Placed(litehtml::element* el, const litehtml::position& parent) {
    litehtml::position box = el->get_position();
    if (el->get_element_position() == litehtml::element_position_fixed) return box;
    box.x += parent.x;
    box.y += parent.y;
    return box;
}
// The same, walking its parents (litehtml's own placement adds up every parent's).
litehtml::position PlacedOnPage(litehtml::element* el);

// Measures the reach of every Reaching element of a laid-out document, walking it once. An
// element with a positioned element inside (placed against another box than its parent) stays
// unknown, as do a table's rows and cells, which litehtml places against the table: a table
// reaches as far as its own box.
// Each element is a step of the load running on this thread.
void Measure(const litehtml::element::ptr& root);

}  // namespace EngineReach
