// CSS custom properties for a renderer that knows none: the properties a page declares on
// :root or html are collected from its sheets, and every var() is replaced by its value (or its
// fallback) before the sheet is parsed. A declaration that cannot be resolved is dropped, so the
// property keeps its inherited or default value instead of an invalid one.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace EngineCssVars {

using Properties = std::map<std::string, std::string>;  // "--name" -> value as written

// A resolved value longer than this is refused (nested references can grow exponentially).
constexpr size_t kMaxValue = 4096;
// References followed through other properties before giving up (a loop ends here too).
constexpr int kMaxDepth = 16;
// What the values of properties put in place may add up to, for one page: past it a reference
// is left unresolved (a sheet of many references to a long value would grow without end).
constexpr size_t kMaxResolvedBytes = 8 * 1024 * 1024;
// Rule groups (@media, @supports, @layer...) nested deeper than this are dropped, whatever is in
// them: each level costs the renderer a copy of the rest of the sheet.
constexpr int kMaxGroupDepth = 32;

// Works out var() references against one set of properties, each property once: its value is
// resolved the first time it is named and kept, so references that fan out cost no more than the
// properties there are. Its work counts against the budget of the load running on the thread.
class Resolver {
public:
    explicit Resolver(const Properties& properties) : m_properties(properties) {}
    // Forgets the values worked out, for properties that changed; what was made stays counted.
    void Forget() { m_values.clear(); }
    // The value with every var() replaced; false when one has neither a value nor a fallback.
    bool Value(std::string_view value, std::string* out);
    std::string Sheet(std::string_view sheet, double exInEm = 0);
    std::string Declarations(std::string_view declarations, double exInEm = 0);

private:
    struct Worked {
        bool done = false;  // false while it is being worked out: a reference to it then is a loop
        bool resolves = false;
        std::string value;
    };
    bool Resolve(std::string_view value, int depth, std::string* out);
    std::string Block(std::string_view block, double exInEm);

    const Properties& m_properties;
    std::map<std::string, Worked, std::less<>> m_values;
    size_t m_made = 0;  // bytes of property values put in place
};

// Adds the custom properties declared in rules for :root or html; later ones replace earlier.
void Collect(std::string_view sheet, Properties* properties);
// The same through a resolver of their own.
bool ResolveValue(std::string_view value, const Properties& properties, std::string* out);
// Whether text holds a length in ex ("1.5ex"), which the renderer reads as pixels.
bool HasExLength(std::string_view text);
// A value with its ex lengths given in em, exInEm being the font's x-height over its size.
std::string ExToEm(std::string_view value, double exInEm);
// A sheet with its var() references resolved, custom property declarations removed and, when
// exInEm is not 0, ex lengths given in em.
std::string ResolveSheet(std::string_view sheet, const Properties& properties, double exInEm = 0);
// The same for a declaration list (a style attribute).
std::string ResolveDeclarations(std::string_view declarations, const Properties& properties, double exInEm = 0);

// Sheet text helpers shared with the other rewriting passes: text without surrounding white
// space; the first of the stop characters at depth 0 (outside strings, parentheses and, unless a
// brace is a stop character, braces) from start, npos when none.
std::string_view Trim(std::string_view text);
// The sheet with each comment outside strings replaced by a space.
std::string WithoutComments(std::string_view sheet);
size_t FindAtTop(std::string_view text, size_t start, std::string_view stops);
// The renderer parses a selector recursively, a level for each of its parts (compound selectors
// joined by white space, ">", "+" or "~"), each level splitting and copying the rest: a rule with
// a longer selector, or one of more parts, is dropped. Without the bound on parts a sheet of
// selectors of thousands of parts costs the square of each one's length.
constexpr size_t kMaxSelectorBytes = 4096;
constexpr size_t kMaxSelectorParts = 32;
// Whether the sheet's blocks nest deeper than rule groups may, or a selector is longer than
// that or of more parts (a quick test, strings and comments counted as any text), or a rule
// begins with a "}" before its "{", quoted or not: the renderer would read all the rest of the
// sheet as its declarations (a copy of the rest for each such rule).
bool NeedsBounding(std::string_view sheet);
// The sheet without comments, without the blocks nested deeper than that, without the rules
// with a selector longer than that or of more parts, and without such rules up to their "}".
std::string Bounded(std::string_view sheet);

}  // namespace EngineCssVars
