// Line breaking and alignment that litehtml leaves out: it may break a line wherever one inline
// element ends and the next begins, starts a new line for a word too wide for a line that holds
// only a line break (leaving it empty), and sets justified text flush left. Each block lays out
// its lines through Place and has them justified through Justify.
#pragma once
#include <litehtml.h>

#include <functional>
#include <unordered_map>

namespace EngineFlow {

// The words that touch the word before them across an inline element's edge, with no space
// between (no line may break there), the words and spaces that white space not wrapping keeps
// with the item before them (a run of `nowrap` or `pre` in a block that wraps), and for the first
// word of each such run the widths of the word and of the run. Element addresses are only
// compared, never followed.
class Glue {
public:
    // Walks the document after its styles are read and before it is laid out.
    void Note(const litehtml::element::ptr& root, litehtml::document_container* container);
    struct Run {
        int head, whole;
    };
    // What is known of a word: whether it is glued to the one before, whether its white space
    // keeps it (or a space) with the item before, and whether it heads a run (with the run's
    // widths). One table, so that placing a word looks it up once.
    struct Word {
        bool glued = false;
        bool kept = false;
        bool heads = false;
        Run run{0, 0};
    };
    bool Empty() const { return m_words.empty(); }
    const Word* Find(const litehtml::element* word) const {
        const auto found = m_words.find(word);
        return found == m_words.end() ? nullptr : &found->second;
    }
    bool Glued(const litehtml::element* word) const {
        const Word* found = Find(word);
        return found && found->glued;
    }
    const Run* RunFrom(const litehtml::element* word) const {
        const Word* found = Find(word);
        return found && found->heads ? &found->run : nullptr;
    }

private:
    std::unordered_map<const litehtml::element*, Word> m_words;
};

// What a block knows of its lines before litehtml lays them out: whether a space in them is kept
// with the item before it (Glue::Note sets it), so that placing a space elsewhere asks nothing.
class Lines {
public:
    bool m_keepsSpaces = false;
};

// What a container of the document's glue is.
class GlueHolder {
public:
    virtual ~GlueHolder() = default;
    virtual const Glue& FlowGlue() const = 0;
};

// Places el in the block's lines through place (litehtml's own placing), keeping el on the last
// line where litehtml would break before it for no reason (or by the block's white space, not
// el's own), and breaking before a run of touching or kept words that the last line cannot hold.
// whiteSpace is the block's, which litehtml's placing reads; lines what the block knows of them.
int Place(const litehtml::element& block, const litehtml::box::vector& boxes, litehtml::white_space& whiteSpace,
          const Lines& lines, const litehtml::element::ptr& el,
          const std::function<int(const litehtml::element::ptr&)>& place);

// Places the float el in the block's lines through place, as Place does. A float that does not
// fit beside what the line it is met in already holds (code that cannot wrap, a long word, words
// that fill the line) goes below the line, as browsers set it, not over the line or with the
// line's words pushed down.
int PlaceFloat(litehtml::html_tag& block, const litehtml::box::vector& boxes, const litehtml::element::ptr& el,
               int maxWidth, const std::function<int(const litehtml::element::ptr&)>& place);

// Widens the spaces of each line of a justified block, but its last and each that ends with a
// forced break, so that the line fills the block's width.
void Justify(litehtml::element& block, const litehtml::box::vector& boxes, int width);

// litehtml gives a word the padding, border and margin of the inline elements it begins (ends) by
// climbing from the word through its inline ancestors, asking each whether the one below is its
// first (last) inline child, and counting an ancestor even where a level below said no: every
// word of a code element in a padded link got the link's padding. These carry a no up the climb:
// `own` is litehtml's answer for `child` of `parent`, the answer what the word is at.
bool BeginsInline(const litehtml::element* parent, const litehtml::element::ptr& child, bool own);
bool EndsInline(const litehtml::element* parent, const litehtml::element::ptr& child, bool own);

}  // namespace EngineFlow
