/*
 * Settles the dir attributes of a page in two stages, around its parsing by litehtml. SettleAuto
 * works on the HTML text and writes each auto value it can place in the source as rtl or ltr, from
 * the element's own text. Regions then walks the element tree and records a box for each rtl or
 * ltr value, and RightToLeftAt looks a point up in that list. Regions takes no box for auto, so
 * the text has to be settled before the tree is built.
 */
#include "EngineDirection.h"

#include <gumbo.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "EngineFonts.h"
#include "EngineHtml.h"
#include "EngineReach.h"

namespace EngineDirection {

namespace {

// Null reads as empty text. The view points into value and lasts no longer than it.
std::string_view Trimmed(const char* value) {
    std::string_view text(value ? value : "");
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

// The lengths are compared first, so a mere prefix does not match: " RTL " is "rtl", but "rt" is
// not.
bool Is(const char* value, const char* word) {
    const std::string_view text = Trimmed(value);
    return text.size() == std::strlen(word) && strncasecmp(text.data(), word, text.size()) == 0;
}

// The direction of the first strong character in the element's text, leaving out what is not
// shown as text and descendants that set a direction of their own.
EngineFonts::Direction FirstStrong(const GumboNode* element) {
    // A stack of its own instead of recursion, so deeply nested HTML cannot exhaust the call
    // stack.
    std::vector<const GumboNode*> pending;
    const GumboVector& top = element->v.element.children;
    // Pushed last to first, so that nodes are popped in document order and the first strong
    // character found is the first in the text.
    for (unsigned i = top.length; i-- > 0;) pending.push_back(static_cast<const GumboNode*>(top.data[i]));
    while (!pending.empty()) {
        const GumboNode* node = pending.back();
        pending.pop_back();
        if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_CDATA) {
            const EngineFonts::Direction direction = EngineFonts::FirstStrong(node->v.text.text);
            if (direction != EngineFonts::Direction::kNeutral) return direction;
            continue;
        }
        if (node->type != GUMBO_NODE_ELEMENT) continue;
        const GumboElement& child = node->v.element;
        // Tested on descendants only: the element itself has a dir attribute, which must not end
        // the search.
        if (child.tag == GUMBO_TAG_SCRIPT || child.tag == GUMBO_TAG_STYLE || child.tag == GUMBO_TAG_TEXTAREA ||
            child.tag == GUMBO_TAG_BDI || gumbo_get_attribute(&child.attributes, "dir"))
            continue;
        for (unsigned i = child.children.length; i-- > 0;)
            pending.push_back(static_cast<const GumboNode*>(child.children.data[i]));
    }
    return EngineFonts::Direction::kNeutral;
}

}  // namespace

bool MayHaveDirection(std::string_view html) {
    for (size_t at = html.find('='); at != std::string_view::npos; at = html.find('=', at + 1)) {
        // Steps back over white space before "=", so "dir = rtl" is found too.
        size_t end = at;
        while (end > 0 && std::isspace(static_cast<unsigned char>(html[end - 1]))) --end;
        // An attribute named dir (after a space) whose value starts as rtl, ltr or auto do.
        if (end < 4 || strncasecmp(html.data() + end - 3, "dir", 3) != 0 ||
            !std::isspace(static_cast<unsigned char>(html[end - 4])))
            continue;
        size_t value = at + 1;
        while (value < html.size() && (std::isspace(static_cast<unsigned char>(html[value])) || html[value] == '"' ||
                                       html[value] == '\''))
            ++value;
        // One letter is enough: a wrong yes only costs a parse.
        if (value < html.size() && std::strchr("rRlLaA", html[value]) != nullptr) return true;
    }
    return false;
}

std::string SettleAuto(const std::string& html) {
    if (!MayHaveDirection(html)) return html;
    const EngineHtml::Parsed parsed(html);
    std::vector<EngineHtml::Edit> edits;  // each auto value settled
    for (const GumboNode* node : parsed.Elements()) {
        const GumboAttribute* dir = gumbo_get_attribute(&node->v.element.attributes, "dir");
        if (!dir || !Is(dir->value, "auto")) continue;
        const size_t offset = EngineHtml::OffsetIn(html, dir->original_value.data, dir->original_value.length);
        if (offset == std::string::npos) continue;
        // The original value spans its quotes, if it has them, so the new one brings its own:
        // dir=auto and dir='auto' both become dir="rtl".
        edits.push_back({offset, dir->original_value.length,
                         FirstStrong(node) == EngineFonts::Direction::kRightToLeft ? "\"rtl\"" : "\"ltr\""});
    }
    return edits.empty() ? html : EngineHtml::Edited(html, std::move(edits));
}

std::vector<Region> Regions(const litehtml::element::ptr& root) {
    std::vector<Region> regions;
    if (!root) return regions;
    std::vector<litehtml::element::ptr> pending{root};
    while (!pending.empty()) {
        litehtml::element::ptr el = pending.back();
        pending.pop_back();
        const char* dir = el->get_attr("dir");
        if (dir && (Is(dir, "rtl") || Is(dir, "ltr"))) regions.push_back({EngineReach::PlacedOnPage(el.get()), Is(dir, "rtl")});
        // Parents come before their children in the list, which RightToLeftAt relies on.
        for (size_t i = el->get_children_count(); i-- > 0;) pending.push_back(el->get_child(int(i)));
    }
    return regions;
}

bool RightToLeftAt(const std::vector<Region>& regions, int x, int y) {
    // Read backwards, so a nested element's box wins over the one around it. Right and bottom
    // edges are outside: a box from 10 to 15 takes x 10 to 14.
    for (auto region = regions.rbegin(); region != regions.rend(); ++region)
        if (x >= region->box.left() && x < region->box.right() && y >= region->box.top() && y < region->box.bottom())
            return region->rightToLeft;
    return false;
}

}  // namespace EngineDirection
