#include "EnginePage.h"

#include <dlfcn.h>
#include <gumbo.h>
#include <pthread.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "EngineAddress.h"
#include "EngineCharset.h"
#include "EngineDirection.h"
#include "EngineHints.h"
#include "EngineHtml.h"
#include "EngineMemory.h"
#include "EngineReach.h"
#include "EngineWords.h"
#include "huxhost/kernel/PageKind.h"

using QuillViewEngineControl::PaintedBox;

namespace EnginePage {

namespace {

// A text file is shown in a page of its own, wrapped at the screen's width.
constexpr const char* kTextPageStyle = "<style>pre { white-space: pre-wrap; margin: 0; }</style>";

constexpr uint32_t kFocusColour = 0xFFFF8000;
constexpr int kFocusWidth = 2;

using EngineHtml::Escaped;

// "20 s", "1500 ms".
std::string Duration(std::chrono::milliseconds time) {
    return time.count() % 1000 == 0 ? std::to_string(time.count() / 1000) + " s" : std::to_string(time.count()) + " ms";
}

// The address space the page process may map (0: no limit).
size_t AddressSpace() {
    rlimit limit{};
    return getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY ? size_t(limit.rlim_cur) : 0;
}

// The limit on memory a page too large to show met: its own, the page process's address space,
// or the two where they cannot be told apart (the process ended, a paint's memory refused).
std::string MemoryLimitMet(const Limits& limits) {
    const std::string memory = "the " + std::to_string(limits.memory >> 20) + " MiB of memory a page may take";
    const size_t space = AddressSpace();
    if (space == 0 || limits.memoryMet == EngineBudget::MemoryMet::kPage) return memory;
    const std::string mapped = "the " + std::to_string(space >> 20) + " MiB of address space the page process may map";
    return limits.memoryMet == EngineBudget::MemoryMet::kAddressSpace ? mapped : memory + " or " + mapped;
}

// Why a page is not shown, as a sentence a reader takes in: the limit that was met where one was,
// as it was in force.
std::string Explained(const std::string& why, const std::string& folder, const Limits& limits) {
    std::string sentence = why;
    if (why == PageKind::kOutsideFolder && !folder.empty())
        sentence += ": only the files in " + folder + " open";
    else if (why == "took too long to show")
        sentence += " (more than " + Duration(limits.time) + " of work)";
    else if (why == "too large to show")
        sentence += " (it needs more than " + MemoryLimitMet(limits) + ")";
    else if (why == kStoppedResponding && limits.quiet.count() > 0)
        sentence += " (it did almost no work for " + Duration(limits.quiet) + ")";
    else if (why == "nested too deeply")
        sentence += " (more than " + std::to_string(kMaxDepth) + " levels)";
    else if (why == "too many elements")
        sentence += " (more than " + std::to_string(kMaxElements) + ")";
    if (!sentence.empty()) sentence[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(sentence[0])));
    return sentence + ".";
}

// A path that may break after each '/' where it meets the screen's edge.
std::string Breakable(const std::string& path) {
    std::string out;
    for (char c : Escaped(path)) {
        out += c;
        if (c == '/') out += "\u200B";
    }
    return out;
}

std::string ErrorHtml(const std::string& path, const std::string& why, const std::string& folder,
                      const Limits& limits) {
    return "<html><body><h1>Page not shown</h1><p><b>" + Breakable(path) + "</b></p><p>" +
           Breakable(Explained(why, folder, limits)) +
           "</p><p>Press back to return to the page before (on the first page, back asks whether to leave the "
           "viewer).</p></body></html>";
}

std::chrono::nanoseconds ThreadTime() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

void* RunWork(void* argument) {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
}

using EngineReach::Placed;

// Whether a leaf draws nothing but blank: a space or tab kept as written, or one a line dropped.
bool Blank(litehtml::element* el) {
    if (el->skip() || el->is_white_space()) return true;
    std::string text;
    el->get_text(text);
    return !text.empty() && text.find_first_not_of(" \t\n\r\f") == std::string::npos;
}

// Leaves under an element placed at box, in page coordinates: united into one box, and into one
// box for each line they lie on (leaves that share most of their height share a line). Blank
// leaves are left out: the frame holds what the link draws, not the spaces before or after it.
litehtml::position LinkBox(litehtml::element* anchor, const litehtml::position& box,
                           std::vector<litehtml::position>* lines) {
    int left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
    // The children still to walk at each level, not each child: a link of a million words would
    // list them all at once.
    struct Level {
        const litehtml::elements_vector* children;
        size_t next;
        litehtml::position origin;  // the parent's
    };
    std::vector<Level> levels;
    auto below = [&levels](litehtml::element* el, const litehtml::position& origin) {
        if (const litehtml::elements_vector* children = EngineReach::Children(el)) levels.push_back({children, 0, origin});
    };
    auto sameLine = [](const litehtml::position& a, const litehtml::position& b) {
        const int shared = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top());
        return shared * 2 > std::min(a.height, b.height);
    };
    below(anchor, box);
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next == level.children->size()) {
            levels.pop_back();
            continue;
        }
        litehtml::element* el = (*level.children)[level.next++].get();
        const litehtml::position p = Placed(el, level.origin);
        if (el->get_children_count() == 0 && p.width > 0 && p.height > 0 && !Blank(el)) {
            left = std::min(left, p.left()), top = std::min(top, p.top());
            right = std::max(right, p.right()), bottom = std::max(bottom, p.bottom());
            // Leaves come line after line: the last line is the one a leaf most likely shares.
            auto line = std::find_if(lines->rbegin(), lines->rend(),
                                     [&](const litehtml::position& l) { return sameLine(l, p); });
            if (line == lines->rend()) {
                lines->push_back(p);
            } else {
                const int l = std::min(line->left(), p.left()), t = std::min(line->top(), p.top());
                const int r = std::max(line->right(), p.right()), b = std::max(line->bottom(), p.bottom());
                *line = litehtml::position(l, t, r - l, b - t);
            }
        }
        below(el, p);
    }
    if (left > right) {
        lines->assign(1, box);
        return box;
    }
    return litehtml::position(left, top, right - left, bottom - top);
}

// Where a jump to an element placed at box lands: the top of its border box, or higher where the
// words of its first line reach above that (a line set lower than its font is tall, as a line
// height of 1.2 rounded down is, starts its words above the line), with room over the words for
// accents on capitals, which ink past the font's ascent.
int Landing(litehtml::element* el, const litehtml::position& box) {
    constexpr int kMostLooked = 256;  // the first line's words lie near the start
    int top = box.y - el->padding_top() - el->border_top();
    std::vector<std::pair<litehtml::element*, litehtml::position>> pending;
    auto below = [&pending](litehtml::element* parent, const litehtml::position& origin) {
        if (const litehtml::elements_vector* children = EngineReach::Children(parent))
            for (auto child = children->rbegin(); child != children->rend(); ++child)
                pending.emplace_back(child->get(), origin);
    };
    below(el, box);
    std::optional<litehtml::position> first;
    for (int looked = 0; !pending.empty() && looked < kMostLooked; ++looked) {
        auto [at, origin] = pending.back();
        pending.pop_back();
        if (at->get_display() == litehtml::display_none) continue;
        const litehtml::position p = Placed(at, origin);
        if (at->get_children_count() == 0 && p.width > 0 && p.height > 0 && !Blank(at)) {
            if (first && p.top() >= first->bottom()) break;  // the next line
            if (!first) first = p;
            top = std::min(top, p.top() - std::max(1, p.height / 16));
        }
        below(at, p);
    }
    return top;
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

namespace {

// gumbo's memory for a bounds check, taken in turn from a block kept from one check to the next:
// the check frees nothing piece by piece, and the block's pages, once touched, are not asked of
// the system again for every page (which costs far more than the parse). What does not fit
// comes from malloc, as it does when another check holds the block. The block is held as long
// as litehtml may take the check's tree, possibly on another thread than the check's.
class CheckMemory {
public:
    static constexpr size_t kBlockBytes = 32 * 1024 * 1024;

    CheckMemory() : m_owner(!s_taken.exchange(true, std::memory_order_acquire)) {
        if (!m_owner) return;
        if (!s_block) s_block.reset(new (std::nothrow) char[kBlockBytes]);
        m_base = s_block.get();
    }
    ~CheckMemory() {
        if (m_owner) s_taken.store(false, std::memory_order_release);
    }
    CheckMemory(const CheckMemory&) = delete;
    CheckMemory& operator=(const CheckMemory&) = delete;

    void Use(GumboOptions* options) {
        options->allocator = Allocate;
        options->deallocator = Deallocate;
        options->userdata = this;
    }
    // Whether everything the parse holds lies in the block, to be given back with it.
    bool AllInBlock() const { return m_outside == 0; }

private:
    static void* Allocate(void* userdata, size_t size) {
        auto* memory = static_cast<CheckMemory*>(userdata);
        const size_t rounded = (size + 15) & ~size_t(15);
        if (memory->m_base && rounded >= size && rounded <= kBlockBytes - memory->m_used) {
            void* at = memory->m_base + memory->m_used;
            memory->m_used += rounded;
            return at;
        }
        ++memory->m_outside;
        return std::malloc(size);
    }
    static void Deallocate(void* userdata, void* at) {
        auto* memory = static_cast<CheckMemory*>(userdata);
        const auto address = reinterpret_cast<uintptr_t>(at), base = reinterpret_cast<uintptr_t>(memory->m_base);
        if (memory->m_base && address >= base && address < base + kBlockBytes) return;
        if (at) --memory->m_outside;
        std::free(at);
    }

    static inline std::atomic<bool> s_taken{false};
    static inline std::unique_ptr<char[]> s_block;  // touched only by the holder

    const bool m_owner;
    char* m_base = nullptr;
    size_t m_used = 0;
    size_t m_outside = 0;  // allocations from malloc not yet freed
};

// A check's tree that lies wholly in the block, kept for litehtml to take instead of parsing the
// same text again.
struct CheckedParse {
    CheckMemory memory;
    std::string_view html;
    GumboOutput* output = nullptr;
    bool taken = false;
};

// The kept tree litehtml may take on this thread, while a load offers it.
thread_local CheckedParse* t_offered = nullptr;


// litehtml makes an element of every word and space of a text, some 250 bytes each, but of the
// text of a character data node one element whole: the texts of the elements it never lays out
// (style and script, whose elements only join their children's texts) are given to it so.
void KeepRawTextsWhole(GumboOutput* output) {
    if (!output) return;
    std::vector<GumboNode*> pending{output->root};
    while (!pending.empty()) {
        GumboNode* node = pending.back();
        pending.pop_back();
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) continue;
        const GumboElement& element = node->v.element;
        const bool raw = element.tag == GUMBO_TAG_STYLE || element.tag == GUMBO_TAG_SCRIPT;
        for (unsigned i = 0; i < element.children.length; ++i) {
            auto* child = static_cast<GumboNode*>(element.children.data[i]);
            if (!raw) pending.push_back(child);
            else if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE) child->type = GUMBO_NODE_CDATA;
        }
    }
}

class Offer {
public:
    explicit Offer(CheckedParse* parse) : m_before(std::exchange(t_offered, parse)) {}
    ~Offer() { t_offered = m_before; }
    Offer(const Offer&) = delete;
    Offer& operator=(const Offer&) = delete;

private:
    CheckedParse* const m_before;
};

Bounds Check(const char* html, size_t size, std::unique_ptr<CheckedParse>* kept) {
    if (TooManyTags(html, size)) return Bounds::kTooManyElements;
    // gumbo copies the stack of open elements into every parse error it keeps, which is
    // quadratic on a deep page: keep none.
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    auto parse = std::make_unique<CheckedParse>();
    parse->memory.Use(&options);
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
    // A tree held wholly in the block goes with it; gumbo's own freeing walks it recursively.
    if (!parse->memory.AllInBlock()) {
        gumbo_destroy_output(&options, output);
    } else if (kept && bounds == Bounds::kInside) {
        parse->html = std::string_view(html, size);
        parse->output = output;
        *kept = std::move(parse);
    }
    return bounds;
}

}  // namespace

Bounds CheckBounds(const char* html, size_t size) { return Check(html, size, nullptr); }

void RunWithLargeStack(const std::function<void()>& work) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kLoaderStackBytes);
    pthread_t thread;
    if (pthread_create(&thread, &attributes, RunWork, const_cast<std::function<void()>*>(&work)) == 0)
        pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

void RunAlongside(const std::function<void()>& work, const std::function<void()>& meanwhile) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kLoaderStackBytes);
    pthread_t thread;
    const bool started = pthread_create(&thread, &attributes, RunWork, const_cast<std::function<void()>*>(&work)) == 0;
    pthread_attr_destroy(&attributes);
    try {
        meanwhile();
    } catch (...) {
        if (started) pthread_join(thread, nullptr);  // work may still use what the caller unwinds
        throw;
    }
    if (started) pthread_join(thread, nullptr);
    else work();
}

Page::~Page() {
    m_document.reset();  // before the container it points to
    EngineMemory::Released(m_reserved);
}

namespace {

bool HasBox(const litehtml::position& box) { return box.width > 0 || box.height > 0; }

// R, G, B, A in memory.
uint32_t CanvasWord(const litehtml::web_color& colour) {
    return uint32_t(colour.alpha) << 24 | uint32_t(colour.blue) << 16 | uint32_t(colour.green) << 8 | colour.red;
}

// The colour the view shows around and below the page: the root's background, else the body's,
// as the canvas takes them; white when neither has one.
uint32_t ViewColour(const litehtml::element::ptr& root) {
    const litehtml::background* own = root->get_background(true);
    if (own && own->m_color.alpha == 255) return CanvasWord(own->m_color);
    for (size_t i = 0; i < root->get_children_count(); ++i) {
        litehtml::element::ptr child = root->get_child(int(i));
        const char* tag = child->get_tagName();
        if (!tag || std::strcmp(tag, "body") != 0) continue;
        const litehtml::background* body = child->get_background(true);
        if (body && body->m_color.alpha == 255) return CanvasWord(body->m_color);
    }
    return 0xFFFFFFFF;
}

}  // namespace

// A page being built: first what it needs before its document (the container, the user-agent
// sheet with the body's colours, the HTML as litehtml is to read it), which a load makes while
// the page's bounds are checked; then the document, laid out, its links listed.
struct Building {
    std::unique_ptr<Page> page = std::make_unique<Page>();
    std::string html;

    Building(const std::string& folder, const std::string& address, const std::string& source,
             const std::string& error, int width, int height) {
        page->m_address = address;
        page->m_error = error;
        page->m_container = std::make_unique<EngineContainer>(folder, address, width, height);
        page->m_context = std::make_unique<litehtml::context>();
        EngineBudget::CheckBytes(source.size());
        const std::string bodyRules = EngineHints::BodyRules(source);
        page->m_context->load_master_stylesheet(bodyRules.empty() ? UserAgentStyle()
                                                                  : (UserAgentStyle() + bodyRules).c_str());
        html = page->m_container->PrepareHtml(source);
        EngineBudget::CheckBytes(html.size());
        html = EngineDirection::SettleAuto(html);
    }

    std::unique_ptr<Page> Finish(int width, int height, bool firstScreen) {
        page->m_document =
            litehtml::document::createFromUTF8(html.c_str(), page->m_container.get(), page->m_context.get());
        if (!page->m_document) return std::move(page);
        if (page->m_container->BaseAddress() != page->m_address) page->m_base = page->m_container->BaseAddress();
        page->m_baseOutside = page->m_container->BaseOutside();
        EngineBudget::Check();
        if (page->m_document->root()) page->m_container->NoteGlue(page->m_document->root());
        page->m_document->render(width);
        page->m_height = page->m_document->height();
        page->m_width = page->m_document->width();
        if (!page->m_document->root()) return std::move(page);
        page->m_viewColour = ViewColour(page->m_document->root());
        if (EngineDirection::MayHaveDirection(html))
            page->m_container->SetDirections(EngineDirection::Regions(page->m_document->root()));
        if (firstScreen) {
            // The first screen is painted alongside the walk: both only read the laid-out document.
            // The paint stays on this thread, whose memory its tile and glyphs reuse, within the
            // load's budget.
            Page& shown = *page;
            RunAlongside([&shown] { shown.ListLinksAndTargets(); }, [&shown, width, height] {
                EngineReach::Measure(shown.m_document->root());
                shown.TileAt(0, 0, width, height);
            });
        } else {
            EngineReach::Measure(page->m_document->root());
            page->ListLinksAndTargets();
        }
        return std::move(page);
    }
};

std::unique_ptr<Page> Build(const std::string& folder, const std::string& address, const std::string& html,
                            const std::string& error, int width, int height, bool firstScreen) {
    return Building(folder, address, html, error, width, height).Finish(width, height, firstScreen);
}

void Page::ListLinksAndTargets() {
    // Links and targets in document order. A target with no box of its own (an empty named
    // anchor) starts where the next thing laid out in flow does. Each element is walked with its
    // parent's place on the page, whether its parent shows and whether it was laid out.
    // The children still to walk at each level, with their parent's place, whether it shows and
    // whether it was laid out (not each child at once: a link may hold a million words).
    struct Level {
        const litehtml::elements_vector* children;
        size_t next;
        litehtml::position origin;
        bool shown;
        bool laidOut;
    };
    std::vector<std::string> unplaced;
    std::vector<Level> levels;
    auto visit = [&](litehtml::element* el, const litehtml::position& origin, bool parentShown, bool parentLaidOut) {
        const litehtml::position placement = Placed(el, origin);
        const char* tag = el->get_tagName();
        const bool named = tag && *tag;  // words, spaces and boxes litehtml adds have no attributes
        const litehtml::elements_vector* children = EngineReach::Children(el);
        const bool shown = (named || children) && parentShown && el->is_visible();
        // Spaces and breaks litehtml drops from a line (skipped) keep a size but lie at their
        // parent's origin, as does anything under display: none; no space places a target in flow.
        const bool laidOut = parentLaidOut && el->get_display() != litehtml::display_none;
        const bool placed = laidOut && !el->skip() && HasBox(placement) && !el->is_white_space();
        if (named) {
            const bool anchor = std::strcmp(tag, "a") == 0;
            const char* href = anchor ? el->get_attr("href") : nullptr;
            // A details' summary is focused and entered as a link is.
            const int details = anchor ? -1 : EngineHints::DetailsOf(el);
            if (((href && *href) || details >= 0) && shown) {
                std::vector<litehtml::position> lines;
                const litehtml::position box = LinkBox(el, placement, &lines);
                if (box.width > 0 && box.height > 0 && box.right() > 0 && box.bottom() > 0)
                    m_links.push_back(Link{href ? href : "", box, std::move(lines), details});
            }
            for (const char* name : {el->get_attr("id"), anchor ? el->get_attr("name") : nullptr})
                if (name && *name && !m_targets.count(name)) {
                    if (placed) m_targets.emplace(name, Landing(el, placement));
                    else unplaced.emplace_back(name);
                }
        }
        if (placed && !unplaced.empty()) {
            const int landing = Landing(el, placement);
            for (const std::string& name : unplaced) m_targets.emplace(name, landing);
            unplaced.clear();
        }
        if (children) levels.push_back({children, 0, placement, shown, laidOut});
    };
    visit(m_document->root().get(), {}, true, true);
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next == level.children->size()) {
            levels.pop_back();
            continue;
        }
        const Level at = level;
        visit((*level.children)[level.next++].get(), at.origin, at.shown, at.laidOut);
    }
    for (const std::string& name : unplaced) m_targets.emplace(name, m_height);
}

int Page::TargetY(const std::string& fragment) const {
    auto found = m_targets.find(fragment);
    if (found == m_targets.end()) {
        // Written escaped in the link ("#caf%C3%A9"), plain in the page.
        std::string decoded;
        for (size_t i = 0; i < fragment.size(); ++i) {
            if (fragment[i] == '%' && i + 2 < fragment.size() &&
                std::isxdigit(static_cast<unsigned char>(fragment[i + 1])) &&
                std::isxdigit(static_cast<unsigned char>(fragment[i + 2]))) {
                decoded += char(std::stoi(fragment.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                decoded += fragment[i];
            }
        }
        found = m_targets.find(decoded);
    }
    return found == m_targets.end() ? -1 : found->second;
}

std::string Fragment(std::string_view reference) {
    // Spaces around a reference are no part of it, as the address resolves without them.
    while (!reference.empty() && std::isspace(static_cast<unsigned char>(reference.back()))) reference.remove_suffix(1);
    const size_t hash = reference.find('#');
    return hash == std::string_view::npos ? std::string() : std::string(reference.substr(hash + 1));
}

std::unique_ptr<Page> TextPage(const std::string& folder, const std::string& address, const std::vector<char>& bytes,
                               int width, int height, int language) {
    const std::string text =
        EngineCharset::TextToUtf8(std::string_view(bytes.data(), bytes.size()), EngineCharset::LegacyOf(language));
    int column = 0;
    return Build(folder, address,
                 std::string("<html><head>") + kTextPageStyle + "</head><body><pre>" +
                     Escaped(EngineWords::ExpandTabs(text, &column)) +
                     "</pre></body></html>",
                 {}, width, height);
}

namespace {

// A frameset's list names its frames' pages by their titles, read from the first bytes of at most
// so many pages of the folder; the rest by their file names.
constexpr size_t kFrameTitleBytes = 4096;
constexpr int kFrameTitles = 32;

// Names frames' pages of a frameset at address: each a file of the folder, read only as far as
// its title.
class FrameNames {
public:
    FrameNames(const std::string& folder, const std::string& address, const char* legacy)
        : m_folder(folder), m_address(address), m_legacy(legacy) {}

    std::string operator()(const std::string& baseHref, const std::string& source) {
        EngineBudget::Check();
        std::string base = m_address;
        if (!baseHref.empty()) {
            const EngineAddress::Resolved own = EngineAddress::Resolve(m_address, baseHref, m_folder);
            if (own.refusal == EngineAddress::Refusal::kNone && !own.written.empty()) return {};  // outside
            if (own.refusal == EngineAddress::Refusal::kNone) base = own.address;
        }
        const EngineAddress::Resolved resolved = EngineAddress::Resolve(base, source, m_folder);
        if (resolved.refusal != EngineAddress::Refusal::kNone || !resolved.written.empty() || resolved.path.empty())
            return {};
        const std::string fileName = EngineHtml::FileNameOf(resolved.path);  // decoded
        if (m_read == kFrameTitles) return fileName;
        ++m_read;
        std::vector<char> head;
        if (EngineAddress::Read(m_folder, resolved.path, kFrameTitleBytes, &head, true) == EngineAddress::Refusal::kNone) {
            EngineBudget::CheckBytes(head.size());
            const std::string_view bytes(head.data(), head.size());
            if (PageKind::Classify(resolved.path, bytes).kind == PageKind::Kind::kHtml) {
                std::string title = EngineHtml::TitleOf(EngineCharset::ToUtf8(bytes, m_legacy));
                if (!title.empty()) return title;
            }
        }
        return fileName;
    }

private:
    std::string m_folder;
    std::string m_address;
    const char* m_legacy;  // a constant name
    int m_read = 0;
};

}  // namespace

std::unique_ptr<Page> ErrorPage(const std::string& folder, const std::string& address, const std::string& why,
                                int width, int height, const std::string& realPath, const Limits& limits) {
    std::string path = realPath;
    if (path.empty()) path = EngineAddress::RealPath(folder, EngineAddress::Resolve({}, address), address);
    return Build(folder, address, ErrorHtml(path, why, folder, limits), why, width, height);
}

std::string SpentText(EngineBudget::Spent why) {
    switch (why) {
    case EngineBudget::Spent::kCancelled: return "stopped";
    case EngineBudget::Spent::kMemory: return "too large to show";
    case EngineBudget::Spent::kNo:
    case EngineBudget::Spent::kTime: break;
    }
    return "took too long to show";
}

std::string WithinBudget(EngineBudget::Budget* budget, const std::function<void()>& work,
                         EngineBudget::MemoryMet* met) {
    try {
        EngineBudget::Scope scope(budget);
        work();
        return {};
    } catch (const EngineBudget::Abandoned&) {
        if (met && budget) *met = budget->Met();
        return SpentText(budget != nullptr ? budget->Why() : EngineBudget::Spent::kTime);
    } catch (const std::bad_alloc&) {
        if (met) *met = budget ? budget->Met() : EngineBudget::MemoryMet::kEither;
        return SpentText(EngineBudget::Spent::kMemory);
    } catch (const std::exception&) {
        // litehtml and the libraries under it may throw from anywhere: the page is not shown,
        // the engine goes on.
        return "could not be shown";
    }
}

std::unique_ptr<Page> Load(const std::string& folder, const std::string& base, const std::string& reference,
                           int width, int height, EngineBudget::Budget* budget, const std::function<void()>& meanwhile,
                           const Reading& reading) {
    const int language = reading.language;
    EngineAddress::Resolved resolved = EngineAddress::Resolve(base, reference, reading.link ? folder : std::string());
    const std::string& address = resolved.address.empty() ? reference : resolved.address;
    std::vector<char> bytes;
    EngineAddress::Refusal refusal = EngineAddress::ReadResolved(folder, resolved, kMaxPageBytes, &bytes);
    // A whole path written outside the folder that the folder has is named as the folder's file.
    if (refusal != EngineAddress::Refusal::kEscape) resolved.written.clear();
    const std::string realPath = EngineAddress::RealPath(folder, resolved, reference);
    Limits limits = reading.limits;
    auto fail = [&](const std::string& why) { return ErrorPage(folder, address, why, width, height, realPath, limits); };
    if (refusal != EngineAddress::Refusal::kNone) return fail(EngineAddress::RefusalText(refusal));
    // Text or HTML by the rule huxrun opens a page by; anything else is refused in its words.
    const PageKind::Verdict verdict = PageKind::Classify(resolved.path, std::string_view(bytes.data(), bytes.size()));
    if (verdict.kind == PageKind::Kind::kOther) return fail(PageKind::Refusal(verdict));
    std::unique_ptr<Page> page;
    std::string refused;
    std::string why = WithinBudget(budget, [&] {
        if (verdict.kind == PageKind::Kind::kText) {
            page = TextPage(folder, address, bytes, width, height, language);
            return;
        }
        EngineBudget::CheckBytes(bytes.size());
        std::string html =
            EngineCharset::ToUtf8(std::string_view(bytes.data(), bytes.size()), EngineCharset::LegacyOf(language));
        // A frameset shows what it holds for a reader without frames, or its frames' pages as links.
        // Its tags count against the bounds as any page's do: one over them is not parsed here
        // either (gumbo takes time quadratic in a deep page's depth), and is refused below.
        if (!TooManyTags(html.data(), html.size()))
            if (std::string frames = EngineHtml::FramesetAsPage(
                    html, FrameNames(folder, address, EngineCharset::LegacyOf(language)));
                !frames.empty())
                html = std::move(frames);
        Bounds bounds = Bounds::kUnparsed;
        std::unique_ptr<CheckedParse> checked;
        std::chrono::nanoseconds checking{};
        bool checkFailed = false;
        auto check = [&] {
            const auto start = ThreadTime();
            try {
                bounds = Check(html.data(), html.size(), &checked);
            } catch (const std::bad_alloc&) {
                checkFailed = true;  // thrown again on the loading thread
            }
            checking = ThreadTime() - start;
        };
        // Beside the check: the page before gives its memory back, the document's is made
        // ready, and what the page needs before its document is made.
        std::optional<EngineMemory::Reserve> reserve;
        std::optional<Building> building;
        RunAlongside(check, [&] {
            if (meanwhile) meanwhile();
            reserve.emplace(html.size() * EngineMemory::kDocumentBytesPerByte);
            building.emplace(folder, address, html, std::string(), width, height);
        });
        if (budget) budget->Charge(checking);  // the load's own time, wherever it ran
        if (checkFailed) throw std::bad_alloc();
        building->page->m_container->ToggleDetails(reading.toggledDetails);
        switch (bounds) {
        case Bounds::kInside: break;
        case Bounds::kTooDeep: refused = "nested too deeply"; return;
        case Bounds::kTooManyElements: refused = "too many elements"; return;
        case Bounds::kUnparsed: refused = "not readable"; return;
        }
        {
            const Offer offer(checked.get());
            page = building->Finish(width, height, Fragment(reference).empty());
        }
        checked.reset();
        page->m_reserved = html.size() * EngineMemory::kDocumentBytesPerByte;
    }, &limits.memoryMet);
    // Unwound out of litehtml: the page and its document are gone already.
    if (!why.empty()) return fail(why);
    if (!refused.empty()) return fail(refused);
    const std::string fragment = Fragment(reference);
    if (!fragment.empty()) page->m_initialScrollY = std::max(0, page->TargetY(fragment));
    return page;
}

namespace {

int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

bool SameBox(const PaintedBox& a, const PaintedBox& b) {
    return a.kind == b.kind && a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height &&
           a.colour == b.colour && a.text == b.text;
}

}  // namespace

Page::Tile& Page::TileAt(int column, int row, int width, int height) {
    ++m_tileClock;
    for (Tile& tile : m_tiles)
        if (tile.column == column && tile.row == row && tile.pixels.size() == size_t(width) * size_t(height)) {
            tile.used = m_tileClock;
            return tile;
        }
    // The least recently shown tile makes way.
    Tile* tile = nullptr;
    if (m_tiles.size() < kMaxTiles) {
        tile = &m_tiles.emplace_back();
    } else {
        tile = &*std::min_element(m_tiles.begin(), m_tiles.end(),
                                  [](const Tile& a, const Tile& b) { return a.used < b.used; });
    }
    // Placed only once painted: a paint that ran out of its budget (or memory) leaves no tile
    // to be shown for the place.
    tile->column = tile->row = INT32_MIN;
    pixman_image_t* canvas = nullptr;
    try {
        tile->boxes.clear();
        tile->pixels.assign(size_t(width) * size_t(height), m_viewColour);
        canvas = pixman_image_create_bits(PIXMAN_a8b8g8r8, width, height, tile->pixels.data(), width * 4);
        if (!canvas) throw std::bad_alloc();
        const uint32_t paper = m_viewColour;  // R, G, B, A in memory
        m_container->SetCanvas(canvas, &tile->boxes, (paper & 0xFF) << 16 | (paper & 0xFF00) | (paper >> 16 & 0xFF));
        m_container->SetOrigin(column * width, row * height);
        if (m_document) {
            litehtml::position clip(0, 0, width, height);
            m_document->draw(reinterpret_cast<litehtml::uint_ptr>(canvas), -column * width, -row * height, &clip);
        }
        m_container->SetCanvas(nullptr, nullptr);  // draws the last line's words
    } catch (...) {
        try {
            m_container->SetCanvas(nullptr, nullptr);
        } catch (...) {
        }
        if (canvas) pixman_image_unref(canvas);
        m_tiles.erase(m_tiles.begin() + (tile - m_tiles.data()));
        throw;
    }
    pixman_image_unref(canvas);
    tile->column = column;
    tile->row = row;
    tile->used = m_tileClock;
    return *tile;
}

bool Page::PaintAhead(int width, int height, int scrollX, int scrollY) {
    const int column = FloorDiv(scrollX, width);
    for (int row : {FloorDiv(scrollY, height) - 1, FloorDiv(scrollY + 2 * height - 1, height)}) {
        if (row < 0 || row * height >= std::max(m_height, height)) continue;
        bool painted = false;
        for (const Tile& tile : m_tiles) painted = painted || (tile.column == column && tile.row == row);
        if (painted) continue;
        const uint64_t clock = m_tileClock;
        TileAt(column, row, width, height).used = clock - 1;  // not yet shown: the first to make way
        return true;
    }
    return false;
}

void Page::Paint(uint32_t* pixels, int width, int height, int scrollX, int scrollY, int focusedLink,
                 std::vector<PaintedBox>* boxes) {
    const size_t first = boxes ? boxes->size() : 0;
    for (int row = FloorDiv(scrollY, height); row * height < scrollY + height; ++row) {
        for (int column = FloorDiv(scrollX, width); column * width < scrollX + width; ++column) {
            const Tile& tile = TileAt(column, row, width, height);
            // The part of the tile in the view, in view pixels.
            const int left = std::max(0, column * width - scrollX), right = std::min(width, (column + 1) * width - scrollX);
            const int top = std::max(0, row * height - scrollY), bottom = std::min(height, (row + 1) * height - scrollY);
            for (int y = top; y < bottom; ++y) {
                const uint32_t* from = &tile.pixels[size_t(y + scrollY - row * height) * size_t(width) +
                                                    size_t(left + scrollX - column * width)];
                std::copy(from, from + (right - left), pixels + size_t(y) * size_t(width) + size_t(left));
            }
            if (!boxes) continue;
            // What the tile drew that meets the view; a box drawn across tiles counts once.
            for (PaintedBox box : tile.boxes) {
                if (boxes->size() - first >= kMostPaintedBoxes) break;
                box.x += column * width - scrollX;
                box.y += row * height - scrollY;
                if (box.x + box.width <= 0 || box.x >= width || box.y + box.height <= 0 || box.y >= height) continue;
                bool seen = false;
                for (size_t i = first; i < boxes->size() && !seen; ++i) seen = SameBox((*boxes)[i], box);
                if (!seen) boxes->push_back(std::move(box));
            }
        }
    }
    pixman_image_t* canvas = pixman_image_create_bits(PIXMAN_a8b8g8r8, width, height, pixels, width * 4);
    m_container->SetCanvas(canvas, boxes);
    for (size_t i = 0; i < m_links.size(); ++i) {
        litehtml::position box = m_links[i].box;
        box.x -= scrollX;
        box.y -= scrollY;
        if (box.bottom() <= 0 || box.top() >= height || box.right() <= 0 || box.left() >= width) continue;
        const bool focused = int(i) == focusedLink;
        if (boxes && boxes->size() - first < kMostPaintedBoxes)
            boxes->push_back({PaintedBox::kLink, box.x, box.y, box.width, box.height, m_links[i].target, 0, focused});
        // Each line's part of the link framed: words on its lines that are not the link's stay out.
        if (focused)
            for (litehtml::position line : m_links[i].lines) {
                line.x -= scrollX;
                line.y -= scrollY;
                m_container->Fill(line.x - kFocusWidth, line.y - kFocusWidth, line.width + 2 * kFocusWidth, kFocusWidth,
                                  kFocusColour);
                m_container->Fill(line.x - kFocusWidth, line.bottom(), line.width + 2 * kFocusWidth, kFocusWidth,
                                  kFocusColour);
                m_container->Fill(line.x - kFocusWidth, line.y, kFocusWidth, line.height, kFocusColour);
                m_container->Fill(line.right(), line.y, kFocusWidth, line.height, kFocusColour);
            }
    }
    m_container->SetCanvas(nullptr, nullptr);
    pixman_image_unref(canvas);
}

}  // namespace EnginePage

// litehtml parses a page with gumbo_parse and frees the tree with gumbo_destroy_output, both
// found by name: these take their place in the process, so that a load's checked tree is used
// instead of a second parse of the same text. Every parse outside a load is gumbo's own, but for
// the texts of style and script elements, given as character data.
extern "C" __attribute__((visibility("default"))) GumboOutput* gumbo_parse(const char* buffer) {
    const size_t length = std::strlen(buffer);
    EnginePage::CheckedParse* offered = EnginePage::t_offered;
    GumboOutput* output = nullptr;
    if (!offered) {
        output = gumbo_parse_with_options(&kGumboDefaultOptions, buffer, length);
    } else if (!offered->taken && offered->html.size() == length &&
               std::memcmp(offered->html.data(), buffer, length) == 0) {
        offered->taken = true;
        output = offered->output;
    } else {
        // The load's page as rewritten after its check: litehtml reads no parse errors, keep none.
        GumboOptions options = kGumboDefaultOptions;
        options.max_errors = 0;
        output = gumbo_parse_with_options(&options, buffer, length);
    }
    EnginePage::KeepRawTextsWhole(output);
    return output;
}

extern "C" __attribute__((visibility("default"))) void gumbo_destroy_output(const GumboOptions* options,
                                                                            GumboOutput* output) {
    const EnginePage::CheckedParse* offered = EnginePage::t_offered;
    if (offered && offered->taken && output == offered->output) return;  // goes with the check's block
    using Destroy = void (*)(const GumboOptions*, GumboOutput*);
    static const auto destroy = reinterpret_cast<Destroy>(dlsym(RTLD_NEXT, "gumbo_destroy_output"));
    destroy(options, output);
}
