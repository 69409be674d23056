// Style sheets through the engine stand-in's rewriting passes, in three forms:
// - "@F" then fields split by NUL: a fixed page's style element, its paragraph's style
//   attribute, and sheets s0.css..s3.css (s0 linked from the page), loaded as the engine loads
//   a page; in each field "\x01" hi lo text "\x02" stands for text repeated hi*256+lo times, so
//   that a small file makes a sheet nested thousands deep;
// - "@G" then a program whose bytes build such a page: sheets importing each other, custom
//   properties naming others many times over (loops too), groups nested deep, rules nested in
//   rules;
// - anything else: custom properties referring to each other (chains, loops, fallbacks and
//   references that double at each step), then the rest of the input as a raw sheet, a style
//   attribute and nested rules, through the passes alone.
// The page has few elements, so that its sheets alone could keep a load busy: a load that
// outruns its budget, or a pass that does, fails the input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "EngineBudget.h"
#include "EngineCssNesting.h"
#include "EngineCssVars.h"
#include "EngineMedia.h"
#include "EnginePage.h"
#include "FuzzDataRoot.h"

namespace {

constexpr size_t kMaxInput = 16 * 1024;
constexpr int kMaxProperties = 24;
constexpr int kSheets = 4;
constexpr int kWidth = 480, kHeight = 272;

[[noreturn]] void Overran(const char* what) {
    std::fprintf(stderr, "engine_css: %s outran its budget\n", what);
    std::abort();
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

// The page and its sheets as the engine loads them, under a budget of a load's size.
void Load(const std::string& style, const std::string& attribute, const std::vector<std::string>& sheets) {
    static FuzzPageFolder folder;
    for (int i = 0; i < kSheets; ++i)
        folder.Write("s" + std::to_string(i) + ".css", i < int(sheets.size()) ? sheets[size_t(i)] : std::string());
    std::string quoted;
    for (char c : attribute) quoted += c == '"' ? std::string("&quot;") : c == '&' ? std::string("&amp;") : std::string(1, c);
    folder.Write("page.html", "<html><head><link rel=\"stylesheet\" href=\"s0.css\"><style>" + style +
                                  "</style></head><body><p class=\"a\" style=\"" + quoted +
                                  "\">x <a href=\"b.html\">y</a></p><div><ul><li>z</li></ul></div></body></html>");
    std::string error;
    EnginePage::RunWithLargeStack([&] {
        EngineBudget::Budget budget;
        error = EnginePage::Load(folder.pages, "file:///", "file:///page.html", kWidth, kHeight, &budget)->Error();
    });
    if (error == "took too long to show") Overran("the page's load");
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

void Generated(std::string_view program) {
    size_t at = 0;
    auto next = [&]() -> uint8_t { return at < program.size() ? uint8_t(program[at++]) : 0; };
    std::vector<std::string> texts(1 + kSheets);  // the style element, then the sheets
    std::string attribute = "margin: var(--p1, 1px); color: var(--p2)";
    while (at < program.size()) {
        std::string& text = texts[next() % texts.size()];
        const uint8_t op = next(), a = next(), b = next();
        const std::string property = "--p" + std::to_string(a % 16);
        switch (op % 8) {
        case 0: text += "@import url(s" + std::to_string(a % kSheets) + ".css);"; break;
        case 1: {  // a property naming another (b % 9) times, perhaps itself
            std::string value;
            for (int i = 0; i < b % 9; ++i) value += "var(--p" + std::to_string((a + i * b) % 16) + (b & 1 ? ",)" : ") ");
            text += ":root{" + property + ":" + value + ";}";
            break;
        }
        case 2:
            for (int i = 0; i < a * 4; ++i) text += b & 1 ? "@media screen{" : b & 2 ? "@layer{" : "@supports (color:red){";
            break;
        case 3:
            for (int i = 0; i < a % 40; ++i) text += b & 1 ? "a, b, & c {color:red;" : "& & & {";
            break;
        case 4: text.append(size_t(a % 64), '}'); break;
        case 5: text += "p{color:var(" + property + ");margin:" + std::to_string(b) + "ex}"; break;
        case 6: attribute += ";padding:var(" + property + ")"; break;
        default: text += std::string(1, char(a)) + char(b); break;
        }
    }
    Load(texts[0], attribute, std::vector<std::string>(texts.begin() + 1, texts.end()));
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
    const std::string flat = EngineCssNesting::Flatten(nested);
    if (flat.size() > 2 * EngineCssNesting::kMaxFlatBytes + 4 * nested.size()) std::abort();  // the growth bound
    EngineCssNesting::Flatten(raw);
    if (EngineCssVars::NeedsBounding(raw)) EngineCssVars::Bounded(raw);
    EngineMedia::Settle(raw);
    EngineMedia::Matches(raw);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > kMaxInput) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (input.substr(0, 2) == "@F") {
        Files(input.substr(2));
    } else if (input.substr(0, 2) == "@G") {
        Generated(input.substr(2));
    } else {
        // The passes counted as a load's: they alone must not spend its budget.
        EngineBudget::Budget budget;
        EngineBudget::Scope scope(&budget);
        try {
            Passes(data, size);
        } catch (const EngineBudget::Abandoned&) {
            Overran("the passes");
        }
    }
    return 0;
}
