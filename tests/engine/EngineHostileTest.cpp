// Pages written against the reader's own markup: absurd column widths and spans, fixed boxes
// past the page, details nested and many, links of nothing but spaces. Each shows as a page.
#include <gtest/gtest.h>

#include <string>

#include "EngineFixture.h"

using namespace EngineTest;
using Box = QuillViewEngineControl::PaintedBox;
namespace Control = QuillViewEngineControl;

namespace EngineHostileTest {

class EngineHostile : public EngineFixture {};

// Each page shows its own text, with no error: what it writes is drawn, never a process ended.
TEST_F(EngineHostile, MarkupAgainstTheReaderStillShowsThePage) {
    std::string many;
    for (int i = 0; i < 3000; ++i) many += "<details><summary>s</summary>x</details>";
    const struct {
        const char* name;
        std::string body;
    } kCases[] = {
        {"neg", "<table width='100%'><col width='-50'><col width='1e9px'><tr><td>alpha</td><td>beta</td></tr></table>"},
        {"huge", "<table><col width='999999999999'><col width='1000%'><tr><td>alpha</td><td>beta</td></tr></table>"},
        {"pct", "<table width='100%'><col width='1000%'><col width='1000%'><tr><td>alpha</td><td>beta</td></tr></table>"},
        {"span", "<table><col span='100000' width='5'><tr><td>alpha</td><td>beta</td></tr></table>"},
        {"groupspan", "<table><colgroup span='100000' width='999999'></colgroup><tr><td>alpha</td></tr></table>"},
        {"lone", "<colgroup width='50'><col width='20'></colgroup><col span='9'><p>alpha</p>"},
        {"details-table", "<table><col width='1000%'><tr><td><details><summary>alpha</summary>x</details></td></tr></table>"},
        {"nested", "<details><summary>alpha</summary><details><summary>inner</summary>x</details></details>"},
        {"summaries", "<details><summary>alpha</summary><summary>two</summary><summary>three</summary></details>"},
        {"fixed-tall", "<div style='position:fixed;top:0;height:100000px;background:#0f0'>alpha</div><p>beta</p>"},
        {"fixed-in", "<div style='position:absolute;left:-5000px;top:90000px;transform:rotate(45deg)'>"
                     "<div style='position:fixed;top:0;left:0'>alpha</div></div><p>beta</p>"},
        {"space-links", "<p>alpha <a href='#a'>   </a><a href='#b'>&nbsp;&nbsp;</a><a href='#c'>\n\n</a></p>"},
        {"many", "<p>alpha</p>" + many},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        WritePage(std::string(c.name) + ".html", "<html><body>" + c.body + "</body></html>");
        Show(std::string("file:///") + c.name + ".html");
        SavePng(std::string("hostile-") + c.name);
        EXPECT_EQ(Control::PageError(), "");
        EXPECT_TRUE(FindText(Control::LastPaint(), "alpha")) << ShownText();
    }
}

// An address opened past the bound a page's answer is held to gets the error page of an address
// no page has, as one just within it does, from the same page process: the answer naming it is
// not refused as a broken process's, twice over, leaving the screen blank.
TEST_F(EngineHostile, AnAddressPastTheBoundGetsItsErrorPage) {
    WritePage("good.html", "<html><body><p>good</p></body></html>");
    Show("file:///good.html");
    const int pages = Control::PagesProcess();
    for (const size_t length : {size_t(8192), size_t(8193), size_t(20000)}) {
        SCOPED_TRACE(length);
        const std::string address = "file:///good.html#" + std::string(length - 18, 'a');
        Show(address);
        SavePng("long-address-" + std::to_string(length));
        EXPECT_EQ(Control::PageError(), "not a valid address");
        EXPECT_TRUE(Control::Address() == address.substr(0, 8192)) << Control::Address().size();
        EXPECT_TRUE(FindText(Control::LastPaint(), "Page")) << ShownText();
        EXPECT_EQ(Control::PagesProcess(), pages);
    }
}

}  // namespace EngineHostileTest
