#include "EngineCssVars.h"

#include "EngineBudget.h"
#include "EngineMedia.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace EngineCssVars {

namespace {

std::string Lower(std::string_view text) {
    std::string lower;
    for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}


std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = FindAtTop(text, start, std::string_view(&separator, 1));
        if (end == std::string_view::npos) end = text.size();
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

bool IsRootSelector(std::string_view selectors) {
    for (std::string_view selector : Split(selectors, ',')) {
        const std::string lower = Lower(Trim(selector));
        if (lower == ":root" || lower == "html" || lower == "html:root") return true;
    }
    return false;
}

// Rules that hold other rules rather than declarations.
bool IsGroup(std::string_view prelude) {
    const std::string lower = Lower(Trim(prelude));
    return lower.rfind("@media", 0) == 0 || lower.rfind("@supports", 0) == 0 || lower.rfind("@document", 0) == 0 ||
           lower.rfind("@layer", 0) == 0;
}

bool IsCustom(std::string_view name) { return name.size() > 2 && name[0] == '-' && name[1] == '-'; }

// Walks the rules of a sheet without recursing: onRule(prelude, block, deeper) for each rule,
// whose block is walked in turn when it returns true (deeper: a level more is allowed), then
// onLeave(); onOther(text) for text that is no rule with a block (at-rules ending in ';', what
// trails). Each block is read once by the level around it and once inside.
template <typename OnRule, typename OnOther, typename OnLeave>
void WalkRules(std::string_view sheet, OnRule onRule, OnOther onOther, OnLeave onLeave) {
    struct Level {
        std::string_view text;
        size_t at;
    };
    std::vector<Level> levels{{sheet, 0}};
    while (!levels.empty()) {
        const std::string_view text = levels.back().text;
        const size_t at = levels.back().at;
        if (at >= text.size()) {
            levels.pop_back();
            if (!levels.empty()) onLeave();
            continue;
        }
        const size_t open = FindAtTop(text, at, "{;");
        if (open == std::string_view::npos || text[open] == ';') {
            const size_t end = open == std::string_view::npos ? text.size() : open + 1;
            EngineBudget::CheckBytes(end - at);
            onOther(text.substr(at, end - at));
            levels.back().at = end;
            continue;
        }
        size_t close = FindAtTop(text, open + 1, "}");
        if (close == std::string_view::npos) close = text.size();
        EngineBudget::CheckBytes(close - at);
        levels.back().at = close + 1;
        const std::string_view block = text.substr(open + 1, close - open - 1);
        if (onRule(text.substr(at, open - at), block, levels.size() <= size_t(kMaxGroupDepth)))
            levels.push_back({block, 0});
    }
}

// value with "!important" removed, and whether it was there.
std::string_view WithoutImportant(std::string_view value, bool* important) {
    value = Trim(value);
    *important = false;
    size_t bang = value.rfind('!');
    if (bang != std::string_view::npos && Lower(Trim(value.substr(bang + 1))) == "important") {
        *important = true;
        value = Trim(value.substr(0, bang));
    }
    return value;
}

bool NamePart(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; }

// Where the number of an ex length at text[at] ("ex") starts; npos when "ex" there is not a unit.
size_t ExNumberStart(std::string_view text, size_t at) {
    if (at == 0 || (at + 2 < text.size() && NamePart(text[at + 2]))) return std::string_view::npos;
    size_t start = at;
    while (start > 0 && (std::isdigit(static_cast<unsigned char>(text[start - 1])) || text[start - 1] == '.')) --start;
    if (start == at || !std::isdigit(static_cast<unsigned char>(text[at - 1]))) return std::string_view::npos;
    if (start > 0 && (text[start - 1] == '+' || text[start - 1] == '-')) --start;
    if (start > 0 && (NamePart(text[start - 1]) || text[start - 1] == '#')) return std::string_view::npos;
    return start;
}

size_t FindEx(std::string_view text, size_t from) {
    for (size_t at = from; at + 1 < text.size(); ++at)
        if ((text[at] == 'e' || text[at] == 'E') && (text[at + 1] == 'x' || text[at + 1] == 'X') &&
            ExNumberStart(text, at) != std::string_view::npos)
            return at;
    return std::string_view::npos;
}

void CollectRules(std::string_view sheet, Properties* properties) {
    WalkRules(
        sheet,
        [&](std::string_view prelude, std::string_view block, bool deeper) {
            if (IsGroup(prelude)) {
                // Properties of a group whose media this screen is not are not this page's.
                const std::string_view trimmed = Trim(prelude);
                return deeper && !(Lower(trimmed.substr(0, 6)) == "@media" && !EngineMedia::Matches(trimmed.substr(6)));
            }
            if (!IsRootSelector(prelude)) return false;
            for (std::string_view declaration : Split(block, ';')) {
                const size_t colon = FindAtTop(declaration, 0, ":");
                if (colon == std::string_view::npos) continue;
                std::string_view name = Trim(declaration.substr(0, colon));
                if (!IsCustom(name)) continue;
                bool important = false;
                (*properties)[std::string(name)] = std::string(WithoutImportant(declaration.substr(colon + 1), &important));
            }
            return false;
        },
        [](std::string_view) {}, [] {});
}

}  // namespace

std::string WithoutComments(std::string_view sheet) {
    std::string out;
    out.reserve(sheet.size());
    char quote = 0;
    for (size_t i = 0; i < sheet.size(); ++i) {
        const char c = sheet[i];
        if (quote) {
            out += c;
            if (c == '\\' && i + 1 < sheet.size()) out += sheet[++i];
            else if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
            out += c;
        } else if (c == '/' && i + 1 < sheet.size() && sheet[i + 1] == '*') {
            size_t end = sheet.find("*/", i + 2);
            i = end == std::string_view::npos ? sheet.size() : end + 1;
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

size_t FindAtTop(std::string_view text, size_t start, std::string_view stops) {
    int depth = 0;
    char quote = 0;
    for (size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == '\\') ++i;
            else if (c == quote) quote = 0;
            continue;
        }
        if (depth == 0 && stops.find(c) != std::string_view::npos) return i;
        if (c == '"' || c == '\'') quote = c;
        else if (c == '(' || c == '{' || c == '[') ++depth;
        else if ((c == ')' || c == '}' || c == ']') && depth > 0) --depth;
    }
    return std::string_view::npos;
}

void Collect(std::string_view sheet, Properties* properties) {
    if (sheet.find("--") == std::string_view::npos) return;
    CollectRules(WithoutComments(sheet), properties);
}

bool Resolver::Resolve(std::string_view value, int depth, std::string* out) {
    EngineBudget::CheckBytes(value.size());
    if (depth > kMaxDepth) return false;
    const size_t start = out->size();
    size_t at = 0;
    while (true) {
        size_t found = at;
        // The next "var(" that starts a name (not the tail of another function's name).
        while (true) {
            found = value.find("var(", found);
            if (found == std::string_view::npos) break;
            const char before = found > 0 ? value[found - 1] : ' ';
            if (!std::isalnum(static_cast<unsigned char>(before)) && before != '-' && before != '_') break;
            found += 4;
        }
        if (found == std::string_view::npos) {
            out->append(value.substr(at));
            return out->size() - start <= kMaxValue;
        }
        out->append(value.substr(at, found - at));
        const size_t argumentsStart = found + 4;
        const size_t close = FindAtTop(value, argumentsStart, ")");
        if (close == std::string_view::npos) return false;
        std::string_view arguments = value.substr(argumentsStart, close - argumentsStart);
        const size_t comma = FindAtTop(arguments, 0, ",");
        const std::string_view name = Trim(arguments.substr(0, comma));
        auto property = m_properties.find(std::string(name));
        if (property != m_properties.end() && !Trim(property->second).empty()) {
            auto worked = m_values.find(name);
            if (worked == m_values.end()) {
                // Worked out once, at the depth it is first named.
                worked = m_values.emplace(std::string(name), Worked{}).first;
                std::string own;
                const bool resolves = Resolve(property->second, depth + 1, &own);
                worked->second = Worked{true, resolves, resolves ? std::move(own) : std::string()};
            }
            if (!worked->second.done || !worked->second.resolves) return false;
            const std::string& put = worked->second.value;
            if (put.size() > kMaxResolvedBytes - std::min(m_made, kMaxResolvedBytes)) return false;
            m_made += put.size();
            EngineBudget::CheckBytes(put.size());
            out->append(put);
        } else if (comma != std::string_view::npos) {
            if (!Resolve(Trim(arguments.substr(comma + 1)), depth + 1, out)) return false;
        } else {
            return false;
        }
        if (out->size() - start > kMaxValue) return false;
        at = close + 1;
    }
}

bool Resolver::Value(std::string_view value, std::string* out) {
    bool important = false;
    std::string_view plain = WithoutImportant(value, &important);
    out->clear();
    if (!Resolve(plain, 0, out)) return false;
    if (Trim(*out).empty()) return false;
    if (important) out->append(" !important");
    return true;
}

std::string Resolver::Block(std::string_view block, double exInEm) {
    std::string out;
    for (std::string_view declaration : Split(block, ';')) {
        const size_t colon = FindAtTop(declaration, 0, ":");
        if (colon == std::string_view::npos) continue;
        std::string_view name = Trim(declaration.substr(0, colon));
        if (IsCustom(name)) continue;
        std::string_view value = declaration.substr(colon + 1);
        std::string resolved;
        if (!Value(value, &resolved)) continue;
        if (exInEm > 0) resolved = ExToEm(resolved, exInEm);
        out.append(name).append(":").append(resolved).append(";");
    }
    return out;
}

std::string Resolver::Sheet(std::string_view sheet, double exInEm) {
    if (sheet.find("var(") == std::string_view::npos && !(exInEm > 0 && HasExLength(sheet))) return std::string(sheet);
    const std::string plain = WithoutComments(sheet);
    std::string out;
    WalkRules(
        plain,
        [&](std::string_view prelude, std::string_view block, bool deeper) {
            if (IsGroup(prelude)) {
                if (!deeper) return false;  // dropped with all it holds
                out.append(prelude).append("{");
                return true;
            }
            out.append(prelude).append("{");
            if (Trim(prelude).substr(0, 1) == "@") out.append(block);
            else out.append(Block(block, exInEm));
            out.append("}");
            return false;
        },
        [&](std::string_view other) { out.append(other); }, [&] { out.append("}"); });
    return out;
}

std::string Resolver::Declarations(std::string_view declarations, double exInEm) {
    if (declarations.find("var(") == std::string_view::npos && !(exInEm > 0 && HasExLength(declarations)))
        return std::string(declarations);
    return Block(WithoutComments(declarations), exInEm);
}

bool ResolveValue(std::string_view value, const Properties& properties, std::string* out) {
    return Resolver(properties).Value(value, out);
}

bool HasExLength(std::string_view text) { return FindEx(text, 0) != std::string_view::npos; }

std::string ExToEm(std::string_view value, double exInEm) {
    std::string out;
    size_t at = 0;
    // Not inside url() or strings, where "1ex" is part of a name.
    for (size_t ex = FindEx(value, 0); ex != std::string_view::npos; ex = FindEx(value, ex + 2)) {
        const size_t start = ExNumberStart(value, ex);
        const std::string_view before = value.substr(0, start);
        const size_t url = Lower(before).rfind("url(");
        if ((url != std::string_view::npos && FindAtTop(value, url + 4, ")") >= start) ||
            std::count(before.begin(), before.end(), '"') % 2 || std::count(before.begin(), before.end(), '\'') % 2)
            continue;
        const double number = std::strtod(std::string(value.substr(start, ex - start)).c_str(), nullptr);
        char em[32];
        std::snprintf(em, sizeof em, "%.6gem", number * exInEm);
        out.append(value.substr(at, start - at)).append(em);
        at = ex + 2;
    }
    return out.append(value.substr(at));
}

std::string ResolveSheet(std::string_view sheet, const Properties& properties, double exInEm) {
    return Resolver(properties).Sheet(sheet, exInEm);
}

std::string ResolveDeclarations(std::string_view declarations, const Properties& properties, double exInEm) {
    return Resolver(properties).Declarations(declarations, exInEm);
}

namespace {

// A group's rules have blocks of their own: a level more than groups may nest.
constexpr int kMaxBlocks = kMaxGroupDepth + 1;

// The bracket closing the block opened at open, as the renderer finds it (nothing quoted aside).
size_t CloseBracket(std::string_view text, size_t open) {
    int depth = 0;
    for (size_t i = open; i < text.size(); ++i) {
        if (text[i] == '{') ++depth;
        else if (text[i] == '}' && --depth == 0) return i;
    }
    return std::string_view::npos;
}

// The renderer reads a style rule from where it begins to the first "{" and the first "}" after
// that start, quoted or not (an at-rule to the first "{" or ";", and its block to the bracket
// closing it), and goes on after the "}". A "}" before the "{" (stray, or quoted in a selector or
// in a value before) has it read all the rest of the sheet as the rule's declarations, a copy for
// every such rule. Calls stray with each such rule's start and its "}".
template <class Stray>
void StrayRules(std::string_view text, Stray stray) {
    constexpr std::string_view kBlank = " \n\r\t";
    size_t at = text.find_first_not_of(kBlank);
    while (at != std::string_view::npos) {
        size_t end;
        if (text[at] == '@') {
            end = text.find_first_of("{;", at);
            if (end != std::string_view::npos && text[end] == '{') end = CloseBracket(text, end);
        } else {
            const size_t open = text.find('{', at);
            end = text.find('}', at);
            if (open == std::string_view::npos) return;
            if (end < open) stray(at, end);
        }
        if (end == std::string_view::npos) return;
        at = text.find_first_not_of(kBlank, end + 1);
    }
}

bool HasStrayRule(std::string_view sheet) {
    bool found = false;
    StrayRules(sheet, [&](size_t, size_t) { found = true; });
    return found;
}

// What joins the parts of a selector, as the renderer splits it.
bool Joins(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '>' || c == '+' || c == '~'; }

}  // namespace

bool NeedsBounding(std::string_view sheet) {
    EngineBudget::CheckBytes(sheet.size());
    int depth = 0;
    size_t selector = 0;  // bytes since the last brace, semicolon or comma
    // Parts begun since then. A "/" parts them too: a comment, a space to the renderer, never
    // hides one.
    size_t parts = 0;
    bool inPart = false;
    for (char c : sheet) {
        if (c == '{' && ++depth > kMaxBlocks) return true;
        if (c == '}' && depth > 0) --depth;
        const bool ends = c == '{' || c == '}' || c == ';' || c == ',';
        selector = ends ? 0 : selector + 1;
        if (selector > kMaxSelectorBytes) return true;
        if (ends) parts = 0;
        if (ends || Joins(c) || c == '/') {
            inPart = false;
        } else if (!inPart) {
            inPart = true;
            if (++parts > kMaxSelectorParts) return true;
        }
    }
    // The renderer reads the sheet without its comments.
    if (sheet.find("/*") == std::string_view::npos) return HasStrayRule(sheet);
    const std::string plain = WithoutComments(sheet);
    EngineBudget::CheckBytes(plain.size());
    return HasStrayRule(plain);
}

std::string Bounded(std::string_view sheet) {
    const std::string plain = WithoutComments(sheet);
    EngineBudget::CheckBytes(plain.size());
    std::string out;
    out.reserve(plain.size());
    int depth = 0;
    size_t statement = 0;  // where in out the text before the next block began
    size_t selector = 0;   // the longest selector in it
    size_t run = 0;        // bytes of it since its last comma
    size_t mostParts = 0;  // the most parts of a selector in it
    size_t parts = 0;      // parts of it since its last comma (outside brackets)
    bool inPart = false;
    int bracket = 0;       // depth of "(" and "[" in it
    char quote = 0;
    for (size_t i = 0; i < plain.size(); ++i) {
        const char c = plain[i];
        if (quote) {
            out += c;
            if (c == '\\' && i + 1 < plain.size()) out += plain[++i];
            else if (c == quote) quote = 0;
            continue;
        }
        if (c == '{' && (depth == kMaxBlocks || selector > kMaxSelectorBytes || mostParts > kMaxSelectorParts)) {
            // The block and what named it are left out.
            out.resize(statement);
            selector = run = mostParts = parts = 0;
            inPart = false;
            bracket = 0;
            const size_t close = FindAtTop(plain, i + 1, "}");
            if (close == std::string_view::npos) break;
            i = close;
            continue;
        }
        out += c;
        if (c == '"' || c == '\'') quote = c;
        else if (c == '{') ++depth;
        else if (c == '}' && depth > 0) --depth;
        if (c == '{' || c == '}' || c == ';') {
            statement = out.size();
            selector = run = mostParts = parts = 0;
            inPart = false;
            bracket = 0;
        } else {
            run = c == ',' ? 0 : run + 1;
            selector = std::max(selector, run);
            if (c == '(' || c == '[') ++bracket;
            else if ((c == ')' || c == ']') && bracket > 0) --bracket;
            if (bracket == 0 && (c == ',' || Joins(c))) {
                if (c == ',') parts = 0;
                inPart = false;
            } else if (!inPart) {
                inPart = true;
                mostParts = std::max(mostParts, ++parts);
            }
        }
    }
    out.append(size_t(depth), '}');
    // What the renderer would read as a rule with the rest of the sheet as its declarations is left
    // out, up to the "}" it goes on after: its selector holds that brace, and matches nothing.
    std::string kept;
    size_t from = 0;
    StrayRules(out, [&](size_t start, size_t brace) {
        kept.append(out, from, start - from);
        from = brace + 1;
    });
    if (from == 0) return out;
    kept.append(out, from);
    return kept;
}

}  // namespace EngineCssVars
