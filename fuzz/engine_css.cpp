// Style sheets through the engine stand-in's rewriting passes, in three forms:
// - "@F" then fields split by NUL: a fixed page's style element, its paragraph's style
//   attribute, and sheets s0.css..s3.css (s0 linked from the page), loaded as the engine loads
//   a page; in each field "\x01" hi lo text "\x02" stands for text repeated hi*256+lo times, so
//   that a small file makes a sheet nested thousands deep;
// - "@G" then a program whose bytes build such a page: sheets importing each other, custom
//   properties naming others many times over (loops too), groups nested deep, rules nested in
//   rules; and what costs a load memory: many elements, tables with spans, long declarations
//   and generated content that many elements match, long runs of words;
// - anything else: custom properties referring to each other (chains, loops, fallbacks and
//   references that double at each step), then the rest of the input as a raw sheet, a style
//   attribute and nested rules, through the passes alone.
// Every page stays within the engine's limits (its size, its elements). A load that outruns its
// time or memory, or meets an exception from the libraries, fails the input, and so does a pass
// that does.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "EngineBudget.h"
#include "EngineCssNesting.h"
#include "EngineCssVars.h"
#include "EngineFuzz.h"
#include "EngineMedia.h"
#include "EnginePage.h"
#include "FuzzDataRoot.h"
#include "FuzzOptions.h"

// The 16 KiB it reads, from the start.
HUX_FUZZ_FULL_LENGTH(16 * 1024)

namespace {

constexpr size_t kMaxInput = 16 * 1024;
constexpr int kMaxProperties = 24;
constexpr int kSheets = 4;
constexpr int kWidth = 480, kHeight = 272;
constexpr size_t kPassesFlatGrowth = 64 * 1024;

FuzzLoader& Loader() {
    static FuzzLoader loader;
    return loader;
}

// A field with its repeats written out, at most a page's size.
std::string Expand(std::string_view field) {
    std::string out;
    for (size_t at = 0; at < field.size() && out.size() < EnginePage::kMaxPageBytes;) {
        if (field[at] != '\x01' || at + 3 > field.size()) {
            out += field[at++];
            continue;
        }
        const size_t count = size_t(uint8_t(field[at + 1])) << 8 | uint8_t(field[at + 2]);
        const size_t end = std::min(field.find('\x02', at + 3), field.size());
        const std::string_view text = field.substr(at + 3, end - at - 3);
        for (size_t i = 0; i < count && out.size() < EnginePage::kMaxPageBytes; ++i) out.append(text);
        at = end + 1;
    }
    return out.substr(0, EnginePage::kMaxPageBytes);
}

// What the page's body holds besides what an "@G" program adds: a paragraph with the style
// attribute, a link and a list. With html, head, the link and the style element, and body: the
// elements of the page before a program adds any, one to spare.
constexpr const char* kFixedBody = "\">x <a href=\"b.html\">y</a></p><div><ul><li>z</li></ul></div>";
constexpr size_t kFixedElements = 11;

// The page and its sheets as the engine loads them, on the loading thread, under a budget of a
// load's size. A file is written only when its text changed since the input before.
void Load(const std::string& style, const std::string& attribute, const std::vector<std::string>& sheets,
          const std::string& body = {}) {
    static FuzzPageFolder folder;
    static std::vector<std::string> written(kSheets + 1);
    auto write = [&](size_t slot, const std::string& name, const std::string& text) {
        if (written[slot] == text) return;
        folder.Write(name, text);
        written[slot] = text;
    };
    for (int i = 0; i < kSheets; ++i)
        write(size_t(i), "s" + std::to_string(i) + ".css", i < int(sheets.size()) ? sheets[size_t(i)] : std::string());
    std::string quoted;
    for (char c : attribute) quoted += c == '"' ? std::string("&quot;") : c == '&' ? std::string("&amp;") : std::string(1, c);
    write(kSheets, "page.html",
          "<html><head><link rel=\"stylesheet\" href=\"s0.css\"><style>" + style +
              "</style></head><body><p class=\"a\" style=\"" + quoted + kFixedBody + body + "</body></html>");
    std::string error;
    Loader().Run([&] {
        EngineBudget::Budget budget(kFuzzLoadTime);
        error = EnginePage::Load(folder.pages, "file:///", "file:///page.html", kWidth, kHeight, &budget)->Error();
    });
    FailSpent("engine_css", "the page's load", error);
}

void Files(std::string_view input) {
    std::vector<std::string> fields;
    size_t at = 0;
    while (fields.size() < 2 + kSheets) {
        const size_t end = std::min(input.find('\0', at), input.size());
        fields.push_back(Expand(input.substr(std::min(at, input.size()), end - std::min(at, input.size()))));
        at = end + 1;
    }
    Load(fields[0], fields[1], std::vector<std::string>(fields.begin() + 2, fields.end()));
}

std::string Times(std::string_view text, size_t count) {
    std::string out;
    out.reserve(text.size() * count);
    for (size_t i = 0; i < count; ++i) out.append(text);
    return out;
}

// What a program's page may be expected to take in litehtml, about: its elements, its words (each
// with the space after it), its tables' grids of cells, and what each element copies of the long
// declarations and the words of generated content that may match it (all of them, at worst). A
// shape that would take the page past a quarter of a load's memory is left out: a page that needs
// more than the engine allows shows the error page by design, which is no fault to find; past what
// a page may be expected to take, the engine amplifies.
constexpr size_t kElementBytes = 2048;
constexpr size_t kWordBytes = 512;
constexpr size_t kCellBytes = sizeof(litehtml::table_cell);
// A sixteenth of a load's memory: what amplifies a page sixteen times past what it may be
// expected to take fails, and a page stays quick to load, so that the fuzzer runs many.
constexpr size_t kPlannedBytes = EngineBudget::kLoadMemory / 16;
// Every element is tried against every selector of the page's sheets (some one for each 4 bytes
// of them, and of what flattening nested rules adds): past this many tries a page keeps a load
// busy for seconds whatever the engine does.
constexpr size_t kPlannedTries = 10'000'000;
// Each piece of text (a word, a line kept as written) and each element placed on a line looks at
// every float placed before it.
constexpr size_t kPlannedFloatTries = 1'000'000;
// Each level of rules nested in rules writes the outer selectors out some three times over: past
// this many levels in a page, flattening adds what the engine's own bound cuts short, a load of
// seconds, every time. The bound itself is fuzzed through the passes, with a smaller allowance.
constexpr size_t kMaxNestLevels = 7;
// What flattening that many levels may add, about: three times as many selectors a level, each
// some 16 bytes longer.
constexpr size_t FlatGrowth(size_t levels) {
    size_t selectors = 1;
    for (size_t i = 0; i < levels; ++i) selectors *= 3;
    return selectors * 16 * levels;
}
// Spans as pages write them: plain, at and past the clamps, and what reads as one.
constexpr const char* kSpans[] = {"1", "2", "0", "-3", "17", "1000", "65535", "x"};
// Selectors that match many of the elements a program adds, or all of them.
constexpr const char* kWide[] = {"*", "p", "div *", "body *", "td", ".c1", "li, b, span", "[class]"};
// Elements a program adds many of at once, and how many elements each is.
constexpr std::pair<const char*, size_t> kElements[] = {
    {"<p class=\"c1\">w</p>", 1}, {"<div><span class=\"c2\">w</span></div>", 2},
    {"<li>w</li>", 1},            {"<b class=\"c1\">w</b>", 1},
    {"<div style=\"float:left\">w</div>", 1}, {"<p><a href=\"b.html\">w</a></p>", 2},
    {"<span title=\"t\">w w</span>", 1},      {"<br>", 1},
};

void Generated(std::string_view program) {
    size_t at = 0;
    auto next = [&]() -> uint8_t { return at < program.size() ? uint8_t(program[at++]) : 0; };
    std::vector<std::string> texts(1 + kSheets);  // the style element, then the sheets
    std::string attribute = "margin: var(--p1, 1px); color: var(--p2)";
    std::string body;
    size_t elements = kFixedElements;
    size_t planned = 0;  // of the page's words and grids
    size_t sheetBytes = 0;  // of its style element and sheets
    size_t nestLevels = 0;  // of rules nested in their rules
    size_t floats = 0, placedWords = 0;  // floats, and words and lines placed beside them
    // Rules every element may copy from, added last, while the page's elements are known.
    struct Copied {
        std::string* text;
        std::string rule;
        size_t bytesPerElement;
    };
    std::vector<Copied> copied;
    // What may still be added to a text and keep the page (its style element, attribute quoted
    // and body) or the sheet within the size the engine reads.
    auto room = [&](const std::string& text) {
        const size_t used = &text == &texts[0] || &text == &attribute || &text == &body
                                ? texts[0].size() + 6 * attribute.size() + body.size() + 512
                                : text.size();
        return EnginePage::kMaxPageBytes - std::min(used, EnginePage::kMaxPageBytes);
    };
    auto add = [&](std::string& text, const std::string& more, size_t moreElements = 0, size_t moreBytes = 0,
                   size_t levels = 0, size_t moreFloats = 0, size_t moreWords = 0) {
        const bool sheet = &text != &body && &text != &attribute;
        const size_t selectorBytes = sheetBytes + (sheet ? more.size() : 0) +
                                     FlatGrowth(nestLevels + levels);
        if (more.size() > room(text) || nestLevels + levels > kMaxNestLevels ||
            elements + moreElements > size_t(EnginePage::kMaxElements) ||
            planned + moreBytes + (elements + moreElements) * kElementBytes > kPlannedBytes ||
            (elements + moreElements) * (selectorBytes / 4) > kPlannedTries ||
            (floats + moreFloats) * (elements + moreElements + placedWords + moreWords) > kPlannedFloatTries)
            return;
        text += more;
        elements += moreElements;
        planned += moreBytes;
        if (sheet) sheetBytes += more.size();
        nestLevels += levels;
        floats += moreFloats;
        placedWords += moreWords;
    };
    while (at < program.size()) {
        std::string& text = texts[next() % texts.size()];
        const uint8_t op = next(), a = next(), b = next();
        const std::string property = "--p" + std::to_string(a % 16);
        switch (op % 14) {
        case 0: add(text, "@import url(s" + std::to_string(a % kSheets) + ".css);"); break;
        case 1: {  // a property naming another (b % 9) times, perhaps itself
            std::string value;
            for (int i = 0; i < b % 9; ++i) value += "var(--p" + std::to_string((a + i * b) % 16) + (b & 1 ? ",)" : ") ");
            add(text, ":root{" + property + ":" + value + ";}");
            break;
        }
        case 2: add(text, Times(b & 1 ? "@media screen{" : b & 2 ? "@layer{" : "@supports (color:red){", a * 4u)); break;
        case 3: {  // rules nested in rules, each level standing for the outer selectors three times
            const size_t levels = 1 + a % kMaxNestLevels;
            add(text, Times(b & 1 ? "a, b, & c {color:red;" : "& & & {", levels), 0, 0, levels);
            break;
        }
        case 4: add(text, std::string(size_t(a % 64), '}')); break;
        case 5: add(text, "p{color:var(" + property + ");margin:" + std::to_string(b) + "ex}"); break;
        case 6: add(attribute, ";padding:var(" + property + ")"); break;
        case 7: add(text, std::string(1, char(a)) + char(b)); break;
        case 8: {  // many elements of one kind
            const auto& [element, each] = kElements[b % std::size(kElements)];
            const size_t count = 16 * (1 + a % 64u);
            add(body, Times(element, count), count * each, 0, 0, std::strstr(element, "float") ? count : 0);
            break;
        }
        case 9: {  // a table of many rows, with spans on its first row or on every row
            const size_t rows = 8 * (1 + a % 64u);
            const char* across = kSpans[b & 7];
            const char* down = kSpans[(b >> 3) & 7];
            const bool everyRow = b & 0x40, second = b & 0x80;
            // How its rows are held: in the table, in a body, split among head, body and foot, or
            // rows outside any table (litehtml makes one around them).
            const unsigned grouping = a >> 6;
            const size_t spanAcross = std::stoul(EngineBudget::ClampedSpan(across, EngineBudget::kMaxColumnSpan));
            const size_t spanDown = std::stoul(EngineBudget::ClampedSpan(down, EngineBudget::kMaxRowSpan));
            // The grid as the engine sizes it before litehtml makes it: a cell goes past every
            // column that cells of rows above still span down into, each row then as wide as the
            // widest.
            const size_t reaching = everyRow ? std::min(rows, spanDown) : 1;
            const size_t columns = spanAcross * reaching + 2;
            const std::string spans = std::string(" colspan=") + across + " rowspan=" + down;
            const char* row = grouping == 3 ? "<div style=\"display:table-row\">" : "<tr>";
            const char* rowEnd = grouping == 3 ? "</div>" : "</tr>";
            const char* cell = grouping == 3 ? "<div style=\"display:table-cell\"" : "<td";
            const char* cellEnd = grouping == 3 ? "</div>" : "</td>";
            const std::string rest = (second ? cell + std::string(">y") + cellEnd : std::string()) + rowEnd;
            const std::string first = row + (cell + spans) + ">x" + cellEnd + rest;
            const std::string others = Times(row + (cell + (everyRow ? spans : std::string())) + ">x" + cellEnd + rest, rows - 1);
            std::string table;
            switch (grouping) {
            case 0: table = "<table>" + first + others + "</table>"; break;
            case 1: table = "<table><tbody>" + first + others + "</tbody></table>"; break;
            case 2: table = "<table><thead>" + first + "</thead><tbody>" + others + "</tbody><tfoot><tr><td>f</td></tr></tfoot></table>"; break;
            default: table = "<div>" + first + others + "</div>"; break;
            }
            // The table, its row groups, rows and cells.
            add(body, table, 5 + rows * (second ? 3 : 2), (rows + 1) * columns * kCellBytes);
            break;
        }
        case 10: {  // a long declaration that many elements match, copied into each
            std::string declaration;
            switch ((a >> 3) & 3) {
            case 0: declaration = "font-family:" + Times("a,", 32 * (1 + size_t(b))) + "serif"; break;
            case 1: declaration = Times("margin:1px;", 8 * (1 + size_t(b))); break;
            case 2: declaration = "text-shadow:" + Times("1px 1px red,", 8 * (1 + size_t(b))) + "none"; break;
            default: declaration = property + ":" + Times("x", 64 * (1 + size_t(b))); break;
            }
            copied.push_back({&text, std::string(kWide[a & 7]) + "{" + declaration + "}", declaration.size()});
            break;
        }
        case 11: {  // generated content for many elements: long, or from their attributes
            const size_t words = a & 16 ? 2 : 16 * (1 + size_t(b));
            const std::string content = a & 16 ? "attr(class) \" \" attr(title)" : "\"" + Times("b ", words) + "\"";
            copied.push_back({&text, std::string(kWide[a & 7]) + (a & 8 ? "::before" : "::after") + "{content:" + content + "}",
                              kElementBytes + words * kWordBytes});
            break;
        }
        case 12: {  // a long run of words, or of lines kept as written
            const size_t words = 256 * (1 + size_t(a));
            add(body, b & 1 ? "<pre>" + Times("l\n", words) + "</pre>" : "<p>" + Times("w ", words) + "</p>", 1,
                words * kWordBytes, 0, 0, words);
            break;
        }
        default: {  // elements nested in each other, within the depth the engine reads
            const size_t depth = 1 + a % 200u;
            const char* tag = b & 1 ? "span" : "div";
            add(body, Times(std::string("<") + tag + " class=\"c" + std::to_string(b % 4) + "\">", depth) + "w" +
                          Times(std::string("</") + tag + ">", depth),
                depth);
            break;
        }
        }
    }
    for (const Copied& rule : copied) add(*rule.text, rule.rule, 0, rule.bytesPerElement * elements);
    Load(texts[0], attribute, std::vector<std::string>(texts.begin() + 1, texts.end()), body);
}

void Passes(const uint8_t* data, size_t size) {
    size_t at = 0;
    auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    const int count = 1 + next() % kMaxProperties;
    auto name = [&](uint8_t byte) { return "--p" + std::to_string(byte % (count + 1)); };  // one past: undeclared
    std::string sheet = ":root {";
    for (int i = 0; i < count; ++i) {
        const uint8_t kind = next(), a = next(), b = next();
        std::string value;
        switch (kind % 6) {
        case 0: value = "#" + std::to_string(a * 1000 + b); break;
        case 1: value = "var(" + name(a) + ")"; break;
        case 2: value = "var(" + name(a) + ", var(" + name(b) + "))"; break;
        case 3: value = "var(" + name(a) + ") var(" + name(b) + ")"; break;
        case 4: value = std::to_string(a) + "ex var(" + name(b) + ", 1px)"; break;
        default: value = "calc(var(" + name(a) + ") + " + std::to_string(b) + "ex)"; break;
        }
        sheet += name(uint8_t(i)) + ": " + value + ";";
    }
    sheet += "}\n";
    for (int i = 0; i < count; ++i) sheet += ".c" + std::to_string(i) + " { margin: var(" + name(next()) + ") }\n";
    const std::string raw(reinterpret_cast<const char*>(data) + at, size - at);
    sheet += raw;

    EngineCssVars::Properties properties;
    EngineCssVars::Collect(sheet, &properties);
    for (const auto& [property, value] : properties) {
        std::string out;
        if (EngineCssVars::ResolveValue("var(" + property + ")", properties, &out) &&
            out.size() > EngineCssVars::kMaxValue + 16)
            std::abort();  // the bound on a resolved value did not hold
    }
    const std::string resolved = EngineCssVars::ResolveSheet(sheet, properties, 0.55);
    if (resolved.size() > sheet.size() * (EngineCssVars::kMaxValue + 16)) std::abort();
    EngineCssVars::ResolveDeclarations(raw, properties, 0.55);
    EngineCssVars::ExToEm(raw, 0.55);

    // Rules nested in rules: selector lists multiplied at each level, groups inside, "&".
    std::string nested;
    int depth = 0;
    for (size_t i = at; i < size && nested.size() < kMaxInput; ++i) {
        switch (data[i] % 5) {
        case 0: nested += ".a, .b, & .c {"; ++depth; break;
        case 1: nested += "@media screen { x {"; depth += 2; break;
        case 2: nested += "color: red; padding: 1em;"; break;
        case 3: if (depth > 0) nested += "}", --depth; break;
        default: nested += char(data[i]); break;
        }
    }
    // Both sheets from one allowance of growth: the two together keep within it. A page's whole
    // allowance would have every input write out a megabyte here; the bound is the same at any size.
    size_t growthLeft = kPassesFlatGrowth;
    const std::string flat = EngineCssNesting::Flatten(nested, &growthLeft);
    const std::string flatRaw = EngineCssNesting::Flatten(raw, &growthLeft);
    if (flat.size() + flatRaw.size() > 2 * kPassesFlatGrowth + 6 * (nested.size() + raw.size()))
        std::abort();  // the growth bound
    if (EngineCssVars::NeedsBounding(raw)) EngineCssVars::Bounded(raw);
    EngineMedia::Settle(raw);
    EngineMedia::Matches(raw);
}

}  // namespace

#if defined(HUX_LIBFUZZER)
extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

// libFuzzer's mutations seldom leave two exact bytes at the front, so a mutated "@G" program
// mostly became an input of another form, and a program seldom arose from one: the generator
// ran for a few inputs in a hundred. Here an input's form stays what it is ("@G" and "@F" keep
// their mark, only what follows is mutated), and one raw input in three is made a program of
// its bytes. The forms themselves are unchanged, so every seed and finding means what it did.
// libFuzzer's mutations add a few bytes at a time, and a few loads a second never take an input
// far: one mutation in eight repeats what follows the mark up to a length of its choosing.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned seed) {
    constexpr size_t kMark = 2;
    if (maxSize <= kMark) return LLVMFuzzerMutate(data, size, maxSize);
    std::minstd_rand random(seed);
    const bool marked = size >= kMark && data[0] == '@' && (data[1] == 'G' || data[1] == 'F');
    if (!marked) {
        if (random() % 3 != 0) return LLVMFuzzerMutate(data, size, maxSize);
        size = std::min(size, maxSize - kMark);
        std::memmove(data + kMark, data, size);
        data[0] = '@';
        data[1] = 'G';
        size += kMark;
    }
    size = kMark + LLVMFuzzerMutate(data + kMark, size - kMark, maxSize - kMark);
    if (random() % 8 == 0 && size > kMark) {
        const size_t body = size - kMark;
        const size_t length = std::max(size, static_cast<size_t>(random() % (maxSize + 1)));
        for (; size < length; ++size) data[size] = data[kMark + (size - kMark) % body];
    }
    return size;
}
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > kMaxInput) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (input.substr(0, 2) == "@F") {
        Files(input.substr(2));
    } else if (input.substr(0, 2) == "@G") {
        Generated(input.substr(2));
    } else {
        // The passes counted as a load's, on the loading thread: they alone must not spend its budget.
        std::string error;
        Loader().Run([&] {
            EngineBudget::Budget budget(kFuzzLoadTime);
            error = EnginePage::WithinBudget(&budget, [&] { Passes(data, size); });
        });
        FailSpent("engine_css", "the passes", error);
    }
    return 0;
}
