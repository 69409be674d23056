// A tile draws only the elements whose painting reaches it, and a load reads inherited styles
// from what elements remember: screens drawn so are the screens drawn walking every element and
// climbing to the root for every style. A sheet's rule parsed once leaves in each style what
// parsing it there leaves.
#include <gtest/gtest.h>
#include <pixman.h>

#include <string>
#include <vector>

#include "EngineBudget.h"
#include "EngineContainer.h"
#include "EnginePage.h"
#include "EngineFixture.h"
#include "EngineInherited.h"
#include "EngineReach.h"

namespace {

constexpr int kWidth = 480;
constexpr int kHeight = 272;

// What a tile may cut wrongly: a float reaching far below its paragraph, a block pulled above its
// parent by a negative margin, a caption, list markers, positioned boxes, glyphs taller than
// their line, a clipped box, a shown paragraph inside a hidden block, a box fixed to the screen.
#define LONG_TEXT_10 "one  two three   four five six seven eight nine ten "
#define LONG_TEXT_50 LONG_TEXT_10 LONG_TEXT_10 LONG_TEXT_10 LONG_TEXT_10 LONG_TEXT_10
#define LONG_TEXT LONG_TEXT_50 LONG_TEXT_50 LONG_TEXT_50
const char* const kPage =
    "<html><body style='margin:0'>"
    "<p style='margin:0'>The first line of the page.</p>"
    "<div style='height:200px'><p style='margin:0'>A short paragraph holds a float"
    "<span style='float:right;width:60px;height:700px;background:#c03030'></span></p></div>"
    "<div style='margin-top:300px'><p style='margin-top:-150px;background:#30c030'>Pulled above its block "
    "by a negative margin.</p></div>"
    "<table style='margin-top:150px'><caption style='background:#3030c0;color:#ffffff'>The table's caption"
    "</caption><tr><td style='background:#e0e0a0'>cell one</td><td>cell two<br>its second line</td></tr></table>"
    "<ul style='margin-top:200px;font-size:30px'><li>first item</li><li>second item</li></ul>"
    "<div style='position:relative;top:-90px;height:40px;background:#a0a0e0'>moved up, relative</div>"
    "<div style='height:260px'><div style='position:absolute;margin-top:240px;width:80px;height:60px;"
    "background:#e0a000'></div></div>"
    "<div><p>A box fixed to the screen</p><div style='position:fixed;top:10px;left:400px;width:30px;height:30px;"
    "background:#008000'></div></div>"
    "<p style='font-size:60px;line-height:4px;margin-top:200px'>Tall glyphs</p>"
    "<div style='overflow:hidden;height:30px;background:#dddddd'>clipped<br>second<br>third</div>"
    "<div style='visibility:hidden;margin-top:100px'><p style='visibility:visible'>Shown inside hidden</p></div>"
    "<pre style='margin-top:150px;background:#f0f0f0'>preformatted text\n  and its second line</pre>"
    "<div><div><div><p style='margin-top:250px'>Deep inside three blocks.</p></div></div></div>"
    "<p style='margin-top:300px'>The last line of the page.</p>"
    // Long texts, a tile drawing the words it meets: in a link, with spaces collapsed and dropped
    // at lines' ends; with words of another size among them (drawn whole); beside a float.
    "<p><a href='x.html' style='text-decoration:underline'>" LONG_TEXT "</a></p>"
    "<p style='text-align:justify'>" LONG_TEXT "<big>big</big> " LONG_TEXT "</p>"
    "<p><span style='float:left;width:100px;height:300px;background:#60a0a0'></span><i>" LONG_TEXT "</i></p>"
    "</body></html>";

// One screen of the document at scrollY, drawn through the container as a tile is.
std::vector<uint32_t> Screen(EngineContainer& container, const litehtml::document::ptr& document, int scrollY) {
    std::vector<uint32_t> pixels(size_t(kWidth) * kHeight, 0xFFFFFFFF);
    pixman_image_t* canvas = pixman_image_create_bits(PIXMAN_a8b8g8r8, kWidth, kHeight, pixels.data(), kWidth * 4);
    container.SetCanvas(canvas, nullptr);
    container.SetOrigin(0, scrollY);
    litehtml::position clip(0, 0, kWidth, kHeight);
    document->draw(reinterpret_cast<litehtml::uint_ptr>(canvas), 0, -scrollY, &clip);
    container.SetCanvas(nullptr, nullptr);
    pixman_image_unref(canvas);
    return pixels;
}

}  // namespace

TEST(EngineReach, ScreensDrawnWithReachesMeasuredAreTheSameAsWithout) {
    EnginePage::RunWithLargeStack([] {
        EngineContainer container("/nonexistent", "file:///reach.html", kWidth, kHeight);
        litehtml::context context;
        context.load_master_stylesheet(EnginePage::UserAgentStyle());
        litehtml::document::ptr document =
            litehtml::document::createFromUTF8(container.PrepareHtml(kPage).c_str(), &container, &context);
        document->render(kWidth);
        const int height = document->height();
        ASSERT_GT(height, 8 * kHeight);
        std::vector<std::vector<uint32_t>> whole;  // each element drawn, as no reach is known yet
        for (int scrollY = 0; scrollY + kHeight <= height; scrollY += 37)
            whole.push_back(Screen(container, document, scrollY));
        EngineReach::Measure(document->root());
        for (int scrollY = 0, i = 0; scrollY + kHeight <= height; scrollY += 37, ++i) {
            const std::vector<uint32_t> reached = Screen(container, document, scrollY);
            if (scrollY == 37 * 8) EngineTest::SaveScreenPng("reach", reached.data());
            for (size_t at = 0; at < reached.size(); ++at)
                if (reached[at] != whole[i][at]) {
                    EngineTest::SaveScreenPng("reach-wrong", reached.data());
                    FAIL() << "scrolled to " << scrollY << ", (" << at % kWidth << ", " << at / kWidth << ") is "
                           << std::hex << reached[at] << ", drawn whole " << whole[i][at];
                }
        }
        document.reset();  // before its container
    });
}

// Inherited properties set on ancestors at several depths, by sheets and by style attributes.
const char* const kInheriting =
    "<html><head><style>section { font-family: monospace; line-height: 30px } .up { text-transform: uppercase }"
    "</style></head><body style='margin:4px;color:#202020'>"
    "<div style='text-align:center'><p>Centred by its block.</p><div><p style='text-align:right'>Right by "
    "its own.</p><p>Centred two blocks down.</p></div></div>"
    "<section><p>Monospace and tall lines</p><div class='up'><p>upper case <span>in a span</span></p></div>"
    "<div style='white-space:pre'>kept   spaces\nand a line</div></section>"
    "<div style='font-weight:bold;font-style:italic;text-decoration:underline'><p>bold italic underlined "
    "<em>and more</em></p></div>"
    "<div style='text-indent:40px'><p>Indented first line of a paragraph that wraps onto a second line of "
    "the screen.</p></div>"
    "<div style='visibility:hidden'><p>hidden</p><p style='visibility:visible'>shown again</p></div>"
    "<table><tr><td style='vertical-align:top'>top<br>two</td><td>middle</td></tr></table>"
    "</body></html>";

TEST(EngineInherited, APageLoadedRemembersTheStylesItWouldClimbFor) {
    std::vector<uint32_t> screens[2];
    for (int loading = 0; loading < 2; ++loading)
        EnginePage::RunWithLargeStack([&] {
            EngineBudget::Budget budget;
            std::unique_ptr<EnginePage::Page> page;
            {
                EngineBudget::Scope scope(loading ? &budget : nullptr);
                page = EnginePage::Build("/nonexistent", "file:///inherit.html", kInheriting, {}, kWidth, kHeight);
            }
            for (int scrollY : {0, kHeight - 40}) {
                std::vector<uint32_t> screen(size_t(kWidth) * kHeight);
                page->Paint(screen.data(), kWidth, kHeight, scrollY, -1, nullptr);
                screens[loading].insert(screens[loading].end(), screen.begin(), screen.end());
            }
        });
    EngineTest::SaveScreenPng("inherited", screens[1].data());
    for (size_t at = 0; at < screens[0].size(); ++at)
        if (screens[1][at] != screens[0][at])
            FAIL() << "(" << at % kWidth << ", " << at / kWidth << ") is " << std::hex << screens[1][at]
                   << " loaded, " << screens[0][at] << " climbing";
}

// A sheet's rule is parsed once and added to every element it applies to: what that leaves in an
// element's style is what parsing the rule into it leaves, whatever the style held before
// (important declarations either side, shorthands and their parts, names written in capitals). A
// rule that parses otherwise into a style holding declarations (a background shorthand, which
// reads its position back; a variable, looked up in the element's style) is parsed each time.
TEST(EngineInherited, ARuleParsedOnceLeavesWhatParsingItIntoEachStyleLeaves) {
    const std::string held[] = {"", "color: red; margin: 1px 2px", "color: blue !important; border-top: 2px solid red",
                                "font: italic bold 12px serif; list-style: square inside; background-position: right"};
    const std::string rules[] = {"color: green",
                                 "color: green !important; color: black",
                                 "margin-left: 5px; MARGIN: 3px !important",
                                 "border: 1px dotted #808080; border-top-width: 4px",
                                 "font-weight: normal; font: 10px monospace",
                                 "list-style-type: decimal !important; padding: 1px 2px 3px",
                                 "Color: Purple; TEXT-ALIGN: center; background-color: #ffffff",
                                 "background-position: left; background-repeat: no-repeat"};
    const std::string parsedEachTime[] = {"background: #f0f0f0 url(a.png) right top", "BACKGROUND : red",
                                          "color: var(--ink)", "margin: VAR(--gap)"};
    const char* const names[] = {"color", "margin-top", "margin-left", "margin-bottom", "border-top-width",
                                 "border-top-style", "border-top-color", "border-left-style", "font-weight",
                                 "font-size", "font-family", "font-style", "list-style-type", "list-style-position",
                                 "padding-top", "padding-left", "padding-bottom", "text-align", "background-color",
                                 "background-position", "background-repeat", "background-image"};
    const std::string base = "file:///sheets/";
    EngineInherited::SheetPass pass;
    for (const std::string& rule : parsedEachTime) EXPECT_EQ(pass.Of(rule, base, nullptr), nullptr) << rule;
    for (const std::string& before : held)
        for (const std::string& rule : rules) {
            const EngineInherited::SheetPass::Parsed* once = pass.Of(rule, base, nullptr);
            ASSERT_NE(once, nullptr) << rule;
            litehtml::style parsed, combined;
            parsed.add(before.c_str(), base.c_str(), nullptr);
            combined = parsed;
            parsed.add(rule.c_str(), base.c_str(), nullptr);
            combined.combine(once->style);
            for (const char* name : names) {
                const char* expected = parsed.get_property(name);
                const char* got = combined.get_property(name);
                EXPECT_STREQ(expected ? expected : "(none)", got ? got : "(none)") << name << " of '" << before
                                                                                   << "' then '" << rule << "'";
                const int index = EngineInherited::NameIndex(name);
                ASSERT_GE(index, 0) << name;
                EXPECT_EQ(once->names.test(size_t(index)), once->style.get_property(name) != nullptr) << name;
            }
        }
}
