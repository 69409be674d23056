// The load path's shortcuts give what litehtml's own ways give: text cut into the same words and
// spaces, selectors matched the same when most are turned away by their tag.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "EngineContainer.h"
#include "EngineFixture.h"
#include "EnginePage.h"
#include "EngineWords.h"
#include "support/TestEnv.h"

namespace EngineLoadTest {

using Pieces = std::vector<std::string>;  // words as "w:...", spaces as "s:..."

Pieces Cut(const std::function<void(const char*, const EngineWords::Piece&, const EngineWords::Piece&)>& split,
           const std::string& text) {
    Pieces pieces;
    split(text.c_str(), [&](const char* word) { pieces.push_back("w:" + std::string(word)); },
          [&](const char* space) { pieces.push_back("s:" + std::string(space)); });
    return pieces;
}

TEST(EngineLoad, WordsAreCutWhereLitehtmlCutsThem) {
    EngineContainer container("/nonexistent", "file:///x.html", 480, 272);
    auto litehtmlSplit = [&](const char* text, const EngineWords::Piece& word, const EngineWords::Piece& space) {
        container.litehtml::document_container::split_text(text, word, space);
    };
    auto ours = [&](const char* text, const EngineWords::Piece& word, const EngineWords::Piece& space) {
        container.split_text(text, word, space);
    };
    const std::string texts[] = {
        "",
        "word",
        "two words",
        "  lead and trail  ",
        "tab\there\nline\rreturn\fform feed",
        "no\u00A0break\u2003em space",  // not white space to litehtml
        "\u4DFF\u4E00\u4E01x\u9FCC\u9FCDend",  // ideographs at the range's edges
        "\u65E5\u672C\u8A9E \uD55C\uAD6D\uC5B4",  // Japanese, then Hangul (no ideographs)
        "caf\u00E9 \u0645\u0631\u062D\u0628\u0627 \U0001F600smile \U00020000",
        "a\xC3",              // cut short
        "bad \xFF byte",      // never UTF-8
        "over\xC0\xAFlong",   // an overlong slash
        "sur\xED\xA0\x80rogate",
    };
    for (const std::string& text : texts)
        EXPECT_EQ(Cut(ours, text), Cut(litehtmlSplit, text)) << text;
}

// Words in colours that only the right rules give: tag, universal, attribute, descendant and
// child selectors on paragraphs, links and the checked elements.
TEST(EngineLoad, SelectorsMatchAsLitehtmlMatchesThem) {
    const std::string html =
        "<html><head><style>"
        "p { color: #100000 } a { color: #200000 } * .u { color: #300000 } [title] { color: #400000 }"
        "div p span { color: #500000 } div > a { color: #600000 } *.v { color: #800000 }"
        "td:first-child { color: #900000 } em + b { color: #a00000 }"
        "</style></head><body>"
        "<p>para</p><p><a name='n'>link</a></p><p><span class='u'>universal</span></p>"
        "<p><i title='t'>titled</i></p><div><p><span>nested</span></p><a name='m'>child</a></div>"
        "<p class='v'>classed</p><table><tr><td>first</td><td>second</td></tr></table>"
        "<p><em>e</em><b>bold</b></p>"
        "</body></html>";
    std::unique_ptr<EnginePage::Page> page;
    EnginePage::RunWithLargeStack([&] { page = EnginePage::Build("/nonexistent", "file:///x.html", html, {}, 480, 272); });
    std::vector<QuillViewEngineControl::PaintedBox> boxes;
    std::vector<uint32_t> pixels(480 * 272);
    page->Paint(pixels.data(), 480, 272, 0, -1, &boxes);
    const std::pair<const char*, uint32_t> expected[] = {
        {"para", 0xFF100000},     {"link", 0xFF200000},   {"universal", 0xFF300000}, {"titled", 0xFF400000},
        {"nested", 0xFF500000},   {"child", 0xFF600000},  {"classed", 0xFF800000},   {"first", 0xFF900000},
        {"second", 0xFF000000},   {"bold", 0xFFA00000},
    };
    for (const auto& [word, colour] : expected) {
        bool found = false;
        for (const auto& box : boxes)
            if (box.kind == QuillViewEngineControl::PaintedBox::kText && box.text == word) {
                found = true;
                EXPECT_EQ(box.colour, colour) << word;
            }
        EXPECT_TRUE(found) << word;
    }
}

std::string Repeated(const std::string& part, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += part;
    return text;
}

// A check takes gumbo's memory from a block kept between checks, or from malloc while another
// check holds the block: the verdict is the same either way, and nothing is left behind.
TEST(EngineLoad, BoundsAreTheSameWhicheverMemoryTheCheckTakes) {
    using EnginePage::Bounds;
    const std::pair<std::string, Bounds> cases[] = {
        {"<p>" + Repeated("<b>x</b> ", 2000) + "</p>", Bounds::kInside},
        {Repeated("<div>", EnginePage::kMaxDepth + 1) + "x", Bounds::kTooDeep},
        {Repeated("<span>", EnginePage::kMaxElements - 3), Bounds::kTooDeep},
        {Repeated("<p>x</p>", EnginePage::kMaxElements + 1), Bounds::kTooManyElements},
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            EnginePage::RunWithLargeStack([&] {
                for (int round = 0; round < 3; ++round)
                    for (const auto& [html, bounds] : cases)
                        EXPECT_EQ(EnginePage::CheckBounds(html.data(), html.size()), bounds) << html.substr(0, 40);
            });
        });
    for (std::thread& thread : threads) thread.join();
}

// A load gives litehtml the tree its bounds check parsed, when litehtml is to read the same text:
// what shows is what litehtml's own parse of the page shows. The pages lean on the parse: formatting
// misnested and rebuilt, table parts and a body implied, unknown tags named from the page's own
// text, a template, foreign content, a page rewritten before litehtml reads it (whose checked tree
// is not the one litehtml reads), and one cut short by a NUL, which litehtml reads up to.
TEST(EngineLoad, APageLoadedShowsWhatLitehtmlsOwnParseShows) {
    using Box = QuillViewEngineControl::PaintedBox;
    const std::string pages[] = {
        "<p><b>bold <i>both</b> italic</i> plain<p>next <a href='#x'>link</a>",
        "<table><tr><td>cell<td>two<tr><th>head</table><x-widget lang=fr>unknown <Odd-Tag>tags</odd-tag>",
        "<template><p>unseen</p></template><svg><title>drawn</title></svg><math><mi>x</mi></math> after",
        "<style>:root { --ink: #204080 } p { color: var(--ink) }</style><p dir=auto>rewritten first",
        std::string("<p>before the nul ") + '\0' + "after it</p>",
    };
    const std::string folder = TestEnv::MakeTempFolder("handed");
    for (size_t i = 0; i < std::size(pages); ++i) {
        const std::string name = "page" + std::to_string(i) + ".html";
        std::ofstream(folder + "/" + name, std::ios::binary) << pages[i];
        std::vector<Box> shown[2];
        std::vector<uint32_t> pixels[2] = {std::vector<uint32_t>(480 * 272), std::vector<uint32_t>(480 * 272)};
        EnginePage::RunWithLargeStack([&] {
            std::unique_ptr<EnginePage::Page> loaded = EnginePage::Load(folder, {}, "file:///" + name, 480, 272, nullptr, {});
            std::unique_ptr<EnginePage::Page> built = EnginePage::Build(folder, "file:///" + name, pages[i], {}, 480, 272);
            loaded->Paint(pixels[0].data(), 480, 272, 0, -1, &shown[0]);
            built->Paint(pixels[1].data(), 480, 272, 0, -1, &shown[1]);
        });
        EngineTest::SaveScreenPng("handed-" + std::to_string(i), pixels[0].data());
        EXPECT_TRUE(pixels[0] == pixels[1]) << pages[i] << ": the loaded screen differs from its own parse's";
        ASSERT_EQ(shown[0].size(), shown[1].size()) << pages[i];
        ASSERT_FALSE(shown[0].empty()) << pages[i];
        for (size_t b = 0; b < shown[0].size(); ++b) {
            const Box &a = shown[0][b], &c = shown[1][b];
            EXPECT_TRUE(a.kind == c.kind && a.x == c.x && a.y == c.y && a.width == c.width && a.text == c.text &&
                        a.colour == c.colour)
                << pages[i] << ": " << a.text << " loaded, " << c.text << " from its own parse";
        }
    }
}

}  // namespace EngineLoadTest
