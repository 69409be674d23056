// Pages litehtml is not safe with are refused before it sees them: too deep, too many elements,
// too large; a page nested as deep as its tags allow is freed on the loader's large stack.
#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "EnginePage.h"
#include "huxhost/kernel/PageKind.h"

using namespace EngineTest;
namespace Control = QuillViewEngineControl;

namespace {

class EngineBounds : public EngineFixture {};

std::string Repeated(const std::string& part, size_t count) {
    std::string text;
    text.reserve(part.size() * count);
    for (size_t i = 0; i < count; ++i) text += part;
    return text;
}

}  // namespace

TEST_F(EngineBounds, PagesPastTheLimitsShowAnErrorPage) {
    // html and body are the first two levels; head counts as an element.
    struct Case {
        const char* name;
        std::string html;
        const char* error;
    };
    const size_t divsAtLimit = EnginePage::kMaxDepth - 2;
    const size_t spansAtLimit = EnginePage::kMaxElements - 3;
    const Case cases[] = {
        {"deep.html", "<html><body>" + Repeated("<div>", divsAtLimit) + "x</body></html>", ""},
        {"deeper.html", "<html><body>" + Repeated("<div>", divsAtLimit + 1) + "x</body></html>", "nested too deeply"},
        {"many.html", "<html><body>" + Repeated("<span></span>", spansAtLimit) + "</body></html>", ""},
        {"more.html", "<html><body>" + Repeated("<span></span>", spansAtLimit + 1) + "</body></html>",
         "too many elements"},
        {"deepest.html", Repeated("<span>", spansAtLimit), "nested too deeply"},
        {"walked.html", Repeated("<p>x</p>", spansAtLimit + 1), "too many elements"},
        // Tags are counted before parsing, even where the parse would make no element of them.
        {"counted.html", "<!--" + Repeated("<a", EnginePage::kMaxElements + 1) + "-->", "too many elements"},
        {"large.html", std::string(EnginePage::kMaxPageBytes + 1, ' '), PageKind::kTooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WritePage(c.name, c.html);
        Show(std::string("file:///") + c.name);
        EXPECT_EQ(Control::PageError(), c.error);
        EXPECT_EQ(Control::Address(), std::string("file:///") + c.name);
    }
    SavePng("error-page");
}
