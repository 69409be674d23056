// Text cut into the words and spaces litehtml lays out, as litehtml's own splitter cuts it, but
// over the UTF-8 as it stands: litehtml's widens every text to wchar_t and narrows each word back.
#pragma once
#include <functional>
#include <string>
#include <string_view>

namespace EngineWords {

using Piece = std::function<void(const char*)>;

// Each white-space character (space, tab, line feed, carriage return, form feed) is a space of
// its own, each CJK unified ideograph (U+4E00 to U+9FCC) a word of its own, and the runs between
// them words. Text that is not valid UTF-8 goes to fallback, which cuts it as litehtml does.
void Split(const char* text, const Piece& onWord, const Piece& onSpace,
           const std::function<void(const char*)>& fallback);

// Whether a line may break between two words that touch, the first ending text, the second
// beginning the next: where one of them is a CJK unified ideograph, as the splitter breaks.
bool BreaksBetween(std::string_view before, std::string_view after);

// The text with each tab replaced by the spaces up to the next stop, stops every kTabColumns
// columns from the start of each line. A column is a code point (as a browser counts them, wide
// characters included); *column is where the text begins in its stop and, after, where it ends.
constexpr int kTabColumns = 8;
std::string ExpandTabs(std::string_view text, int* column);

}  // namespace EngineWords
