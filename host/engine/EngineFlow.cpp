#include "EngineFlow.h"

#include <el_text.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "EngineBudget.h"
#include "EngineCast.h"
#include "EngineReach.h"
#include "EngineWords.h"

namespace EngineFlow {

namespace {

// A line break placed before a run of touching words: a break that the page did not write.
class RunBreak final : public litehtml::el_text {
public:
    explicit RunBreak(const std::shared_ptr<litehtml::document>& doc) : el_text("", doc) {}
    bool is_break() const override { return true; }
};

// Stands for a run's width where litehtml asks whether a line can hold it.
class Probe final : public litehtml::el_text {
public:
    Probe(const std::shared_ptr<litehtml::document>& doc, int width) : el_text("", doc) { m_pos.width = width; }
};

bool Holds(const litehtml::box& line, const litehtml::element::ptr& like, int width) {
    const auto probe = std::make_shared<Probe>(like->get_document(), width);
    return line.can_hold(probe, litehtml::white_space_normal);
}

std::string TextOf(litehtml::element& el) {
    std::string text;
    el.get_text(text);
    return text;
}

int WidthOf(litehtml::element& word, litehtml::document_container* container) {
    return container->text_width(TextOf(word).c_str(), word.get_font()) + word.get_inline_shift_left() +
           word.get_inline_shift_right();
}

// litehtml keeps the floats of a block in the nearest element that holds floats (in that
// element's coordinates), with the edges of its lines cached by height: reached as litehtml's own
// classes reach them, for an element of any of them.
struct Floats : litehtml::html_tag {
    static void Moved(litehtml::html_tag& holder) {
        (holder.*(&Floats::m_cache_line_left)).invalidate();
        (holder.*(&Floats::m_cache_line_right)).invalidate();
    }
};

// An element's line box, which litehtml sets as a line ends.
struct LineOf : litehtml::element {
    static litehtml::box*& Of(litehtml::element& el) { return el.*(&LineOf::m_box); }
};

// The height litehtml would give the line if it ended now: worked out on a copy, with what ending
// it does to the items (their places, the white space that ends it hidden, their line) undone.
int HeightSoFar(const litehtml::box& line) {
    litehtml::line_box copy = static_cast<const litehtml::line_box&>(line);
    litehtml::elements_vector items;
    copy.get_elements(items);
    struct Was {
        litehtml::position pos;
        bool skip;
        litehtml::box* line;
    };
    std::vector<Was> was;
    was.reserve(items.size());
    for (const litehtml::element::ptr& item : items) was.push_back({item->get_position(), item->skip(), LineOf::Of(*item)});
    copy.finish();
    for (size_t i = 0; i < items.size(); ++i) {
        items[i]->get_position() = was[i].pos;
        items[i]->skip(was[i].skip);
        LineOf::Of(*items[i]) = was[i].line;
    }
    return std::max(copy.height(), 0);
}

litehtml::html_tag* FloatsHolder(litehtml::element& block) {
    litehtml::element* at = &block;
    litehtml::element::ptr held;  // each parent taken is held while it is looked at
    while (at && !at->is_floats_holder()) {
        held = at->parent();
        at = held.get();
    }
    return dynamic_cast<litehtml::html_tag*>(at);
}

}  // namespace

int PlaceFloat(litehtml::html_tag& block, const litehtml::box::vector& boxes, const litehtml::element::ptr& el,
               int maxWidth, const std::function<int(const litehtml::element::ptr&)>& place) {
    // litehtml sets a float at the top of the line it meets it in, beside whatever that line holds,
    // and lays the line out again narrower: the line's words go down a line, or run under the
    // float where they cannot wrap. A float that does not fit beside them goes below the line.
    // Hidden and positioned boxes are no floats to litehtml, whatever their float.
    if (boxes.empty() || boxes.back()->get_type() != litehtml::box_line ||
        el->get_display() == litehtml::display_none ||
        el->get_element_position() == litehtml::element_position_absolute ||
        el->get_element_position() == litehtml::element_position_fixed)
        return place(el);
    litehtml::box& line = *boxes.back();
    const int top = line.top();
    if (line.width() <= 0 || line.is_empty() || block.get_cleared_top(el, top) != top) return place(el);
    litehtml::html_tag* holder = FloatsHolder(block);
    if (!holder) return place(el);
    const bool left = el->get_float() == litehtml::float_left;
    int lineLeft = 0, lineRight = maxWidth;
    const auto edges = [&](int y) {
        lineLeft = 0;
        lineRight = maxWidth;
        block.get_line_left_right(y, maxWidth, lineLeft, lineRight);
    };
    edges(top);
    // Laid out as litehtml lays it out there, for its width; white space ending the line hangs.
    el->render(left ? lineLeft : 0, top, lineRight);
    litehtml::elements_vector items;
    line.get_elements(items);
    int content = line.right();
    for (auto item = items.rbegin(); item != items.rend() && item->get()->is_white_space(); ++item)
        if (!item->get()->skip()) content -= item->get()->width();
    if (content + el->width() <= lineRight) return place(el);
    // Set below the line as litehtml sets a float, beside the floats there (an earlier one moved
    // down, one that ends above it), lower still where it does not fit. The line stays as it is.
    int at = block.get_cleared_top(el, top + HeightSoFar(line));
    edges(at);
    if (lineLeft + el->width() > lineRight) {
        at = block.find_next_line_top(at, el->width(), maxWidth);
        edges(at);
    }
    el->get_position().x = (left ? lineLeft : lineRight - el->width()) + el->content_margins_left();
    el->get_position().y = at + el->content_margins_top();
    block.add_float(el, 0, 0);
    Floats::Moved(*holder);
    if (left) return el->right();
    // As litehtml gives a float on the right: the room the floats there take.
    edges(at);
    return maxWidth - lineRight;
}

namespace {

bool Wraps(litehtml::white_space ws) {
    return ws == litehtml::white_space_normal || ws == litehtml::white_space_pre_line ||
           ws == litehtml::white_space_pre_wrap;
}

// The block whose lines an inline item is laid out in: its nearest parent that is no inline
// element.
litehtml::element::ptr LinesHolder(const litehtml::element& item) {
    litehtml::element::ptr at = item.parent();
    while (at && at->get_display() == litehtml::display_inline && !at->is_replaced()) at = at->parent();
    return at;
}

}  // namespace

void Glue::Note(const litehtml::element::ptr& root, litehtml::document_container* container) {
    m_words.clear();
    // Depth first in document order; an element that is not inline ends the run going into it
    // and the one coming out of it (an entry with no element).
    // The document holds every element while the walk runs (nothing here runs page code), so
    // the walk keeps plain addresses: a counted copy of each child costs more than the walk.
    // Each entry carries the white space of its parent (what a word's own breaking follows) and
    // whether the block laying it out may wrap at all.
    struct Entry {
        litehtml::element* el;
        bool wraps;       // its parent's white space wraps
        bool breaks;      // and keeps written breaks
        bool blockWraps;
    };
    std::vector<Entry> pending{{root.get(), true, false, true}};
    EngineCast::Remembered<Lines, litehtml::element> linesOf;
    litehtml::element* last = nullptr;  // the last word, while no line may break after it
    litehtml::element* head = nullptr;  // the first word of the run it ends
    // The item before, in the same run of inline content: none, a space a line may break after,
    // a word whose white space wraps, or an item whose white space does not.
    enum class Before { kNone, kWrappingSpace, kWrapping, kKept } before = Before::kNone;
    EngineBudget::Steps steps;
    EngineCast::Remembered<litehtml::el_text, litehtml::element> textOf;
    // Adds a word or space to the run its head begins.
    auto join = [&](litehtml::element* el) {
        const int width = WidthOf(*el, container);
        Word& first = m_words[head];
        if (!first.heads) {
            first.heads = true;
            first.run.head = first.run.whole = WidthOf(*head, container);
        }
        first.run.whole += width;
    };
    while (!pending.empty()) {
        const Entry entry = pending.back();
        litehtml::element* const el = entry.el;
        pending.pop_back();
        steps.Check();
        if (!el) {
            last = nullptr;
            before = Before::kNone;
            continue;
        }
        const litehtml::style_display display = el->get_display();
        if (display == litehtml::display_none || el->is_comment()) continue;
        // Words report inline text; the cast only confirms the few that do.
        if (display == litehtml::display_inline_text && textOf(el)) {
            const bool wraps = entry.wraps;
            const bool space = el->is_space() || el->is_white_space();
            // Only preformatted text writes breaks (litehtml asks the parent's white space again).
            if (space && entry.breaks && el->is_break()) {
                last = nullptr;
                before = Before::kNone;
                continue;
            }
            // A line may break after a space whose own white space wraps, and elsewhere only
            // where both sides' white space wraps; nowhere in a block that does not wrap.
            const bool kept = entry.blockWraps && (before == Before::kWrapping || before == Before::kKept) &&
                               !(space && wraps) && (!wraps || before == Before::kKept);
            if (kept) {
                m_words[el].kept = true;
                if (head) join(el);
            }
            if (space) {
                last = nullptr;
                if (!kept) head = nullptr;
                else if (Lines* lines = linesOf(LinesHolder(*el).get())) lines->m_keepsSpaces = true;
                before = wraps ? Before::kWrappingSpace : Before::kKept;
                continue;
            }
            before = wraps ? Before::kWrapping : Before::kKept;
            // Words of one parent came from one text, split where a line may break; across an
            // element's edge only a space or the splitter's own opportunities part them.
            if (last && last->parent() != el->parent() && !EngineWords::BreaksBetween(TextOf(*last), TextOf(*el))) {
                Word& word = m_words[el];
                word.glued = true;
                if (!word.kept) join(el);
            } else if (!kept) {
                head = el;
            }
            last = el;
            continue;
        }
        const char* tag = el->get_tagName();
        const bool inlineElement = display == litehtml::display_inline && !el->is_replaced() &&
                                   !(tag && std::strcmp(tag, "wbr") == 0);  // a written break opportunity
        if (!inlineElement) {
            last = nullptr;
            before = Before::kNone;
            pending.push_back({nullptr, entry.wraps, entry.breaks, entry.blockWraps});
        }
        if (const litehtml::elements_vector* children = EngineReach::Children(el)) {
            const litehtml::white_space own = el->get_white_space();
            const bool wraps = Wraps(own);
            const bool breaks = own != litehtml::white_space_normal && own != litehtml::white_space_nowrap;
            const bool blockWraps = inlineElement ? entry.blockWraps : wraps;
            for (auto child = children->rbegin(); child != children->rend(); ++child)
                pending.push_back({child->get(), wraps, breaks, blockWraps});
        }
    }
}

int Place(const litehtml::element& block, const litehtml::box::vector& boxes, litehtml::white_space& whiteSpace,
          const Lines& lines, const litehtml::element::ptr& el,
          const std::function<int(const litehtml::element::ptr&)>& place) {
    // White space that would begin a line beside a float makes no line: litehtml would start a
    // line box for it, below a float as wide as the block (a sidebar's page column), and a float
    // after it would be set at that line's top, not beside the first. Elsewhere it stays, as the
    // line's height and baseline (the strut browsers give every line) come of it.
    if ((boxes.empty() || boxes.back()->get_type() != litehtml::box_line) && el->is_white_space()) {
        auto& holder = const_cast<litehtml::element&>(block);  // asks only where its floats are
        const int top = boxes.empty() ? 0 : boxes.back()->bottom();
        constexpr int kFar = 1 << 29;
        if (holder.get_line_left(top) > 0 || holder.get_line_right(top, kFar) < kFar) return 0;
    }
    if (el->get_display() != litehtml::display_inline_text || boxes.empty() ||
        boxes.back()->get_type() != litehtml::box_line)
        return place(el);
    litehtml::box& line = *boxes.back();
    // Whether the line shows anything by its width: its items are not looked through for each
    // word placed (a long line holds many).
    const bool shown = line.width() > 0;
    // A space matters only in a block that keeps some, where it would begin a line its white
    // space keeps it off (a written break is a space no line holds; only then is it asked, as
    // litehtml asks the parent's white space for it).
    if (el->is_space() || el->is_white_space()) {
        if (!lines.m_keepsSpaces || !shown || line.can_hold(el, whiteSpace)) return place(el);
    } else if (el->is_break()) {
        return place(el);
    }
    bool keep = false;
    if (!shown) {
        // A word on a line after a break, wide or not, stays there.
        litehtml::elements_vector items;
        line.get_elements(items);
        for (const litehtml::element::ptr& item : items) keep = keep || item->is_break();
    }
    // The glue matters only on a line that shows something, and only where a page has any.
    const Glue* glue = nullptr;
    if (shown) {
        // Asked for every word placed, of the one container a page process lays pages out with.
        thread_local EngineCast::Remembered<const GlueHolder, litehtml::document_container> holderOf;
        const auto* holder = holderOf(block.get_document()->container());
        if (holder && !holder->FlowGlue().Empty()) glue = &holder->FlowGlue();
    }
    const bool wraps = Wraps(whiteSpace);
    // A word touching the word before it stays with it, and so does an item its white space
    // keeps there.
    const Glue::Word* word = glue && !keep ? glue->Find(el.get()) : nullptr;
    if (word && (word->glued || word->kept)) keep = true;
    if (!keep && wraps && word && word->heads)
        if (const Glue::Run& run = word->run; Holds(line, el, run.head) && !Holds(line, el, run.whole)) {
            const auto lineBreak = std::make_shared<RunBreak>(el->get_document());
            lineBreak->parent(el->parent());
            place(lineBreak);
        }
    if (!keep) return place(el);
    const litehtml::white_space own = whiteSpace;
    whiteSpace = litehtml::white_space_nowrap;  // litehtml's placing then keeps el on the line
    struct Restore {
        litehtml::white_space& to;
        litehtml::white_space was;
        ~Restore() { to = was; }
    } restore{whiteSpace, own};
    return place(el);
}

void Justify(litehtml::element& block, const litehtml::box::vector& boxes, int width) {
    for (size_t i = 0; i + 1 < boxes.size(); ++i) {
        litehtml::box& line = *boxes[i];
        litehtml::box& next = *boxes[i + 1];
        // The last line of a paragraph (a block follows) is set as it is.
        if (line.get_type() != litehtml::box_line || next.get_type() != litehtml::box_line) continue;
        litehtml::elements_vector following;
        next.get_elements(following);
        // The page's own break begins the next line; one placed before a run does not end a paragraph.
        if (!following.empty() && following.front()->is_break() && !dynamic_cast<RunBreak*>(following.front().get()))
            continue;
        litehtml::elements_vector items;
        line.get_elements(items);
        size_t first = items.size(), end = 0;
        for (size_t k = 0; k < items.size(); ++k) {
            if (items[k]->skip() || items[k]->is_break() || items[k]->is_white_space() || items[k]->is_space()) continue;
            first = std::min(first, k);
            end = k + 1;
        }
        std::vector<size_t> spaces;
        for (size_t k = first; k < end; ++k)
            if (!items[k]->skip() && (items[k]->is_white_space() || items[k]->is_space())) spaces.push_back(k);
        if (spaces.empty()) continue;
        int left = 0, right = width;
        block.get_line_left_right(line.top(), width, left, right);
        const int extra = right - line.right();
        if (extra <= 0) continue;
        int shift = 0;
        size_t space = 0;
        for (size_t k = first; k < end; ++k) {
            items[k]->get_position().x += shift;
            if (space < spaces.size() && spaces[space] == k) {
                const int add = int(int64_t(extra) * int64_t(space + 1) / int64_t(spaces.size()) -
                                    int64_t(extra) * int64_t(space) / int64_t(spaces.size()));
                items[k]->get_position().width += add;
                shift += add;
                ++space;
            }
        }
    }
}

namespace {

// The last answer of a climb on this thread: litehtml asks only while climbing, one word at a
// time, each question's child the element asked before.
struct Climb {
    const litehtml::element* asked = nullptr;
    bool at = false;
};

bool Carry(Climb& climb, const litehtml::element* parent, const litehtml::element::ptr& child, bool own) {
    // A word or inline block begins a climb; an inline element continues the one it was asked in.
    const bool continues = child->get_display() == litehtml::display_inline && climb.asked == child.get();
    const bool at = own && (!continues || climb.at);
    climb = {parent, at};
    return at;
}

thread_local Climb t_begins;
thread_local Climb t_ends;

}  // namespace

bool BeginsInline(const litehtml::element* parent, const litehtml::element::ptr& child, bool own) {
    return Carry(t_begins, parent, child, own);
}

bool EndsInline(const litehtml::element* parent, const litehtml::element::ptr& child, bool own) {
    return Carry(t_ends, parent, child, own);
}

}  // namespace EngineFlow
