// Nested style rules ("a { color: red; b { ... } }", "& .x { ... }"), which litehtml reads as
// broken declarations of the outer rule (so that "padding" meant for one element reaches every
// one), are written out flat before litehtml reads a sheet.
#pragma once
#include <string>
#include <string_view>

namespace EngineCssNesting {

// A flat sheet grows by the outer selectors repeated; past this many bytes nested rules are
// left out instead.
constexpr size_t kMaxFlatBytes = 4 * 1024 * 1024;
// Rules nested deeper than this are left out.
constexpr int kMaxDepth = 32;

// Whether a style rule of the sheet holds another rule.
bool HasNesting(std::string_view sheet);

// Whether a style element of the HTML holds a nested rule.
bool StyleElementsNest(std::string_view html);
// Whether the text of a style element of the HTML passes the test.
bool AnyStyleElement(std::string_view html, bool (*test)(std::string_view sheet));

// The sheet with nested rules as rules of their own, their selectors joined to the outer ones
// ("&" standing for the outer selector, a descendant otherwise); comments dropped. A sheet
// without nesting comes back unchanged.
std::string Flatten(std::string_view sheet);

}  // namespace EngineCssNesting
