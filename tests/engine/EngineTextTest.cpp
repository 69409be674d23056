// Text on pages written here: encodings decoded before parsing, characters drawn from the font
// that has them, right-to-left words ordered and shaped, ex from the face, var() resolved, and
// paint that costs what the screen shows rather than what the text holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <sstream>

#include "EngineFixture.h"
#include "support/TestEnv.h"

using namespace EngineTest;
using Box = QuillViewEngineControl::PaintedBox;

namespace EngineTextTest {

constexpr uint32_t kPaper = 0xFFFFFF;

class EngineText : public EngineFixture {
protected:
    std::vector<uint32_t> Frame() const {
        std::vector<uint32_t> frame(Front(), Front() + kEngineScreenWidth * kEngineScreenHeight);
        return frame;
    }
    // The frame's pixels in a rectangle, row by row.
    std::vector<uint32_t> Cut(int x, int y, int width, int height) const {
        std::vector<uint32_t> cut;
        for (int row = y; row < y + height; ++row)
            for (int column = x; column < x + width; ++column) cut.push_back(Pixel(column, row));
        return cut;
    }
};

TEST_F(EngineText, DeclaredAndGuessedEncodingsDrawAsTheirUtf8Twin) {
    // Each page must paint exactly as the same page written in UTF-8.
    struct Case {
        const char* name;
        std::string bytes;
        std::string utf8;
    };
    const std::string body = "<body style='font-size:20px'><p>";
    const Case cases[] = {
        {"latin1", "<meta charset='iso-8859-1'>" + body + "caf\xE9 na\xEFve \xA9</p>",
         body + "caf\u00E9 na\u00EFve \u00A9</p>"},
        {"http-equiv", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">" + body +
                           "\xCF\xF0\xE8\xE2\xE5\xF2</p>",
         body + "\u041F\u0440\u0438\u0432\u0435\u0442</p>"},
        {"shift_jis", "<meta charset=\"Shift_JIS\">" + body + "\x93\xFA\x96\x7B\x8C\xEA \x82\xA0</p>",
         body + "\u65E5\u672C\u8A9E \u3042</p>"},
        {"euc-jp", "<meta charset=euc-jp>" + body + "\xC6\xFC\xCB\xDC</p>", body + "\u65E5\u672C</p>"},
        // Undeclared bytes that are not UTF-8 read as windows-1252.
        {"guessed", body + "\x93quoted\x94 \x80 5</p>", body + "\u201Cquoted\u201D \u20AC 5</p>"},
        {"utf-16", std::string("\xFF\xFE<\0b\0>\0\xE9\0<\0/\0b\0>\0", 18), "<b>\u00E9</b>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WritePage(std::string(c.name) + ".html", c.bytes);
        WritePage(std::string(c.name) + "-utf8.html", c.utf8);
        Show(std::string("file:///") + c.name + "-utf8.html");
        const std::vector<uint32_t> expected = Frame();
        Show(std::string("file:///") + c.name + ".html");
        SavePng(std::string("charset-") + c.name);
        EXPECT_TRUE(Frame() == expected);
        EXPECT_EQ(QuillViewEngineControl::PageError(), "");
    }
    // The decoded text is what litehtml laid out.
    ASSERT_TRUE(Word("\u00E9"));
}

TEST_F(EngineText, CjkAndHangulAreInkedInTheirCells) {
    // Each glyph is drawn from a font that has it, not as a hollow missing-glyph box: strokes
    // cross where a box would be empty.
    WritePage("cjk.html", "<body style='font-size:32px;margin:0'><p style='margin:0'>\u5341 \uC6B0</p></body>");
    Show("file:///cjk.html");
    SavePng("cjk-hangul");
    const std::optional<Box> han = Word("\u5341");
    const std::optional<Box> hangul = Word("\uC6B0");
    ASSERT_TRUE(han && hangul);
    // A full-width cell for the Han character, nearly that for the syllable.
    EXPECT_NEAR(han->width, 32, 1);
    EXPECT_NEAR(hangul->width, 29, 1);
    EXPECT_NE(Pixel(han->x + 16, han->y + 16), kPaper);  // the crossing of 十
    EXPECT_EQ(Pixel(han->x + 4, han->y + 6), kPaper);  // above its arm
    EXPECT_NE(Pixel(hangul->x + 13, hangul->y + 28), kPaper) << hangul->x;  // the stem of 우 under its bar
    EXPECT_EQ(Pixel(hangul->x + 13, hangul->y + 11), kPaper);  // inside its ring
}

TEST_F(EngineText, RightToLeftWordsAreOrderedAndShaped) {
    // Hebrew: alef then bet are drawn bet at the left, alef at the right. Arabic: beh beh joins
    // into an initial and a final form, the same glyphs as the presentation forms drawn alone.
    WritePage("rtl.html",
              "<body style='font-size:32px;margin:0'>"
              "<p style='margin:0'>\u05D0\u05D1</p><p style='margin:0'>\u05D1</p><p style='margin:0'>\u05D0</p>"
              "<p style='margin:0'>\u0628\u0628</p><p style='margin:0'>\uFE91\uFE90</p>"
              "<p style='margin:0'>one \u05D2\u05D3 12 \u05D4 two</p></body>");
    Show("file:///rtl.html");
    SavePng("rtl");
    const std::optional<Box> word = Word("\u05D0\u05D1");
    const std::optional<Box> bet = Word("\u05D1");
    const std::optional<Box> alef = Word("\u05D0");
    ASSERT_TRUE(word && bet && alef);
    EXPECT_EQ(word->width, bet->width + alef->width);
    EXPECT_EQ(Cut(word->x, word->y, bet->width, word->height), Cut(bet->x, bet->y, bet->width, bet->height));
    EXPECT_EQ(Cut(word->x + bet->width, word->y, alef->width, word->height),
              Cut(alef->x, alef->y, alef->width, alef->height));

    const std::optional<Box> shaped = Word("\u0628\u0628");
    const std::optional<Box> forms = Word("\uFE91\uFE90");
    ASSERT_TRUE(shaped && forms);
    EXPECT_EQ(shaped->width, forms->width);
    EXPECT_EQ(Cut(shaped->x, shaped->y, shaped->width, shaped->height),
              Cut(forms->x, forms->y, forms->width, forms->height));

    // Within a left-to-right line, a right-to-left run of words reads from the right, the
    // number between them kept in the run.
    std::vector<int> x;
    for (const char* text : {"one", "\u05D4", "12", "\u05D2\u05D3", "two"}) {
        const std::optional<Box> box = Word(text);
        ASSERT_TRUE(box);
        x.push_back(box->x);
    }
    EXPECT_TRUE(std::is_sorted(x.begin(), x.end())) << x[0] << " " << x[1] << " " << x[2] << " " << x[3] << " " << x[4];
}

TEST_F(EngineText, ExIsTheFacesXHeight) {
    // DejaVu Sans: x-height 1120 of 2048 units, so at 20 px 10ex is 109.4 px; at 40 px 5ex too.
    WritePage("ex.html",
              "<style>.big { font-size: 40px; width: 5ex; height: 4px; background: url(a1ex.png) #0000ff }</style>"
              "<body style='margin:0;font-size:20px'><div style='width:10ex;height:4px;background:#ff0000'></div>"
              "<div class='big'></div></body>");
    Show("file:///ex.html");
    SavePng("ex");
    EXPECT_EQ(Pixel(108, 1), 0xFF0000u);
    EXPECT_EQ(Pixel(109, 1), kPaper);
    EXPECT_EQ(Pixel(108, 5), 0x0000FFu);
    EXPECT_EQ(Pixel(109, 5), kPaper);
}

TEST_F(EngineText, CustomPropertiesResolveBeforeTheSheetIsRead) {
    WritePage("vars.css", ":root { --linked: #ff00ff; --bg: #000001 }\n.linked { background: var(--linked) }");
    WritePage("vars.html",
              "<html><head><link rel='stylesheet' href='vars.css'><style>\n"
              ":root { --bg: #00ff00; --b: #ff0000; --a: var(--b); --x: var(--y); --y: var(--x); }\n"
              "div { height: 10px; background: #888888 }\n"
              ".plain { background: var(--bg) }\n"
              ".fallback { background: var(--missing, #0000ff) }\n"
              ".nested { background: var(--a) }\n"
              ".unset { background: var(--missing) }\n"
              ".loop { background: var(--x) }\n"
              "@media screen { .media { background: var(--b) } }\n"
              "/* var(--bg) in a comment */ .dark { background: var(--dark, #000000); color: var(--missing); "
              "height: 30px; font-size: 20px }\n"
              "</style></head><body style='margin:0'>"
              "<div class='plain'></div><div class='fallback'></div><div class='nested'></div>"
              "<div class='unset'></div><div class='loop'></div><div class='media'></div><div class='linked'></div>"
              "<div style='background: var(--b, #123456)'></div>"
              "<div class='dark'>\u2588\u2588</div></body></html>");
    Show("file:///vars.html");
    SavePng("vars");
    const struct {
        const char* what;
        uint32_t colour;
    } rows[] = {
        {"declared on :root", 0x00FF00}, {"fallback", 0x0000FF}, {"through another property", 0xFF0000},
        {"unresolved: the earlier rule holds", 0x888888}, {"a loop: dropped", 0x888888},
        {"inside @media", 0xFF0000}, {"from a linked sheet", 0xFF00FF}, {"in a style attribute", 0xFF0000},
    };
    for (int i = 0; i < int(std::size(rows)); ++i) EXPECT_EQ(Pixel(200, i * 10 + 5), rows[i].colour) << rows[i].what;
    // A colour that cannot be resolved leaves the default black; on black it shows in white.
    const std::optional<Box> block = Word("\u2588\u2588");
    ASSERT_TRUE(block);
    EXPECT_EQ(Pixel(block->x + block->width / 2, block->y + block->height / 2), 0xFFFFFFu);
    EXPECT_EQ(Pixel(400, block->y + 2), 0x000000u);
}

TEST_F(EngineText, PaintCostFollowsTheScreenNotTheText) {
    struct Case {
        const char* name;
        std::string html;
    };
    const Case cases[] = {
        // A marker of about two million characters, to the left of the screen.
        {"marker", "<ol start=2147483600 style='list-style-type:lower-roman'><li>x</li></ol>"},
        // One word of almost the largest page, running off to the right.
        {"word", "<p>" + std::string(1000 * 1000, 'w') + "</p>"},
        // The same word in characters that need ordering and shaping.
        {"shaped", "<p>" + [] {
             std::string word;
             for (int i = 0; i < 200 * 1000; ++i) word += i % 2 ? "\u0628" : "\u05D0";
             return word;
         }() + "</p>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WritePage(std::string(c.name) + ".html", c.html);
        const uint64_t before = QuillViewEngineControl::GlyphsDrawn();
        Show(std::string("file:///") + c.name + ".html");
        // A screen holds at most a few thousand glyphs of 14 px text.
        EXPECT_LT(QuillViewEngineControl::GlyphsDrawn() - before, 2000u) << QuillViewEngineControl::PageError();
        SavePng(std::string("paint-") + c.name);
    }
}

namespace {

// A line of Japanese (with a bold word) in each size from first to last, one line a size.
std::string JapaneseInSizes(int first, int last) {
    std::string html = "<html><body style='margin:0'>";
    for (int size = first; size <= last; ++size)
        html += "<p style='margin:0;font-size:" + std::to_string(size) + "px'>\u65E5\u672C\u8A9E\u3068<b>\u592A\u5B57"
                "</b></p>";
    return html + "</body></html>";
}

// How many mappings of each font file a process holds.
std::map<std::string, int> FontMappings(int pid) {
    std::map<std::string, int> files;
    std::istringstream maps(TestEnv::FileText("/proc/" + std::to_string(pid) + "/maps"));
    for (std::string line; std::getline(maps, line);) {
        const size_t path = line.find('/');
        if (path == std::string::npos) continue;
        const std::string file = line.substr(path);
        for (const char* kind : {".ttf", ".ttc", ".otf"})
            if (file.size() > 4 && file.compare(file.size() - 4, 4, kind) == 0) ++files[file];
    }
    return files;
}

}  // namespace

// A page of Japanese in sixty sizes takes the fonts' files once however many sizes it shows:
// it shows, its first lines drawn as a page of those sizes alone draws them, and the page process
// has mapped each font file once, well within its address space.
TEST_F(EngineText, ManySizesOfAFontMapItsFileOnce) {
    WritePage("ten.html", JapaneseInSizes(10, 19));
    WritePage("sixty.html", JapaneseInSizes(10, 69));
    Show("file:///ten.html");
    SavePng("sizes-ten");
    ASSERT_EQ(QuillViewEngineControl::PageError(), "");
    const std::vector<uint32_t> ten = Frame();
    int bottom = 0;
    for (const Box& box : Boxes(Box::kText)) bottom = std::max(bottom, box.y + box.height);
    ASSERT_GT(bottom, 100);
    ASSERT_LT(bottom, kEngineScreenHeight);

    Show("file:///sixty.html");
    SavePng("sizes-sixty");
    const int pid = QuillViewEngineControl::PagesProcess();
    ASSERT_GT(pid, 0);
    const std::map<std::string, int> files = FontMappings(pid);
    bool collection = false;
    for (const auto& [file, mappings] : files) {
        EXPECT_EQ(mappings, 1) << file;
        collection = collection || file.find(".ttc") != std::string::npos;
    }
    EXPECT_TRUE(collection) << "no CJK collection mapped";
    // Mapped once, the files leave most of the address space the process may map; mapped for
    // each size (some 40 MB of collections a size), they would take all of it.
    if (const size_t limit = AddressSpaceLimit(pid)) {
        const size_t mapped = MappedBytes(pid);
        EXPECT_LT(mapped, limit / 2) << (mapped >> 20) << " MiB mapped of " << (limit >> 20) << " MiB";
    }

    ASSERT_EQ(QuillViewEngineControl::PageError(), "") << ShownText();
    const std::vector<uint32_t> sixty = Frame();
    const auto rows = std::ptrdiff_t(bottom) * kEngineScreenWidth;
    EXPECT_TRUE(std::equal(ten.begin(), ten.begin() + rows, sixty.begin()));
    // Below them the sixty-size page goes on with its eleventh.
    EXPECT_FALSE(std::equal(ten.begin() + rows, ten.end(), sixty.begin() + rows));
}

}  // namespace EngineTextTest
