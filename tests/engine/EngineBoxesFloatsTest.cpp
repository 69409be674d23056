// Lines and floats as browsers set them where litehtml does otherwise: a run of `nowrap` or `pre`
// text breaks only where its own white space lets it, whatever its block's; a float that does not
// fit beside what its line already holds goes below the line, the line's words staying where they
// are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineFixture.h"

using namespace EngineTest;

namespace {

constexpr uint32_t kFlowGreen = 0x00FF00, kFlowBlue = 0x0000FF, kFlowRed = 0xFF0000, kFlowWhite = 0xFFFFFF;

class EngineBoxesFloats : public EngineFixture {
protected:
    // The body, without margins, in 16 px text on 20 px lines.
    void ShowFlow(const std::string& body) {
        ShowBodyPage("flow.html", "body{margin:0;font:16px/20px 'DejaVu Sans';color:#000000}", "", body);
    }
};

// A box of 40 x 20 floated to the side, blue unless coloured otherwise.
std::string FlowFloat(const char* side, const char* colour = "#0000ff") {
    return std::string("<span style='float:") + side + ";width:40px;height:20px;background:" + colour + "'></span>";
}

// A green column of the width, holding its floats.
std::string FlowColumn(int width, const std::string& inside) {
    return "<div style='width:" + std::to_string(width) + "px;overflow:hidden;background:#00ff00'>" + inside + "</div>";
}

}  // namespace

// A run whose own white space does not wrap keeps its words on one line in a block that wraps,
// nested elements and spaces that would end the line included; the whole run goes to the next
// line where the line it starts on cannot hold it, and the block's lines break around it.
TEST_F(EngineBoxesFloats, ARunThatCannotWrapKeepsItsWordsOnOneLine) {
    for (const char* whiteSpace : {"nowrap", "pre"}) {
        SCOPED_TRACE(whiteSpace);
        ShowFlow("<div style='width:200px;background:#00ff00'>aaa <span style='white-space:" + std::string(whiteSpace) +
                 "'>bbb ccc <i>ddd</i> eee fff ggg iii jjj kkk</span> hhh</div><div style='height:10px;background:#ff0000'></div>");
        SavePng(std::string("run-") + whiteSpace);
        const auto aaa = Word("aaa"), bbb = Word("bbb"), ddd = Word("ddd"), kkk = Word("kkk"), hhh = Word("hhh");
        ASSERT_TRUE(aaa && bbb && ddd && kkk && hhh);
        EXPECT_EQ(aaa->y + 20, bbb->y);
        EXPECT_EQ(ddd->y, bbb->y);
        EXPECT_EQ(kkk->y, bbb->y);
        EXPECT_GT(kkk->x, 200);  // past the column's edge, as the run overflows it
        EXPECT_EQ(bbb->y + 20, hhh->y);
        // Three lines: the block after the column begins at 60.
        EXPECT_EQ(Pixel(199, 59), kFlowGreen);
        EXPECT_EQ(Pixel(199, 60), kFlowRed);
    }
}

// A float that does not fit beside what its line already holds lies below that line, at its side,
// and the words before it stay on the line; one that fits is set at the line's top, the line's
// words beside it.
TEST_F(EngineBoxesFloats, AFloatThatDoesNotFitBesideItsLineLiesBelowIt) {
    struct Spot {
        int x, y;
        uint32_t colour;
    };
    const struct {
        const char* name;
        std::string body;
        const char* first;  // the first word of the first line
        const char* stays;  // a word before the float, kept on the first line
        std::vector<Spot> spots;
    } cases[] = {
        {"left-after-words", FlowColumn(200, "aaa bbb ccc ddd eee" + FlowFloat("left") + " fff ggg hhh iii"), "aaa", "eee",
         {{0, 20, kFlowBlue}, {39, 39, kFlowBlue}, {0, 19, kFlowGreen}, {0, 40, kFlowWhite}}},
        {"second-right", FlowColumn(200, "aaa bbb" + FlowFloat("right") + " ccc ddd" + FlowFloat("right", "#ff0000") +
                                             " eee fff ggg hhh iii"),
         "aaa", "ddd",
         {{160, 0, kFlowBlue}, {199, 19, kFlowBlue}, {160, 20, kFlowRed}, {199, 39, kFlowRed}, {159, 39, kFlowGreen}}},
        {"after-a-long-word", FlowColumn(100, "Supercalifragilistic" + FlowFloat("right") + " aa bb cc dd"),
         "Supercalifragilistic", "Supercalifragilistic", {{60, 20, kFlowBlue}, {99, 39, kFlowBlue}, {99, 19, kFlowGreen}, {99, 40, kFlowGreen}}},
        {"inside-an-inline", FlowColumn(200, "aaa bbb ccc ddd <a>eee" + FlowFloat("right") + "</a> fff ggg hhh"), "aaa", "eee",
         {{160, 20, kFlowBlue}, {199, 39, kFlowBlue}, {199, 19, kFlowGreen}, {199, 40, kFlowWhite}}},
        {"after-a-run-that-cannot-wrap",
         FlowColumn(200, "<span style='white-space:nowrap'>bbb ccc ddd eee fff ggg</span>" + FlowFloat("left") + " hhh"),
         "bbb", "ggg", {{0, 20, kFlowBlue}, {39, 39, kFlowBlue}, {0, 19, kFlowGreen}, {199, 0, kFlowGreen}}},
        // Fits: at the line's top, the words after it beside it.
        {"left-fits", FlowColumn(200, "aaa bbb" + FlowFloat("left") + " ccc"), "aaa", "bbb",
         {{0, 0, kFlowBlue}, {39, 19, kFlowBlue}, {0, 20, kFlowWhite}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShowFlow(c.body);
        SavePng(std::string("float-") + c.name);
        for (const Spot& spot : c.spots)
            EXPECT_EQ(Pixel(spot.x, spot.y), spot.colour) << spot.x << ", " << spot.y;
        const auto first = Word(c.first), stays = Word(c.stays);
        ASSERT_TRUE(first && stays);
        EXPECT_EQ(stays->y, first->y);
        EXPECT_LT(first->y, 20);
        // Beside a float set at the line's top, the line begins after it.
        EXPECT_EQ(first->x >= 40, Pixel(0, 0) == kFlowBlue);
    }
}

// A box placed absolutely is no float, whatever its float says: it lies where its offsets put it,
// and the line after it begins at the column's edge, not beside it.
TEST_F(EngineBoxesFloats, APositionedBoxIsNoFloat) {
    ShowFlow("<div style='position:relative;width:200px;background:#00ff00'>aaa bbb ccc ddd eee<span style='position:"
             "absolute;float:left;left:100px;top:20px;width:40px;height:20px;background:#0000ff'></span> fff ggg hhh</div>");
    SavePng("positioned-no-float");
    EXPECT_EQ(Pixel(100, 20), kFlowBlue);
    EXPECT_EQ(Pixel(139, 39), kFlowBlue);
    EXPECT_EQ(Pixel(0, 0), kFlowGreen);
    const auto ggg = Word("ggg");
    ASSERT_TRUE(ggg);
    EXPECT_EQ(ggg->x, 0);
    EXPECT_EQ(ggg->y, 21);
}
