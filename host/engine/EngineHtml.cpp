#include "EngineHtml.h"

#include <algorithm>

namespace EngineHtml {

Parsed::Parsed(const std::string& html) : m_options(kGumboDefaultOptions) {
    m_options.max_errors = 0;
    m_output = gumbo_parse_with_options(&m_options, html.data(), html.size());
}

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
        for (unsigned i = children.length; i-- > 0;) pending.push_back(static_cast<const GumboNode*>(children.data[i]));
    }
    return elements;
}

std::string Edited(const std::string& html, std::vector<Edit> edits) {
    std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.offset < b.offset; });
    std::string out;
    size_t at = 0;
    for (const Edit& edit : edits) {
        if (edit.offset < at || edit.offset > html.size() || edit.length > html.size() - edit.offset) continue;
        out.append(html, at, edit.offset - at).append(edit.text);
        at = edit.offset + edit.length;
    }
    return out.append(html, at, std::string::npos);
}

size_t OffsetIn(const std::string& html, const char* at, size_t length) {
    if (at < html.data() || at > html.data() + html.size() || length > size_t(html.data() + html.size() - at))
        return std::string::npos;
    return size_t(at - html.data());
}

}  // namespace EngineHtml
