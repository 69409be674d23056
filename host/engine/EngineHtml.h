// The page's HTML as gumbo reads it, for the passes that rewrite spans of it before litehtml
// reads it.
#pragma once
#include <gumbo.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace EngineHtml {

// gumbo's tree of the HTML, keeping no parse errors (gumbo copies the stack of open elements
// into each it keeps, which is quadratic on a deep page); freed with the object.
class Parsed {
public:
    explicit Parsed(const std::string& html);
    ~Parsed();
    Parsed(const Parsed&) = delete;
    Parsed& operator=(const Parsed&) = delete;
    // Elements and templates in document order; none when gumbo read nothing.
    std::vector<const GumboNode*> Elements() const;

private:
    GumboOptions m_options;
    GumboOutput* m_output;
};

// A span of the HTML (offset and length) and what takes its place.
struct Edit {
    size_t offset, length;
    std::string text;
};

// The HTML with each edit's span replaced; an edit overlapping one before it, or running past the
// end, is left out.
std::string Edited(const std::string& html, std::vector<Edit> edits);

// Where a span gumbo points at begins in html; npos when it does not lie wholly inside.
size_t OffsetIn(const std::string& html, const char* at, size_t length);

// What names a frame's page in a frameset's list, given the page's <base href> (empty: none)
// and the frame's src as written: its title, its file name, or empty to take the src's last part.
using FrameNamer = std::function<std::string(const std::string& base, const std::string& source)>;

// Whether the HTML may hold a tab in preformatted text: one written or a reference to one, and a
// pre or listing element.
bool MayHaveTabsInPre(std::string_view html);

// The edits that write each tab in the text of pre and listing elements as the spaces up to its
// stop, columns counted from each line's start across the inline elements within.
std::vector<Edit> PreTabEdits(const Parsed& parsed, const std::string& html);

// A frameset page as a page to read: what its <noframes> hold, in the body, after the head it
// has; without <noframes>, a list of its frames' pages, each a link to follow named by the
// frame's title attribute, else by nameOf. Empty for a page that is no frameset.
std::string FramesetAsPage(const std::string& html, const FrameNamer& nameOf = {});

// A page's <title>, its spaces folded; empty when it has none, or when the HTML ends before the
// title does (a page's first bytes only).
std::string TitleOf(const std::string& html);

// The last segment of a reference's path, as written; the reference itself when that is empty.
std::string FileNameOf(std::string_view reference);

// Text as HTML shows it: markup characters and quotes written as references.
std::string Escaped(std::string_view text);

}  // namespace EngineHtml
