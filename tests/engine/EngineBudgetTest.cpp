// A load has a budget: small pages that would keep litehtml busy for minutes show the error
// page instead, and a stop returns while a load runs or while the loader is out in a callback.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "EngineFixture.h"
#include "EnginePage.h"
#include "support/TestEnv.h"
#include "support/Watchdog.h"

using namespace EngineTest;
namespace Control = QuillViewEngineControl;

namespace {

class EngineBudgetTest : public EngineFixture {};

std::string Times(const std::string& part, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += part;
    return text;
}

std::string NestedTables(size_t levels) {
    return "<html><body>" + Times("<table><tr><td>", levels) + "x" + Times("</td></tr></table>", levels) +
           "</body></html>";
}

}  // namespace

TEST_F(EngineBudgetTest, SlowPagesShowTheErrorPage) {
    struct Case {
        const char* name;
        std::string html;
    };
    const Case cases[] = {
        {"tables.html", NestedTables(22)},
        // No element matches the selector's first part: matching tries every way up the tree.
        {"selector.html", "<html><head><style>span " + Times("div ", 26) + "div { color: red }</style></head><body>" +
                              Times("<div>", 40) + "x" + Times("</div>", 40) + "</body></html>"},
        {"floats.html", "<html><body>" +
                            Times("<div style=\"float:left;width:3px;height:2px\"></div>"
                                  "<div style=\"float:right;width:2px;height:3px\"></div>",
                                  4000) +
                            "</body></html>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Watchdog watchdog(120, std::string("the load of ") + c.name);
        WritePage(c.name, c.html);
        Show(std::string("file:///") + c.name);
        EXPECT_EQ(Control::PageError(), "took too long to show");
        EXPECT_EQ(Control::Address(), std::string("file:///") + c.name);
    }
}

// Without the cancel the stop would wait out the load (minutes for this page).
TEST_F(EngineBudgetTest, StopCancelsTheLoadThatRuns) {
    WritePage("tables.html", NestedTables(22));
    ASSERT_EQ(qorQVUIOpenUrl("file:///tables.html", nullptr, 0), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Watchdog watchdog(60, "the stop during a load");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(qorQVUIStop(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, EngineBudget::kLoadTime);
    EXPECT_FALSE(Control::Running());
}

// The viewer stops the engine on its main thread, and a callback the loader runs may be waiting
// for that thread: the stop leaves the loader to finish the callback by itself.
TEST_F(EngineBudgetTest, StopDoesNotWaitForTheLoaderInACallback) {
    static std::atomic<bool> inside;
    static std::atomic<bool> release;
    inside = release = false;
    std::atomic<int> answer{-1};
    std::thread caller([&] {
        answer = Control::Callback(Control::CallbackThread::kEngine, [](const EngineCallbacks&) {
            inside = true;
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return 7;
        });
    });
    ASSERT_TRUE(TestEnv::WaitFor([] { return inside.load(); }, 60000));
    {
        Watchdog watchdog(60, "the stop with the loader in a callback");
        EXPECT_EQ(qorQVUIStop(), 0);
    }
    release = true;
    caller.join();
    EXPECT_EQ(answer, 7);
    // A new start gets a loader of its own, which the one left behind does not disturb.
    ASSERT_EQ(qorQVUIStart(&m_block), 0);
    WritePage("a.html", "<html><body><a href=\"b.html\">b</a></body></html>");
    Show("file:///a.html");
    EXPECT_EQ(Control::PageError(), "");
    EXPECT_EQ(Control::Links(), 1);
}

// A load deaf to the stop (a hole in its bounds, made here by the control surface) costs the stop
// a bounded wait only: the loader is left to end by itself, and when it does, nothing of its load
// shows on the engine started next.
TEST_F(EngineBudgetTest, AStopWaitsForALoadDeafToItLessThanASecond) {
    constexpr auto kStall = std::chrono::milliseconds(5000);
    WritePage("slow.html", "<html><body><p>slow</p></body></html>");
    WritePage("a.html", "<html><body><p>alpha</p></body></html>");
    Control::StallLoads(int(kStall.count()), false);
    ASSERT_EQ(qorQVUIOpenUrl("file:///slow.html", nullptr, 0), 0);
    ASSERT_TRUE(TestEnv::WaitFor([] { return Control::Stalled(); }, 60000));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(qorQVUIStop(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_FALSE(Control::Running());

    ASSERT_EQ(qorQVUIStart(&m_block), 0);
    Control::StallLoads(0, false);  // the load left behind goes on, and ends
    Show("file:///a.html");
    ASSERT_TRUE(TestEnv::WaitFor([] { return Control::LeftBehind() == 0; }, 60000));
    Settle();
    EXPECT_EQ(Control::Address(), "file:///a.html");
    EXPECT_TRUE(Word("alpha"));
}

// Back during a slow load acts at once and stops the load: on the first page it asks to leave and
// nothing shows; from a page shown, that page stays on screen, pixel for pixel, and the slow page
// never shows.
TEST_F(EngineBudgetTest, BackDuringALoadActsAtOnce) {
    WritePage("a.html", "<html><body><p>alpha</p><a href=\"slow.html\">slow</a></body></html>");
    WritePage("slow.html", "<html><body><p>slow</p></body></html>");
    auto back = [] {
        qorQVUIKey(QuillViewEngineControl::kKeyBack, 1, 0);
        qorQVUIKey(QuillViewEngineControl::kKeyBack, 0, 0);
    };
    // Slow as a page that takes long under its budget: a stop or back ends it.
    Control::StallLoads(600000, true);
    ASSERT_EQ(qorQVUIOpenUrl("file:///slow.html", nullptr, 0), 0);
    ASSERT_TRUE(TestEnv::WaitFor([] { return Control::Stalled(); }, 60000));
    TakeCallbackRecords();
    back();
    const std::vector<CallbackRecord> records = TakeCallbackRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].name, "closeRequest");
    EXPECT_EQ(records[0].argument, 1);
    ASSERT_TRUE(Control::WaitForLoads(10000));
    qorQVUIUpdate(1, 0, 0, 0);
    EXPECT_EQ(Control::FrontBuffer(), -1);  // neither the page nor an error page

    Control::StallLoads(0, true);
    Show("file:///a.html");
    Key(QuillViewEngineControl::kKeyDown);
    ASSERT_EQ(Control::FocusedLink(), 0);
    const std::vector<uint32_t> before(Front(), Front() + kEngineScreenWidth * kEngineScreenHeight);
    Control::StallLoads(600000, true);
    qorQVUIKey(QuillViewEngineControl::kKeyEnter, 1, 0);
    qorQVUIKey(QuillViewEngineControl::kKeyEnter, 0, 0);
    ASSERT_TRUE(TestEnv::WaitFor([] { return Control::Stalled(); }, 60000));
    back();
    ASSERT_TRUE(Control::WaitForLoads(10000));
    qorQVUIUpdate(1, 0, 0, 0);
    SavePng("back-during-a-load");
    EXPECT_EQ(Control::Address(), "file:///a.html");
    EXPECT_EQ(Control::PageError(), "");
    EXPECT_TRUE(Control::History().empty());
    const std::vector<uint32_t> after(Front(), Front() + kEngineScreenWidth * kEngineScreenHeight);
    EXPECT_TRUE(before == after);
    EXPECT_TRUE(TakeCallbackRecords().empty());  // no leave asked
}
