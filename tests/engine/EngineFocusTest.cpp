// Where the focus frame goes and where the view lands: the frame holds only what a link draws, a
// jump shows its target's first line whole, and a link past the screen's edge moves the view
// only as far as shows it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineFixture.h"

using namespace EngineTest;
using Box = QuillViewEngineControl::PaintedBox;
namespace Control = QuillViewEngineControl;

namespace {

constexpr uint32_t kFocusOrange = 0xFF8000;
constexpr uint32_t kPaper = 0xFFFFFF;

class EngineFocus : public EngineFixture {
protected:
    // The pixels of the rows from top to bottom and the columns from left to right of the front
    // buffer; those off the screen read as 0xFF000000, which no drawn pixel is.
    std::vector<uint32_t> Area(int left, int top, int right, int bottom) const {
        std::vector<uint32_t> area;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                area.push_back(y < 0 || y >= kEngineScreenHeight || x < 0 || x >= kEngineScreenWidth ? 0xFF000000u
                                                                                                      : Pixel(x, y));
        return area;
    }
};

}  // namespace

// Whatever blank a link's text begins or ends with (a line break and indent before its code, a
// space before its end, spaces kept in a <pre>), the frame's left and right bars lie just outside
// the drawn word, and paper lies beyond them.
TEST_F(EngineFocus, TheFrameHoldsOnlyTheLinksWords) {
    struct Case {
        const char* name;
        const char* paragraph;
    };
    const Case cases[] = {
        {"indented code", "<p>the option\n    <a href='x.html'>\n    <code>-fsanitize=shadow</code></a>.  more</p>"},
        {"space at the end", "<p>the option <a href='x.html'>-fsanitize=shadow </a> more</p>"},
        {"spaces in pre", "<pre>the option<a href='x.html'>   -fsanitize=shadow   </a>more</pre>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WritePage("lead.html", std::string("<html><body>") + c.paragraph + "</body></html>");
        Show("file:///lead.html");
        Key(Control::kKeyDown);
        ASSERT_EQ(Control::FocusedLink(), 0);
        SavePng(std::string("frame-") + c.name);
        const std::optional<Box> word = Word("-fsanitize=shadow");
        ASSERT_TRUE(word);
        const int middle = word->y + word->height / 2;
        for (int dx : {1, 2}) {
            EXPECT_EQ(Pixel(word->x - dx, middle), kFocusOrange) << "left bar, " << dx << " px out";
            EXPECT_EQ(Pixel(word->x + word->width - 1 + dx, middle), kFocusOrange) << "right bar, " << dx << " px out";
        }
        EXPECT_EQ(Pixel(word->x - 3, middle), kPaper) << "a sliver left of the frame";
        EXPECT_EQ(Pixel(word->x + word->width + 2, middle), kPaper) << "a sliver right of the frame";
        EXPECT_EQ(Pixel(word->x - 3, word->y - 1), kPaper) << "the top bar reaches past the word";
    }
}

// A target after a margin, the first line set lower than its font (a line height of 1.2 rounded
// down starts its words above the line) and its accent inking above the words' box: the jump
// shows the line whole, each pixel of it as drawn when the line lies mid-screen.
TEST_F(EngineFocus, AJumpShowsTheTargetsFirstLineWhole) {
    std::string filler;
    for (int i = 0; i < 30; ++i) filler += "<p>filler " + std::to_string(i) + "</p>\n";
    WritePage("manual.html", "<html><body><p><a href='#Basic'>Basic</a> <a href='#above'>above</a></p>" + filler +
                                 "<hr><div id='above' style='height:100px'></div><span id='Basic'></span>"
                                 "<div class='header'><p>Next: \xC3\x89l\xC3\xA9ments [Contents]</p></div>\n" +
                                 filler + "</body></html>");
    Show("file:///manual.html");
    Key(Control::kKeyDown);
    Key(Control::kKeyDown);
    ASSERT_EQ(Control::FocusedLink(), 1);
    Key(Control::kKeyEnter);
    const std::optional<Box> mid = Word("\xC3\x89l\xC3\xA9ments");
    ASSERT_TRUE(mid);
    ASSERT_GT(mid->y, 50);
    // From the first row the line inks (an accent over a capital) to the line's bottom.
    int inked = mid->y - 4;
    while (inked < mid->y + mid->height && Area(mid->x, inked, mid->x + mid->width, inked + 1) ==
                                 std::vector<uint32_t>(size_t(mid->width), kPaper))
        ++inked;
    const int above = mid->y - inked;
    const std::vector<uint32_t> whole = Area(mid->x, mid->y - above, mid->x + mid->width, mid->y + mid->height);
    Key(Control::kKeyBack);
    Key(Control::kKeyUp);
    ASSERT_EQ(Control::FocusedLink(), 0);
    Key(Control::kKeyEnter);
    SavePng("jump-first-line");
    const std::optional<Box> landed = Word("\xC3\x89l\xC3\xA9ments");
    ASSERT_TRUE(landed);
    EXPECT_GE(landed->y - above, 0) << "the line's top is cut";
    EXPECT_LE(landed->y, 4);  // at the top of the screen
    EXPECT_TRUE(whole == Area(landed->x, landed->y - above, landed->x + landed->width, landed->y + landed->height))
        << "the first line's pixels differ from the same line drawn mid-screen";
}

// A line of code pushed past the screen's right edge ends in a link: focusing it moves the view
// only as far as shows the link in its frame (the frame's right bar on the screen's last column),
// so the heading to the left of the code is cut no more than that; a link that fits brings the
// view back to the page's left edge.
TEST_F(EngineFocus, ALinkPastTheRightEdgeMovesTheViewOnlyAsFarAsShowsIt) {
    WritePage("synopsis.html",
              "<html><body><h3>Function: xsltAttrTemplateProcess</h3>"
              "<pre>xmlChar *\t<a href='#p'>xsltAttrTemplateValueProcess</a>\t\t(<a href='#c'>xsltTransformContext</a>"
              " ctxt)</pre><p><a href='#n'>near</a> text</p></body></html>");
    Show("file:///synopsis.html");
    const std::optional<Box> heading = Word("xsltAttrTemplateProcess");
    ASSERT_TRUE(heading);
    const std::optional<Box> far = Word("xsltTransformContext");
    ASSERT_TRUE(far);
    ASSERT_GT(far->x + far->width, kEngineScreenWidth);  // past the edge
    ASSERT_LT(far->width, kEngineScreenWidth / 2);
    const int expected = far->x + far->width + 2 - kEngineScreenWidth;
    Key(Control::kKeyDown);
    Key(Control::kKeyDown);
    ASSERT_EQ(Control::FocusedLink(), 1);
    SavePng("link-past-the-edge");
    const std::optional<Box> shifted = Word("xsltAttrTemplateProcess");
    ASSERT_TRUE(shifted);
    EXPECT_EQ(heading->x - shifted->x, expected) << "the view's scroll x";
    const std::optional<Box> shown = Word("xsltTransformContext");
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->x + shown->width + 2, kEngineScreenWidth);
    EXPECT_EQ(Pixel(kEngineScreenWidth - 1, shown->y + shown->height / 2), kFocusOrange);
    Key(Control::kKeyDown);
    ASSERT_EQ(Control::FocusedLink(), 2);
    const std::optional<Box> back = Word("xsltAttrTemplateProcess");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->x, heading->x);
}

// Links in a bar fixed to the top of the view, above a heading set 60 px down: the frame a press
// of down draws lies within the bar, around the word it focuses, as it does when the bar comes
// back into view from further down the page.
TEST_F(EngineFocus, ALinkInAFixedBarIsFramedWhereItIsDrawn) {
    constexpr uint32_t kBar = 0x00FF00;
    constexpr int kBarHeight = 30;
    std::string html = "<html><body>"
                       "<div style='position:fixed;top:0;left:0;width:100%;height:30px;background:#00ff00'>"
                       "<a href='#' style='margin-left:10px;line-height:30px'>Top</a> "
                       "<a href='#later'>Next</a></div>"
                       "<h1 style='margin-top:60px'>Heading</h1><p id='later'>later</p>";
    for (int i = 0; i < 40; ++i) html += "<p>line " + std::to_string(i) + "</p>";
    WritePage("bar.html", html + "</body></html>");
    // Every orange pixel lies in a row the bar fills (right of its links), and the word's frame
    // is just outside it.
    auto expectFramed = [&](const std::string& word, const char* when) {
        SCOPED_TRACE(when);
        const std::optional<Box> drawn = Word(word);
        ASSERT_TRUE(drawn);
        int orange = 0;
        for (int y = 0; y < kEngineScreenHeight; ++y)
            for (int x = 0; x < kEngineScreenWidth; ++x)
                if (Pixel(x, y) == kFocusOrange) {
                    ++orange;
                    ASSERT_EQ(Pixel(kEngineScreenWidth - 1, y), kBar) << "an orange pixel outside the bar at " << x << "," << y;
                }
        EXPECT_GT(orange, 0);
        const int middle = drawn->y + drawn->height / 2;
        EXPECT_EQ(Pixel(drawn->x - 1, middle), kFocusOrange);
        EXPECT_EQ(Pixel(drawn->x + drawn->width, middle), kFocusOrange);
    };
    Show("file:///bar.html");
    const std::vector<uint32_t> before = Area(0, 0, kEngineScreenWidth, kEngineScreenHeight);
    Key(Control::kKeyDown);
    ASSERT_EQ(Control::FocusedLink(), 0);
    SavePng("fixed-bar-focus");
    const std::vector<uint32_t> after = Area(0, 0, kEngineScreenWidth, kEngineScreenHeight);
    for (size_t i = 0; i < after.size(); ++i)
        ASSERT_TRUE(after[i] == before[i] || int(i) / kEngineScreenWidth < kBarHeight)
            << "a press of down changed " << i % kEngineScreenWidth << "," << i / kEngineScreenWidth;
    expectFramed("Top", "at the page's top");
    // A little further down the bar is off the screen: up focuses its last link and brings it
    // back.
    Show("file:///bar.html#later");
    ASSERT_NE(Pixel(kEngineScreenWidth - 1, 0), kBar);
    Key(Control::kKeyUp);
    ASSERT_EQ(Control::FocusedLink(), 1);
    SavePng("fixed-bar-focus-from-below");
    expectFramed("Next", "from further down");
}
