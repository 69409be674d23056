// Boxes and text as browsers draw them where the engine's own mends had drawn them otherwise: a
// first line set over its border, blocks centred with their margins, min-height against
// max-height, and numeric font weights.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "EngineFixture.h"

using namespace EngineTest;

namespace EngineBoxesBordersTest {

constexpr uint32_t kEdgeWhite = 0xFFFFFF, kEdgeRed = 0xFF0000, kEdgeGreen = 0x00FF00, kEdgeBlue = 0x0000FF;

class EngineBoxEdges : public EngineFixture {
protected:
    // The page's body, without margins.
    void ShowBody(const std::string& body) {
        ShowBodyPage("edges.html", "", "margin:0", body);
    }
    // The frame's pixels in a rectangle, row by row.
    std::vector<uint32_t> Cut(const QuillViewEngineControl::PaintedBox& box) const {
        std::vector<uint32_t> cut;
        for (int row = box.y; row < box.y + box.height; ++row)
            for (int column = box.x; column < box.x + box.width; ++column) cut.push_back(Pixel(column, row));
        return cut;
    }
};

// A full block (U+2588) inks its whole cell: its middle shows the colour the text was drawn in.
const char* const kFullBlock = "\u2588\u2588";

}  // namespace EngineBoxesBordersTest

using namespace EngineBoxesBordersTest;

// A first line whose box reaches up into a border of its own colour (14px/1.2: the font is taller
// than the line) is drawn in its colour, not in white as if on a background of that colour. Text
// on a background of its very colour (a colour left unresolved) still shows, in black or white,
// whatever border lies under its corner.
TEST_F(EngineBoxEdges, AFirstLineInsideItsBorderKeepsItsColour) {
    const struct {
        const char* name;
        const char* style;
        uint32_t text;  // the colour its middle is drawn in
    } cases[] = {
        {"3px in the text's colour", "border:3px solid;color:#cc0000", 0xCC0000},
        {"1px in the text's colour", "border:1px solid;color:#cc0000", 0xCC0000},
        {"black, no colour given", "border:3px solid", 0x000000},
        {"on a background of its colour", "border:1px solid #ff0000;background:#000000;color:#000000", 0xFFFFFF},
        {"white on a white background", "border:2px solid #ffffff;background:#ffffff;color:#ffffff", 0x000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShowBody(std::string("<div style='font:14px/1.2 sans-serif;") + c.style + "'>" + kFullBlock +
                 " line</div>");
        SavePng(std::string("first-line-in-border-") + c.name);
        const auto block = Word(kFullBlock);
        ASSERT_TRUE(block);
        EXPECT_EQ(Pixel(block->x + block->width / 2, block->y + block->height / 2), c.text);
    }
}

// In a centring element (<center>, align=center) a block's margin box is centred and its margins
// kept: a block of auto width keeps its side margins (blockquote, dd, margin: 0 60px), a sized one
// with unequal margins is set by them, and one wider than the room starts at its left margin.
TEST_F(EngineBoxEdges, CentredBlocksKeepTheirMargins) {
    const char* kBox = "height:10px;background:#ff0000;";
    const struct {
        const char* name;
        std::string body;
        int left, right;  // the box's first and last columns
    } cases[] = {
        {"side margins", std::string("<center><div style='margin:0 60px;") + kBox + "'></div></center>", 60, 419},
        {"blockquote", std::string("<center><blockquote style='margin-top:0;margin-bottom:0;") + kBox +
                           "'></blockquote></center>",
         24, 455},
        {"dd", std::string("<center><dl style='margin:0'><dd style='") + kBox + "'></dd></dl></center>", 24, 479},
        {"left margin, auto width", std::string("<center><div style='margin-left:40px;") + kBox + "'></div></center>",
         40, 479},
        {"left margin, sized", std::string("<div align='center'><div style='margin-left:40px;width:100px;") + kBox +
                                   "'></div></div>",
         210, 309},
        {"unequal margins", std::string("<center><div style='margin:0 100px 0 20px;width:100px;") + kBox +
                                "'></div></center>",
         150, 249},
        {"wider than the room", std::string("<center><div style='margin-left:40px;width:450px;") + kBox +
                                    "'></div></center>",
         40, 479},
        {"table", "<center><table style='margin-left:40px' cellspacing='0' cellpadding='0'><tr><td><div "
                  "style='width:100px;height:10px;background:#ff0000'></div></td></tr></table></center>",
         210, 309},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShowBody(c.body);
        SavePng(std::string("centred-margins-") + c.name);
        if (c.left > 0) {
            EXPECT_EQ(Pixel(c.left - 1, 5), kEdgeWhite);
        }
        EXPECT_EQ(Pixel(c.left, 5), kEdgeRed);
        EXPECT_EQ(Pixel(c.right, 5), kEdgeRed);
        if (c.right < kEngineScreenWidth - 1) {
            EXPECT_EQ(Pixel(c.right + 1, 5), kEdgeWhite);
        }
    }
}

// min-height wins over a smaller max-height, whatever the height or content.
TEST_F(EngineBoxEdges, MinHeightWinsOverMaxHeight) {
    const struct {
        const char* name;
        const char* style;
        int height;
    } cases[] = {
        {"height under both", "height:20px;min-height:50px;max-height:30px", 50},
        {"content taller", "min-height:50px;max-height:30px", 50},
        {"border box", "height:20px;min-height:50px;max-height:30px;padding:5px;box-sizing:border-box", 50},
        {"min under max", "height:200px;min-height:20px;max-height:40px", 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShowBody(std::string("<div style='background:#00ff00;") + c.style +
                 "'><div style='height:100px'></div></div><div style='height:10px;background:#0000ff'></div>");
        SavePng(std::string("min-max-height-") + c.name);
        EXPECT_EQ(Pixel(20, c.height - 1), kEdgeGreen);
        EXPECT_EQ(Pixel(20, c.height), kEdgeBlue);
        EXPECT_EQ(Pixel(20, c.height + 9), kEdgeBlue);
    }
}

// Weights of 600 and above are drawn in the bold face, as bold is, and those below it in the
// regular one; bolder and lighter step from the parent's weight.
TEST_F(EngineBoxEdges, NumericWeightsPickTheBoldFace) {
    const struct {
        const char* name;
        const char* style;  // of the parent, then of the word
        bool bold;
    } cases[] = {
        {"400", "font-weight:400", false},
        {"500", "font-weight:500", false},
        {"600", "font-weight:600", true},
        {"700", "font-weight:700", true},
        {"800", "font-weight:800", true},
        {"900", "font-weight:900", true},
        {"shorthand 700", "font:700 20px sans-serif", true},
        {"bolder than normal", "font-weight:bolder", true},
        {"lighter than bold", "font-weight:lighter", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool inBold = std::string(c.name) == "lighter than bold";
        ShowBody(std::string("<div style='font-size:20px;line-height:30px'>") +
                 "<div><span style='font-weight:normal'>Hamburgefonts</span></div>"
                 "<div><span style='font-weight:bold'>Hamburgefonts</span></div>"
                 "<div" + (inBold ? " style='font-weight:bold'" : "") + "><span style='" + c.style +
                 "'>Hamburgefonts</span></div></div>");
        SavePng(std::string("weight-") + c.name);
        const auto regular = Word("Hamburgefonts", 0);
        const auto bold = Word("Hamburgefonts", 1);
        const auto word = Word("Hamburgefonts", 2);
        ASSERT_TRUE(regular && bold && word);
        ASSERT_NE(regular->width, bold->width);
        const QuillViewEngineControl::PaintedBox& like = c.bold ? *bold : *regular;
        EXPECT_EQ(word->width, like.width);
        QuillViewEngineControl::PaintedBox shifted = like;
        shifted.y = word->y;
        EXPECT_TRUE(Cut(*word) == Cut(shifted));  // drawn alike, pixel for pixel
    }
}
