// Boxes as browsers size and place them where litehtml does otherwise: a table's header and footer
// rows, a border-box table's height, blocks and tables centred by <center> and align, max-height,
// border-box pictures, borders given no colour, floats that do not fit beside their line, blocks
// holding their floats, and button labels.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "support/PngWriter.h"

using namespace EngineTest;

namespace {

constexpr uint32_t kBoxWhite = 0xFFFFFF, kBoxRed = 0xFF0000, kBoxGreen = 0x00FF00, kBoxBlue = 0x0000FF,
                   kBoxBlack = 0x000000;

class EngineBoxes : public EngineFixture {
protected:
    // The page's body, without margins, under the rules of its sheet.
    void ShowBody(const std::string& body, const std::string& sheet = "") {
        ShowBodyPage("boxes.html", sheet, "margin:0", body);
    }
};

// A cell of one 40 x 10 box of the colour.
std::string BoxCell(const char* colour) {
    return std::string("<td><div style='width:40px;height:10px;background:") + colour + "'></div></td>";
}

}  // namespace

// Header rows come first and footer rows last wherever they are written, each row in its own
// place with its background, and the table's height counts them: the block after it lies below.
TEST_F(EngineBoxes, HeaderAndFooterRowsTakeTheirPlaces) {
    ShowBody("<table cellspacing='0' cellpadding='0'>"
             "<thead><tr style='background:#ff0000'><td><div style='width:40px;height:10px'></div></td></tr></thead>"
             "<tfoot><tr>" + BoxCell("#0000ff") + "</tr></tfoot>"
             "<tbody><tr style='background:#00ff00'><td><div style='width:40px;height:10px'></div></td></tr></tbody>"
             "</table>"
             // A header written after the body still comes first.
             "<table cellspacing='0' cellpadding='0'><tbody><tr>" + BoxCell("#00ff00") + "</tr></tbody>"
             "<thead><tr>" + BoxCell("#ff0000") + "</tr></thead></table>"
             "<div style='width:40px;height:10px;background:#000000'></div>");
    SavePng("header-footer-rows");
    const struct {
        int y;
        uint32_t colour;
    } rows[] = {{0, kBoxRed},    {9, kBoxRed},    {10, kBoxGreen}, {19, kBoxGreen}, {20, kBoxBlue}, {29, kBoxBlue},
                {30, kBoxRed},   {39, kBoxRed},   {40, kBoxGreen}, {49, kBoxGreen}, {50, kBoxBlack}, {59, kBoxBlack},
                {60, kBoxWhite}};
    for (const auto& row : rows) {
        EXPECT_EQ(Pixel(0, row.y), row.colour) << "y " << row.y;
        EXPECT_EQ(Pixel(39, row.y), row.colour) << "y " << row.y;
        EXPECT_EQ(Pixel(40, row.y), kBoxWhite) << "y " << row.y;
    }
}

// A table's height is its border box's, whatever its box-sizing: 80 px with a 5 px border and
// 5 px padding draws 80 px tall, as a table that is no border box does.
TEST_F(EngineBoxes, ATableKeepsItsHeightAsABorderBox) {
    const char* kFrame = "border:5px solid #000000;padding:5px;background:#00ff00;";
    const struct {
        const char* name;
        std::string body;
    } cases[] = {
        {"border box", std::string("<table style='box-sizing:border-box;height:80px;") + kFrame +
                           "' cellspacing='0'><tr><td>cell</td></tr></table>"},
        {"content box", std::string("<table style='height:80px;") + kFrame + "' cellspacing='0'><tr><td>cell</td></tr></table>"},
        {"display table", std::string("<div style='display:table;box-sizing:border-box;height:80px;") + kFrame +
                              "'><div style='display:table-cell'>cell</div></div>"},
        {"percentage", std::string("<div style='height:160px'><table style='box-sizing:border-box;height:50%;") + kFrame +
                           "' cellspacing='0'><tr><td>cell</td></tr></table></div>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShowBody(c.body);
        SavePng(std::string("table-height-") + c.name);
        EXPECT_EQ(Pixel(20, 0), kBoxBlack);
        EXPECT_EQ(Pixel(20, 5), kBoxGreen);
        EXPECT_EQ(Pixel(20, 74), kBoxGreen);
        EXPECT_EQ(Pixel(20, 75), kBoxBlack);
        EXPECT_EQ(Pixel(20, 79), kBoxBlack);
        EXPECT_EQ(Pixel(20, 80), kBoxWhite);
    }
}

// <center> and align=center (or middle) on a division or cell centre the tables and sized blocks
// inside, at any depth, as well as the text; a block inside that aligns its own text otherwise
// sets its blocks at its left again.
TEST_F(EngineBoxes, CentringElementsCentreTheBlocksInside) {
    const std::string table = "<table cellspacing='0' cellpadding='0'><tr>" + BoxCell("#ff0000") + "</tr></table>";
    const std::string block = "<div style='width:40px;height:10px;background:#ff0000'></div>";
    const struct {
        const char* name;
        std::string body;
        int left;  // the box's left edge
    } cases[] = {
        {"center table", "<center>" + table + "</center>", 220},
        {"center block", "<center>" + block + "</center>", 220},
        {"center nested", "<center><div><p style='margin:0'>" + block + "</p></div></center>", 220},
        {"div align", "<div align='center'>" + table + "</div>", 220},
        {"div align middle", "<div align='middle'>" + block + "</div>", 220},
        {"cell align", "<table width='100%' cellspacing='0' cellpadding='0'><tr><td align='center'>" + table +
                           "</td></tr></table>",
         220},
        {"own margins", "<center><div style='width:40px;height:10px;background:#ff0000;margin:0 20px'></div></center>",
         220},
        {"text-align left inside", "<center><div style='text-align:left'>" + table + "</div></center>", 0},
        {"text-align center", "<div style='text-align:center'>" + block + "</div>", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShowBody(c.body);
        SavePng(std::string("centre-") + c.name);
        if (c.left > 0) {
            EXPECT_EQ(Pixel(c.left - 1, 5), kBoxWhite);
        }
        EXPECT_EQ(Pixel(c.left, 5), kBoxRed);
        EXPECT_EQ(Pixel(c.left + 39, 5), kBoxRed);
        EXPECT_EQ(Pixel(c.left + 40, 5), kBoxWhite);
    }
}

// max-height cuts a box's height (its padding and borders within it for a border box); the block
// after it lies below what is left.
TEST_F(EngineBoxes, MaxHeightHolds) {
    const struct {
        const char* name;
        const char* style;
        int height;
    } cases[] = {
        {"content box", "height:200px;max-height:60px", 60},
        {"padded", "height:200px;max-height:60px;padding:10px", 80},
        {"border box", "height:200px;max-height:60px;padding:10px;box-sizing:border-box", 60},
        {"in ems", "height:200px;max-height:5em;font-size:10px", 50},
        {"content taller", "max-height:30px", 30},
        {"under it", "height:20px;max-height:60px", 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShowBody(std::string("<div style='background:#ff0000;") + c.style +
                 "'><div style='height:100px'></div></div><div style='height:10px;background:#0000ff'></div>");
        SavePng(std::string("max-height-") + c.name);
        EXPECT_EQ(Pixel(20, c.height - 1), kBoxRed);
        EXPECT_EQ(Pixel(20, c.height), kBoxBlue);
        EXPECT_EQ(Pixel(20, c.height + 9), kBoxBlue);
        EXPECT_EQ(Pixel(20, c.height + 10), kBoxWhite);
    }
}

// A border-box picture's size holds its padding and borders; a side left out keeps its shape;
// hspace sets it apart from what is beside it.
TEST_F(EngineBoxes, PicturesTakeBorderBoxSizesAndSpace) {
    PngWriter::Png png;
    png.width = png.height = 20;
    png.colourType = 2;
    std::vector<uint32_t> row;
    for (int x = 0; x < png.width; ++x) row.insert(row.end(), {255, 0, 0});
    png.rows.assign(size_t(png.height), PngWriter::PackRow(8, row));
    WriteFile("red.png", PngWriter::Encode(png));
    const struct {
        const char* name;
        const char* attributes;
        int left, right, bottom;  // of the picture's red (last column and row included)
    } cases[] = {
        {"border box", "style='box-sizing:border-box;width:60px;height:60px;padding:15px;background:#0000ff'", 15, 44, 44},
        {"border box width only", "style='box-sizing:border-box;width:60px;padding:10px;border:5px solid #0000ff'", 15,
         44, 44},
        {"content box", "style='width:60px;height:60px;padding:15px;background:#0000ff'", 15, 74, 74},
        {"hspace", "hspace='12' width='30' height='30'", 12, 41, 29},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShowBody(std::string("<img src='red.png' ") + c.attributes + ">", "img { display: block }");
        SavePng(std::string("picture-") + c.name);
        EXPECT_EQ(Pixel(c.left, c.bottom), kBoxRed);
        EXPECT_EQ(Pixel(c.right, c.bottom), kBoxRed);
        EXPECT_NE(Pixel(c.left - 1, c.bottom), kBoxRed);
        EXPECT_NE(Pixel(c.right + 1, c.bottom), kBoxRed);
        EXPECT_NE(Pixel(c.right, c.bottom + 1), kBoxRed);
    }
}

// A border given a width and style but no colour is drawn in the element's colour.
TEST_F(EngineBoxes, ABorderWithNoColourTakesTheElementsColour) {
    ShowBody("<div style='color:#ff0000;border:4px solid;width:20px;height:20px'></div>"
             "<div style='color:#0000ff;border-style:solid;border-width:4px;width:20px;height:20px'></div>"
             "<div style='color:#0000ff;border:4px solid #00ff00;width:20px;height:20px'></div>");
    SavePng("border-no-colour");
    EXPECT_EQ(Pixel(0, 0), kBoxRed);
    EXPECT_EQ(Pixel(27, 27), kBoxRed);
    EXPECT_EQ(Pixel(10, 10), kBoxWhite);
    EXPECT_EQ(Pixel(0, 28), kBoxBlue);
    EXPECT_EQ(Pixel(27, 55), kBoxBlue);
    EXPECT_EQ(Pixel(0, 56), kBoxGreen);
}

// align=middle sets a picture's middle on the line's baseline, the line growing below for it; a
// picture aligned absmiddle is centred on the text's middle instead.
TEST_F(EngineBoxes, APictureAlignedMiddleSitsOnTheBaseline) {
    PngWriter::Png png;
    png.width = png.height = 20;
    png.colourType = 2;
    std::vector<uint32_t> row;
    for (int x = 0; x < png.width; ++x) row.insert(row.end(), {0, 0, 255});
    png.rows.assign(size_t(png.height), PngWriter::PackRow(8, row));
    WriteFile("blue.png", PngWriter::Encode(png));
    ShowBody("<div style='font-size:20px;line-height:1'>HH<img src='blue.png' align='middle'>HH</div>"
             "<div style='height:10px;background:#ff0000'></div>");
    SavePng("picture-align-middle");
    const std::optional<QuillViewEngineControl::PaintedBox> text = Word("HH");
    ASSERT_TRUE(text);
    // The baseline: below the last row of the H's ink.
    int baseline = -1;
    for (int y = 0; y < 60; ++y)
        if (Pixel(text->x + 2, y) == kBoxBlack) baseline = y + 1;
    ASSERT_GT(baseline, 10);
    int column = -1;  // the picture's, right of the first word
    for (int x = text->x + text->width; x < 200 && column < 0; ++x)
        if (Pixel(x, baseline) == kBoxBlue) column = x;
    ASSERT_GE(column, 0);
    EXPECT_EQ(Pixel(column, baseline - 11), kBoxWhite);
    EXPECT_EQ(Pixel(column, baseline - 10), kBoxBlue);
    EXPECT_EQ(Pixel(column, baseline + 9), kBoxBlue);
    EXPECT_NE(Pixel(column, baseline + 10), kBoxBlue);
    // The block after the line lies below the picture.
    int red = 0;
    while (red < 100 && Pixel(column, red) != kBoxRed) ++red;
    EXPECT_GE(red, baseline + 10);
}

// A caption aligned to the bottom (or set there by caption-side) lies below its table's box; one
// at the top above it.
TEST_F(EngineBoxes, ACaptionAtTheBottomLiesBelowTheTable) {
    const char* kTable = "<table cellspacing='0' cellpadding='0' style='border:2px solid #000000'>";
    const std::string cell = "<tr>" + BoxCell("#00ff00") + "</tr>";
    const std::string caption = "<div style='width:40px;height:10px;background:#ff0000'></div>";
    const struct {
        const char* name;
        std::string body;
        int caption, table;  // the tops of the caption's box and of the table's border
    } cases[] = {
        {"align bottom", kTable + ("<caption align='bottom'>" + caption + "</caption>" + cell + "</table>"), 14, 0},
        {"caption-side", kTable + ("<caption style='caption-side:bottom'>" + caption + "</caption>" + cell + "</table>"),
         14, 0},
        {"top", kTable + ("<caption>" + caption + "</caption>" + cell + "</table>"), 0, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShowBody(c.body + "<div style='width:40px;height:10px;background:#0000ff'></div>");
        SavePng(std::string("caption-") + c.name);
        EXPECT_EQ(Pixel(21, c.caption), kBoxRed);
        EXPECT_EQ(Pixel(21, c.caption + 9), kBoxRed);
        EXPECT_EQ(Pixel(21, c.table), kBoxBlack);
        EXPECT_EQ(Pixel(21, c.table + 2), kBoxGreen);
        EXPECT_EQ(Pixel(21, c.table + 11), kBoxGreen);
        EXPECT_EQ(Pixel(21, c.table + 12), kBoxBlack);
        EXPECT_EQ(Pixel(21, c.table + 13), kBoxBlack);
        EXPECT_EQ(Pixel(21, 24), kBoxBlue);  // the block after the table and its caption
        // A margin above the block after stays its own: the caption is no margin of the table's.
        ShowBody(c.body + "<div style='margin-top:6px;width:40px;height:10px;background:#0000ff'></div>");
        EXPECT_EQ(Pixel(21, 29), kBoxWhite);
        EXPECT_EQ(Pixel(21, 30), kBoxBlue);
    }
}

// A sidebar as documentation themes write it: the page's column a left float as wide as the body,
// the sidebar a float after it drawn back over its left margin (margin-left: -100%), white space
// between them. The sidebar lies beside the column's text at the top, not below the column.
TEST_F(EngineBoxes, ASidebarFloatedBackOverTheColumnLiesBesideIt) {
    ShowBody("<div style='float:left;width:100%'>\n  <div style='margin-left:230px;height:100px;background:#00ff00'>"
             "</div>\n</div>\n<div style='float:left;width:230px;margin-left:-100%'>\n  <div style='height:40px;"
             "background:#0000ff'></div>\n</div>\n<div style='clear:both;height:10px;background:#ff0000'></div>");
    SavePng("sidebar");
    EXPECT_EQ(Pixel(0, 0), kBoxBlue);
    EXPECT_EQ(Pixel(229, 39), kBoxBlue);
    EXPECT_EQ(Pixel(230, 0), kBoxGreen);
    EXPECT_EQ(Pixel(479, 99), kBoxGreen);
    EXPECT_EQ(Pixel(0, 40), kBoxWhite);
    EXPECT_EQ(Pixel(0, 100), kBoxRed);  // the block after both, below the taller
    EXPECT_EQ(Pixel(0, 110), kBoxWhite);
}

// A float on the right after a line of code that cannot wrap goes below the line, where browsers
// set a float that does not fit beside what its line already holds, and a block scrolling on one
// axis (a code block's overflow-x) holds it: the block after comes below both. A float that fits
// stays beside its line.
TEST_F(EngineBoxes, AFloatThatDoesNotFitBesideItsLineGoesBelowIt) {
    const std::string kCode = "<pre style='margin:0;padding:0;overflow-x:auto;background:#00ff00;color:#000000;"
                              "font-size:16px;line-height:20px'>";
    const std::string kFloat = "<span style='float:right;width:100px;height:20px;background:#0000ff'></span>";
    const std::string kAfter = "<div style='height:10px;background:#ff0000'></div>";
    ShowBody(kCode + "short();" + kFloat + "</pre>" + kAfter + kCode + "fs.readFile('a line of code too long to leave "
             "room for a float beside it');" + kFloat + "</pre>" + kAfter);
    SavePng("float-below-its-line");
    // Beside the short line, at its top; the block holds it.
    EXPECT_EQ(Pixel(380, 0), kBoxBlue);
    EXPECT_EQ(Pixel(479, 19), kBoxBlue);
    EXPECT_EQ(Pixel(379, 10), kBoxGreen);
    EXPECT_EQ(Pixel(0, 20), kBoxRed);
    // Below the long line: the end of the line is not covered, and the block grows to hold it.
    const auto word = Word("leave");
    ASSERT_TRUE(word);
    EXPECT_GT(word->x, 380);
    for (const int x : {380, 479})
        for (const int y : {30, 49}) EXPECT_NE(Pixel(x, y), kBoxBlue) << x << ", " << y;
    EXPECT_EQ(Pixel(380, 50), kBoxBlue);
    EXPECT_EQ(Pixel(479, 69), kBoxBlue);
    EXPECT_EQ(Pixel(379, 60), kBoxGreen);
    EXPECT_EQ(Pixel(0, 69), kBoxGreen);
    EXPECT_EQ(Pixel(0, 70), kBoxRed);
    EXPECT_EQ(Pixel(0, 79), kBoxRed);
    EXPECT_EQ(Pixel(0, 80), kBoxWhite);
}

// A block hiding or scrolling what overflows on one axis holds its floats, as overflow does: the
// block after it lies below the float. Clipping (clip) or a value of no overflow (initial) holds
// none, as in browsers: the block after it lies beside the float.
TEST_F(EngineBoxes, ABlockScrollingOnOneAxisHoldsItsFloats) {
    const struct {
        const char* overflow;
        bool holds;
    } cases[] = {{"overflow-x:auto", true},  {"overflow-y:hidden", true}, {"overflow-x:scroll", true},
                 {"overflow:auto", true},    {"overflow-x:clip", false},  {"overflow-y:initial", false},
                 {"overflow-x:visible", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.overflow);
        ShowBody(std::string("<div style='background:#00ff00;") + c.overflow +
                 "'><div style='float:left;width:40px;height:30px;background:#0000ff'></div></div>"
                 "<div style='height:10px;background:#ff0000'></div>");
        std::string name = c.overflow;
        std::replace(name.begin(), name.end(), ':', '-');
        SavePng("holds-floats-" + name);
        EXPECT_EQ(Pixel(0, 0), kBoxBlue);
        EXPECT_EQ(Pixel(40, 0), c.holds ? kBoxGreen : kBoxRed);
        EXPECT_EQ(Pixel(479, 29), c.holds ? kBoxGreen : kBoxWhite);
        EXPECT_EQ(Pixel(0, 30), c.holds ? kBoxRed : kBoxWhite);
    }
}

// A button's label lies in the middle of its box, across and down, as browsers set it (a code
// block's copy button: 24 px high, its 10 px text at line-height 1).
TEST_F(EngineBoxes, AButtonsLabelIsCentred) {
    ShowBody("<button style='width:120px;height:24px;padding:0;border:0;font-size:10px;line-height:1;"
             "background:#00ff00;color:#000000'>COPY</button>");
    SavePng("button-label");
    EXPECT_EQ(Pixel(0, 0), kBoxGreen);
    EXPECT_EQ(Pixel(119, 23), kBoxGreen);
    const auto label = Word("COPY");
    ASSERT_TRUE(label);
    // Its middle within a pixel of the box's (the text's box is the font's height, 13 px).
    EXPECT_NEAR(2 * label->x + label->width, 120, 2);
    EXPECT_NEAR(2 * label->y + label->height, 24, 2);

    // A label taller than its button stands out of it equally above and below.
    ShowBody("<button style='display:block;width:120px;height:10px;padding:0;border:0;font-size:20px;"
             "line-height:1;background:#00ff00;color:#000000'>TALL</button>");
    SavePng("button-tall-label");
    const auto tall = Word("TALL");
    ASSERT_TRUE(tall);
    EXPECT_NEAR(2 * tall->y + tall->height, 10, 2);
}

// Floats on the right after code that cannot wrap go below its line, as browsers set them: the
// second to the left of the first, not over it; and one set beside an earlier float that ends
// above the place it goes down to lies at the right edge there.
TEST_F(EngineBoxes, RightFloatsBelowALineLieAtTheirOwnPlaces) {
    const std::string code = "long_code_line_that_cannot_wrap = call(argument_one, argument_two)";
    const auto box = [](const char* colour) {
        return std::string("<span style='float:right;width:40px;height:20px;background:") + colour + "'></span>";
    };
    ShowBody("<pre style='margin:0'>" + code + box("#ff0000") + box("#00ff00") + "</pre>");
    SavePng("right-floats-below-a-line");
    EXPECT_EQ(Pixel(440, 28), kBoxRed);
    EXPECT_EQ(Pixel(479, 28), kBoxRed);
    EXPECT_EQ(Pixel(400, 28), kBoxGreen);
    EXPECT_EQ(Pixel(439, 28), kBoxGreen);
    EXPECT_EQ(Pixel(399, 28), kBoxWhite);

    // The red float stands beside the first line only; the green one goes below the second.
    ShowBody("<p style='margin:0;white-space:nowrap'>x " + box("#ff0000") + "</p><p style='margin:0;white-space:"
             "nowrap'>" + code + " " + box("#00ff00") + "</p>");
    SavePng("right-float-below-an-earlier-one");
    EXPECT_EQ(Pixel(440, 5), kBoxRed);
    EXPECT_EQ(Pixel(440, 44), kBoxGreen);
    EXPECT_EQ(Pixel(479, 44), kBoxGreen);
    EXPECT_EQ(Pixel(439, 44), kBoxWhite);
}
