// The page's HTML as gumbo reads it, for the passes that rewrite spans of it before litehtml
// reads it.
#pragma once
#include <gumbo.h>

#include <cstddef>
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

// Whether the HTML may hold a tab in preformatted text: one written or a reference to one, and a
// pre or listing element.
bool MayHaveTabsInPre(std::string_view html);

// The edits that write each tab in the text of pre and listing elements as the spaces up to its
// stop, columns counted from each line's start across the inline elements within.
std::vector<Edit> PreTabEdits(const Parsed& parsed, const std::string& html);

// A frameset page as a page to read: what its <noframes> hold, in the body, after the head it
// has; without <noframes>, a list of its frames' pages, each a link to follow. Empty for a page
// that is no frameset.
std::string FramesetAsPage(const std::string& html);

// Text as HTML shows it: markup characters and quotes written as references.
std::string Escaped(std::string_view text);

}  // namespace EngineHtml
