/*
 * Rewrites nested CSS rules as flat ones, so that a reader of plain rules gets the same
 * declarations under full selectors. A quick scan first tells whether a sheet nests at all, and a
 * sheet that doesn't is returned unchanged. Otherwise comments are stripped and two methods walk
 * the text: one handles lists of rules, the other a style rule's block, which calls itself for
 * what is nested there. Joined selectors can multiply at each level, so depth, the length of a
 * selector and the bytes made are all bounded, and nesting past a bound is left out rather than
 * failing the sheet.
 */
#include "EngineCssNesting.h"

#include "EngineBudget.h"
#include "EngineCssVars.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <vector>

namespace EngineCssNesting {

namespace {

using EngineCssVars::FindAtTop;
using EngineCssVars::Trim;
using EngineCssVars::WithoutComments;

// Ignores case. The size is compared first because a view has no terminating zero to stop the
// comparison at its end.
bool StartsWith(std::string_view text, const char* prefix) {
    const size_t length = std::char_traits<char>::length(prefix);
    return text.size() >= length && strncasecmp(text.data(), prefix, length) == 0;
}

// At-rules whose block holds rules rather than declarations.
bool IsGroup(std::string_view prelude) {
    prelude = Trim(prelude);
    return StartsWith(prelude, "@media") || StartsWith(prelude, "@supports") || StartsWith(prelude, "@document") ||
           StartsWith(prelude, "@layer") || StartsWith(prelude, "@container") || StartsWith(prelude, "@scope");
}

// The brace closing the block opened at open; the text's end when it is never closed.
size_t Close(std::string_view text, size_t open) {
    const size_t close = FindAtTop(text, open + 1, "}");
    // With the text's size as the answer, the callers' step to close + 1 lands past the end and
    // finishes their loops.
    return close == std::string_view::npos ? text.size() : close;
}

// Splits at top-level commas only and drops empty parts, so "a,,b" gives two selectors. The views
// point into the text passed in, which must outlive them.
std::vector<std::string_view> SplitSelectors(std::string_view selectors) {
    EngineBudget::CheckBytes(selectors.size());
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= selectors.size()) {
        size_t end = FindAtTop(selectors, start, ",");
        if (end == std::string_view::npos) end = selectors.size();
        const std::string_view part = Trim(selectors.substr(start, end - start));
        if (!part.empty()) parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

// What joining the outer selectors to the inner ones makes, in bytes: each "&" of an inner
// selector stands for a whole outer one.
// longest: the longest selector made.
size_t JoinedSize(const std::vector<std::string_view>& outer, const std::vector<std::string_view>& inner,
                  size_t* longest) {
    size_t outerBytes = 0, longestOuter = 0;
    for (std::string_view parent : outer) outerBytes += parent.size(), longestOuter = std::max(longestOuter, parent.size());
    // Two bytes for the ", " of each pair, one separator more than is written, so the sum is an
    // upper bound. For ".a,.b" around "&:hover": 4 for separators, 2 * (7 - 1) for the text
    // besides "&", 1 * 4 for the parents, 20 in all; Combine writes the 18 bytes ".a:hover,
    // .b:hover".
    size_t joined = 2 * outer.size() * inner.size();
    *longest = 0;
    for (std::string_view child : inner) {
        const size_t amps = size_t(std::count(child.begin(), child.end(), '&'));
        joined += amps == 0 ? outerBytes + outer.size() * (1 + child.size())
                            : outer.size() * (child.size() - amps) + amps * outerBytes;
        *longest = std::max(*longest, amps == 0 ? longestOuter + 1 + child.size() : child.size() - amps + amps * longestOuter);
    }
    return joined;
}

// The selectors of a rule nested in one with the outer selectors.
std::string Combine(const std::vector<std::string_view>& outer, const std::vector<std::string_view>& inner,
                    size_t joined) {
    EngineBudget::CheckBytes(joined);
    std::string combined;
    combined.reserve(joined);
    for (std::string_view parent : outer) {
        for (std::string_view child : inner) {
            if (!combined.empty()) combined += ", ";
            // Without "&" the inner selector is a descendant of the outer one: ".b" in ".a"
            // becomes ".a .b".
            if (child.find('&') == std::string_view::npos) {
                combined.append(parent).append(" ").append(child);
                continue;
            }
            for (char c : child) {
                if (c == '&') combined.append(parent);
                else combined += c;
            }
        }
    }
    return combined;
}

// Carries the byte count across one sheet, so an instance serves a single sheet. Rules takes text
// that holds rules, Body takes a style rule's block, and both expect comments to be gone already.
class Flattener {
public:
    explicit Flattener(size_t limit) : m_limit(limit) {}

    void Rules(std::string_view text, std::string& out, int depth = 0) {
        size_t at = 0;
        while (at < text.size()) {
            const size_t stop = FindAtTop(text, at, "{;}");
            if (stop == std::string_view::npos) {
                out.append(text.substr(at));
                return;
            }
            if (text[stop] != '{') {
                // Statements such as @import are kept as they stand; a stray "}" is dropped
                // together with the text before it.
                if (text[stop] == ';') out.append(text.substr(at, stop + 1 - at));
                at = stop + 1;
                continue;
            }
            const std::string_view prelude = text.substr(at, stop - at);
            const size_t close = Close(text, stop);
            EngineBudget::CheckBytes(close - at);
            const std::string_view block = text.substr(stop + 1, close - stop - 1);
            if (IsGroup(prelude)) {
                if (depth < kMaxDepth) {
                    out.append(Trim(prelude)).append("{");
                    Rules(block, out, depth + 1);
                    out.append("}");
                }
            } else if (Trim(prelude).substr(0, 1) == "@") {
                // Other at-rules, such as @font-face or @keyframes, are copied whole, as what
                // their blocks hold is not to be joined with selectors.
                out.append(Trim(prelude)).append("{").append(block).append("}");
            } else {
                Body(block, std::string(Trim(prelude)), out, depth + 1);
            }
            at = close + 1;
        }
    }

private:
    // A style rule's block: its declarations under its selectors, then its nested rules.
    void Body(std::string_view block, const std::string& selectors, std::string& out, int depth) {
        // Kept apart because the rule's own declarations are written as one block ahead of its
        // nested rules, even those that followed a nested rule in the source.
        std::string declarations, nested;
        std::vector<std::string_view> outer;  // the selectors split, once a rule nested here needs them
        size_t at = 0;
        while (at < block.size()) {
            const size_t stop = FindAtTop(block, at, ";{");
            if (stop == std::string_view::npos) {
                declarations.append(block.substr(at));
                break;
            }
            if (block[stop] == ';') {
                declarations.append(block.substr(at, stop + 1 - at));
                at = stop + 1;
                continue;
            }
            const std::string_view prelude = Trim(block.substr(at, stop - at));
            const size_t close = Close(block, stop);
            EngineBudget::CheckBytes(close - at);
            const std::string_view inner = block.substr(stop + 1, close - stop - 1);
            at = close + 1;
            // Too deep, or grown too far: the rest of the nesting is left out.
            if (depth >= kMaxDepth || m_size > m_limit) continue;
            if (IsGroup(prelude)) {
                // The selectors are written again inside the group.
                if (selectors.size() + 2 > m_limit - m_size) continue;
                m_size += selectors.size() + 2;
                nested.append(prelude).append("{");
                // ".a{color:red;@media print{color:blue}}" thus gives .a its red, then an @media
                // print block with .a inside it. The selectors stay as they are, since a group
                // adds none.
                Body(inner, selectors, nested, depth + 1);
                nested.append("}");
            } else if (!prelude.empty() && prelude.front() != '@') {
                // What the joined selectors take, counted before they are made.
                if (outer.empty()) outer = SplitSelectors(selectors);
                const std::vector<std::string_view> own = SplitSelectors(prelude);
                size_t longest = 0;
                const size_t joined = JoinedSize(outer, own, &longest);
                // The check above left m_size at most m_limit, so the subtraction cannot wrap.
                if (joined > m_limit - m_size || longest > EngineCssVars::kMaxSelectorBytes) continue;
                m_size += joined;
                Body(inner, Combine(outer, own, joined), nested, depth + 1);
            }
        }
        m_size += selectors.size() + declarations.size() + 2;
        EngineBudget::CheckBytes(selectors.size() + declarations.size() + nested.size());
        // A rule that only wraps others leaves no empty rule behind.
        if (!Trim(declarations).empty()) out.append(selectors).append("{").append(declarations).append("}\n");
        out.append(nested);
    }

    size_t m_limit;
    // Bytes of selectors and declarations counted so far, by Body alone. It may pass m_limit, as a
    // rule's own declarations are written regardless; nested rules after that are skipped.
    size_t m_size = 0;
};

}  // namespace

// Keeps a stack of open blocks and answers yes at the first "{" directly inside a style rule's
// block. "@media print{.a{}}" is no nesting, as the outer block is an at-rule's; ".a{.b{}}" is.
bool HasNesting(std::string_view sheet) {
    EngineBudget::CheckBytes(sheet.size());
    std::vector<bool> styleBlocks;  // for each open block: whether it holds declarations
    size_t preludeStart = 0;
    char quote = 0;
    for (size_t i = 0; i < sheet.size(); ++i) {
        const char c = sheet[i];
        if (quote) {
            if (c == '\\') ++i;
            else if (c == quote) quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '/' && i + 1 < sheet.size() && sheet[i + 1] == '*') {
            const size_t end = sheet.find("*/", i + 2);
            // The rest of the sheet is an unclosed comment, so no further block can open.
            if (end == std::string_view::npos) return false;
            i = end + 1;
        } else if (c == '{') {
            if (!styleBlocks.empty() && styleBlocks.back()) return true;
            const std::string_view prelude = Trim(sheet.substr(preludeStart, i - preludeStart));
            styleBlocks.push_back(prelude.empty() || prelude.front() != '@');
            preludeStart = i + 1;
        } else if (c == '}') {
            if (!styleBlocks.empty()) styleBlocks.pop_back();
            preludeStart = i + 1;
        } else if (c == ';') {
            preludeStart = i + 1;
        }
    }
    return false;
}

bool StyleElementsNest(std::string_view html) { return AnyStyleElement(html, HasNesting); }

// Hands the test the text between each style tag's ">" and the next "</style", in any case, and
// stops at the first yes. An element never closed runs to the end of the HTML.
bool AnyStyleElement(std::string_view html, bool (*test)(std::string_view sheet)) {
    for (size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1)) {
        if (!StartsWith(html.substr(at + 1), "style")) continue;
        const size_t open = html.find('>', at);
        if (open == std::string_view::npos) return false;
        size_t close = open;
        while ((close = html.find("</", close + 1)) != std::string_view::npos && !StartsWith(html.substr(close + 2), "style")) {
        }
        if (test(html.substr(open + 1, (close == std::string_view::npos ? html.size() : close) - open - 1))) return true;
        if (close == std::string_view::npos) return false;
        at = close;
    }
    return false;
}

// The allowance behind growthLeft can be shared by several calls: each lowers it by the bytes its
// result has over the sheet given, down to zero at most. A 1,000-byte sheet flattened to 1,400
// takes 400. Null gives this call a full allowance of its own.
std::string Flatten(std::string_view sheet, size_t* growthLeft) {
    if (!HasNesting(sheet)) return std::string(sheet);
    size_t ownGrowth = kMaxFlatGrowth;
    if (growthLeft == nullptr) growthLeft = &ownGrowth;
    const std::string text = WithoutComments(sheet);
    std::string out;
    // The sheet's own size is added because the count covers all that Body writes, not just what
    // nesting adds.
    Flattener(text.size() + *growthLeft).Rules(text, out);
    *growthLeft -= std::min(*growthLeft, out.size() - std::min(out.size(), sheet.size()));
    return out;
}

}  // namespace EngineCssNesting
