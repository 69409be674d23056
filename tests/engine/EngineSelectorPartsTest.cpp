// litehtml parses a selector a level for each of its parts, each level splitting the rest again:
// the engine drops rules whose selectors have more parts than it allows, so that a sheet of
// selectors of thousands of parts costs its length, not the square of each selector's.
#include <gtest/gtest.h>

#include <string>

#include "EngineCssVars.h"
#include "EngineFixture.h"
#include "huxhost/Sanitizers.h"
#include "support/Watchdog.h"

using namespace EngineTest;
namespace Control = QuillViewEngineControl;

namespace {

std::string Parts(const std::string& part, const std::string& join, size_t count) {
    std::string selector = part;
    for (size_t i = 1; i < count; ++i) selector += join + part;
    return selector;
}

class EngineSelectorParts : public EngineFixture {};

}  // namespace

TEST(EngineSelectorPartsBound, RulesWithSelectorsOfMorePartsThanAllowedAreDropped) {
    constexpr size_t kMost = EngineCssVars::kMaxSelectorParts;
    const std::string kept = "p{color:blue}";
    struct Case {
        const char* what;
        std::string rule;
        bool dropped;
    };
    const Case cases[] = {
        {"as many parts as allowed", Parts("a", " ", kMost) + "{color:red}", false},
        {"one part more", Parts("a", " ", kMost + 1) + "{color:red}", true},
        {"children", Parts("div", ">", kMost + 1) + "{color:red}", true},
        {"siblings", Parts(".x", " + ", kMost + 1) + "{color:red}", true},
        {"later siblings, lines apart", Parts("#y", "\n~\n", kMost + 1) + "{color:red}", true},
        {"one of a list", "b, " + Parts("a", " ", kMost + 1) + ", i{color:red}", true},
        {"a list of allowed ones", Parts("a", " ", kMost) + ", " + Parts("a", " ", kMost) + "{color:red}", false},
        // What is bracketed is a part's own: litehtml splits nothing there.
        {"spaces in brackets", Parts("a:not(b c)", " ", kMost) + "{color:red}", false},
        {"spaces in an attribute", Parts("[title='a b c']", " ", kMost) + "{color:red}", false},
        {"in a group", "@media screen{" + Parts("a", " ", kMost + 1) + "{color:red}}", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string sheet = c.rule + kept;
        if (c.dropped) {
            EXPECT_TRUE(EngineCssVars::NeedsBounding(sheet));
            const std::string bounded = EngineCssVars::Bounded(sheet);
            EXPECT_EQ(bounded.find("color:red"), std::string::npos) << bounded;
            EXPECT_NE(bounded.find(kept), std::string::npos) << bounded;
        } else {
            EXPECT_EQ(EngineCssVars::Bounded(sheet), sheet);
        }
    }
    // A comment parts what it sits between to the renderer: the quick test counts it so.
    const std::string commented = Parts("a", "/**/", kMost + 1) + "{color:red}" + kept;
    EXPECT_TRUE(EngineCssVars::NeedsBounding(commented));
    EXPECT_EQ(EngineCssVars::Bounded(commented).find("color:red"), std::string::npos);
}

// Two hundred selectors of two thousand parts each, within the bound on a selector's bytes: tens
// of seconds of parsing were they kept, a fraction of one dropped.
TEST_F(EngineSelectorParts, ASheetOfSelectorsOfThousandsOfPartsLoadsWithinASecondOrTwo) {
#if HUX_THREAD_SANITIZER
    constexpr int kFactor = 5;
#elif HUX_SANITIZED
    constexpr int kFactor = 3;
#else
    constexpr int kFactor = 1;
#endif
    constexpr int kLoadMs = 2000 * kFactor;
    std::string sheet;
    for (int i = 0; i < 200; ++i) sheet += Parts("a", " ", 2000) + "{color:red}\n";
    ASSERT_LT(Parts("a", " ", 2000).size(), EngineCssVars::kMaxSelectorBytes);
    WritePage("parts.html", "<html><head><style>" + sheet + "</style></head><body><p>x</p></body></html>");
    Control::LimitLoads(kLoadMs, 0);
    // Processor time: the load's, its paint and the process around it, with room to spare.
    Watchdog watchdog(10 * kLoadMs / 1000, "the load of parts.html", Watchdog::Clock::kProcessor);
    ASSERT_EQ(qorQVUIOpenUrl("file:///parts.html", nullptr, 0), 0);
    while (!Control::WaitForLoads(1000)) {
    }
    Settle();
    EXPECT_EQ(Control::Address(), "file:///parts.html");
    EXPECT_EQ(Control::PageError(), "");
}
