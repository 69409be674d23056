// Tables and floats as browsers set them where litehtml does otherwise: centring that stops at a
// table, rows aligned to the centre, row groups' backgrounds, a centred block beside a float and
// a line break after a float.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "EngineFixture.h"

using namespace EngineTest;

namespace {

constexpr uint32_t kTablesWhite = 0xFFFFFF, kTablesRed = 0xFF0000, kTablesGreen = 0x00FF00, kTablesBlue = 0x0000FF,
                   kTablesGrey = 0xCCCCCC;

class EngineBoxesTables : public EngineFixture {
protected:
    // The page's body, without margins, in 16 px text on 20 px lines.
    void ShowTablesBody(const std::string& body) {
        ShowBodyPage("tables.html", "", "margin:0;font-size:16px;line-height:20px", body);
    }
};

// A 40 x 10 block of the colour.
std::string TablesBlock(const char* colour) {
    return std::string("<div style='width:40px;height:10px;background:") + colour + "'></div>";
}

// A table 300 px wide of one cell holding the text "ab" and a red block.
std::string TablesOneCell(const std::string& cellAttributes = "", const std::string& rowAttributes = "") {
    return "<table width='300' cellspacing='0' cellpadding='0'><tr " + rowAttributes + "><td " + cellAttributes +
           ">ab" + TablesBlock("#ff0000") + "</td></tr></table>";
}

}  // namespace

// <center> and align=center centre a table but not what its cells hold: the cells' text and
// blocks, and a table within, start at the cell's left again. A cell or row aligned to the centre
// centres its own again.
TEST_F(EngineBoxesTables, CentringStopsAtATable) {
    const struct {
        const char* name;
        std::string body;
        int left;  // the red block's left edge; the text's is the cell's, 90, where the block is
    } cases[] = {
        {"center", "<center>" + TablesOneCell() + "</center>", 90},
        {"div align", "<div align='center'>" + TablesOneCell() + "</div>", 90},
        {"nested table", "<center><table width='300' cellspacing='0' cellpadding='0'><tr><td><table cellspacing='0' "
                         "cellpadding='0'><tr><td>ab" + TablesBlock("#ff0000") + "</td></tr></table></td></tr>"
                         "</table></center>",
         90},
        {"cell align", "<center>" + TablesOneCell("align='center'") + "</center>", 220},
        {"row align", "<center>" + TablesOneCell("", "align='center'") + "</center>", 220},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShowTablesBody(c.body);
        SavePng(std::string("centring-stops-") + c.name);
        EXPECT_EQ(Pixel(c.left - 1, 25), kTablesWhite);
        EXPECT_EQ(Pixel(c.left, 25), kTablesRed);
        EXPECT_EQ(Pixel(c.left + 39, 25), kTablesRed);
        EXPECT_EQ(Pixel(c.left + 40, 25), kTablesWhite);
        const std::optional<QuillViewEngineControl::PaintedBox> text = Word("ab");
        ASSERT_TRUE(text);
        if (c.left == 90) EXPECT_EQ(text->x, 90);
        else EXPECT_NEAR(2 * text->x + text->width, 480, 2);
    }
}

// A row aligned to the centre centres the blocks in its cells as well as their text.
TEST_F(EngineBoxesTables, ARowAlignedToTheCentreCentresItsBlocks) {
    ShowTablesBody(TablesOneCell("", "align='center'"));
    SavePng("row-align-center");
    EXPECT_EQ(Pixel(129, 25), kTablesWhite);
    EXPECT_EQ(Pixel(130, 25), kTablesRed);
    EXPECT_EQ(Pixel(169, 25), kTablesRed);
    EXPECT_EQ(Pixel(170, 25), kTablesWhite);
}

// A block set between auto margins beside a float lays its lines out where it stands: centred
// text in a block the float does not reach is centred in the block, and a wider block's lines
// start after the float.
TEST_F(EngineBoxesTables, ACentredBlockBesideAFloatLaysItsLinesOutWhereItStands) {
    ShowTablesBody("<div style='float:left;width:100px;height:80px;background:#0000ff'></div>"
                   "<div style='width:200px;margin:0 auto;text-align:center;background:#00ff00'>ab cd</div>"
                   "<center><div style='width:200px;background:#ff0000'>ef gh</div></center>"
                   "<div style='width:300px;margin:0 auto;background:#cccccc'>ij</div>");
    SavePng("centred-beside-float");
    EXPECT_EQ(Pixel(139, 5), kTablesWhite);
    EXPECT_EQ(Pixel(140, 1), kTablesGreen);
    EXPECT_EQ(Pixel(339, 1), kTablesGreen);
    for (const auto& [first, last] : {std::pair{"ab", "cd"}, std::pair{"ef", "gh"}}) {
        SCOPED_TRACE(first);
        const auto left = Word(first), right = Word(last);
        ASSERT_TRUE(left && right);
        EXPECT_NEAR(left->x + right->x + right->width, 480, 2);
    }
    const auto ij = Word("ij");
    ASSERT_TRUE(ij);
    EXPECT_EQ(ij->x, 100);
    EXPECT_EQ(Pixel(100, 45), kTablesGrey);

    // Such blocks nested deep beside a float are laid out again only a few levels down: the page
    // shows at once, not after twice the work for every level.
    std::string nested;
    for (int level = 0; level < 28; ++level) nested += "<div style='margin:0 auto;width:" + std::to_string(470 - 10 * level) + "px'>";
    nested += "deep";
    for (int level = 0; level < 28; ++level) nested += "</div>";
    ShowTablesBody("<div style='float:left;width:20px;height:200px;background:#0000ff'></div>" + nested);
    SavePng("centred-beside-float-nested");
    const auto deep = Word("deep");
    ASSERT_TRUE(deep);
    EXPECT_EQ(deep->x, 140);  // the innermost block's left: (480 - 200) / 2
}

// A line break after a float (and white space) ends a line of its own: the text after it is on
// the next line, as it is after a line of text (lines of the sheet's height, 1.2em, as an empty
// line is).
TEST_F(EngineBoxesTables, ALineBreakAfterAFloatMakesALine) {
    ShowTablesBody("<div style='line-height:1.2'>xy<br>ab</div>");
    const auto reference = Word("ab");
    ASSERT_TRUE(reference);
    const struct {
        const char* name;
        const char* body;
    } cases[] = {
        {"span and space", "<div><span style='float:left;width:30px;height:10px;background:#0000ff'></span> <br>ab</div>"},
        {"picture and space", "<div><img align='left' width='30' height='10' alt=''> <br>ab</div>"},
        {"block and newline", "<div><div style='float:left;width:30px;height:10px;background:#0000ff'></div>\n<br>ab</div>"},
        {"span", "<div><span style='float:left;width:30px;height:10px;background:#0000ff'></span><br>ab</div>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShowTablesBody(std::string("<div style='line-height:1.2'>") + c.body + "</div>");
        SavePng(std::string("break-after-float-") + c.name);
        const auto text = Word("ab");
        ASSERT_TRUE(text);
        EXPECT_EQ(text->y, reference->y);
        EXPECT_EQ(text->x, 0);
    }
}
// A row group's background lies behind each of its cells, not in the spacing between them, over
// the table's and under the rows'.
TEST_F(EngineBoxesTables, RowGroupsDrawTheirBackgrounds) {
    const std::string empty = "<td><div style='width:40px;height:10px'></div></td>";
    ShowTablesBody("<table cellspacing='4' cellpadding='0' style='background:#cccccc'>"
                   "<thead style='background:#ff0000'><tr>" + empty + empty + "</tr></thead>"
                   "<tbody style='background:#00ff00'><tr>" + empty + empty + "</tr>"
                   "<tr style='background:#0000ff'>" + empty + empty + "</tr></tbody></table>");
    SavePng("row-group-backgrounds");
    const struct {
        int x, y;
        uint32_t colour;
    } spots[] = {{4, 4, kTablesRed},     {43, 13, kTablesRed},    {44, 4, kTablesGrey},   {48, 13, kTablesRed},
                 {87, 4, kTablesRed},    {88, 4, kTablesGrey},    {4, 14, kTablesGrey},   {4, 18, kTablesGreen},
                 {87, 27, kTablesGreen}, {4, 28, kTablesGrey},    {4, 32, kTablesBlue},   {87, 41, kTablesBlue},
                 {3, 4, kTablesGrey},    {4, 42, kTablesGrey},    {4, 46, kTablesWhite}};
    for (const auto& spot : spots) EXPECT_EQ(Pixel(spot.x, spot.y), spot.colour) << spot.x << ", " << spot.y;
}

// Under border-collapse a row group's borders are drawn around it where they win over its cells'
// (wider, or the cells' none): where two groups of one width meet, the upper one's; a group's
// 4 px border over a bordered table's 1 px borders.
TEST_F(EngineBoxesTables, RowGroupsDrawTheirBordersWhenCollapsed) {
    const std::string cell = "<td style='padding:0'><div style='width:40px;height:10px;background:#00ff00'></div></td>";
    const std::string row = "<tr>" + cell + cell + "</tr>";
    ShowTablesBody("<table style='border-collapse:collapse'><tbody style='border:4px solid #0000ff'>" + row +
                   "</tbody><tbody style='border:4px solid #ff0000'>" + row + row + "</tbody></table>"
                   "<div style='height:10px'></div>"
                   "<table style='border-collapse:collapse' border='1'><tbody style='border:4px solid #0000ff'>" + row +
                   "</tbody></table>");
    SavePng("row-group-borders-collapsed");
    const struct {
        int x, y;
        uint32_t colour;
    } spots[] = {
        // The first group: its border around its cells, and below them the upper group's border.
        {20, 0, kTablesBlue},   {20, 3, kTablesBlue},   {20, 4, kTablesGreen},  {0, 8, kTablesBlue},
        {3, 8, kTablesBlue},    {4, 8, kTablesGreen},   {83, 8, kTablesGreen},  {84, 8, kTablesBlue},
        {87, 8, kTablesBlue},   {88, 8, kTablesWhite},  {20, 14, kTablesBlue},  {20, 17, kTablesBlue},
        // The second: its sides and its bottom, no border between its own rows.
        {20, 18, kTablesGreen}, {0, 25, kTablesRed},    {3, 25, kTablesRed},    {87, 25, kTablesRed},
        {20, 28, kTablesGreen}, {20, 37, kTablesGreen}, {20, 38, kTablesRed},   {20, 41, kTablesRed},
        {20, 42, kTablesWhite},
        // The bordered table: the group's border over the table's and the cells'.
        {20, 52, kTablesBlue},  {20, 55, kTablesBlue},  {20, 56, kTablesGreen}, {0, 60, kTablesBlue},
        {3, 60, kTablesBlue},   {4, 60, kTablesGreen},  {85, 60, kTablesBlue},  {88, 60, kTablesBlue},
        {89, 60, kTablesWhite}, {20, 66, kTablesBlue},  {20, 69, kTablesBlue},  {20, 70, kTablesWhite},
    };
    for (const auto& spot : spots) EXPECT_EQ(Pixel(spot.x, spot.y), spot.colour) << spot.x << ", " << spot.y;
}
