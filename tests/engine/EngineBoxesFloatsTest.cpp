// Lines and floats as browsers set them where litehtml does otherwise: a run of `nowrap` or `pre`
// text breaks only where its own white space lets it, whatever its block's; a float that does not
// fit beside what its line already holds goes below the line, the line's words staying where they
// are.
#include <gtest/gtest.h>

#include <string>

#include "EngineFixture.h"

using namespace EngineTest;

namespace {

constexpr uint32_t kFlowGreen = 0x00FF00, kFlowRed = 0xFF0000;

class EngineBoxesFloats : public EngineFixture {
protected:
    // The body, without margins, in 16 px text on 20 px lines.
    void ShowFlow(const std::string& body) {
        WritePage("flow.html", "<html><head><style>body{margin:0;font:16px/20px 'DejaVu Sans';color:#000000}"
                               "</style></head><body>" + body + "</body></html>");
        Show("file:///flow.html");
    }
};

}  // namespace

// A run whose own white space does not wrap keeps its words on one line in a block that wraps,
// nested elements and spaces that would end the line included; the whole run goes to the next
// line where the line it starts on cannot hold it, and the block's lines break around it.
TEST_F(EngineBoxesFloats, ARunThatCannotWrapKeepsItsWordsOnOneLine) {
    for (const char* whiteSpace : {"nowrap", "pre"}) {
        SCOPED_TRACE(whiteSpace);
        ShowFlow("<div style='width:200px;background:#00ff00'>aaa <span style='white-space:" + std::string(whiteSpace) +
                 "'>bbb ccc <i>ddd</i> eee fff ggg iii</span> hhh</div><div style='height:10px;background:#ff0000'></div>");
        SavePng(std::string("run-") + whiteSpace);
        const auto aaa = Word("aaa"), bbb = Word("bbb"), ddd = Word("ddd"), iii = Word("iii"), hhh = Word("hhh");
        ASSERT_TRUE(aaa && bbb && ddd && iii && hhh);
        EXPECT_EQ(aaa->y + 20, bbb->y);
        EXPECT_EQ(ddd->y, bbb->y);
        EXPECT_EQ(iii->y, bbb->y);
        EXPECT_GT(iii->x + iii->width, 200);  // past the column's edge, as the run overflows it
        EXPECT_EQ(bbb->y + 20, hhh->y);
        // Three lines: the block after the column begins at 60.
        EXPECT_EQ(Pixel(199, 59), kFlowGreen);
        EXPECT_EQ(Pixel(199, 60), kFlowRed);
    }
}
