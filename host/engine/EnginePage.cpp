#include "EnginePage.h"

#include <gumbo.h>
#include <pthread.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "EngineAddress.h"

using QuillViewEngineControl::PaintedBox;

namespace EnginePage {

namespace {

// litehtml brings no default style sheet; this is the stand-in's own.
constexpr const char* kUserAgentStyle = R"css(
html, address, blockquote, body, dd, div, dl, dt, fieldset, form, h1, h2, h3, h4, h5, h6, ol, p, ul,
center, hr, menu, pre, header, footer, nav, section, article, aside, main, figure, figcaption,
details, summary, legend { display: block; }
head, script, style, title, meta, link, base, template, noscript, area, map, param { display: none; }
html { background-color: #ffffff; color: #000000; }
body { margin: 6px; font-family: sans-serif; font-size: 14px; line-height: 1.2; }
p, dl, ul, ol, blockquote, pre, figure { margin-top: 8px; margin-bottom: 8px; }
h1 { font-size: 24px; font-weight: bold; margin: 10px 0; }
h2 { font-size: 20px; font-weight: bold; margin: 9px 0; }
h3 { font-size: 17px; font-weight: bold; margin: 8px 0; }
h4, h5, h6 { font-size: 14px; font-weight: bold; margin: 8px 0; }
b, strong, th { font-weight: bold; }
i, em, cite, var, dfn { font-style: italic; }
u, ins { text-decoration: underline; }
s, strike, del { text-decoration: line-through; }
small { font-size: 12px; }
big { font-size: 17px; }
pre, code, kbd, samp, tt { font-family: monospace; }
pre { white-space: pre; }
a:link, a { color: #0b3ba8; text-decoration: underline; }
ul, ol, menu { padding-left: 24px; }
ul { list-style-type: disc; }
ol { list-style-type: decimal; }
li { display: list-item; }
dd { margin-left: 24px; }
blockquote { margin-left: 24px; margin-right: 24px; }
center { text-align: center; }
hr { border: 1px solid #808080; margin: 6px 0; }
img { display: inline-block; }
table { display: table; border-collapse: separate; border-spacing: 2px; }
caption { display: table-caption; text-align: center; }
thead { display: table-header-group; vertical-align: middle; }
tbody { display: table-row-group; vertical-align: middle; }
tfoot { display: table-footer-group; vertical-align: middle; }
tr { display: table-row; vertical-align: inherit; }
td, th { display: table-cell; vertical-align: inherit; padding: 1px; }
th { text-align: center; }
col { display: table-column; }
colgroup { display: table-column-group; }
input, select, textarea { display: inline-block; width: 120px; height: 16px; border: 1px solid #767676;
  background-color: #ffffff; }
button { display: inline-block; border: 1px solid #767676; background-color: #e0e0e0; padding: 1px 6px; }
)css";

constexpr uint32_t kFocusColour = 0xFFFF8000;
constexpr int kFocusWidth = 2;

std::string Escaped(const std::string& text) {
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

std::string ErrorHtml(const std::string& address, const std::string& why) {
    return "<html><body><h1>Page not shown</h1><p>" + Escaped(address) + "</p><p>" + Escaped(why) +
           "</p></body></html>";
}

void* RunWork(void* argument) {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
}

// Leaves under an element, in page coordinates, united into one box.
litehtml::position LinkBox(const litehtml::element::ptr& anchor) {
    int left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
    std::vector<litehtml::element::ptr> pending{anchor};
    while (!pending.empty()) {
        litehtml::element::ptr el = pending.back();
        pending.pop_back();
        const size_t count = el->get_children_count();
        if (count == 0 && el != anchor) {
            litehtml::position p = el->get_placement();
            if (p.width > 0 && p.height > 0) {
                left = std::min(left, p.left()), top = std::min(top, p.top());
                right = std::max(right, p.right()), bottom = std::max(bottom, p.bottom());
            }
        }
        for (size_t i = count; i-- > 0;) pending.push_back(el->get_child(int(i)));
    }
    if (left > right) return anchor->get_placement();
    return litehtml::position(left, top, right - left, bottom - top);
}

}  // namespace

namespace {

// Every element of the parse starts with a tag: a page with more tag openings than elements
// allowed is refused before gumbo, whose scope checks cost the depth of the page per tag.
bool TooManyTags(const char* html, size_t size) {
    size_t tags = 0;
    for (size_t i = 0; i + 1 < size; ++i)
        if (html[i] == '<' && std::isalpha(static_cast<unsigned char>(html[i + 1])) && ++tags > size_t(kMaxElements))
            return true;
    return false;
}

}  // namespace

Bounds CheckBounds(const char* html, size_t size) {
    if (TooManyTags(html, size)) return Bounds::kTooManyElements;
    // gumbo copies the stack of open elements into every parse error it keeps, which is
    // quadratic on a deep page: keep none.
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    GumboOutput* output = gumbo_parse_with_options(&options, html, size);
    if (!output) return Bounds::kUnparsed;
    Bounds bounds = Bounds::kInside;
    int elements = 0;
    std::vector<std::pair<const GumboNode*, int>> pending{{output->root, 1}};
    while (!pending.empty() && bounds == Bounds::kInside) {
        auto [node, depth] = pending.back();
        pending.pop_back();
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) continue;
        if (depth > kMaxDepth) bounds = Bounds::kTooDeep;
        else if (++elements > kMaxElements) bounds = Bounds::kTooManyElements;
        const GumboVector& children = node->v.element.children;
        for (unsigned i = 0; i < children.length; ++i)
            pending.emplace_back(static_cast<const GumboNode*>(children.data[i]), depth + 1);
    }
    gumbo_destroy_output(&options, output);
    return bounds;
}

void RunWithLargeStack(const std::function<void()>& work) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kLoaderStackBytes);
    pthread_t thread;
    if (pthread_create(&thread, &attributes, RunWork, const_cast<std::function<void()>*>(&work)) == 0)
        pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

Page::~Page() {
    m_document.reset();  // before the container it points to
}

std::unique_ptr<Page> Build(const std::string& folder, const std::string& address, const std::string& html,
                            const std::string& error, int width, int height) {
    auto page = std::make_unique<Page>();
    page->m_address = address;
    page->m_error = error;
    page->m_container = std::make_unique<EngineContainer>(folder, address, width, height);
    page->m_context = std::make_unique<litehtml::context>();
    page->m_context->load_master_stylesheet(kUserAgentStyle);
    page->m_document = litehtml::document::createFromUTF8(html.c_str(), page->m_container.get(), page->m_context.get());
    if (!page->m_document) return page;
    EngineBudget::Check();
    page->m_document->render(width);
    page->m_height = page->m_document->height();
    // Links in document order.
    std::vector<litehtml::element::ptr> pending;
    if (page->m_document->root()) pending.push_back(page->m_document->root());
    while (!pending.empty()) {
        litehtml::element::ptr el = pending.back();
        pending.pop_back();
        const char* tag = el->get_tagName();
        const char* href = el->get_attr("href");
        if (tag && std::string(tag) == "a" && href && *href)
            page->m_links.push_back(Link{href, LinkBox(el)});
        for (size_t i = el->get_children_count(); i-- > 0;) pending.push_back(el->get_child(int(i)));
    }
    return page;
}

std::unique_ptr<Page> ErrorPage(const std::string& folder, const std::string& address, const std::string& why,
                                int width, int height) {
    return Build(folder, address, ErrorHtml(address, why), why, width, height);
}

std::unique_ptr<Page> Load(const std::string& folder, const std::string& base, const std::string& reference,
                           int width, int height, EngineBudget::Budget* budget) {
    EngineAddress::Resolved resolved = EngineAddress::Resolve(base, reference);
    const std::string& address = resolved.address.empty() ? reference : resolved.address;
    auto fail = [&](const std::string& why) { return ErrorPage(folder, address, why, width, height); };
    if (resolved.refusal != EngineAddress::Refusal::kNone)
        return fail(EngineAddress::RefusalText(resolved.refusal));
    std::vector<char> bytes;
    EngineAddress::Refusal refusal = EngineAddress::Read(folder, resolved.path, kMaxPageBytes, &bytes);
    if (refusal != EngineAddress::Refusal::kNone) return fail(EngineAddress::RefusalText(refusal));
    switch (CheckBounds(bytes.data(), bytes.size())) {
    case Bounds::kInside: break;
    case Bounds::kTooDeep: return fail("nested too deeply");
    case Bounds::kTooManyElements: return fail("too many elements");
    case Bounds::kUnparsed: return fail("not readable");
    }
    try {
        EngineBudget::Scope scope(budget);
        return Build(folder, address, std::string(bytes.begin(), bytes.end()), {}, width, height);
    } catch (const EngineBudget::Abandoned&) {
        // Unwound out of litehtml: the page and its document are gone already.
    }
    return fail(budget != nullptr && budget->Cancelled() ? "stopped" : "took too long to show");
}

void Page::Paint(uint32_t* pixels, int width, int height, int scrollY, int focusedLink, std::vector<PaintedBox>* boxes) {
    std::fill(pixels, pixels + size_t(width) * size_t(height), 0xFFFFFFFFu);
    pixman_image_t* canvas = pixman_image_create_bits(PIXMAN_a8b8g8r8, width, height, pixels, width * 4);
    m_container->SetCanvas(canvas, boxes);
    if (m_document) {
        litehtml::position clip(0, 0, width, height);
        m_document->draw(reinterpret_cast<litehtml::uint_ptr>(canvas), 0, -scrollY, &clip);
    }
    for (size_t i = 0; i < m_links.size(); ++i) {
        litehtml::position box = m_links[i].box;
        box.y -= scrollY;
        if (box.bottom() <= 0 || box.top() >= height) continue;
        const bool focused = int(i) == focusedLink;
        if (boxes) boxes->push_back({PaintedBox::kLink, box.x, box.y, box.width, box.height, m_links[i].target, 0, focused});
        if (focused) {
            m_container->Fill(box.x - kFocusWidth, box.y - kFocusWidth, box.width + 2 * kFocusWidth, kFocusWidth, kFocusColour);
            m_container->Fill(box.x - kFocusWidth, box.bottom(), box.width + 2 * kFocusWidth, kFocusWidth, kFocusColour);
            m_container->Fill(box.x - kFocusWidth, box.y, kFocusWidth, box.height, kFocusColour);
            m_container->Fill(box.right(), box.y, kFocusWidth, box.height, kFocusColour);
        }
    }
    m_container->SetCanvas(nullptr, nullptr);
    pixman_image_unref(canvas);
}

}  // namespace EnginePage
