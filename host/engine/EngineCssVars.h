// CSS custom properties for a renderer that knows none: the properties a page declares on
// :root or html are collected from its sheets, and every var() is replaced by its value (or its
// fallback) before the sheet is parsed. A declaration that cannot be resolved is dropped, so the
// property keeps its inherited or default value instead of an invalid one.
#pragma once
#include <map>
#include <string>
#include <string_view>

namespace EngineCssVars {

using Properties = std::map<std::string, std::string>;  // "--name" -> value as written

// A resolved value longer than this is refused (nested references can grow exponentially).
constexpr size_t kMaxValue = 4096;
// References followed through other properties before giving up (a loop ends here too).
constexpr int kMaxDepth = 16;

// Adds the custom properties declared in rules for :root or html; later ones replace earlier.
void Collect(std::string_view sheet, Properties* properties);
// The value with every var() replaced; false when one has neither a value nor a fallback.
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

}  // namespace EngineCssVars
