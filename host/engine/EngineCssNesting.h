// Nested style rules ("a { color: red; b { ... } }", "& .x { ... }"), which litehtml reads as
// broken declarations of the outer rule (so that "padding" meant for one element reaches every
// one), are written out flat before litehtml reads a sheet.
#pragma once
#include <string>
#include <string_view>

namespace EngineCssNesting {

// A flat sheet grows by the outer selectors repeated, and litehtml keeps some 85 bytes for each
// byte of selectors it reads: what flattening may add to a page's sheets, all of them together,
// before nested rules are left out instead (a page of 1 MiB so takes at most some 170 MiB of
// selectors, within a load's memory).
constexpr size_t kMaxFlatGrowth = 1024 * 1024;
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
// without nesting comes back unchanged. growthLeft: what the page's sheets may still grow by,
// less what this one grew by (kMaxFlatGrowth for this sheet alone when null).
std::string Flatten(std::string_view sheet, size_t* growthLeft = nullptr);

}  // namespace EngineCssNesting
