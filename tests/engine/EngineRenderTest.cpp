// The renderer on pages and pictures written here: what lands in the front buffer, checked at
// the pixels where a fault would show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "EngineFixture.h"
#include "support/GifWriter.h"
#include "support/JpegWriter.h"
#include "support/PngWriter.h"

using namespace EngineTest;
using Box = QuillViewEngineControl::PaintedBox;

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr int kBodyMargin = 6;

class EngineRender : public EngineFixture {};

}  // namespace

TEST_F(EngineRender, TextWrapsAtTheScreenEdgeInItsColour) {
    WritePage("wrap.html",
              "<html><body><p style='margin:0'>Words enough to wrap across the width of the small screen, "
              "several times over, and over again, until the paragraph has taken three lines or more of "
              "text in all.</p><p style='color:#123456;font-size:20px'>&#x2588;&#x2588; done</p></body></html>");
    Show("file:///wrap.html");
    SavePng("wrap");
    std::vector<Box> words = Boxes(Box::kText);
    ASSERT_GE(words.size(), 20u);
    std::vector<int> rows;
    for (const Box& word : words) {
        EXPECT_LE(word.x + word.width, kEngineScreenWidth - kBodyMargin) << word.text;
        if (std::find(rows.begin(), rows.end(), word.y) == rows.end()) rows.push_back(word.y);
    }
    EXPECT_GE(rows.size(), 4u);  // three lines of paragraph and the block line

    // Between two words of one line the page shows.
    const Box* first = FindText(words, "Words");
    const Box* second = FindText(words, "enough");
    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->y, second->y);
    ASSERT_LT(first->x + first->width, second->x);
    EXPECT_EQ(Pixel((first->x + first->width + second->x) / 2, first->y + first->height / 2), kWhite);
    // A full block glyph is solid text colour in its middle.
    const Box* block = FindText(words, "\u2588\u2588");
    ASSERT_TRUE(block);
    EXPECT_EQ(block->colour, 0xFF123456u);
    EXPECT_EQ(Pixel(block->x + block->width / 2, block->y + block->height / 2), 0x123456u);
}

TEST_F(EngineRender, TextFlowsBesideAFloatAndUnderItAfterwards) {
    WritePage("float.html",
              "<html><body><div style='float:right;width:100px;height:50px;background:#ff0000'></div>"
              "<p style='margin:0'>Text beside a float keeps going for a while so that it wraps beside the "
              "red box and then flows on underneath it again once the box has ended on the right side of "
              "the screen, using the whole width of the line from there on, as a paragraph does when nothing stands "
              "beside it any more, all the way to the right margin.</p></body></html>");
    Show("file:///float.html");
    SavePng("float");
    const int floatLeft = kEngineScreenWidth - kBodyMargin - 100, floatBottom = kBodyMargin + 50;
    EXPECT_EQ(Pixel(floatLeft, 30), 0xFF0000u);
    EXPECT_EQ(Pixel(floatLeft + 99, 30), 0xFF0000u);
    EXPECT_EQ(Pixel(floatLeft + 100, 30), kWhite);  // the body margin on the right
    EXPECT_EQ(Pixel(floatLeft + 50, floatBottom), kWhite);
    bool under = false;
    for (const Box& word : Boxes(Box::kText)) {
        if (word.y < floatBottom) EXPECT_LE(word.x + word.width, floatLeft) << word.text;
        else under = under || word.x + word.width > floatLeft;
    }
    EXPECT_TRUE(under);
}

TEST_F(EngineRender, TableCellsSitInTheirColumnsWithSpacingBetween) {
    WritePage("table.html",
              "<html><body><table style='border-spacing:4px'>"
              "<tr><td style='padding:0;width:40px;height:20px;background:#00ff00'></td>"
              "<td style='padding:0;width:60px;height:20px;background:#0000ff'></td></tr>"
              "<tr><td colspan='2' style='padding:0;height:10px;background:#ffff00'></td></tr>"
              "</table></body></html>");
    Show("file:///table.html");
    SavePng("table");
    const int left = kBodyMargin + 4, top = kBodyMargin + 4;
    EXPECT_EQ(Pixel(left, top), 0x00FF00u);
    EXPECT_EQ(Pixel(left + 39, top + 19), 0x00FF00u);
    EXPECT_EQ(Pixel(left + 40, top + 10), kWhite);  // the spacing between the columns
    EXPECT_EQ(Pixel(left + 43, top + 10), kWhite);
    EXPECT_EQ(Pixel(left + 44, top + 10), 0x0000FFu);
    EXPECT_EQ(Pixel(left + 103, top + 19), 0x0000FFu);
    EXPECT_EQ(Pixel(left + 104, top + 10), kWhite);
    EXPECT_EQ(Pixel(left + 20, top + 21), kWhite);  // the spacing between the rows
    EXPECT_EQ(Pixel(left + 42, top + 24), 0xFFFF00u);  // the spanning cell covers the gap
    EXPECT_EQ(Pixel(left + 103, top + 33), 0xFFFF00u);
    EXPECT_EQ(Pixel(left + 20, top + 34), kWhite);
}

TEST_F(EngineRender, PicturesShowWithTransparencyAndScaling) {
    // PNG: left half opaque red, right half transparent.
    PngWriter::Png png;
    png.width = 16, png.height = 8, png.colourType = 6;
    for (int y = 0; y < 8; ++y) {
        std::vector<uint32_t> samples;
        for (int x = 0; x < 16; ++x)
            for (uint32_t s : x < 8 ? std::vector<uint32_t>{255, 0, 0, 255} : std::vector<uint32_t>{0, 255, 0, 0})
                samples.push_back(s);
        png.rows.push_back(PngWriter::PackRow(8, samples));
    }
    WriteFile("pictures/half.png", PngWriter::Encode(png));
    // PNG of two pixels, red and blue, shown ten times as large.
    PngWriter::Png pair;
    pair.width = 2, pair.height = 1, pair.colourType = 2;
    pair.rows.push_back(PngWriter::PackRow(8, {255, 0, 0, 0, 0, 255}));
    WriteFile("pictures/pair.png", PngWriter::Encode(pair));
    // GIF: a transparent corner pixel on blue.
    GifWriter::Gif gif;
    gif.width = 8, gif.height = 8;
    gif.globalColours = {{255, 255, 255}, {0, 0, 255}};
    GifWriter::Frame frame;
    frame.width = 8, frame.height = 8, frame.transparentBefore = 0;
    frame.pixels.assign(64, 1);
    frame.pixels[0] = 0;
    gif.frames.push_back(frame);
    WriteFile("pictures/corner.gif", GifWriter::Encode(gif));
    // JPEG: flat grey.
    JpegWriter::Jpeg jpeg;
    jpeg.sample = [](int, int, int) { return uint8_t(128); };
    WriteFile("pictures/grey.jpg", JpegWriter::Encode(jpeg));
    WritePage("pictures/page.html",
              "<html><body style='background:#ffffff'><img src='half.png'> <img src='pair.png' width='20' "
              "height='10'> <img src='corner.gif'> <img src='/pictures/grey.jpg'> <img src='../../outside.png'> "
              "<img src='missing.png'></body></html>");
    WriteFile("../outside.png", PngWriter::Encode(png));
    Show("file:///pictures/page.html");
    SavePng("pictures");

    std::vector<Box> pictures = Boxes(Box::kPicture);
    ASSERT_EQ(pictures.size(), 4u);  // the escaping and the missing picture show nothing
    EXPECT_EQ(pictures[0].text, "file:///pictures/half.png");
    EXPECT_EQ(pictures[1].text, "file:///pictures/pair.png");
    EXPECT_EQ(pictures[2].text, "file:///pictures/corner.gif");
    EXPECT_EQ(pictures[3].text, "file:///pictures/grey.jpg");

    const Box& half = pictures[0];
    EXPECT_EQ(half.width, 16);
    EXPECT_EQ(Pixel(half.x, half.y), 0xFF0000u);
    EXPECT_EQ(Pixel(half.x + 7, half.y + 7), 0xFF0000u);
    EXPECT_EQ(Pixel(half.x + 8, half.y), kWhite);  // transparent: the page shows through
    EXPECT_EQ(Pixel(half.x + 15, half.y + 7), kWhite);

    const Box& scaled = pictures[1];
    EXPECT_EQ(scaled.width, 20);
    EXPECT_EQ(scaled.height, 10);
    EXPECT_EQ(Pixel(scaled.x, scaled.y), 0xFF0000u);
    EXPECT_EQ(Pixel(scaled.x + 4, scaled.y + 9), 0xFF0000u);
    EXPECT_EQ(Pixel(scaled.x + 15, scaled.y), 0x0000FFu);
    EXPECT_EQ(Pixel(scaled.x + 19, scaled.y + 9), 0x0000FFu);

    const Box& corner = pictures[2];
    EXPECT_EQ(Pixel(corner.x, corner.y), kWhite);
    EXPECT_EQ(Pixel(corner.x + 1, corner.y), 0x0000FFu);
    EXPECT_EQ(Pixel(corner.x + 7, corner.y + 7), 0x0000FFu);

    const Box& grey = pictures[3];
    EXPECT_EQ(grey.width, 16);
    const uint32_t centre = Pixel(grey.x + 8, grey.y + 8);
    for (int shift : {0, 8, 16}) EXPECT_LE(std::abs(int(centre >> shift & 0xFF) - 128), 2) << std::hex << centre;
}

TEST_F(EngineRender, APageDecodesPicturesUpToItsPixelBudget) {
    PngWriter::Png png;
    png.width = 2048, png.height = 2048;  // 2^22 pixels: four fill the budget
    const PngWriter::Bytes row = PngWriter::PackRow(8, std::vector<uint32_t>(2048, 200));
    png.rows.assign(2048, row);
    const PngWriter::Bytes file = PngWriter::Encode(png);
    std::string html = "<html><body>";
    for (int i = 0; i < 5; ++i) {
        WriteFile("big" + std::to_string(i) + ".png", file);
        html += "<img src='big" + std::to_string(i) + ".png' width='10' height='10'>";
    }
    WritePage("big.html", html + "</body></html>");
    Show("file:///big.html");
    std::vector<Box> pictures = Boxes(Box::kPicture);
    ASSERT_EQ(pictures.size(), 4u);
    EXPECT_EQ(pictures[3].text, "file:///big3.png");
    EXPECT_EQ(Pixel(pictures[3].x + 5, pictures[3].y + 5), 0xC8C8C8u);
}

TEST_F(EngineRender, BordersMeetOnTheDiagonalSoTransparentOnesCutThemToArrows) {
    // The arrow pages draw with borders: a coloured left border between transparent top and
    // bottom ones is a triangle, not a bar; borders of one colour still close as a frame.
    WritePage("arrow.html",
              "<html><body style='margin:0'><div style='width:0;height:0;border-top:10px solid transparent;"
              "border-bottom:10px solid transparent;border-left:10px solid #ff0000'></div>"
              "<div style='width:20px;height:20px;border:3px solid #0000ff'></div></body></html>");
    Show("file:///arrow.html");
    SavePng("border-arrow");
    EXPECT_EQ(Pixel(0, 1), 0xFF0000u);
    EXPECT_EQ(Pixel(8, 1), kWhite);   // above the diagonal from the top corner
    EXPECT_EQ(Pixel(2, 9), 0xFF0000u);
    EXPECT_EQ(Pixel(8, 10), 0xFF0000u);  // the point, halfway down
    EXPECT_EQ(Pixel(8, 18), kWhite);  // below the diagonal to the bottom corner
    EXPECT_EQ(Pixel(0, 18), 0xFF0000u);
    // The frame: corners filled.
    for (const auto& [x, y] : {std::pair{0, 20}, std::pair{25, 20}, std::pair{0, 45}, std::pair{25, 45}})
        EXPECT_EQ(Pixel(x, y), 0x0000FFu) << x << "," << y;
    EXPECT_EQ(Pixel(12, 32), kWhite);
}

// A bar fixed to the top of the view is drawn once, where the page's first screen has it: two
// screens down the view shows the page's text, never the bar again.
TEST_F(EngineRender, AFixedBarIsDrawnOnceAtThePageTop) {
    std::string html = "<html><body style='margin:0;padding-top:30px'>"
                       "<div style='position:fixed;top:0;left:0;width:100%;height:20px;background:#00ff00'></div>";
    for (int i = 0; i < 120; ++i) html += "<div style='height:20px'>line " + std::to_string(i) + "</div>";
    WritePage("fixed.html", html + "</body></html>");
    Show("file:///fixed.html");
    SavePng("fixed-top");
    for (int y = 0; y < kEngineScreenHeight; ++y) ASSERT_EQ(Pixel(kEngineScreenWidth / 2, y) == 0x00FF00u, y < 20) << y;
    for (int steps = 0; steps < 2 * kEngineScreenHeight / 24 + 1; ++steps) Key(QuillViewEngineControl::kKeyDown);
    SavePng("fixed-scrolled");
    ASSERT_TRUE(Word("30"));  // the lines two screens below show
    for (int y = 0; y < kEngineScreenHeight; ++y)
        for (int x = 0; x < kEngineScreenWidth; x += 7) ASSERT_NE(Pixel(x, y), 0x00FF00u) << x << "," << y;
}

// A details element without open shows only its summary, after a closed marker; an open one shows
// all it holds, its summary after an open marker.
TEST_F(EngineRender, ClosedDetailsShowOnlyTheirSummary) {
    WritePage("details.html", "<html><body><details><summary>History</summary><p>hidden</p>loose</details>"
                              "<details open><summary>Shown</summary><p>inside</p></details><p>after</p></body></html>");
    Show("file:///details.html");
    SavePng("details");
    const std::vector<Box> words = Boxes(Box::kText);
    EXPECT_FALSE(FindText(words, "hidden"));
    EXPECT_FALSE(FindText(words, "loose"));
    const Box* closed = FindText(words, "\u25B8");
    const Box* open = FindText(words, "\u25BE");
    const Box* history = FindText(words, "History");
    const Box* shown = FindText(words, "Shown");
    const Box* inside = FindText(words, "inside");
    const Box* after = FindText(words, "after");
    ASSERT_TRUE(closed && open && history && shown && inside && after);
    EXPECT_EQ(closed->y, history->y);
    EXPECT_LT(closed->x + closed->width, history->x);
    EXPECT_EQ(open->y, shown->y);
    // The closed one takes its summary's line only.
    EXPECT_GT(shown->y, history->y);
    EXPECT_LT(shown->y, history->y + 2 * history->height);
    EXPECT_LT(shown->y, inside->y);
    EXPECT_LT(inside->y, after->y);
}
