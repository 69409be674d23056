// Media queries as this screen answers them. litehtml takes a query on a feature it does not
// know (prefers-color-scheme, hover, device-pixel-ratio...) as matching, so a page's dark
// scheme or print-only rules would apply: such queries are settled here before it reads a
// sheet, and custom properties are collected only from groups that match.
#pragma once
#include <string>
#include <string_view>

namespace EngineMedia {

// The screen the engine draws: a light, colour, 96 dpi screen without hover or a fine pointer.
constexpr int kScreenWidth = 480;
constexpr int kScreenHeight = 272;

// Whether a media query list ("screen and (max-width: 600px), print") matches the screen.
bool Matches(std::string_view queries, int width = kScreenWidth, int height = kScreenHeight);

// Whether the sheet has an @media query on a feature litehtml does not know.
bool HasForeignQuery(std::string_view sheet);

// The sheet with each such query that does not match the screen made "not all"; other text
// unchanged.
std::string Settle(std::string_view sheet, int width = kScreenWidth, int height = kScreenHeight);

}  // namespace EngineMedia
