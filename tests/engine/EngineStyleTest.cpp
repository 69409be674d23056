// The user-agent rules and presentational attributes pages are written for: line breaks, named
// anchors, table borders and spacing, list letters, raised and lowered text, monospace, and the
// body's background across the whole view.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "EngineFixture.h"

using namespace EngineTest;
using Box = QuillViewEngineControl::PaintedBox;
namespace Control = QuillViewEngineControl;

namespace {

class EngineStyle : public EngineFixture {
protected:
    // The first and last columns holding a pixel other than paper in the rows top..bottom;
    // {-1, -1} when none does.
    std::pair<int, int> Ink(int top, int bottom, uint32_t paper = 0xFFFFFF) const {
        int left = -1, right = -1;
        for (int y = std::max(0, top); y < std::min(bottom, kEngineScreenHeight); ++y)
            for (int x = 0; x < kEngineScreenWidth; ++x)
                if (Pixel(x, y) != paper) {
                    if (left < 0 || x < left) left = x;
                    right = std::max(right, x);
                }
        return {left, right};
    }
};

}  // namespace

TEST_F(EngineStyle, LineBreaksStartANewLineAtTheLeft) {
    WritePage("br.html", "<html><body><p style='margin:0'>first<br>second<br><br>fourth</p></body></html>");
    Show("file:///br.html");
    SavePng("line-break");
    const std::vector<Box> words = Boxes(Box::kText);
    const Box* first = FindText(words, "first");
    const Box* second = FindText(words, "second");
    const Box* fourth = FindText(words, "fourth");
    ASSERT_TRUE(first && second && fourth);
    EXPECT_EQ(second->x, first->x);
    const int line = second->y - first->y;
    EXPECT_GE(line, first->height * 3 / 4);
    // An empty line between the second and the fourth.
    EXPECT_NEAR(fourth->y - second->y, 2 * line, 1);
    // Nothing drawn right of the first word, where the second would be without the break.
    EXPECT_EQ(Pixel(first->x + first->width + 8, first->y + first->height / 2), 0xFFFFFFu);
}

TEST_F(EngineStyle, NamedAnchorsAreNeitherLinksNorLinkColoured) {
    WritePage("anchors.html",
              "<html><body><h2><a name='intro'>Introduction</a></h2><p><a href='b.html'>link</a></p></body></html>");
    Show("file:///anchors.html");
    EXPECT_EQ(Control::Links(), 1);
    const std::vector<Box> words = Boxes(Box::kText);
    const Box* heading = FindText(words, "Introduction");
    const Box* link = FindText(words, "link");
    ASSERT_TRUE(heading && link);
    EXPECT_EQ(heading->colour, 0xFF000000u);
    EXPECT_EQ(link->colour, 0xFF0B3BA8u);
}

TEST_F(EngineStyle, TableAttributesGiveBordersPaddingAndSpacing) {
    // Cells of one fixed box each; the table's attributes frame and space them.
    WritePage("table.html",
              "<html><body style='margin:0'><table border='2' cellpadding='5' cellspacing='3'><tr>"
              "<td><div style='width:10px;height:10px;background:#ff0000'></div></td>"
              "<td><div style='width:10px;height:10px;background:#0000ff'></div></td></tr></table>"
              "<table border='0' cellpadding='0' cellspacing='0' style='margin-top:4px'><tr>"
              "<td><div style='width:10px;height:10px;background:#00ff00'></div></td>"
              "<td><div style='width:10px;height:10px;background:#00ff00'></div></td></tr></table></body></html>");
    Show("file:///table.html");
    SavePng("table-attributes");
    // Table border 2 px outset, spacing 3, cell border 1 px inset, padding 5: the red box at 11.
    const int red = 2 + 3 + 1 + 5;
    EXPECT_EQ(Pixel(0, 10), 0x808080u);
    EXPECT_EQ(Pixel(1, 10), 0x808080u);
    EXPECT_EQ(Pixel(2, 10), 0xFFFFFFu);            // spacing
    EXPECT_EQ(Pixel(5, red), 0x808080u);        // the cell's border
    EXPECT_EQ(Pixel(6, red), 0xFFFFFFu);           // padding
    EXPECT_EQ(Pixel(red, red), 0xFF0000u);
    EXPECT_EQ(Pixel(red + 9, red + 9), 0xFF0000u);
    // Second cell: after padding, border, spacing, border and padding.
    const int blue = red + 10 + 5 + 1 + 3 + 1 + 5;
    EXPECT_EQ(Pixel(blue - 1, red), 0xFFFFFFu);
    EXPECT_EQ(Pixel(blue, red), 0x0000FFu);
    // border="0": no frame, and the cells touch.
    const int top = red + 10 + 5 + 1 + 3 + 2 + 4;
    EXPECT_EQ(Pixel(0, top), 0x00FF00u);
    EXPECT_EQ(Pixel(10, top), 0x00FF00u);
    EXPECT_EQ(Pixel(19, top + 9), 0x00FF00u);
    EXPECT_EQ(Pixel(20, top), 0xFFFFFFu);
}

TEST_F(EngineStyle, ListTypesNumberTheirItems) {
    struct Case {
        const char* type;
        const char* second;  // the marker of the second item
    };
    const Case cases[] = {{"1", "2."}, {"a", "b."}, {"A", "B."}, {"i", "ii."}, {"I", "II."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        WritePage("list.html", std::string("<html><body><ol type='") + c.type +
                                   "'><li>one</li><li>two</li><li>three</li><li>four</li></ol></body></html>");
        Show("file:///list.html");
        const std::vector<Box> words = Boxes(Box::kText);
        const Box* marker = FindText(words, c.second);
        const Box* item = FindText(words, "two");
        ASSERT_TRUE(marker && item);
        EXPECT_LT(marker->x + marker->width, item->x);
        EXPECT_NEAR(marker->y, item->y, 2);
    }
    SavePng("list-upper-roman");
}

TEST_F(EngineStyle, SubscriptsSitLowerAndSuperscriptsHigherInSmallerText) {
    WritePage("scripts.html", "<html><body><p>H<sub>low</sub> x<sup>high</sup> base</p></body></html>");
    Show("file:///scripts.html");
    SavePng("sub-sup");
    const std::vector<Box> words = Boxes(Box::kText);
    const Box* base = FindText(words, "base");
    const Box* low = FindText(words, "low");
    const Box* high = FindText(words, "high");
    ASSERT_TRUE(base && low && high);
    EXPECT_LT(low->height, base->height);
    EXPECT_LT(high->height, base->height);
    EXPECT_GT(low->y + low->height, base->y + base->height);
    EXPECT_LT(high->y, base->y);
}

TEST_F(EngineStyle, PreAndCodeAreMonospacedAndPreKeepsItsSpaces) {
    WritePage("mono.html",
              "<html><body><p><code>iiii</code> <code>mmmm</code> <span>iiii</span> <span>mmmm</span></p>"
              "<pre>a    b\nc</pre></body></html>");
    Show("file:///mono.html");
    const std::vector<Box> words = Boxes(Box::kText);
    std::vector<const Box*> narrow, wide;
    for (const Box& box : words) {
        if (box.text == "iiii") narrow.push_back(&box);
        if (box.text == "mmmm") wide.push_back(&box);
    }
    ASSERT_EQ(narrow.size(), 2u);
    ASSERT_EQ(wide.size(), 2u);
    EXPECT_EQ(narrow[0]->width, wide[0]->width);  // code
    EXPECT_LT(narrow[1]->width, wide[1]->width);  // proportional text
    const Box* a = FindText(words, "a");
    const Box* b = FindText(words, "b");
    const Box* c = FindText(words, "c");
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(b->x - a->x, 5 * a->width);  // the four spaces kept
    EXPECT_EQ(c->x, a->x);
    EXPECT_GT(c->y, a->y);
}

TEST_F(EngineStyle, TheBodysBackgroundFillsTheView) {
    WritePage("short.html", "<html><body style='background:#204060'><p style='color:#ffffff'>short</p></body></html>");
    Show("file:///short.html");
    SavePng("body-background");
    EXPECT_EQ(Pixel(0, 0), 0x204060u);  // the body's margin
    EXPECT_EQ(Pixel(kEngineScreenWidth - 1, kEngineScreenHeight - 1), 0x204060u);  // below the page
    // The root's own background wins over the body's, as the canvas takes it.
    WritePage("root.html",
              "<html style='background:#602040'><body style='background:#204060'><p>short</p></body></html>");
    Show("file:///root.html");
    EXPECT_EQ(Pixel(kEngineScreenWidth - 1, kEngineScreenHeight - 1), 0x602040u);
}

TEST_F(EngineStyle, BodyColourAttributesGiveWayToTheAuthorsSheet) {
    WritePage("body.html",
              "<html><body bgcolor='#8b7765' text='#102030' link=a06060><p>words <a href='x.html'>link</a></p>"
              "</body></html>");
    Show("file:///body.html");
    SavePng("body-attributes");
    EXPECT_EQ(Pixel(0, 0), 0x8B7765u);
    EXPECT_EQ(Pixel(kEngineScreenWidth - 1, kEngineScreenHeight - 1), 0x8B7765u);
    std::vector<Box> words = Boxes(Box::kText);
    const Box* text = FindText(words, "words");
    const Box* link = FindText(words, "link");
    ASSERT_TRUE(text && link);
    EXPECT_EQ(text->colour, 0xFF102030u);
    EXPECT_EQ(link->colour, 0xFFA06060u);
    // The page's own rules win; a value that is no colour is not read as style.
    WritePage("authored.html",
              "<html><head><style>body { background: #ffffff } a { color: #008000 }</style></head>"
              "<body bgcolor='#8b7765' link='#a06060' text='red} p {display:none'><p>words <a href='x.html'>link</a></p>"
              "</body></html>");
    Show("file:///authored.html");
    EXPECT_EQ(Pixel(0, 0), 0xFFFFFFu);
    words = Boxes(Box::kText);
    text = FindText(words, "words");
    link = FindText(words, "link");
    ASSERT_TRUE(text && link);
    EXPECT_EQ(text->colour, 0xFF000000u);
    EXPECT_EQ(link->colour, 0xFF008000u);
}

TEST_F(EngineStyle, NestedRulesApplyToTheirOwnSelectorsOnly) {
    // As a highlighting sheet of a page's documentation writes them: rules within a rule.
    WriteFile("nested.css", [] {
        const std::string css =
            ":not(.dark-mode) {\n  pre code.h { display: block; padding: 1em; }\n  .h { color: #ff0000; }\n}\n"
            ".n { color: #008000; & .y { color: #0000ff } > b { color: #804000 } }\n"
            "@media screen { .m { .z { color: #ff00ff } } }\n";
        return std::vector<uint8_t>(css.begin(), css.end());
    }());
    WritePage("nested.html",
              "<html><head><link rel='stylesheet' href='nested.css'></head><body style='margin:0'>"
              "<p style='margin:0'>plain words</p><p style='margin:0'><code class='h'>red</code></p>"
              "<p class='n' style='margin:0'>green <span class='y'>blue</span> <b>brown</b></p>"
              "<div class='m'><span class='z'>magenta</span></div></body></html>");
    Show("file:///nested.html");
    SavePng("nested-rules");
    const std::vector<Box> words = Boxes(Box::kText);
    const Box* plain = FindText(words, "plain");
    const Box* plainWords = FindText(words, "words");
    ASSERT_TRUE(plain && plainWords);
    EXPECT_EQ(plain->x, 0);  // no padding on every element
    EXPECT_LT(plainWords->x - (plain->x + plain->width), 8);
    EXPECT_EQ(plain->colour, 0xFF000000u);
    const std::pair<const char*, uint32_t> colours[] = {
        {"red", 0xFFFF0000u}, {"green", 0xFF008000u}, {"blue", 0xFF0000FFu}, {"brown", 0xFF804000u}, {"magenta", 0xFFFF00FFu}};
    for (const auto& [text, colour] : colours) {
        const Box* word = FindText(words, text);
        ASSERT_TRUE(word) << text;
        EXPECT_EQ(word->colour, colour) << text;
    }
    // The same in a style element of the page.
    WritePage("inline.html",
              "<html><head><style>:not(.dark-mode) { pre code.h { padding: 1em; } .h { color: #ff0000; } }</style>"
              "</head><body style='margin:0'><p style='margin:0'>plain</p><code class='h'>red</code></body></html>");
    Show("file:///inline.html");
    const std::vector<Box> inlineWords = Boxes(Box::kText);
    ASSERT_TRUE(FindText(inlineWords, "plain") && FindText(inlineWords, "red"));
    EXPECT_EQ(FindText(inlineWords, "plain")->x, 0);
    EXPECT_EQ(FindText(inlineWords, "red")->colour, 0xFFFF0000u);
}

TEST_F(EngineStyle, APictureThatCannotBeShownShowsItsAlternativeText) {
    WritePage("alt.html",
              "<html><body style='margin:0'><p style='margin:0'>before <img src='missing.png' alt='Logo text'> after"
              "</p><p style='margin:0'><a href='x.html'><img src='gone.gif' alt='Linked'></a>"
              "<img src='none.png' alt='Sized' width='40' height='30'>|<img src='nothing.png'>|</p></body></html>");
    Show("file:///alt.html");
    SavePng("picture-alt");
    const std::vector<Box> words = Boxes(Box::kText);
    const Box* before = FindText(words, "before");
    const Box* alt = FindText(words, "Logo text");
    const Box* after = FindText(words, "after");
    ASSERT_TRUE(before && alt && after);
    EXPECT_EQ(alt->y, before->y);
    EXPECT_GT(alt->x, before->x + before->width);
    EXPECT_GE(after->x, alt->x + alt->width);  // the text takes its room in the line
    EXPECT_EQ(alt->colour, 0xFF000000u);
    const Box* linked = FindText(words, "Linked");
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->colour, 0xFF0B3BA8u);  // in a link's colour
    // A picture given a size shows its text in its box (below); one without alternative text
    // shows nothing.
    const Box* sized = FindText(words, "Sized");
    ASSERT_TRUE(sized);
    EXPECT_GE(sized->x, linked->x + linked->width);
}

// A sized picture that cannot be shown is framed by a thin grey line and draws its text inside the
// frame, from its top-left corner, cut at its edges; a side the page left out takes the text's and
// the frame's size. The boxes are tinted, the text bold, large and red, so that the middle of an
// "I" is the text's colour.
TEST_F(EngineStyle, ASizedPictureThatCannotBeShownShowsItsAlternativeTextInItsBox) {
    WritePage("alt-sized.html",
              "<html><body style='margin:10px'><div style='font-weight:bold;font-size:48px;color:#ff0000'>"
              "<img src='missing.png' alt='IIIIIIIIIIII' width='60' height='30' "
              "style='display:block;background:#e0e0ff'>"
              "<div style='height:40px'></div>"
              "<img src='gone.png' alt='I' height='70' style='display:block;background:#e0e0ff'></div></body></html>");
    Show("file:///alt-sized.html");
    SavePng("picture-alt-sized");
    constexpr uint32_t kRed = 0xFF0000, kTint = 0xE0E0FF, kWhite = 0xFFFFFF, kFrame = 0xA0A0A0;
    const std::vector<Box> words = Boxes(Box::kText);

    // Both sides given: a box of 60 x 30 at (10, 10), its frame on its edge, the text 2 px in.
    const Box* row = FindText(words, "IIIIIIIIIIII");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->x, 12);
    EXPECT_EQ(row->y, 12);
    for (const auto& [x, y] : {std::pair{10, 10}, {69, 10}, {10, 39}, {69, 39}, {40, 10}, {40, 39}, {10, 25}, {69, 25}})
        EXPECT_EQ(Pixel(x, y), kFrame) << x << "," << y;
    EXPECT_EQ(Pixel(11, 11), kTint);  // corners inside the frame clear of the text
    EXPECT_EQ(Pixel(68, 11), kTint);
    const int advance = row->width / 12;
    const int stemY = row->y + 20;  // within an "I" (48 px, its cap from some 12 px down), above the frame
    ASSERT_GT(row->height, 40);
    EXPECT_EQ(Pixel(row->x + advance / 2, stemY), kRed);
    // The text goes on past the box's right edge and below its bottom; nothing of it shows there.
    const int outsideX = row->x + 4 * advance + advance / 2;
    ASSERT_GE(outsideX, 70);
    EXPECT_EQ(Pixel(outsideX, stemY), kWhite);
    const int belowY = row->y + row->height * 3 / 4;  // within an "I", below the box
    ASSERT_GE(belowY, 40);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Pixel(row->x + i * advance + advance / 2, belowY), kWhite) << i;
    EXPECT_EQ(Pixel(70, 20), kWhite);

    // Only a height: the text's width and the frame's, the box 70 high from y = 80.
    const Box* single = FindText(words, "I");
    ASSERT_TRUE(single);
    EXPECT_EQ(single->x, 12);
    EXPECT_EQ(single->y, 82);
    EXPECT_EQ(Pixel(single->x + single->width / 2, single->y + single->height / 2), kRed);
    EXPECT_EQ(Pixel(11, 80 + 68), kTint);
    EXPECT_EQ(Pixel(10, 80 + 69), kFrame);
    EXPECT_EQ(Pixel(single->x + single->width + 1, 100), kFrame);
    EXPECT_EQ(Pixel(10, 80 + 70), kWhite);
    EXPECT_EQ(Pixel(single->x + single->width + 2, 100), kWhite);
}

TEST_F(EngineStyle, MediaQueriesOnFeaturesTheRendererLacksMatchThisScreen) {
    // A light screen without hover: the dark scheme's colours, in custom properties or not, stay
    // out; the light scheme's and the width's rules apply.
    WriteFile("scheme.css", [] {
        const std::string css =
            ":root { --fg: #000000; --bg: #ffffff }\n"
            "@media (prefers-color-scheme: dark) { :root { --fg: #ffffff; --bg: #000000 } "
            "body { border-top: 10px solid #ff0000 } }\n"
            "body { color: var(--fg); background: var(--bg); margin: 0 }\n"
            "@media (prefers-color-scheme: light) { p.l { color: #008000 } }\n"
            "@media (hover: hover), print { p.h { color: #ff0000 } }\n"
            "@media screen and (max-width: 600px) { p.w { color: #0000ff } }\n";
        return std::vector<uint8_t>(css.begin(), css.end());
    }());
    WritePage("scheme.html",
              "<html><head><link rel='stylesheet' href='scheme.css'><style>@media (-webkit-min-device-pixel-ratio: 2)"
              " { p.r { color: #ff0000 } }</style></head><body><p>plain</p><p class='l'>light</p><p class='h'>hover</p>"
              "<p class='w'>narrow</p><p class='r'>retina</p></body></html>");
    Show("file:///scheme.html");
    SavePng("media-features");
    EXPECT_EQ(Pixel(0, 0), 0xFFFFFFu);
    EXPECT_EQ(Pixel(kEngineScreenWidth - 1, kEngineScreenHeight - 1), 0xFFFFFFu);
    const std::vector<Box> words = Boxes(Box::kText);
    const std::pair<const char*, uint32_t> colours[] = {
        {"plain", 0xFF000000u}, {"light", 0xFF008000u}, {"hover", 0xFF000000u}, {"narrow", 0xFF0000FFu},
        {"retina", 0xFF000000u}};
    for (const auto& [text, colour] : colours) {
        const Box* word = FindText(words, text);
        ASSERT_TRUE(word) << text;
        EXPECT_EQ(word->colour, colour) << text;
    }
}

TEST_F(EngineStyle, AlternativeTextWrapsInANarrowCell) {
    // A logo's text in a cell 120 pixels wide beside a heading: the text wraps, the heading
    // stays on the screen.
    WritePage("cell.html",
              "<html><body style='margin:0'><table width='100%' cellpadding='0' cellspacing='0'><tr>"
              "<td width='120'><img src='missing.png' alt='Action against software patents'></td>"
              "<td><h1>The library for everyone</h1></td></tr></table></body></html>");
    Show("file:///cell.html");
    SavePng("picture-alt-cell");
    const std::vector<Box> words = Boxes(Box::kText);
    const Box* first = FindText(words, "Action against");
    const Box* heading = FindText(words, "The");
    ASSERT_TRUE(first && heading);
    EXPECT_LE(first->x + first->width, 120);
    const Box* second = FindText(words, "software patents");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->x, first->x);
    EXPECT_GT(second->y, first->y);
    EXPECT_LT(heading->x, kEngineScreenWidth / 2);
    const Box* last = FindText(words, "everyone");
    ASSERT_TRUE(last);
    EXPECT_LE(last->x + last->width, kEngineScreenWidth);
}

// align on the elements HTML gives it to, as browsers map it: headings, paragraphs and divisions
// set their text's alignment, a table's parts their cells', and a table itself is centred or
// floated. The ink of the aligned words lies at the screen's middle, or at its right edge.
TEST_F(EngineStyle, AlignSetsTextAndTablesAsBrowsersDo) {
    enum Where { kMiddle, kRight };
    struct Case {
        const char* name;
        const char* body;  // "Aligned" is the word measured
        Where where;
    };
    const Case cases[] = {
        {"heading", "<h1 align='center'>Aligned</h1>", kMiddle},
        {"heading right", "<h3 align='RIGHT'>Aligned</h3>", kRight},
        {"paragraph", "<p align='center'>Aligned</p>", kMiddle},
        {"division middle", "<div align='middle'>Aligned</div>", kMiddle},
        {"cell", "<table width='100%' cellspacing='0' cellpadding='0'><tr><td align='center'>Aligned</td></tr></table>",
         kMiddle},
        {"row group", "<table width='100%' cellspacing='0' cellpadding='0'><tbody align='center'><tr><td>Aligned</td>"
                      "</tr></tbody></table>",
         kMiddle},
        {"row", "<table width='100%' cellspacing='0' cellpadding='0'><tr align='right'><td>Aligned</td></tr></table>",
         kRight},
        {"table centred", "<table align='center' cellspacing='0' cellpadding='0'><tr><td>Aligned</td></tr></table>",
         kMiddle},
        {"table right", "<table align='Right' cellspacing='0' cellpadding='0'><tr><td>Aligned</td></tr></table>"
                        "<p style='margin:0'>beside</p>",
         kRight},
        {"caption", "<table width='100%'><caption align='right'>Aligned</caption><tr><td>cell</td></tr></table>",
         kRight},
        {"picture right", "<p style='margin:0'><img align='right' src='none.png' alt='Aligned' width='60' height='20'>"
                          "beside</p>",
         kRight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WritePage("align.html", std::string("<html><body style='margin:0'>") + c.body + "</body></html>");
        Show("file:///align.html");
        SavePng(std::string("align-") + c.name);
        const std::optional<Box> word = Word("Aligned");
        ASSERT_TRUE(word);
        const auto [left, right] = Ink(word->y, word->y + word->height);
        ASSERT_GE(left, 0);
        if (c.where == kMiddle) {
            EXPECT_NEAR(left + right + 1, kEngineScreenWidth, 3) << "ink at " << left << ".." << right;
        } else {
            EXPECT_GE(right, kEngineScreenWidth - 3) << "ink at " << left << ".." << right;
        }
        // A table or picture floated right has the words after it beside it, on its line.
        if (const std::optional<Box> beside = std::string(c.body).find("beside") != std::string::npos
                                                  ? Word("beside")
                                                  : std::nullopt) {
            EXPECT_EQ(beside->x, 0);
            EXPECT_LT(beside->y, word->y + word->height / 2);
        }
    }
}

// A definition's term is set in the weight of the text around it: each pixel of the words as a
// term is as the same words in a paragraph draw them; only a <b> inside it is bold.
TEST_F(EngineStyle, ATermIsDrawnInTheTextsWeight) {
    WritePage("dt.html", "<html><body><dl><dt>Function: void <b>sha224_init</b></dt><dd>Initialize</dd></dl>"
                         "<p>Function: void <b>sha224_init</b></p></body></html>");
    Show("file:///dt.html");
    SavePng("definition-term");
    const std::optional<Box> term = Word("Function:", 0);
    const std::optional<Box> plain = Word("Function:", 1);
    const std::optional<Box> bold = Word("sha224_init", 1);
    ASSERT_TRUE(term && plain && bold);
    EXPECT_EQ(term->width, plain->width);
    EXPECT_EQ(term->x, plain->x);
    const int right = bold->x + bold->width;
    for (int y = 0; y < term->height; ++y)
        for (int x = term->x; x < right; ++x)
            ASSERT_EQ(Pixel(x, term->y + y), Pixel(x, plain->y + y)) << x << "," << y << " from the line's top";
}

// :checked, :disabled and :enabled match form controls as their attributes say, and rules
// reaching siblings through them apply: a menu a checked box closes is closed.
TEST_F(EngineStyle, CheckedDisabledAndEnabledMatchAsTheAttributesSay) {
    WritePage("checked.html",
              "<html><head><style>div { height: 10px; width: 40px; background: #ff0000 }"
              "input:checked ~ div.menu { width: 0 }"
              "input:checked + div.mark, input:disabled + div.mark, button:enabled + div.mark { background: #00ff00 }"
              "input, button { position: absolute; left: -9999px }</style></head><body style='margin:0'>"
              "<section><input type='checkbox' checked><div class='mark'></div><div class='menu'></div></section>"
              "<section><input type='checkbox'><div class='mark'></div><div class='menu'></div></section>"
              "<section><input type='RADIO' checked=''><div class='mark'></div></section>"
              "<section><input type='text' checked><div class='mark'></div></section>"
              "<section><input disabled><div class='mark'></div></section>"
              "<section><input><div class='mark'></div></section>"
              "<section><button>b</button><div class='mark'></div></section>"
              "<section><button disabled>b</button><div class='mark'></div></section>"
              "</body></html>");
    Show("file:///checked.html");
    SavePng("checked");
    struct Row {
        const char* what;
        uint32_t colour;
    };
    const Row rows[] = {
        {"a checked box", 0x00FF00},  {"the menu it closes", 0xFFFFFF}, {"an unchecked box", 0xFF0000},
        {"its open menu", 0xFF0000},  {"a checked radio button", 0x00FF00}, {"a text field with checked", 0xFF0000},
        {"a disabled field", 0x00FF00}, {"an enabled field", 0xFF0000},   {"an enabled button", 0x00FF00},
        {"a disabled button", 0xFF0000},
    };
    for (size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(Pixel(20, int(i) * 10 + 5), rows[i].colour) << rows[i].what;
}

// Borders in currentColor take the element's colour: an arrow of a left border between
// transparent ones, as a zero-sized box or a border-box of the border's size, is a red triangle.
TEST_F(EngineStyle, CurrentColourBordersTakeTheTextsColour) {
    const char* cases[] = {
        "width:0;height:0",
        "box-sizing:border-box;width:10px;height:10px",
    };
    for (const char* size : cases) {
        SCOPED_TRACE(size);
        WritePage("arrow.html",
                  std::string("<html><body style='margin:0;color:#ff0000'><span style='display:inline-block;") + size +
                      ";border-top:5px solid transparent;border-bottom:5px solid transparent;"
                      "border-left:10px solid currentColor'></span></body></html>");
        Show("file:///arrow.html");
        SavePng("current-colour-arrow");
        // The triangle's rows, from its top, widen by two pixels to its point, nine wide.
        const auto [left, right] = Ink(0, kEngineScreenHeight);
        EXPECT_EQ(left, 0);
        EXPECT_EQ(right, 8);
        int top = 0;
        while (top < 40 && Pixel(0, top) != 0xFF0000u) ++top;
        ASSERT_LT(top, 40);
        EXPECT_EQ(Pixel(0, top), 0xFF0000u);
        EXPECT_EQ(Pixel(8, top + 4), 0xFF0000u);   // the point
        EXPECT_EQ(Pixel(8, top + 1), 0xFFFFFFu);   // above the diagonal
        EXPECT_EQ(Pixel(8, top + 8), 0xFFFFFFu);   // below it
        EXPECT_EQ(Pixel(0, top + 9), 0xFF0000u);
        EXPECT_EQ(Pixel(0, top + 10), 0xFFFFFFu);  // ten rows high
    }
}
