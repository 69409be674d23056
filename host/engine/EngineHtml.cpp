/*
 * Finds things in a page's HTML through gumbo's tree and answers with text: a title, a rewritten
 * page, or edits to the source. PreTabEdits walks a Parsed tree and returns spans as offsets into
 * the HTML, which Edited then splices in one pass; FramesetAsPage parses for itself and writes a
 * new page. gumbo's nodes point into the string they were parsed from, so that string has to stay
 * alive and unchanged while the tree is used, and OffsetIn has to be given the same one.
 */
#include "EngineHtml.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

#include "EngineWords.h"

namespace EngineHtml {

Parsed::Parsed(const std::string& html) : m_options(kGumboDefaultOptions) {
    m_options.max_errors = 0;
    m_output = gumbo_parse_with_options(&m_options, html.data(), html.size());
}

// gumbo takes its deallocator from the options, so m_options has to live as long as the tree.
Parsed::~Parsed() {
    if (m_output) gumbo_destroy_output(&m_options, m_output);
}

std::vector<const GumboNode*> Parsed::Elements() const {
    std::vector<const GumboNode*> elements;
    if (!m_output) return elements;
    std::vector<const GumboNode*> pending{m_output->root};
    while (!pending.empty()) {
        const GumboNode* node = pending.back();
        pending.pop_back();
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) continue;
        elements.push_back(node);
        const GumboVector& children = node->v.element.children;
        // Pushed last to first, so the first child is popped next and its subtree comes before its
        // siblings: document order without recursion, however deep the page.
        for (unsigned i = children.length; i-- > 0;) pending.push_back(static_cast<const GumboNode*>(children.data[i]));
    }
    return elements;
}

// at marks the end of the source already dealt with. With edits {2, 3, "x"} and {4, 1, "y"}, the
// first moves it to 5, so the second, starting at 4, is skipped. The stable sort keeps insertions
// at the same offset in the order given.
std::string Edited(const std::string& html, std::vector<Edit> edits) {
    std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.offset < b.offset; });
    std::string out;
    size_t at = 0;
    for (const Edit& edit : edits) {
        // The offset is tested before the subtraction, which would wrap round for an offset past
        // the end.
        if (edit.offset < at || edit.offset > html.size() || edit.length > html.size() - edit.offset) continue;
        out.append(html, at, edit.offset - at).append(edit.text);
        at = edit.offset + edit.length;
    }
    return out.append(html, at, std::string::npos);
}

// A null pointer, as gumbo gives for a tag the source doesn't have, yields npos. An empty span at
// the very end counts as inside and gives html.size().
size_t OffsetIn(const std::string& html, const char* at, size_t length) {
    if (at < html.data() || at > html.data() + html.size() || length > size_t(html.data() + html.size() - at))
        return std::string::npos;
    return size_t(at - html.data());
}

namespace {

// An attribute written empty counts as missing. The value belongs to gumbo's tree and must be
// copied to outlast it.
const char* Attribute(const GumboElement& element, const char* name) {
    const GumboAttribute* attribute = gumbo_get_attribute(&element.attributes, name);
    return attribute && *attribute->value ? attribute->value : nullptr;
}

// The texts directly inside an element (a title's, or the raw text of <noframes>).
std::string TextOf(const GumboElement& element) {
    std::string text;
    for (unsigned i = 0; i < element.children.length; ++i) {
        const auto* child = static_cast<const GumboNode*>(element.children.data[i]);
        if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE || child->type == GUMBO_NODE_CDATA)
            text += child->v.text.text;
    }
    return text;
}

// Runs of spaces as one, none at either end.
std::string Folded(std::string_view text) {
    std::string out;
    bool space = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
            // A space is noted here and written before the next other character, so leading and
            // trailing ones vanish: "  a \n b " gives "a b".
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

}  // namespace

std::string TitleOf(const std::string& html) {
    const Parsed parsed(html);
    for (const GumboNode* node : parsed.Elements()) {
        const GumboElement& element = node->v.element;
        if (element.tag != GUMBO_TAG_TITLE) continue;
        if (element.original_end_tag.length == 0) return {};  // cut off with the bytes read
        return Folded(TextOf(element));
    }
    return {};
}

std::string FileNameOf(std::string_view reference) {
    // The query and fragment go first, since a slash in them is no part of the path: "a/b/?q=x/y"
    // becomes "a/b/", then "a/b", and the name is "b". For "/" nothing is left, and the reference
    // comes back whole.
    std::string_view path = reference.substr(0, reference.find_first_of("?#"));
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    const size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return std::string(name.empty() ? reference : name);
}

// A text search without a parse that matches beginnings, so "&#96;" passes for "&#9" and "<prefix"
// for "<pre". PreTabEdits still makes edits only for text that holds a real tab.
bool MayHaveTabsInPre(std::string_view html) {
    auto has = [html](const char* what) {
        const size_t length = std::strlen(what);
        for (size_t at = html.find(what[0]); at != std::string_view::npos && html.size() - at >= length;
             at = html.find(what[0], at + 1))
            if (strncasecmp(html.data() + at, what, length) == 0) return true;
        return false;
    };
    return (html.find('\t') != std::string_view::npos || has("&#9") || has("&#x9") || has("&tab;")) &&
           (has("<pre") || has("<listing"));
}

namespace {

bool Preformatted(const GumboNode* node) {
    return node->type == GUMBO_NODE_ELEMENT &&
           (node->v.element.tag == GUMBO_TAG_PRE || node->v.element.tag == GUMBO_TAG_LISTING);
}

}  // namespace

// One column counter runs through the text of an outermost pre in document order, since a tab's
// width depends on what stands before it on the line, even in another element: in "ab<b>\tc</b>"
// the tab starts at column 2.
std::vector<Edit> PreTabEdits(const Parsed& parsed, const std::string& html) {
    std::vector<Edit> edits;
    for (const GumboNode* pre : parsed.Elements()) {
        if (!Preformatted(pre)) continue;
        bool inner = false;  // one inside another is walked with it
        // Starting at a nested pre as well would edit its text twice and count its columns from 0.
        for (const GumboNode* up = pre->parent; up && !inner; up = up->parent) inner = Preformatted(up);
        if (inner) continue;
        int column = 0;
        std::vector<const GumboNode*> pending{pre};
        while (!pending.empty()) {
            const GumboNode* node = pending.back();
            pending.pop_back();
            if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE) {
                const std::string_view text = node->v.text.text;
                if (text.find('\t') == std::string_view::npos) {
                    // Called for the column alone: this text stays as written, but a tab in a
                    // later node needs to know how far the line has come.
                    EngineWords::ExpandTabs(text, &column);
                    continue;
                }
                // The span to replace is the source's, which can be longer than the text: a tab
                // written "&#9;" is one character in text and four here.
                const GumboStringPiece& source = node->v.text.original_text;
                const size_t offset = OffsetIn(html, source.data, source.length);
                if (offset == std::string::npos) continue;
                // The parser drops a line feed just after the start tag: one the text begins with
                // there keeps its place by another.
                const GumboStringPiece& tag = pre->v.element.original_tag;
                const bool first = node->parent == pre && text.front() == '\n' &&
                                   source.data == tag.data + tag.length;
                // References are decoded in text, so a "&lt;" of the source is "<" here and has to
                // be escaped again.
                std::string expanded = Escaped(EngineWords::ExpandTabs(text, &column));
                edits.push_back({offset, source.length, first ? "\n" + expanded : std::move(expanded)});
                continue;
            }
            if (node->type != GUMBO_NODE_ELEMENT) continue;
            if (node->v.element.tag == GUMBO_TAG_BR) column = 0;
            const GumboVector& children = node->v.element.children;
            for (unsigned i = children.length; i-- > 0;) pending.push_back(static_cast<const GumboNode*>(children.data[i]));
        }
    }
    return edits;
}

std::string FramesetAsPage(const std::string& html, const FrameNamer& nameOf) {
    // Most pages have no frameset: no parse for them.
    bool named = false;
    // "<frameset" takes 9 characters, and something must follow it for a tag, so more than 9 have
    // to be left.
    for (size_t at = html.find('<'); at != std::string::npos && !named; at = html.find('<', at + 1))
        named = html.size() - at > 9 && strncasecmp(html.c_str() + at + 1, "frameset", 8) == 0;
    if (!named) return {};
    const Parsed parsed(html);
    const GumboElement* frameset = nullptr;
    std::string title, noframes, base;
    bool baseSeen = false;
    struct Frame {
        std::string source, title;
    };
    std::vector<Frame> frames;
    // Copies the strings, as frames noted from the <noframes> below outlive the tree they come
    // from. A frame with a missing or empty src gives no link and is left out.
    auto noteFrame = [&frames](const GumboElement& frame) {
        const char* source = Attribute(frame, "src");
        if (!source) return;
        // A frame's name is for targeting links, not for a reader.
        const char* title = Attribute(frame, "title");
        frames.push_back({source, title ? Folded(title) : std::string()});
    };
    for (const GumboNode* node : parsed.Elements()) {
        const GumboElement& element = node->v.element;
        if (element.tag == GUMBO_TAG_FRAMESET && !frameset) frameset = &element;
        else if (element.tag == GUMBO_TAG_FRAME) noteFrame(element);
        else if (element.tag == GUMBO_TAG_NOFRAMES) noframes += TextOf(element);
        else if (element.tag == GUMBO_TAG_TITLE && title.empty()) title = TextOf(element);
        else if (element.tag == GUMBO_TAG_BASE && !baseSeen && Attribute(element, "href")) {
            base = Attribute(element, "href");  // the first with an href is the page's
            baseSeen = true;
        }
    }
    // A frameset after a body's content is no part of the page (gumbo drops it).
    if (!frameset) return {};
    // What comes before the frameset (a <noframes> in the head included, which shows nothing
    // there) is kept; the <noframes> are read in the body.
    const size_t start = OffsetIn(html, frameset->original_tag.data, frameset->original_tag.length);
    const std::string head = start == std::string::npos ? std::string("<html>") : html.substr(0, start);
    bool written = false;
    // White space alone would give a blank page, so it doesn't count as content and the list is
    // shown instead.
    for (char c : noframes) written = written || !std::isspace(static_cast<unsigned char>(c));
    if (written) {
        // <noframes> that hold a frameset of their own would show nothing: its frames join the list.
        const Parsed inner(noframes);
        bool nested = false;
        for (const GumboNode* node : inner.Elements()) {
            nested = nested || node->v.element.tag == GUMBO_TAG_FRAMESET;
            if (node->v.element.tag == GUMBO_TAG_FRAME) noteFrame(node->v.element);
        }
        if (!nested) return head + "<body>" + noframes + "</body></html>";
    }
    std::string page = head + "<body><h1>" + Escaped(title.empty() ? "Frames" : title) +
                       "</h1><p>This page is made of frames, which are shown one at a time here: follow a frame's "
                       "link to read it.</p><ul>";
    for (const Frame& frame : frames) {
        std::string name = frame.title;
        // An empty std::function tests false and must not be called. Without a title or an answer
        // from nameOf, "docs/menu.html?x=1" is listed as "menu.html".
        if (name.empty() && nameOf) name = nameOf(base, frame.source);
        if (name.empty()) name = FileNameOf(frame.source);
        // gumbo has decoded the src, so "a.htm?x=1&y=2" must be written "a.htm?x=1&amp;y=2" again,
        // and a bare quote in it would end the href early.
        page += "<li><a href=\"" + Escaped(frame.source) + "\">" + Escaped(name) + "</a></li>";
    }
    return page + "</ul></body></html>";
}

// Single quotes are left alone, so an attribute value made with this has to stand in double
// quotes.
std::string Escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace EngineHtml
