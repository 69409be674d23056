// Moving through pages as a reader does: links only within reach, text between them read by
// scrolling, wide pages scrolled sideways, hidden links passed over, targets on a page reached in
// place, text files shown as text.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "EngineFixture.h"

using namespace EngineTest;
using Box = QuillViewEngineControl::PaintedBox;
namespace Control = QuillViewEngineControl;

namespace {

class EngineReader : public EngineFixture {};

// Texts drawn wholly inside the screen.
std::set<std::string> ShownTexts(const std::vector<Box>& boxes) {
    std::set<std::string> shown;
    for (const Box& box : boxes)
        if (box.y >= 0 && box.y + box.height <= kEngineScreenHeight && box.x >= 0 &&
            box.x + box.width <= kEngineScreenWidth)
            shown.insert(box.text);
    return shown;
}

}  // namespace

TEST_F(EngineReader, HiddenLinksAreNeverFocused) {
    WritePage("hidden.html",
              "<html><body><div style='display:none'><a href='a.html'>in a hidden block</a></div>"
              "<a href='b.html' style='display:none'>hidden</a><a href='c.html'></a>"
              "<a href='d.html' style='visibility:hidden'>invisible</a>"
              "<a href='e.html' style='position:absolute;left:-9999px'>off screen</a>"
              "<p><a href='shown.html'>shown</a></p></body></html>");
    Show("file:///hidden.html");
    EXPECT_EQ(Control::Links(), 1);
    Key(Control::kKeyDown);
    const std::vector<Box> links = Boxes(Box::kLink);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].text, "shown.html");
    EXPECT_TRUE(links[0].focused);
    SavePng("hidden-links");
}

// Between two links lies more text than three screens hold: down scrolls through it a step at a
// time, every line shows on some frame, and the second link takes the focus once it is near.
TEST_F(EngineReader, ALongTextBetweenTwoLinksIsReadByScrolling) {
    std::string html = "<html><body><p><a href='first.html'>first</a></p>";
    for (int i = 0; i < 60; ++i) html += "<div>line" + std::to_string(i) + "</div>";
    html += "<p><a href='second.html'>second</a></p></body></html>";
    WritePage("long.html", html);
    Show("file:///long.html");
    Key(Control::kKeyDown);
    EXPECT_EQ(Control::FocusedLink(), 0);
    std::set<std::string> read = ShownTexts(Control::LastPaint());
    int presses = 0;
    for (; Control::FocusedLink() != 1 && presses < 200; ++presses) {
        Key(Control::kKeyDown);
        for (const std::string& text : ShownTexts(Control::LastPaint())) read.insert(text);
    }
    EXPECT_EQ(Control::FocusedLink(), 1);
    EXPECT_GT(presses, 10);  // steps, not one jump to the end
    for (int i = 0; i < 60; ++i) EXPECT_TRUE(read.count("line" + std::to_string(i))) << "line" << i << " never shown";
    SavePng("long-text-second-link");

    // Up goes back the same way: scrolling first, the first link once it is near.
    for (presses = 0; Control::FocusedLink() != 0 && presses < 200; ++presses) Key(Control::kKeyUp);
    EXPECT_EQ(Control::FocusedLink(), 0);
    EXPECT_GT(presses, 10);
    EXPECT_TRUE(FindText(Control::LastPaint(), "first") != nullptr);
}

TEST_F(EngineReader, LeftAndRightScrollAWidePage) {
    std::string line = "start";
    for (int i = 0; i < 20; ++i) line += " word" + std::to_string(i);
    WritePage("wide.html", "<html><body><pre>" + line + " end</pre><p>narrow</p></body></html>");
    Show("file:///wide.html");
    std::vector<Box> painted = Control::LastPaint();
    ASSERT_TRUE(FindText(painted, "start"));
    const int startX = FindText(painted, "start")->x;
    EXPECT_FALSE(FindText(painted, "end"));  // beyond the screen's right edge
    const int front = Control::FrontBuffer();
    Key(Control::kKeyLeft);  // already at the left edge: nothing to paint
    EXPECT_EQ(Control::FrontBuffer(), front);
    for (int i = 0; i < 40; ++i) Key(Control::kKeyRight);
    painted = Control::LastPaint();
    const Box* end = FindText(painted, "end");
    ASSERT_TRUE(end);  // laid out in full, not cut at the screen's width
    EXPECT_LE(end->x + end->width, kEngineScreenWidth);
    EXPECT_FALSE(FindText(painted, "start"));
    SavePng("wide-right");
    // The page's right edge stops the scroll.
    const int rightmost = end->x;
    Key(Control::kKeyRight);
    painted = Control::LastPaint();
    ASSERT_TRUE(FindText(painted, "end"));
    EXPECT_EQ(FindText(painted, "end")->x, rightmost);
    for (int i = 0; i < 40; ++i) Key(Control::kKeyLeft);
    painted = Control::LastPaint();
    ASSERT_TRUE(FindText(painted, "start"));
    EXPECT_EQ(FindText(painted, "start")->x, startX);
}

TEST_F(EngineReader, FragmentLinksScrollToTheirTarget) {
    std::string filler;
    for (int i = 0; i < 40; ++i) filler += "<p>filler " + std::to_string(i) + "</p>";
    WritePage("toc.html", "<html><body><p><a href='#second'>to second</a> <a href='#named'>to named</a> "
                          "<a href='other.html#far'>to far</a></p>" +
                              filler + "<h2 id='second'>Second</h2>" + filler +
                              "<h2><a name='named'></a>Named</h2>" + filler + "</body></html>");
    WritePage("other.html", "<html><body>" + filler + "<p id='far'>Far</p>" + filler + "</body></html>");
    Show("file:///toc.html");
    Key(Control::kKeyDown);
    Key(Control::kKeyEnter);
    EXPECT_EQ(Control::Address(), "file:///toc.html");
    EXPECT_EQ(Control::History(), std::vector<std::string>{"file:///toc.html"});
    std::vector<Box> painted = Control::LastPaint();
    const Box* second = FindText(painted, "Second");
    ASSERT_TRUE(second);
    EXPECT_GE(second->y, 0);
    EXPECT_LE(second->y, 20);  // at the top of the screen
    SavePng("fragment-in-place");

    // Back at the top, the named anchor.
    Show("file:///toc.html");
    Key(Control::kKeyDown);
    Key(Control::kKeyDown);
    Key(Control::kKeyEnter);
    painted = Control::LastPaint();
    const Box* named = FindText(painted, "Named");
    ASSERT_TRUE(named);
    EXPECT_LE(named->y, 20);

    // Another page: loaded, then scrolled to its target; back returns.
    Show("file:///toc.html");
    const size_t history = Control::History().size();
    for (int i = 0; i < 3; ++i) Key(Control::kKeyDown);
    Key(Control::kKeyEnter);
    EXPECT_EQ(Control::Address(), "file:///other.html");
    EXPECT_EQ(Control::History().size(), history + 1);
    painted = Control::LastPaint();
    const Box* far = FindText(painted, "Far");
    ASSERT_TRUE(far);
    EXPECT_LE(far->y, 20);
    Key(Control::kKeyBack);
    EXPECT_EQ(Control::Address(), "file:///toc.html");
}

// A target with no box of its own, written before a heading as manuals write it (an empty span or
// named anchor, then a line break), is where the heading is: its link, and an address naming it,
// show the screen the heading's own id shows, pixel for pixel, the heading at the top.
TEST_F(EngineReader, AnEmptyTargetBeforeAHeadingLandsOnTheHeading) {
    std::string filler;
    for (int i = 0; i < 30; ++i) filler += "<p>filler " + std::to_string(i) + "</p>\n";
    const std::string top = "<html><body><div class='header'><p>Next: <a href='#Intro'>Intro</a> &nbsp; "
                            "[<a href='#SEC_Contents' title='Table of contents'>Contents</a>]</p></div>\n"
                            "<h1>A Manual</h1>\n" + filler + "<dl><dt>term</dt><dd>meaning</dd></dl>\n\n";
    const std::string bottom = "\n<div class='contents'><ul><li>1 Intro</li><li>2 Use</li></ul></div>\n" + filler +
                               "<span id='Intro'></span><h2>Intro</h2>" + filler + "</body></html>";
    struct Case {
        const char* name;
        std::string target;
    };
    const Case cases[] = {
        {"own id", "<h2 id='SEC_Contents'>Table of Contents</h2>"},
        {"empty span", "<span id=\"SEC_Contents\"></span>\n<h2 class=\"contents-heading\">Table of Contents</h2>"},
        {"empty anchor", "<a name='SEC_Contents'></a>\n<h2>Table of Contents</h2>"},
        {"spaces and a comment", "<span id='SEC_Contents'></span>  <!-- toc -->\n  <h2>Table of Contents</h2>"},
    };
    std::vector<uint32_t> plain;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WritePage("manual.html", top + c.target + bottom);
        Show("file:///manual.html");
        Key(Control::kKeyDown);
        Key(Control::kKeyDown);
        ASSERT_EQ(Control::FocusedLink(), 1);
        Key(Control::kKeyEnter);
        SavePng(std::string("empty-target-") + c.name);
        const std::optional<Box> heading = Word("Table");
        ASSERT_TRUE(heading);
        EXPECT_GE(heading->y, 0);
        EXPECT_LE(heading->y, 20);
        const std::vector<uint32_t> shown(Front(), Front() + kEngineScreenWidth * kEngineScreenHeight);
        if (plain.empty()) plain = shown;
        EXPECT_TRUE(shown == plain) << "the link's screen differs from the heading's own id's";
        Show("file:///manual.html#SEC_Contents");
        EXPECT_TRUE(std::equal(plain.begin(), plain.end(), Front())) << "the address's screen differs";
    }
}

// Back shows the page as the reader left it: scrolled as it was, the link followed focused.
// After a link the page loads again; after a jump to a target on the page it scrolls back in
// place; a history of both unwinds in order. Each screen after back is the one before the
// step, pixel for pixel.
TEST_F(EngineReader, BackReturnsToThePlaceAndTheLinkTheReaderLeft) {
    std::string html = "<html><body>";
    for (int i = 0; i < 40; ++i) {
        const std::string n = std::to_string(i);
        html += "<h3 id='s" + n + "'>Section " + n + "</h3><p>Some words of section " + n +
                " to read.</p><p><a href='chapter.html'>chapter " + n + "</a> <a href='#s" +
                std::to_string(std::min(i + 10, 39)) + "'>ten ahead</a></p>";
    }
    WritePage("manual.html", html + "</body></html>");
    WritePage("chapter.html", "<html><body><p>A chapter.</p></body></html>");
    Show("file:///manual.html");
    const auto screen = [this] {
        return std::vector<uint32_t>(Front(), Front() + kEngineScreenWidth * kEngineScreenHeight);
    };
    const auto expectSame = [](const char* step, const std::vector<uint32_t>& before,
                               const std::vector<uint32_t>& after) {
        const auto differs = std::mismatch(before.begin(), before.end(), after.begin());
        if (differs.first == before.end()) return;
        const long at = differs.first - before.begin();
        ADD_FAILURE() << step << ": the screens first differ at (" << at % kEngineScreenWidth << ", "
                      << at / kEngineScreenWidth << ")";
    };

    // As in a long manual: down to a link far below the top, follow it, back.
    for (int i = 0; i < 25; ++i) Key(Control::kKeyDown);
    const int chapterLink = Control::FocusedLink();
    ASSERT_EQ(chapterLink % 2, 0);  // a link to the chapter
    ASSERT_GT(chapterLink, 10);
    const std::vector<uint32_t> beforeLink = screen();
    SavePng("back-link-before");
    Key(Control::kKeyEnter);
    ASSERT_EQ(Control::Address(), "file:///chapter.html");
    Key(Control::kKeyBack);
    EXPECT_EQ(Control::Address(), "file:///manual.html");
    EXPECT_EQ(Control::FocusedLink(), chapterLink);
    SavePng("back-link-after");
    expectSame("back after a link", beforeLink, screen());

    // A jump to a target on the page, back.
    Key(Control::kKeyDown);
    const std::vector<uint32_t> beforeJump = screen();
    SavePng("back-fragment-before");
    Key(Control::kKeyEnter);
    EXPECT_EQ(Control::History(), std::vector<std::string>{"file:///manual.html"});
    EXPECT_EQ(Control::FocusedLink(), -1);  // the link jumped from lies above
    Key(Control::kKeyBack);
    EXPECT_TRUE(Control::History().empty());
    EXPECT_EQ(Control::FocusedLink(), chapterLink + 1);
    SavePng("back-fragment-after");
    expectSame("back after a jump", beforeJump, screen());

    // A jump, then a link from where it went: back to the target, back again to the jump's link.
    Key(Control::kKeyEnter);
    Key(Control::kKeyDown);
    const std::vector<uint32_t> atTarget = screen();
    Key(Control::kKeyEnter);
    ASSERT_EQ(Control::Address(), "file:///chapter.html");
    Key(Control::kKeyBack);
    expectSame("back to the target", atTarget, screen());
    Key(Control::kKeyBack);
    expectSame("back again to the jump's link", beforeJump, screen());
    EXPECT_TRUE(Control::History().empty());
}

TEST_F(EngineReader, TextFilesShowAsText) {
    WritePage("a.html", "<html><body><a href='src/example.c'>example</a></body></html>");
    WritePage("src/example.c", "#include <stdio.h>\nint main(void) {\n\treturn 0; /* a & b */\n}\n");
    Show("file:///a.html");
    TakeCallbackRecords();
    Key(Control::kKeyDown);
    Key(Control::kKeyEnter);
    EXPECT_EQ(Control::Address(), "file:///src/example.c");
    EXPECT_EQ(Control::PageError(), "");
    EXPECT_EQ(Control::History(), std::vector<std::string>{"file:///a.html"});
    EXPECT_TRUE(TakeCallbackRecords().empty());  // no helper asked
    const std::vector<Box> words = Boxes(Box::kText);
    const Box* include = FindText(words, "#include");
    const Box* header = FindText(words, "<stdio.h>");
    const Box* main = FindText(words, "int");
    ASSERT_TRUE(include && header && main);
    EXPECT_EQ(main->x, include->x);  // lines as written
    EXPECT_GT(main->y, include->y);
    EXPECT_TRUE(FindText(words, "&"));
    SavePng("text-file");
    Key(Control::kKeyBack);
    EXPECT_EQ(Control::Address(), "file:///a.html");
    EXPECT_EQ(Control::FocusedLink(), 0);
    // Opened directly, too.
    Show("file:///src/example.c");
    EXPECT_TRUE(FindText(Boxes(Box::kText), "<stdio.h>"));
}

namespace {

// The text in UTF-16 with its byte-order mark.
std::vector<uint8_t> Utf16(const std::u16string& text, bool bigEndian) {
    std::vector<uint8_t> bytes = bigEndian ? std::vector<uint8_t>{0xFE, 0xFF} : std::vector<uint8_t>{0xFF, 0xFE};
    for (char16_t unit : text) {
        const auto high = static_cast<uint8_t>(unit >> 8), low = static_cast<uint8_t>(unit & 0xFF);
        bytes.push_back(bigEndian ? high : low);
        bytes.push_back(bigEndian ? low : high);
    }
    return bytes;
}

}  // namespace

// A file is HTML or text by one rule, whether it is opened or reached by a link: UTF-16 text with
// its byte-order mark shows as the same text in UTF-8 does, pixel for pixel (its markup as
// written, its lines kept); a file of another name that begins as HTML is a page; a PDF written
// in ASCII is refused when opened, in huxrun's words, and handed to a helper when followed.
TEST_F(EngineReader, HtmlOrTextByOneRuleWhicheverWayAFileIsReached) {
    const std::u16string text = u"notes: <b>bold</b> &amp; more\nsecond line \u00E9t\u00E9 \u4E2D\n";
    const std::string utf8 = "notes: <b>bold</b> &amp; more\nsecond line \xC3\xA9t\xC3\xA9 \xE4\xB8\xAD\n";
    WritePage("utf8.txt", utf8);
    WriteFile("le.txt", Utf16(text, false));
    WriteFile("be.txt", Utf16(text, true));
    WritePage("README", "<html><body><p><b>bold</b> words</p></body></html>");
    WritePage("doc.pdf", "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n");
    const char* targets[] = {"le.txt", "be.txt", "README", "doc.pdf"};
    std::string index = "<html><body>";
    for (const char* target : targets) index += std::string("<p><a href='") + target + "'>" + target + "</a></p>";
    WritePage("index.html", index + "</body></html>");
    const auto screen = [this] {
        return std::vector<uint32_t>(Front(), Front() + kEngineScreenWidth * kEngineScreenHeight);
    };
    const auto follow = [this](int link) {
        Show("file:///index.html");
        for (int i = 0; i <= link; ++i) Key(Control::kKeyDown);
        ASSERT_EQ(Control::FocusedLink(), link);
        TakeCallbackRecords();
        Key(Control::kKeyEnter);
    };

    Show("file:///utf8.txt");
    const std::vector<Box> words = Boxes(Box::kText);
    ASSERT_TRUE(FindText(words, "<b>bold</b>"));
    ASSERT_TRUE(FindText(words, "&amp;"));
    const Box* notes = FindText(words, "notes:");
    const Box* second = FindText(words, "second");
    ASSERT_TRUE(notes && second);
    EXPECT_GT(second->y, notes->y);  // its own line
    const std::vector<uint32_t> asText = screen();
    SavePng("text-utf8");
    for (int link : {0, 1}) {
        SCOPED_TRACE(targets[link]);
        Show(std::string("file:///") + targets[link]);
        EXPECT_EQ(Control::PageError(), "");
        EXPECT_TRUE(screen() == asText) << "opened";
        follow(link);
        EXPECT_EQ(Control::Address(), std::string("file:///") + targets[link]);
        EXPECT_TRUE(screen() == asText) << "followed";
        EXPECT_TRUE(TakeCallbackRecords().empty());  // no helper asked
    }
    SavePng("text-utf16");

    Show("file:///README");
    const std::vector<Box> pageWords = Boxes(Box::kText);
    EXPECT_TRUE(FindText(pageWords, "bold"));
    EXPECT_FALSE(FindText(pageWords, "<b>bold</b>"));
    const std::vector<uint32_t> asPage = screen();
    follow(2);
    EXPECT_EQ(Control::Address(), "file:///README");
    EXPECT_TRUE(screen() == asPage);

    Show("file:///doc.pdf");
    EXPECT_EQ(Control::PageError(), "not a page or a text file (a PDF document)");
    follow(3);
    EXPECT_EQ(Control::Address(), "file:///index.html");  // the page stays
    bool helperAsked = false;
    for (const CallbackRecord& record : TakeCallbackRecords())
        helperAsked = helperAsked || (record.name == "findHelper" && record.text == "pdf []");
    EXPECT_TRUE(helperAsked);
}

// A bare '#' (and "#top" where no target has that name, and '#' with spaces after it, which an
// address drops) is the page's top: following it scrolls
// there in place, the focus staying on the link while it shows, and keeps a history entry: back
// returns to the place left, pixel for pixel.
TEST_F(EngineReader, ABareHashScrollsToTheTopInPlace) {
    std::string filler;
    for (int i = 0; i < 30; ++i) filler += "<p>filler " + std::to_string(i) + "</p>";
    WritePage("hash.html", "<html><body><p>the summit line</p>" + filler +
                               "<p><a href='#'>to the top</a></p><p><a href='hash.html#TOP'>also the top</a></p>" +
                               "<p><a href='#  '>the top too</a></p>" +
                               filler + "</body></html>");
    Show("file:///hash.html");
    for (int link : {0, 1, 2}) {
        SCOPED_TRACE(link);
        int presses = 0;
        while (Control::FocusedLink() != link && presses++ < 100) Key(Control::kKeyDown);
        ASSERT_EQ(Control::FocusedLink(), link);
        ASSERT_FALSE(FindText(Control::LastPaint(), "summit"));  // scrolled away from the top
        const std::vector<uint32_t> before(Front(), Front() + kEngineScreenWidth * kEngineScreenHeight);
        TakeHeaderAsks();
        Key(Control::kKeyEnter);
        EXPECT_EQ(TakeHeaderAsks(), 0);  // not loaded again
        EXPECT_EQ(Control::Address(), "file:///hash.html");
        EXPECT_EQ(Control::History(), std::vector<std::string>{"file:///hash.html"});
        const std::vector<Box> painted = Control::LastPaint();
        const Box* top = FindText(painted, "summit");
        ASSERT_TRUE(top);
        EXPECT_LE(top->y, 20);
        SavePng("bare-hash");
        Key(Control::kKeyBack);
        EXPECT_TRUE(Control::History().empty());
        EXPECT_EQ(Control::FocusedLink(), link);
        const std::vector<uint32_t> after(Front(), Front() + kEngineScreenWidth * kEngineScreenHeight);
        EXPECT_TRUE(before == after);
    }
}

// A view scrolled part way is put together from what was painted before: every row shows the
// page at its place, across the edges between the pieces, and a word cut by an edge counts once.
TEST_F(EngineReader, AScrolledViewShowsEveryRowInItsPlace) {
    std::string html = "<html><body style='margin:0'>";
    for (int i = 0; i < 30; ++i)
        html += std::string("<div style='height:50px;background:") + (i % 2 ? "#0000ff" : "#ff0000") +
                "'>stripe" + std::to_string(i) + "</div>";
    WritePage("stripes.html", html + "</body></html>");
    Show("file:///stripes.html");
    const std::vector<Box> top = Boxes(Box::kText);
    ASSERT_TRUE(FindText(top, "stripe0"));
    const int inset = FindText(top, "stripe0")->y;  // of a stripe's word below the stripe's top
    for (int steps = 1; steps <= 14; ++steps) {
        Key(Control::kKeyDown);  // no links: 24 pixels a step
        const int scrollY = 24 * steps;
        SCOPED_TRACE(scrollY);
        for (int y = 0; y < kEngineScreenHeight; ++y) {
            const uint32_t expected = ((y + scrollY) / 50) % 2 ? 0x0000FFu : 0xFF0000u;
            ASSERT_EQ(Pixel(kEngineScreenWidth - 1, y), expected) << "row " << y;
        }
        std::set<std::string> texts;
        for (const Box& box : Boxes(Box::kText)) EXPECT_TRUE(texts.insert(box.text).second) << box.text;
        const std::vector<Box> words = Boxes(Box::kText);
        const Box* first = FindText(words, "stripe" + std::to_string((scrollY + 49) / 50));
        ASSERT_TRUE(first);
        EXPECT_EQ(first->y, (scrollY + 49) / 50 * 50 - scrollY + inset);
    }
    SavePng("stripes-scrolled");
}

TEST_F(EngineReader, AFocusFarRightDoesNotKeepTheNextLinesCutAtTheLeft) {
    // A wide line ending in a link, then a paragraph with a link at its start.
    std::string line = "start";
    for (int i = 0; i < 20; ++i) line += " word" + std::to_string(i);
    WritePage("wide.html", "<html><body><pre>" + line + " <a href='a.html'>far</a></pre>"
                           "<p>narrow text <a href='b.html'>near</a></p></body></html>");
    Show("file:///wide.html");
    std::vector<Box> painted = Control::LastPaint();
    ASSERT_TRUE(FindText(painted, "narrow"));
    const int narrowX = FindText(painted, "narrow")->x;
    Key(Control::kKeyDown);
    EXPECT_EQ(Control::FocusedLink(), 0);
    painted = Control::LastPaint();
    EXPECT_TRUE(FindText(painted, "far"));
    EXPECT_FALSE(FindText(painted, "narrow"));  // scrolled right to show the link
    Key(Control::kKeyDown);
    EXPECT_EQ(Control::FocusedLink(), 1);
    painted = Control::LastPaint();
    SavePng("focus-back-left");
    ASSERT_TRUE(FindText(painted, "narrow"));
    EXPECT_EQ(FindText(painted, "narrow")->x, narrowX);  // the lines read from their start again
}

// A file that opens and then fails to read (the kernel's memory file refuses a read at 0) is
// refused as not readable, not shown as the nothing it gave.
TEST_F(EngineReader, AFileThatFailsToReadIsRefused) {
    Control::SetPageFolder("/proc/self");
    Show("file:///mem");
    EXPECT_EQ(Control::PageError(), "not readable");
}

// A closed details opens with enter on its summary, as a link is followed: laid out again in
// place (the summary where it was, still focused, no history entry), its content then shown and
// its links reached by down; enter again closes it.
TEST_F(EngineReader, EnterOnASummaryOpensAndClosesItsDetailsInPlace) {
    std::string filler;
    for (int i = 0; i < 12; ++i) filler += "<p>filler " + std::to_string(i) + "</p>";
    WritePage("details.html", "<html><body><p><a href='top.html'>top</a></p>" + filler +
                                  "<details><summary>History</summary>"
                                  "<div style='background:#00ff00;height:40px'>hidden</div>"
                                  "<p><a href='inside.html'>inside</a></p></details><p>after</p>" +
                                  filler + filler + "</body></html>");
    WritePage("inside.html", "<html><body><p>inside page</p></body></html>");
    Show("file:///details.html");
    ASSERT_EQ(Control::Links(), 2);  // the top link and the summary
    for (int i = 0; i < 20 && Control::FocusedLink() != 1; ++i) Key(Control::kKeyDown);
    ASSERT_EQ(Control::FocusedLink(), 1);
    auto focused = [] {
        for (const Box& box : Control::LastPaint())
            if (box.kind == Box::kLink && box.focused) return std::optional<Box>(box);
        return std::optional<Box>();
    };
    // Scrolled on until there is room below the summary, still focused.
    for (int i = 0; i < 10 && focused() && focused()->y + focused()->height + 60 > kEngineScreenHeight; ++i)
        Key(Control::kKeyDown);
    ASSERT_EQ(Control::FocusedLink(), 1);
    const std::optional<Box> summary = focused();
    ASSERT_TRUE(summary);
    ASSERT_GT(summary->y, 0);
    ASSERT_LE(summary->y + summary->height + 60, kEngineScreenHeight);
    const std::optional<Box> history = Word("History");
    ASSERT_TRUE(history);
    // Below the summary: the hidden block's place, and the frame around the summary.
    const int blockX = 20, blockY = summary->y + summary->height + 20;
    const int frameX = summary->x + summary->width / 2, frameY = summary->y - 1;
    SavePng("details-closed-focused");
    EXPECT_NE(Pixel(blockX, blockY), 0x00FF00u);
    EXPECT_EQ(Pixel(frameX, frameY), 0xFF8000u);
    const std::vector<std::string> historyBefore = Control::History();

    Key(Control::kKeyEnter);
    SavePng("details-opened");
    EXPECT_EQ(Control::Address(), "file:///details.html");
    EXPECT_EQ(Control::History(), historyBefore);
    EXPECT_EQ(Control::FocusedLink(), 1);
    ASSERT_TRUE(Word("hidden"));
    ASSERT_TRUE(Word("History"));
    EXPECT_EQ(Word("History")->y, history->y);  // the view did not jump
    EXPECT_EQ(Pixel(blockX, blockY), 0x00FF00u);
    EXPECT_EQ(Pixel(frameX, frameY), 0xFF8000u);
    EXPECT_TRUE(FindText(Control::LastPaint(), "\u25BE"));
    EXPECT_EQ(Control::Links(), 3);

    // Down reaches the link inside; following it and coming back finds the details still open.
    Key(Control::kKeyDown);
    EXPECT_EQ(Control::FocusedLink(), 2);
    ASSERT_TRUE(focused());
    EXPECT_EQ(focused()->text, "inside.html");
    Key(Control::kKeyEnter);
    EXPECT_EQ(Control::Address(), "file:///inside.html");
    Key(Control::kKeyBack);
    EXPECT_EQ(Control::Address(), "file:///details.html");
    EXPECT_TRUE(Word("hidden"));

    // Enter again closes it, in place.
    Key(Control::kKeyUp);
    ASSERT_EQ(Control::FocusedLink(), 1);
    ASSERT_TRUE(Word("History"));
    const int historyY = Word("History")->y;
    Key(Control::kKeyEnter);
    SavePng("details-closed-again");
    EXPECT_EQ(Control::FocusedLink(), 1);
    EXPECT_FALSE(FindText(Control::LastPaint(), "hidden"));
    ASSERT_TRUE(Word("History"));
    EXPECT_EQ(Word("History")->y, historyY);
    EXPECT_NE(Pixel(blockX, blockY), 0x00FF00u);
    EXPECT_EQ(Control::Links(), 2);
    EXPECT_EQ(Control::History(), historyBefore);

    // Opened again, then the page opened anew: as the page writes it, closed.
    Key(Control::kKeyEnter);
    ASSERT_TRUE(Word("hidden"));
    Show("file:///details.html");
    EXPECT_FALSE(FindText(Control::LastPaint(), "hidden"));
}
