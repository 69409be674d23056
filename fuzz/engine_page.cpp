// Pages from outside through the engine stand-in: the bounds check on arbitrary HTML, and the
// pages inside the bounds laid out by litehtml and painted, on one loading thread, within a
// load's budget. A page whose layout or paint outruns its time or memory, or meets an exception
// from the libraries, fails the input; one whose tables ask for more than a load may hold, or
// that nests tables deeper than litehtml lays out in a load's time, is refused by design.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "EngineBudget.h"
#include "EngineFuzz.h"
#include "EngineHtml.h"
#include "EnginePage.h"
#include "FuzzDataRoot.h"
#include "FuzzOptions.h"

// The 64 KiB it reads, from the start.
HUX_FUZZ_FULL_LENGTH(64 * 1024)

namespace {

constexpr size_t kMaxInput = 64 * 1024;
constexpr int kWidth = 480, kHeight = 272;

// The page folder, with the sheet the inputs may link.
struct PageFolder : FuzzPageFolder {
    PageFolder() { Write("s.css", "p { color: #204060; margin: 3px } td { border: 1px solid red }"); }
};

// litehtml lays each table out once for each width asked of it, and the tables inside it again
// each time: some twenty tables nested in each other take minutes, which the engine's time bound
// cuts short by design (a page refused so, as SlowPagesShowTheErrorPage shows), and twelve with a
// few tables at each level as long. Past this many such levels, a load out of its time is the
// page's, and has a few seconds, not minutes.
constexpr size_t kMaxTableLevels = 8;
constexpr std::chrono::milliseconds kDeepTablesTime{2000};

bool Mentions(const GumboVector& attributes, const char* name, const char* text) {
    const GumboAttribute* attribute = gumbo_get_attribute(&attributes, name);
    return attribute && std::strstr(attribute->value, text);
}

// How many tables the page nests in each other at most: table elements, elements a style
// attribute may make tables, and every element where a style element may.
size_t TableLevels(const std::string& html) {
    const EngineHtml::Parsed parsed(html);
    const std::vector<const GumboNode*> elements = parsed.Elements();
    bool sheetTables = false;
    for (const GumboNode* node : elements) {
        if (node->v.element.tag != GUMBO_TAG_STYLE) continue;
        for (unsigned i = 0; i < node->v.element.children.length; ++i) {
            const auto* child = static_cast<const GumboNode*>(node->v.element.children.data[i]);
            if (child->type == GUMBO_NODE_TEXT && std::strstr(child->v.text.text, "table")) sheetTables = true;
        }
    }
    // In document order, each element comes after its parent.
    std::unordered_map<const GumboNode*, size_t> levels;
    size_t most = 0;
    for (const GumboNode* node : elements) {
        const auto parent = levels.find(node->parent);
        const size_t own = (parent == levels.end() ? 0 : parent->second) +
                           (sheetTables || node->v.element.tag == GUMBO_TAG_TABLE ||
                            Mentions(node->v.element.attributes, "style", "table"));
        levels.emplace(node, own);
        most = std::max(most, own);
    }
    return most;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const PageFolder folder;
    static FuzzLoader loader;
    // One canvas for the whole run, painted over whole by each page.
    static std::vector<uint32_t> pixels(size_t{kWidth} * kHeight);
    if (size > kMaxInput) return 0;
    const std::string html(reinterpret_cast<const char*>(data), size);
    const bool deepTables = TableLevels(html) > kMaxTableLevels;
    std::string error;
    bool refusedAsked = false;
    loader.Run([&] {
        EngineBudget::Budget budget(deepTables ? kDeepTablesTime : kFuzzLoadTime);
        error = EnginePage::WithinBudget(&budget, [&] {
            if (EnginePage::CheckBounds(html.data(), html.size()) != EnginePage::Bounds::kInside) return;
            std::unique_ptr<EnginePage::Page> page =
                EnginePage::Build(folder.pages, "file:///page.html", html, {}, kWidth, kHeight);
            std::vector<QuillViewEngineControl::PaintedBox> boxes;
            page->Paint(pixels.data(), kWidth, kHeight, 0, 0, &boxes);
            for (const auto& box : boxes)
                if (box.kind == QuillViewEngineControl::PaintedBox::kLink && (box.y + box.height <= 0 || box.y >= kHeight))
                    std::abort();  // a link off screen is not listed as painted
        });
        refusedAsked = budget.RefusedAsked();
    });
    // A page from outside may hold tables whose grids no load may hold: refused by design.
    if (error == EnginePage::SpentText(EngineBudget::Spent::kTime) && deepTables) return 0;
    FailSpent("engine_page", "the page's layout or paint", error, refusedAsked, true);
    return 0;
}
