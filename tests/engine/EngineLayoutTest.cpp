// How text is laid out on a page: tabs at their stops, lines broken only where a line may break,
// justified lines, and the box of a picture that cannot be shown.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "EngineFixture.h"

using namespace EngineTest;
using Box = QuillViewEngineControl::PaintedBox;

namespace EngineLayoutTest {

class EngineLayout : public EngineFixture {};

// The x of each word drawn (spaces left out), in drawing order.
std::vector<std::pair<std::string, int>> WordColumns(const std::vector<Box>& boxes) {
    std::vector<std::pair<std::string, int>> words;
    for (const Box& box : boxes)
        if (box.text.find_first_not_of(' ') != std::string::npos) words.emplace_back(box.text, box.x);
    return words;
}

// Tabs stop every 8 columns, counted in characters from each line's start, in a text file and in
// preformatted HTML (across the inline elements of a line): the words lie where the same text with
// its tabs written out as spaces puts them.
TEST_F(EngineLayout, TabsStopEveryEightColumns) {
    const struct {
        const char* name;
        std::string tabbed, plain;
    } kCases[] = {
        {"text.txt", "a\tb\tc\nabcdefgh\tx\nab\u00e9\u4e2d\tz\n\t\ty\n",
         "a       b       c\nabcdefgh        x\nab\u00e9\u4e2d    z\n                y\n"},
        {"pre.html", "<html><body><pre>\n\ta\tb\n<b>ab</b>c&#9;d<br>e\tf\n<i>one\ttwo</i>\tthree</pre></body></html>",
         "<html><body><pre>\n        a       b\n<b>ab</b>c     d<br>e       f\n<i>one     two</i>     three</pre></body></html>"},
    };
    for (const auto& c : kCases) {
        WritePage(c.name, c.tabbed);
        Show(std::string("file:///") + c.name);
        SavePng(std::string("tabs-") + c.name);
        const auto tabbed = WordColumns(Boxes(Box::kText));
        WritePage(c.name, c.plain);
        Show(std::string("file:///") + c.name);
        const auto plain = WordColumns(Boxes(Box::kText));
        EXPECT_EQ(tabbed, plain) << c.name;
        EXPECT_GE(tabbed.size(), 6u);
    }
}

// A sized picture that cannot be shown is a framed box of its size on the line, its text inside;
// a second line of text that the box cannot hold leaves nothing in it.
TEST_F(EngineLayout, ABrokenSizedPictureIsAFramedBoxOfItsSize) {
    WritePage("broken.html", "<html><body style='margin:0'>before <img src='missing.png' alt='Some alternative text' "
                             "width='60' height='30'> after</body></html>");
    Show("file:///broken.html");
    SavePng("broken-picture");
    const std::optional<Box> before = Word("before"), some = Word("Some"), after = Word("after");
    ASSERT_TRUE(before && some && after);
    EXPECT_EQ(FindText(Boxes(Box::kText), "alternative"), nullptr);
    const int left = some->x - 2, top = some->y - 2;  // the text lies 2 px inside the frame
    EXPECT_GT(left, before->x + before->width);
    EXPECT_GE(after->x, left + 60);
    constexpr uint32_t kFrame = 0xA0A0A0, kPaper = 0xFFFFFF;
    for (int x = left; x < left + 60; ++x) {
        EXPECT_EQ(Pixel(x, top), kFrame) << x;
        EXPECT_EQ(Pixel(x, top + 29), kFrame) << x;
        EXPECT_EQ(Pixel(x, top + 30), kPaper) << x;
    }
    for (int y = top; y < top + 30; ++y) {
        EXPECT_EQ(Pixel(left, y), kFrame) << y;
        EXPECT_EQ(Pixel(left + 59, y), kFrame) << y;
        EXPECT_EQ(Pixel(left + 60, y), kPaper) << y;
    }
    // Below the first line, inside the frame: where the second line's tops would show.
    for (int y = some->y + some->height; y < top + 29; ++y)
        for (int x = left + 1; x < left + 59; ++x) ASSERT_EQ(Pixel(x, y), kPaper) << x << "," << y;
}

}  // namespace EngineLayoutTest
