// How text is laid out on a page: tabs at their stops, lines broken only where a line may break,
// justified lines, and the box of a picture that cannot be shown.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "EngineFixture.h"

using namespace EngineTest;
using Box = QuillViewEngineControl::PaintedBox;

namespace EngineLayoutTest {

class EngineLayout : public EngineFixture {};

// Where each word is drawn (spaces left out), in drawing order.
std::vector<std::tuple<std::string, int, int>> WordPlaces(const std::vector<Box>& boxes) {
    std::vector<std::tuple<std::string, int, int>> words;
    for (const Box& box : boxes)
        if (box.text.find_first_not_of(' ') != std::string::npos) words.emplace_back(box.text, box.x, box.y);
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
        // The parser drops the line feed after the start tag once, tabs written out or not.
        {"lead.html", "<html><body><pre>\n\n\tx\ty</pre><listing>\n\n\tz</listing><pre>&#10;&#10;\tw</pre></body></html>",
         "<html><body><pre>\n\n        x       y</pre><listing>\n\n        z</listing><pre>&#10;&#10;        w</pre>"
         "</body></html>"},
    };
    for (const auto& c : kCases) {
        WritePage(c.name, c.tabbed);
        Show(std::string("file:///") + c.name);
        SavePng(std::string("tabs-") + c.name);
        const auto tabbed = WordPlaces(Boxes(Box::kText));
        WritePage(c.name, c.plain);
        Show(std::string("file:///") + c.name);
        const auto plain = WordPlaces(Boxes(Box::kText));
        EXPECT_EQ(tabbed, plain) << c.name;
        EXPECT_GE(tabbed.size(), 3u);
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

// The words drawn on each line (by their y), joined without spaces, top to bottom.
std::vector<std::string> Lines(const std::vector<Box>& boxes) {
    std::map<int, std::string> lines;
    for (const Box& box : boxes)
        if (box.text.find_first_not_of(' ') != std::string::npos) lines[box.y] += box.text;
    std::vector<std::string> out;
    for (auto& [y, text] : lines) out.push_back(std::move(text));
    return out;
}

// A line of a text file too long for the screen follows the line before it directly, as a short
// line does: no empty line comes between.
TEST_F(EngineLayout, ALongLineInATextFileFollowsTheLineBefore) {
    WritePage("long.txt", "first\n" + std::string(120, 'x') + "\nlast\n");
    Show("file:///long.txt");
    SavePng("long-line");
    const std::optional<Box> first = Word("first"), longLine = Word(std::string(120, 'x')), last = Word("last");
    WritePage("short.txt", "first\nshort\nlast\n");
    Show("file:///short.txt");
    const std::optional<Box> shortLine = Word("short"), shortLast = Word("last");
    ASSERT_TRUE(first && longLine && last && shortLine && shortLast);
    EXPECT_GT(longLine->width, 480);
    EXPECT_EQ(longLine->y, shortLine->y);
    EXPECT_EQ(last->y, shortLast->y);
}

// Words that touch across an inline element's edge break as the same words written plainly do:
// only at spaces (and between ideographs). The elements change no width, and the paragraphs are of
// many widths, so that some end inside a run of touching words.
TEST_F(EngineLayout, LinesBreakOnlyWhereALineMayBreak) {
    auto page = [](const std::string& text) {
        std::string html = "<html><body style='margin:0'>";
        for (int width = 50; width <= 120; width += 7)
            html += "<p style='margin:0;width:" + std::to_string(width) + "px'>" + text + "</p>";
        return html + "</body></html>";
    };
    WritePage("touching.html", page("in <span>~/.tides</span>. [<a href='#c'>Contents</a>][<a href='#i'>Index</a>] "
                                    "<span>sp</span><i></i><a href='#l'>lit</a> \u4e2d<span>\u6587</span>\u5b57 "
                                    "<span>long</span><wbr>word"));
    Show("file:///touching.html");
    SavePng("touching-words");
    const std::vector<std::string> touching = Lines(Boxes(Box::kText));
    WritePage("plain.html", page("in ~/.tides. [Contents][Index] split \u4e2d\u6587\u5b57 long\u200bword"));
    Show("file:///plain.html");
    const std::vector<std::string> plain = Lines(Boxes(Box::kText));
    EXPECT_EQ(touching, plain);
    EXPECT_GT(plain.size(), 12u);
}

// A justified paragraph's lines reach both its edges, but its last line and a line a break ends
// (a br element, or a line feed kept by pre-line), which are set as in a paragraph aligned left.
TEST_F(EngineLayout, JustifiedLinesReachBothEdges) {
    for (const auto& [lineBreak, style] : {std::pair{"<br>", ""}, {"\n", "white-space:pre-line;"}}) {
        SCOPED_TRACE(style);
        const std::string text = std::string("one two three four five six seven eight nine ten eleven twelve thirteen "
                                             "fourteen") + lineBreak + "after the break more words follow here to the end";
        auto page = [&](const char* align) {
            return std::string("<html><body style='margin:0'><p style='margin:0 0 0 20px;width:200px;") + style +
                   "text-align:" + align + "'>" + text + "</p></body></html>";
        };
        WritePage("justified.html", page("justify"));
        Show("file:///justified.html");
        SavePng(std::string("justified") + (*style ? "-pre-line" : ""));
        const std::vector<Box> justified = Boxes(Box::kText);
        const int beforeBreak = Word("fourteen")->y, lastLine = Word("end")->y;
        WritePage("left.html", page("left"));
        Show("file:///left.html");
        const std::vector<Box> left = Boxes(Box::kText);
        ASSERT_EQ(justified.size(), left.size());
        // Lines by y: where each begins and ends.
        std::map<int, std::pair<int, int>> lines, leftLines;
        for (const Box& box : justified)
            if (box.text.find_first_not_of(" \n") != std::string::npos)
                lines.try_emplace(box.y, box.x, 0).first->second.second = box.x + box.width;
        for (const Box& box : left)
            if (box.text.find_first_not_of(" \n") != std::string::npos)
                leftLines.try_emplace(box.y, box.x, 0).first->second.second = box.x + box.width;
        ASSERT_EQ(lines.size(), leftLines.size());
        ASSERT_GE(lines.size(), 5u);
        for (const auto& [y, edges] : lines) {
            EXPECT_EQ(edges.first, 20) << y;
            if (y == beforeBreak || y == lastLine) EXPECT_EQ(edges, leftLines[y]) << y;
            else EXPECT_EQ(edges.second, 220) << y;
        }
        for (size_t i = 0; i < justified.size(); ++i) EXPECT_EQ(justified[i].text, left[i].text);
    }
}

// A column's width set by the page holds whatever the other column's cells hold: a name and "()"
// joined by a no-break space across elements (a run no line breaks) or by a plain space, and
// the width set by a col, a colgroup or a cell. The table is wider than its text: the room over
// goes to the column the page left free.
TEST_F(EngineLayout, AColumnKeepsTheWidthThePageSets) {
    const char* const kWidths[][2] = {
        {"<colgroup><col width='150'><col></colgroup>", ""},
        {"<col width='150px' span='1'>", ""},
        {"<colgroup width='150'></colgroup><colgroup></colgroup>", ""},
        {"", " width='150'"},
    };
    for (const char* space : {"&nbsp;", " "}) {
        for (const auto& [columns, cell] : kWidths) {
            SCOPED_TRACE(std::string(space) + columns + cell);
            std::string html = "<html><body style='margin:0'><table width='100%' cellspacing='0' cellpadding='0'>";
            html += columns;
            for (const char* type : {"int", "const char *"})
                html += std::string("<tr><td align='right'") + cell + ">" + type +
                        "</td><td><a href='#n'>asn1_parser2tree</a>" + space + "<span>()</span></td></tr>";
            WritePage("columns.html", html + "</table></body></html>");
            Show("file:///columns.html");
            const std::optional<Box> name = Word("asn1_parser2tree"), type = Word("int");
            ASSERT_TRUE(name && type);
            EXPECT_EQ(name->x, 150);
            EXPECT_EQ(type->x + type->width, 150);  // aligned right in its column
        }
    }
    SavePng("column-width");
}

// An inline element's padding lies before its first word and after its last, not around each word
// of an element inside it: the words of code in a padded link are as far apart as in plain code.
TEST_F(EngineLayout, PaddingOfALinkIsAtItsEdgesOnly) {
    for (const char* inner : {"<code>read(buffer[, options]) now</code>", "<span><i>read(buffer[,</i> options])</span> now"}) {
        SCOPED_TRACE(inner);
        WritePage("padded.html", std::string("<html><body style='margin:0'><p style='margin:0'>") +
                                     "<a href='#x' style='padding:0 20px'>" + inner + "</a><b>|</b></p></body></html>");
        Show("file:///padded.html");
        SavePng("padded-link");
        const std::vector<std::tuple<std::string, int, int>> padded = WordPlaces(Boxes(Box::kText));
        WritePage("plain.html", std::string("<html><body style='margin:0'><p style='margin:0'>") + inner + "<b>|</b></p></body></html>");
        Show("file:///plain.html");
        const std::vector<std::tuple<std::string, int, int>> plain = WordPlaces(Boxes(Box::kText));
        ASSERT_EQ(padded.size(), plain.size());
        ASSERT_GE(padded.size(), 3u);
        for (size_t i = 0; i + 1 < padded.size(); ++i)  // every word 20 px on, the bar after 40
            EXPECT_EQ(std::get<1>(padded[i]), std::get<1>(plain[i]) + 20) << std::get<0>(padded[i]);
        EXPECT_EQ(std::get<1>(padded.back()), std::get<1>(plain.back()) + 40);
    }
}

}  // namespace EngineLayoutTest
