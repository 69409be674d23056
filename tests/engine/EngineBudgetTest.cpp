// A load has a budget: small pages that would keep litehtml busy for minutes show the error
// page instead, and a stop returns while a load runs or while the loader is out in a callback.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "EngineFixture.h"
#include "EnginePage.h"
#include "huxhost/Sanitizers.h"
#include "support/TestEnv.h"
#include "support/Watchdog.h"

using namespace EngineTest;
namespace Control = QuillViewEngineControl;

namespace {

// What a load may take of the process's processor time: its budget (as this build has it), the
// error page and the paint after it, with room to spare. Counted in processor time, as the budget
// is, so that a loaded machine (many copies of the tests at once) stretches neither.
constexpr int kLoadProcessorSeconds = 3 * int(EngineBudget::kPageTime.count() / 1000);
constexpr long kLoadMemoryBytes = 600L * 1024 * 1024;
// Under ThreadSanitizer the peak holds its shadow memory, several times the program's own.
#if HUX_THREAD_SANITIZER
constexpr bool kMemoryMeasured = false;
#else
constexpr bool kMemoryMeasured = true;
#endif
// Whether a load's memory is what its allocations hold (sanitized builds), not the resident
// memory the heap keeps (which a page's reserve for its document is part of).
#if HUX_SANITIZED
constexpr bool kAllocationsCounted = true;
#else
constexpr bool kAllocationsCounted = false;
#endif

long PeakMemory() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss * 1024L;
}

class EngineBudgetTest : public EngineFixture {
protected:
    // Shows the page within the load's processor time (the watchdog ends the run otherwise) and
    // 600 MiB more than the process ever took before; however long a loaded machine makes it wait.
    void ShowWithinBudget(const std::string& name) {
        const long before = PeakMemory();
        Watchdog watchdog(kLoadProcessorSeconds, "the load of " + name, Watchdog::Clock::kProcessor);
        ASSERT_EQ(qorQVUIOpenUrl(("file:///" + name).c_str(), nullptr, 0), 0);
        while (!Control::WaitForLoads(1000)) {
        }
        Settle();
        if (kMemoryMeasured) {
            EXPECT_LT(PeakMemory() - before, kLoadMemoryBytes) << name;
        }
        EXPECT_EQ(Control::Address(), "file:///" + name);
    }
};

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

std::string Nested(const std::string& tag, const std::string& attributes, size_t levels) {
    return Times("<" + tag + attributes + ">", levels) + "x" + Times("</" + tag + ">", levels);
}

// Slow pages show the error page once their processor time runs out (a second of it here, so
// that the test does not spend the engine's twenty on each).
TEST_F(EngineBudgetTest, SlowPagesShowTheErrorPage) {
    struct Case {
        const char* name;
        std::string html;
    };
    // No element matches the selector's first part: matching tries every way up the tree.
    auto selector = [](const std::string& tag) {
        return "<html><head><style>span " + Times(tag + " ", 26) + tag + " { color: red }</style></head><body>" +
               Nested(tag, "", 40) + "</body></html>";
    };
    const Case cases[] = {
        {"tables.html", NestedTables(22)},
        {"selector.html", selector("div")},
        // Tags litehtml has no class of its own for, and tags it has.
        {"unknown-selector.html", selector("x")},
        {"unknown-tables.html", "<html><body>" + Nested("x", " style=\"display:table\"", 22) + "</body></html>"},
        {"font-tables.html", "<html><body>" + Nested("font", " style=\"display:table\"", 22) + "</body></html>"},
    };
    Control::LimitLoads(1000, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WritePage(c.name, c.html);
        ShowWithinBudget(c.name);
        EXPECT_EQ(Control::PageError(), "took too long to show");
        // The limit in force, not the engine's own.
        EXPECT_NE(ShownText().find("(more than 1 s of work)"), std::string::npos) << ShownText();
    }
}

// The memory a load may take holds in the page process as it runs there, sandboxed: a page past
// it is too large to show, though the process could hold it many times over.
TEST_F(EngineBudgetTest, APagePastTheLoadsMemoryIsTooLargeToShow) {
    // 85 KiB: some 11 MiB laid out, past the 4 MiB in every build, however it counts.
    WritePage("many.html", "<html><body>" + Times("<p>" + Times("w ", 25) + "</p>", 1500) + "</body></html>");
    Control::LimitLoads(0, size_t(4) << 20);
    ShowWithinBudget("many.html");
    EXPECT_EQ(Control::PageError(), "too large to show");
    // The limit in force, whether the load or its first view met it.
    EXPECT_NE(ShownText().find("(it needs more than the 4 MiB of memory a page may take"), std::string::npos)
        << ShownText();
    Control::LimitLoads(0, 0);
    ShowWithinBudget("many.html");
    EXPECT_EQ(Control::PageError(), "");
}

class EngineBudgetStandIn : public StandInFixture {};

// A load whose memory the page process's address space refuses, well within the memory a page
// may take: its error page names the address space, with the limit in force.
TEST_F(EngineBudgetStandIn, APageTheAddressSpaceCannotHoldNamesThatLimit) {
#if HUX_SANITIZED
    GTEST_SKIP() << "a sanitized build's page process is held to no address space";
#endif
    Control::SubstitutePages(HUX_PAGES_STAND_IN, {"address space"});
    ASSERT_EQ(qorQVUIStop(), 0);
    ASSERT_EQ(qorQVUIStart(&m_block), 0);
    Show("file:///misbehave.html");
    ASSERT_EQ(Control::PageError(), "");
    // Some 70 MiB laid out, past the 16 MiB of address space left and what the allocator holds.
    WritePage("large.html", "<html><body>" + Times("<p>" + Times("w ", 25) + "</p>", 9000) + "</body></html>");
    Show("file:///large.html");
    SavePng("address-space");
    EXPECT_EQ(Control::PageError(), "too large to show");
    const size_t limit = AddressSpaceLimit(Control::PagesProcess());
    ASSERT_GT(limit, 0u);
    EXPECT_NE(ShownText().find("(it needs more than the " + std::to_string(limit >> 20) +
                               " MiB of address space the page process may map)"),
              std::string::npos)
        << ShownText();
}

// Pages that would take gigabytes, or minutes of painting, are shown or refused within the
// engine's own limits; none takes the process's memory.
TEST_F(EngineBudgetTest, HostilePagesAreHeldToTheMemoryAndTimeTheyUse) {
#if HUX_THREAD_SANITIZER
    GTEST_SKIP() << "single-threaded loads, minutes under ThreadSanitizer; the stop tests cover the threads";
#endif
    // Pages made to outlast any limit: held to the release build's, which a sanitized build's
    // larger ones would only stretch (each case up to its whole time), and in the same order.
    Control::LimitLoads(int(EngineBudget::kLoadTime.count()), EngineBudget::kLoadMemory);
    struct Case {
        const char* name;
        std::string html;
        const char* error;  // nullptr: either shown or refused
    };
    std::string zIndex = "<html><body><p>" + Times("words to paint under the boxes ", 40) + "</p>";
    for (int i = 0; i < 5000; ++i)
        zIndex += "<div style=\"position:absolute;z-index:" + std::to_string(i) + ";left:" + std::to_string(i % 400) +
                  "px;top:" + std::to_string(i % 250) + "px\">z</div>";
    zIndex += "</body></html>";
    const Case cases[] = {
        // Spans as written would make a grid of 65,535 columns a row.
        {"colspan.html", "<html><body><table>" + Times("<tr><td colspan=65535>x</td></tr>", 1000) +
                             "</table></body></html>", ""},
        {"rowspan.html", "<html><body><table>" + Times("<tr><td rowspan=65535>x</td><td>y</td></tr>", 1000) +
                             "</table></body></html>", ""},
        // 200 cells spanning every row below, over 9,000 rows of one cell.
        {"spans.html", "<html><body><table><tr>" + Times("<td rowspan=65534>c</td>", 200) + "</tr>" +
                           Times("<tr><td>x</td></tr>", 9000) + "</table></body></html>", nullptr},
        // One wide row makes every row as wide: 9,000 rows of 1,000 cells.
        {"wide-grid.html", "<html><body><table><tr><td colspan=1000>x</td></tr>" + Times("<tr><td>x</td></tr>", 9000) +
                               "</table></body></html>", "too large to show"},
        // Spans from the rows above widen each row below: 900 rows, the last 18,000 cells wide.
        {"staircase.html", "<html><body><table>" + Times("<tr>" + Times("<td rowspan=65534>x", 20), 900) +
                               "</table></body></html>", "too large to show"},
        // Rows outside a table, in the table litehtml makes for them; rows in nested row groups.
        {"loose-rows.html", "<html><head><style>i { display: table-row } b { display: table-cell }</style></head>"
                            "<body><i><b colspan=1000>x</b></i>" + Times("<i><b>x</b></i>", 9900) + "</body></html>",
         "too large to show"},
        {"row-groups.html", "<html><head><style>i { display: table-row } b { display: table-cell } u { display: "
                            "table-row-group }</style></head><body><div style=\"display:table\"><u><u><i><b colspan=1000>"
                            "x</b></i>" + Times("<i><b>x</b></i>", 9900) + "</u></u></div></body></html>",
         "too large to show"},
        // A declaration copied into every element that matches it.
        {"declaration.html", "<html><head><style>p { font-family: " + Times("a,", 125000) + "serif }</style></head><body>" +
                                 Times("<p></p>", 19000) + "</body></html>", nullptr},
        // Generated text of 100,000 words after each paragraph.
        {"after.html", "<html><head><style>p::after { content: '" + Times("b ", 100000) + "' }</style></head><body>" +
                           Times("<p></p>", 19000) + "</body></html>", nullptr},
        {"newlines.html", "<html><body><pre>" + std::string(1000000, '\n') + "</pre></body></html>", nullptr},
        // litehtml draws the whole page once for each z-index.
        {"z-index.html", zIndex, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WritePage(c.name, c.html);
        ShowWithinBudget(c.name);
        if (c.error) EXPECT_EQ(Control::PageError(), c.error);
        else EXPECT_TRUE(Control::PageError() == "" || Control::PageError() == "too large to show" ||
                         Control::PageError() == "took too long to show")
                 << Control::PageError();
        SavePng(std::string("hostile-") + c.name);
    }
}

// A long manual (thousands of tags of documentation prose, nested lists, tables and code, as an
// API reference has) shows within the engine's own limits: none of them counts work.
TEST_F(EngineBudgetTest, ALongManualShows) {
    std::string html = "<html><head><title>Manual</title><style>code { background: #eee } "
                       "table { border-collapse: collapse } td, th { border: 1px solid #999 }</style></head><body>";
    for (int section = 0; section < 250; ++section) {
        const std::string n = std::to_string(section);
        html += "<h2 id=\"s" + n + "\">Section " + n + "</h2><p>The <code>call" + n +
                "()</code> function reads the file named by <a href=\"#s" + n + "\">path</a> and returns "
                "its contents, or an error object whose code says why the read failed; the callback is "
                "called once, after the whole file has been read, never before.</p>"
                "<ul><li>Options<ul><li><code>encoding</code> default: <code>null</code><ul><li>The "
                "encoding of the text read.</li></ul></li><li><code>flag</code> default: <code>'r'</code>"
                "</li></ul></li><li>Returns: a promise.</li></ul>"
                "<table><tr><th>Version</th><th>Changes</th></tr><tr><td>v" + n + ".0</td><td>The "
                "<code>signal</code> option was added.</td></tr></table>"
                "<pre><code>const data = call" + n + "('/etc/passwd', { encoding: 'utf8' });\n"
                "console.log(data.length);</code></pre>";
    }
    html += "</body></html>";
    WritePage("manual.html", html);
    ShowWithinBudget("manual.html");
    EXPECT_EQ(Control::PageError(), "");
    EXPECT_TRUE(Word("Section"));
    SavePng("long-manual");
}

// A session log of 19,000 lines in one paragraph, each ended by a line break, shows: each break
// finds its place among its parent's children without going through those before it again.
TEST_F(EngineBudgetTest, ALongLogOfBrokenLinesShows) {
    std::string html = "<html><body><p>";
    for (int i = 0; i < 19000; ++i) html += "21:00:00 session " + std::to_string(i) + ": accepted peer ok<br>\n";
    WritePage("log.html", html + "</p></body></html>");
    // Within the engine's own time: what fails here is a load that goes through the lines before
    // each break again, which takes many times that.
    ShowWithinBudget("log.html");
    EXPECT_EQ(Control::PageError(), "");
    EXPECT_TRUE(Word("session"));
}

// A stop during the first paint of a page litehtml draws once for each of thousands of layers
// ends the paint at once: the loader ends by itself, nothing is left behind.
TEST_F(EngineBudgetTest, AStopDuringTheFirstPaintEndsItAtOnce) {
    std::string html = "<html><body><p>" + Times("words to paint under the boxes ", 4000) + "</p>";
    for (int i = 0; i < 12000; ++i)
        html += "<div style=\"position:absolute;z-index:" + std::to_string(i) + ";left:" + std::to_string(i % 400) +
                "px;top:" + std::to_string(i % 250) + "px\">z</div>";
    WritePage("layers.html", html + "</body></html>");
    for (bool painting : {false, true}) {
        SCOPED_TRACE(painting);
        const uint64_t drawn = Control::GlyphsDrawn();
        ASSERT_EQ(qorQVUIOpenUrl("file:///layers.html", nullptr, 0), 0);
        // While it is read and laid out, and once its first glyphs are drawn.
        if (painting) ASSERT_TRUE(TestEnv::WaitFor([&] { return Control::GlyphsDrawn() > drawn; }, 120000));
        else std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The stop waits a fraction of a second at most; the paint would take its load's 20 s of
        // processor time. The bounds lie between, far from both, for a busy machine.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(qorQVUIStop(), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        // A loader left behind in the paint ends at its next check, not when the paint would;
        // one in the bounds check's parse (which nothing interrupts) when that ends.
        EXPECT_TRUE(TestEnv::WaitFor([] { return Control::LeftBehind() == 0; }, painting ? 10000 : 60000));
        ASSERT_EQ(qorQVUIStart(&m_block), 0);
    }
}

// A budget tells memory refused to a pass asking for more than is left (a table's grid, sized
// before it is made) from memory the work held past its bound: a page may ask for a grid no load
// may hold, by design, while a page holding past the bound is the engine's to mend.
TEST(EngineBudgetMemory, ARefusalTellsMemoryAskedFromMemoryHeld) {
    constexpr size_t kLimit = size_t(16) << 20;
    EngineBudget::Budget asked(EngineBudget::kLoadTime, kLimit);
    EXPECT_FALSE(asked.Takes(1 << 20));
    EXPECT_TRUE(asked.Takes(2 * kLimit));
    EXPECT_EQ(asked.Why(), EngineBudget::Spent::kMemory);
    EXPECT_TRUE(asked.RefusedAsked());

    EngineBudget::Budget held(EngineBudget::kLoadTime, kLimit);
    const std::vector<char> block(2 * kLimit, 1);
    EXPECT_TRUE(held.Takes(1));
    EXPECT_EQ(held.Why(), EngineBudget::Spent::kMemory);
    EXPECT_FALSE(held.RefusedAsked());
    EXPECT_EQ(block.back(), 1);
}

// An allocation that fails inside litehtml, or another exception of the library, ends the load
// with the error page; the engine goes on and shows the next page.
TEST_F(EngineBudgetTest, AFailureInsideALoadShowsTheErrorPage) {
    WritePage("a.html", "<html><body><p>alpha</p></body></html>");
    const std::pair<Control::LoadFailure, const char*> cases[] = {
        {Control::LoadFailure::kAllocation, "too large to show"},
        {Control::LoadFailure::kException, "could not be shown"},
    };
    for (const auto& [failure, error] : cases) {
        SCOPED_TRACE(error);
        Control::FailLoads(failure);
        Show("file:///a.html");
        EXPECT_EQ(Control::PageError(), error);
        Control::FailLoads(Control::LoadFailure::kNone);
        Show("file:///a.html");
        EXPECT_EQ(Control::PageError(), "");
        EXPECT_TRUE(Word("alpha"));
    }
}

// Pages whose style sheets would keep the load busy without end (or overflow its stack) show,
// their sheets read within bounds.
TEST_F(EngineBudgetTest, HostileSheetsShowWithinTheBudget) {
    struct Case {
        const char* name;
        std::string html;
        std::vector<std::pair<const char*, std::string>> sheets;
    };
    const std::string linked = "<html><head><link rel=\"stylesheet\" href=\"s.css\"></head><body><p>x</p></body></html>";
    // Each property names the one before it eight times, with an empty fallback: 8^14 references.
    std::string fanOut = ":root{--v0:;";
    for (int i = 1; i <= 14; ++i)
        fanOut += "--v" + std::to_string(i) + ":" + Times("var(--v" + std::to_string(i - 1) + ",)", 8) + ";";
    fanOut += "} p { color: var(--v14); } body { background: #00ff00; }";
    const std::string green = "body { background: #00ff00; } :root { --c: #0000ff; } p { color: var(--c); }";
    const std::string tenNested = "a, b, i, u, s, p, q, em, dd, dt {" + Times("& & & & & & & & { color: red; }", 6000) + "}";
    const Case cases[] = {
        {"self.html", linked, {{"s.css", "@import url(s.css); " + green}}},
        {"each-other.html", linked, {{"s.css", "@import url(t.css); " + green}, {"t.css", "@import url(s.css); p { margin: 1px }"}}},
        // Each a sheet deeper than the last, deeper than imports may go.
        {"chain.html", linked, [&] {
             std::vector<std::pair<const char*, std::string>> chain{{"s.css", "@import url(c1.css); " + green}};
             static const char* const kNames[] = {"c1.css", "c2.css", "c3.css", "c4.css", "c5.css",
                                                  "c6.css", "c7.css", "c8.css", "c9.css", "c10.css"};
             for (int i = 0; i < 10; ++i)
                 chain.emplace_back(kNames[i], std::string("@import url(") + (i < 9 ? kNames[i + 1] : "s.css") + ");");
             return chain;
         }()},
        {"fan-out.html", "<html><head><style>" + fanOut + "</style></head><body><p>x</p></body></html>", {}},
        {"media.html", "<html><head><style>body { background: #00ff00; }" + Times("@media screen {", 10000) +
                           ":root { --c: #0000ff; } p { color: var(--c); }" + Times("}", 10000) +
                           "</style></head><body><p>x</p></body></html>", {}},
        // Unclosed, a whole page's size.
        {"layers.html", "<html><head><style>:root { --c: #0000ff; } p { color: var(--c); } body { background: #00ff00; }" +
                            Times("@layer{", 145000) + "</style></head><body><p>x</p></body></html>", {}},
        // Each level's selectors stand for the outer ones eight times over.
        {"nesting.html", "<html><head><style>body { background: #00ff00; } a, b, i, u, s, p, q, em {" +
                             Times("& & & & & & & & { color: red; ", 16) + Times("}", 16) +
                             "}</style></head><body><p>x</p></body></html>", {}},
        // A page's size of rules nested once, each standing for the outer ones eight times over:
        // written out flat it grows by megabytes of selectors, each byte of which litehtml keeps
        // in some 85, and every word of the sheet would be an element of litehtml's own.
        {"nesting-wide.html", "<html><head><style>body { background: #00ff00; } a, b, i, u, s, p, q {" +
                                  Times("& & & & & & & & { color: red; }", 32700) +
                                  "}</style></head><body><p>x</p></body></html>", {}},
        // Rules of ten selectors nested once, in the page and in each of the sheets it links: what
        // flattening adds is the page's to share, not each sheet's.
        {"nesting-sheets.html",
         "<html><head><link rel=\"stylesheet\" href=\"n1.css\"><link rel=\"stylesheet\" href=\"n2.css\">"
         "<link rel=\"stylesheet\" href=\"n3.css\"><style>body { background: #00ff00; } " + tenNested +
             "</style></head><body><p>x</p></body></html>",
         {{"n1.css", tenNested}, {"n2.css", tenNested}, {"n3.css", tenNested}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
#if HUX_THREAD_SANITIZER
        // Megabytes of selectors laid out on one thread: minutes and gigabytes under
        // ThreadSanitizer, where only the threads are in question.
        if (std::string_view(c.name) == "nesting-wide.html" || std::string_view(c.name) == "nesting-sheets.html") continue;
#endif
        for (const auto& [name, text] : c.sheets) WritePage(name, text);
        WritePage(c.name, c.html);
        ShowWithinBudget(c.name);
        EXPECT_EQ(Control::PageError(), "");
        // The page's own background, past its text.
        EXPECT_EQ(Pixel(470, 260), 0x00FF00u);
        SavePng(std::string("hostile-") + c.name);
    }
}

// litehtml reads a rule that meets a "}" before its "{" (a stray one, or one quoted in a value
// before it) with all the rest of the sheet as its declarations, a copy for each: thousands of them
// held gigabytes. They are left out up to that brace, where litehtml goes on: what follows applies.
TEST_F(EngineBudgetTest, RulesMeetingABraceFirstAreLeftOut) {
    // A linked sheet gives a custom property a quoted brace: the sheet as written has none, the
    // sheet with its values put in place one for each use.
    WritePage("brace.css", ":root { --q: \"}\" }");
    const std::pair<const char*, std::string> cases[] = {
        {"stray.html", Times("x } p { color: #ff0000; }", 40000)},
        {"quoted.html", Times("b { content: \"}\" } p { color: #ff0000; } ", 24000)},
        {"quoted-value.html", Times("b { content: var(--q) } p { color: #ff0000; } ", 21000)},
    };
    for (const auto& [name, sheet] : cases) {
        SCOPED_TRACE(name);
        WritePage(name, "<html><head><link rel=\"stylesheet\" href=\"brace.css\"><style>body { background: #00ff00; }" +
                            sheet + "</style></head><body><p>x</p></body></html>");
        ShowWithinBudget(name);
        EXPECT_EQ(Control::PageError(), "");
        EXPECT_EQ(Pixel(470, 260), 0x00FF00u);
        const auto word = Word("x");
        ASSERT_TRUE(word);
        EXPECT_EQ(word->colour, 0xFFFF0000u);
    }
}

// litehtml never lays out the text of a style (or script) element, and is given it whole: a word
// each of a sheet of a page's size would take some 250 MiB.
TEST_F(EngineBudgetTest, AStyleElementsTextIsNoElementPerWord) {
    if (!kAllocationsCounted) GTEST_SKIP() << "the budget counts resident memory here";
    WritePage("rules.html", "<html><head><style>body { background: #00ff00; }" + Times(" a { }", 170000) +
                                "</style><script>" + Times(" w", 10000) + "</script></head><body><p>x</p></body></html>");
    Control::LimitLoads(0, size_t(96) << 20);
    ShowWithinBudget("rules.html");
    EXPECT_EQ(Control::PageError(), "");
    EXPECT_EQ(Pixel(470, 260), 0x00FF00u);
    EXPECT_TRUE(Word("x"));
}

// Sheets a page imports take what the page leaves of its size: five of 240 KiB are read, with the
// page, within 1 MiB, and the fifth, which would paint the page red, is not.
TEST_F(EngineBudgetTest, ImportedSheetsCountAgainstThePageSize) {
    const std::string padding = "/*" + std::string(240 * 1024, 'x') + "*/";
    std::string links;
    for (int i = 0; i < 5; ++i) {
        const std::string name = "big" + std::to_string(i) + ".css";
        WritePage(name, padding + (i < 4 ? "body { background: #00ff00; }" : "body { background: #ff0000; }"));
        links += "<link rel=\"stylesheet\" href=\"" + name + "\">";
    }
    WritePage("big.html", "<html><head>" + links + "</head><body><p>x</p></body></html>");
    ShowWithinBudget("big.html");
    EXPECT_EQ(Control::PageError(), "");
    EXPECT_EQ(Pixel(470, 260), 0x00FF00u);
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
// a bounded wait only (a fraction of a second; bounded here at 5 s against the stall's minute, for
// a busy machine): the loader is left to end by itself, and when it does, nothing of its load
// shows on the engine started next.
TEST_F(EngineBudgetTest, AStopWaitsForALoadDeafToItOnlyABoundedTime) {
    constexpr auto kStall = std::chrono::milliseconds(60000);
    WritePage("slow.html", "<html><body><p>slow</p></body></html>");
    WritePage("a.html", "<html><body><p>alpha</p></body></html>");
    Control::StallLoads(int(kStall.count()), false);
    ASSERT_EQ(qorQVUIOpenUrl("file:///slow.html", nullptr, 0), 0);
    ASSERT_TRUE(TestEnv::WaitFor([] { return Control::Stalled(); }, 60000));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(qorQVUIStop(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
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
