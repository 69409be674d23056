// The viewer as a reader meets it through huxrun and a pad script, judged on the frames it writes
// (kept under the build folder, tests/runner-reader/, for a person to look at): a stopped first
// page that the reader declines to leave shows again, a UTF-16 text file shows as its UTF-8
// twin does, opened or followed, and a manual's targets, refusals and frames read as the same
// content written plainly does.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "RunnerSupport.h"
#include "support/TestEnv.h"

namespace runnerreader {

namespace fs = std::filesystem;
using runnersupport::Rgb;
using runnersupport::Shot;
using runnersupport::ReadShot;

fs::path FrameFile(const fs::path& folder, int frame) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%04d.png", frame);
    return folder / name;
}

// A folder of the test's under the build folder, emptied.
fs::path Fresh(const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// Runs huxrun with the arguments on a thread; its exit status.
std::future<int> Start(const std::string& arguments) {
    const std::string command = std::string(HUXRUN_PATH) + " " + arguments + " > /dev/null";
    return std::async(std::launch::async, [command] {
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    });
}

// Tables nested so deep that laying them out takes far longer than the script waits for back.
std::string NestedTables(int depth) {
    if (depth == 0) return "cell";
    return "<table border=1 width='100%'><tr><td>left " + std::to_string(depth) + "</td><td>" +
           NestedTables(depth - 1) + "</td></tr><tr><td colspan=2>below " + std::to_string(depth) + "</td></tr></table>";
}

// What the quick page paints below its text, and the runner's question backing over nothing and
// over that page.
constexpr Rgb kPage = {0x30, 0x60, 0xA0};
constexpr Rgb kBackingOverBlack = {27, 36, 64};
constexpr Rgb kBackingOverPage = {32, 46, 80};
constexpr int kSpotX = 5, kSpotY = 265;

}  // namespace runnerreader

// The page takes long to lay out; back during its load asks whether to leave (over a screen with
// nothing on it yet); No: the page loads anew and shows, and back asks again. The page is made
// quick while the question is up, so that its second load ends within the script.
TEST(RunnerReader, DecliningToLeaveAStoppedFirstPageEndsOnThePageWithBackAskingAgain) {
    using namespace runnerreader;
    const fs::path root = fs::path(TestEnv::PicturePath("runner-reader/x")).parent_path();
    const fs::path pages = Fresh(root / "stopped-pages"), frames = root / "stopped-frames";
    fs::remove_all(frames);
    std::ofstream(pages / "slow.html") << "<html><body><p>Nested</p>" << NestedTables(15) << "</body></html>";
    // Back at 60; No (right, then enter) at 330; back again at 531.
    std::ofstream(root / "stopped.txt") << "60 -\n1 face2\n239 -\n1 right\n29 -\n1 face1\n200 -\n1 face2\n80 -\n";
    constexpr int kAsked = 250, kNo = 330, kPageBy = 480, kBackAgain = 531, kLast = 611;
    std::future<int> run = Start("--data '" + (root / "stopped-data").string() + "' --frames '" + frames.string() +
                                 "' --input '" + (root / "stopped.txt").string() + "' '" + (pages / "slow.html").string() + "'");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!fs::exists(FrameFile(frames, 100)) && std::chrono::steady_clock::now() < deadline &&
           run.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
    }
    ASSERT_TRUE(fs::exists(FrameFile(frames, 100))) << "huxrun drew no 100 frames";
    // Before the answer, so that the page's second load reads the quick page.
    const bool beforeTheAnswer = !fs::exists(FrameFile(frames, kNo));
    {
        std::ofstream quick(pages / "slow.html.new");
        quick << "<html><body style='background:#3060a0'><p>quick now</p></body></html>";
    }
    fs::rename(pages / "slow.html.new", pages / "slow.html");
    ASSERT_EQ(run.get(), 0);
    ASSERT_TRUE(beforeTheAnswer) << "the page was made quick only after the answer";

    auto spot = [&](int frame) {
        const Shot shot = ReadShot(FrameFile(frames, frame));
        return shot.width == 480 ? shot.At(kSpotX, kSpotY) : Rgb{-1, -1, -1};
    };
    // Asked with nothing shown yet: the load was stopped before the page could show.
    EXPECT_EQ(spot(kAsked), kBackingOverBlack);
    EXPECT_EQ(spot(kNo - 1), kBackingOverBlack);
    // After No the page shows, and stays until back.
    int shown = -1;
    for (int frame = kNo + 1; frame <= kPageBy && shown < 0; ++frame)
        if (spot(frame) == kPage) shown = frame;
    ASSERT_GE(shown, 0) << "no page by frame " << kPageBy << " after No";
    for (int frame = shown; frame <= kBackAgain; ++frame) ASSERT_EQ(spot(frame), kPage) << frame;
    // Back asks again, over the page.
    EXPECT_EQ(spot(kLast), kBackingOverPage);
}

// A UTF-16 text file (byte-order mark, .txt) shows as the same text in UTF-8 does, frame for
// frame, whether it is opened from the command line or reached by a link: its markup as written,
// its entities not decoded, its lines kept.
TEST(RunnerReader, AUtf16TextFileShowsAsItsUtf8TwinOpenedOrFollowed) {
    using namespace runnerreader;
    const fs::path root = fs::path(TestEnv::PicturePath("runner-reader/x")).parent_path();
    const fs::path pages = Fresh(root / "text-pages");
    const std::u16string text = u"notes: <b>bold</b> &amp; more\nsecond line \u00E9t\u00E9\nthird\n";
    std::string utf16 = "\xFF\xFE";
    for (char16_t unit : text) utf16 += {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
    std::ofstream(pages / "notes8.txt", std::ios::binary)
        << "notes: <b>bold</b> &amp; more\nsecond line \xC3\xA9t\xC3\xA9\nthird\n";
    std::ofstream(pages / "notes16.txt", std::ios::binary) << utf16;
    std::ofstream(pages / "index.html") << "<html><body><p><a href='notes16.txt'>the notes</a></p></body></html>";
    std::ofstream(root / "text-wait.txt") << "150 -\n";
    std::ofstream(root / "text-follow.txt") << "90 -\n1 down\n10 -\n1 face1\n150 -\n";
    struct Run {
        const char* name;
        const char* page;
        const char* script;
        int last;  // the last frame the script draws
    };
    const Run runs[] = {
        {"utf8", "notes8.txt", "text-wait.txt", 149},
        {"utf16", "notes16.txt", "text-wait.txt", 149},
        {"followed", "index.html", "text-follow.txt", 251},
    };
    std::vector<std::future<int>> started;
    for (const Run& r : runs) {
        fs::remove_all(root / (std::string("text-frames-") + r.name));
        started.push_back(Start("--data '" + (root / (std::string("text-data-") + r.name)).string() + "' --frames '" +
                                (root / (std::string("text-frames-") + r.name)).string() + "' --input '" +
                                (root / r.script).string() + "' '" + (pages / r.page).string() + "'"));
    }
    for (size_t i = 0; i < started.size(); ++i) ASSERT_EQ(started[i].get(), 0) << runs[i].name;
    std::vector<Shot> last;
    for (const Run& r : runs) {
        last.push_back(ReadShot(FrameFile(root / (std::string("text-frames-") + r.name), r.last)));
        ASSERT_EQ(last.back().width, 480) << r.name;
    }
    // The text shows: dark letters on the page's white at its top left.
    bool inked = false;
    for (int y = 0; y < 40 && !inked; ++y)
        for (int x = 0; x < 200 && !inked; ++x) inked = last[0].At(x, y)[0] < 100;
    EXPECT_TRUE(inked);
    EXPECT_TRUE(last[1].rgb == last[0].rgb) << "opened from the command line";
    EXPECT_TRUE(last[2].rgb == last[0].rgb) << "reached by a link";
}

// A manual, each page against the same content written plainly: the [Contents] link of a manual
// that marks its targets with empty spans, a ".." link out of the folder, and a frameset's list of
// its frames (kept under tests/runner-manual/).
namespace runnermanual {

namespace fs = std::filesystem;
using runnersupport::Quoted;
using runnersupport::ReadShot;
using runnersupport::Rgb;
using runnersupport::Shot;

fs::path Root() { return fs::path(TestEnv::PicturePath("runner-manual/x")).parent_path(); }

fs::path Fresh(const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// A run of huxrun on a page with a script, on a thread of its own; its exit status.
std::future<int> Start(const std::string& name, const fs::path& page, const std::string& script) {
    const fs::path root = Root();
    fs::remove_all(root / (name + "-frames"));
    std::ofstream(root / (name + "-script.txt")) << script;
    const std::string command = std::string("LC_ALL=C ") + HUXRUN_PATH + " --data " + Quoted(root / (name + "-data")) +
                                " --frames " + Quoted(root / (name + "-frames")) + " --input " +
                                Quoted(root / (name + "-script.txt")) + " " + Quoted(page) + " > /dev/null";
    return std::async(std::launch::async, [command] {
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    });
}

// What the engine drew last in the run.
Shot Drawn(const std::string& name) { return ReadShot(Root() / (name + "-frames") / "engine.png"); }

// Waits long enough for the page to show, then steps down to the nth link and follows it.
std::string Follow(int link) {
    std::string script = "120 -\n";
    for (int i = 0; i < link; ++i) script += "1 down\n10 -\n";
    return script + "1 face1\n120 -\n";
}

constexpr Rgb kHeading = {0x20, 0x80, 0xC0};

}  // namespace runnermanual

// A manual written as Texinfo writes it, each target an empty span before its heading: its
// [Contents] link shows the table of contents at the top, as the same manual with the id on the
// heading does, pixel for pixel.
TEST(RunnerManual, TheContentsLinkLandsOnTheTableOfContents) {
    using namespace runnermanual;
    std::string filler;
    for (int i = 0; i < 30; ++i) filler += "<p>A paragraph of the manual, " + std::to_string(i) + ".</p>\n";
    auto manual = [&filler](const std::string& contents) {
        return "<!DOCTYPE html>\n<html>\n<head>\n<title>A Manual</title>\n"
               "<style>h2.contents-heading { background: #2080c0; color: white }</style>\n</head>\n<body>\n"
               "<h1 class=\"settitle\">A Manual</h1>\n\n\n\n<span id=\"Top\"></span><div class=\"header\">\n<p>\n"
               "Next: <a href=\"#Introduction\" accesskey=\"n\" rel=\"next\">Introduction</a>, Previous: "
               "<a href=\"dir.html#Top\" rel=\"prev\">(dir)</a>, Up: <a href=\"dir.html#Top\" rel=\"up\">(dir)</a> "
               "&nbsp; [<a href=\"#SEC_Contents\" title=\"Table of contents\" rel=\"contents\">Contents</a>]</p>\n"
               "</div>\n<h1 class=\"node-heading\">Top</h1>\n\n<hr>\n<span id=\"Introduction\"></span>"
               "<h2>Introduction</h2>\n" +
               filler + "<dl compact=\"compact\">\n<dt>term</dt>\n<dd><p>meaning</p></dd>\n</dl>\n\n" + contents +
               "\n\n<div class=\"contents\">\n<ul class=\"no-bullet\">\n<li><a href=\"#Introduction\">1 "
               "Introduction</a></li>\n</ul>\n</div>\n" +
               filler + "</body>\n</html>\n";
    };
    const fs::path pages = Fresh(Root() / "contents-pages");
    std::ofstream(pages / "texinfo.html")
        << manual("<span id=\"SEC_Contents\"></span>\n<h2 class=\"contents-heading\">Table of Contents</h2>");
    std::ofstream(pages / "plain.html") << manual("<h2 id=\"SEC_Contents\" class=\"contents-heading\">Table of Contents</h2>");
    std::future<int> texinfo = Start("contents-texinfo", pages / "texinfo.html", Follow(4));
    std::future<int> plain = Start("contents-plain", pages / "plain.html", Follow(4));
    ASSERT_EQ(texinfo.get(), 0);
    ASSERT_EQ(plain.get(), 0);
    const Shot shown = Drawn("contents-texinfo");
    ASSERT_EQ(shown.width, 480);
    // The heading's band along the top edge, inside the body's margin.
    for (int x : {10, 240, 470}) EXPECT_EQ(shown.At(x, 1), kHeading) << x;
    EXPECT_TRUE(shown.rgb == Drawn("contents-plain").rgb) << "not where the heading's own id lands";
}

// A ".." link out of the page folder gets the error page a link writing the same path whole
// gets: named by the real path, pixel for pixel; the file there is not shown.
TEST(RunnerManual, ALinkOutOfTheFolderByDotsIsNamedAsTheWholePathIs) {
    using namespace runnermanual;
    const fs::path root = Fresh(Root() / "outside-pages");
    const fs::path docs = root / "docs";
    fs::create_directories(docs);
    fs::create_directories(root / "onlinedocs");
    std::ofstream(root / "onlinedocs/index.html") << "<html><body style='background:#c02020'>outside</body></html>";
    auto page = [](const std::string& href) {
        return "<html><body><p><a href='" + href + "'>the online manual</a></p></body></html>";
    };
    std::ofstream(docs / "dots.html") << page("../onlinedocs/index.html#current");
    std::ofstream(docs / "whole.html") << page((root / "onlinedocs/index.html").string() + "#current");
    std::future<int> dots = Start("outside-dots", docs / "dots.html", Follow(1));
    std::future<int> whole = Start("outside-whole", docs / "whole.html", Follow(1));
    ASSERT_EQ(dots.get(), 0);
    ASSERT_EQ(whole.get(), 0);
    const Shot named = Drawn("outside-whole");
    ASSERT_EQ(named.width, 480);
    EXPECT_NE(named.At(240, 200), (Rgb{0xC0, 0x20, 0x20})) << "the file outside the folder was shown";
    EXPECT_TRUE(Drawn("outside-dots").rgb == named.rgb) << "the .. link's error page differs from the whole path's";
}

// A frameset without <noframes> lists its frames by their pages' titles, or file names, as the
// same list written plainly reads.
TEST(RunnerManual, AFramesetListsItsFramesByTheirPagesTitles) {
    using namespace runnermanual;
    const fs::path pages = Fresh(Root() / "frames-pages");
    std::ofstream(pages / "frames.html")
        << "<html><head><title>Manual</title></head><frameset rows='20%,80%'><frame src='top.html' name='top'>"
           "<frameset cols='30%,70%'><frame src='toc.html' name='toc'><frame src='main.html' name='main'>"
           "</frameset></frameset></html>";
    std::ofstream(pages / "top.html") << "<html><head><title>The Tides Manual</title></head><body>top</body></html>";
    std::ofstream(pages / "toc.html") << "<html><head><title>Contents</title></head><body>toc</body></html>";
    std::ofstream(pages / "main.html") << "<html><body style='background:#2080c0'>main</body></html>";
    std::ofstream(pages / "plain.html")
        << "<html><head><title>Manual</title></head><body><h1>Manual</h1><p>This page is made of frames, which "
           "are shown one at a time here: follow a frame's link to read it.</p><ul><li><a href='top.html'>The "
           "Tides Manual</a></li><li><a href='toc.html'>Contents</a></li><li><a href='main.html'>main.html</a>"
           "</li></ul></body></html>";
    std::future<int> frames = Start("frames-list", pages / "frames.html", "150 -\n");
    std::future<int> plain = Start("frames-plain", pages / "plain.html", "150 -\n");
    std::future<int> third = Start("frames-third", pages / "frames.html", Follow(3));
    ASSERT_EQ(frames.get(), 0);
    ASSERT_EQ(plain.get(), 0);
    ASSERT_EQ(third.get(), 0);
    const Shot list = Drawn("frames-list");
    ASSERT_EQ(list.width, 480);
    EXPECT_TRUE(list.rgb == Drawn("frames-plain").rgb) << "the list reads otherwise than the plain one";
    EXPECT_EQ(Drawn("frames-third").At(240, 200), kHeading) << "the third frame's page did not open";
}

// A function reference as a generated API manual writes it: a navigation bar fixed to the top
// and a table whose type column the page sets 150 px wide, each name and its "()" joined by a
// no-break space. Scrolled down two screens, the names sit where the same table with plain spaces
// puts them, pixel for pixel, and the bar is not drawn over the text there.
TEST(RunnerManual, AReferenceTableKeepsItsColumnsAndItsBarStaysAtTheTop) {
    using namespace runnermanual;
    constexpr Rgb kBar = {0x20, 0xC0, 0x40};
    auto manual = [](const char* space) {
        std::string rows;
        for (int i = 0; i < 60; ++i)
            rows += std::string("<tr><td class='type'>") + (i % 3 ? "int" : "const char *") +
                    "</td><td><a href='#f" + std::to_string(i) + "'>asn1_function_" + std::to_string(i) + "</a>" +
                    space + "<span>()</span></td></tr>\n";
        return "<html><head><style>td.type { text-align: right }"
               " div.bar { position: fixed; top: 0; left: 0; width: 100%; height: 24px; background: #20c040 }"
               " body { padding-top: 30px }</style></head><body><div class='bar'></div>"
               "<table width='100%'><colgroup><col width='150px'><col></colgroup>\n" +
               rows + "</table></body></html>";
    };
    const fs::path pages = Fresh(Root() / "reference-pages");
    std::ofstream(pages / "nbsp.html") << manual("&nbsp;");
    std::ofstream(pages / "plain.html") << manual(" ");
    // Down moves from link to link within the next screen: 30 steps go well past two screens.
    std::string script = "120 -\n";
    for (int i = 0; i < 30; ++i) script += "1 down\n4 -\n";
    script += "60 -\n";
    std::future<int> nbsp = Start("reference-nbsp", pages / "nbsp.html", script);
    std::future<int> plain = Start("reference-plain", pages / "plain.html", script);
    ASSERT_EQ(nbsp.get(), 0);
    ASSERT_EQ(plain.get(), 0);
    const Shot shown = Drawn("reference-nbsp");
    ASSERT_EQ(shown.width, 480);
    EXPECT_TRUE(shown.rgb == Drawn("reference-plain").rgb) << "the no-break spaces moved the columns";
    for (int y = 0; y < shown.height; ++y)
        for (int x : {2, 240, 477}) ASSERT_NE(shown.At(x, y), kBar) << x << "," << y;
}

// A change log folded in a details element, as API manuals write them: enter on its summary opens
// it in place, as the same page written open shows it with the summary focused, pixel for pixel.
TEST(RunnerManual, EnterOnASummaryOpensItsDetailsAsWrittenOpen) {
    using namespace runnermanual;
    constexpr Rgb kLog = {0x20, 0xC0, 0x40};
    auto page = [](const char* open) {
        return std::string("<html><body><h2>filehandle.read()</h2><details") + open +
               "><summary>History</summary><div style='background:#20c040;height:60px'>v10.0.0 added</div>"
               "</details><p>Reads data from the file.</p></body></html>";
    };
    const fs::path pages = Fresh(Root() / "details-pages");
    std::ofstream(pages / "closed.html") << page("");
    std::ofstream(pages / "open.html") << page(" open");
    std::future<int> entered = Start("details-entered", pages / "closed.html", Follow(1));
    std::future<int> open = Start("details-open", pages / "open.html", "120 -\n1 down\n10 -\n60 -\n");
    ASSERT_EQ(entered.get(), 0);
    ASSERT_EQ(open.get(), 0);
    const Shot shown = Drawn("details-entered");
    ASSERT_EQ(shown.width, 480);
    bool logShown = false;
    for (int y = 0; y < shown.height && !logShown; ++y) logShown = shown.At(240, y) == kLog;
    EXPECT_TRUE(logShown) << "the details did not open";
    EXPECT_TRUE(shown.rgb == Drawn("details-open").rgb) << "opened otherwise than written open";
}

// A link written as release notes write it, a line break and an indent before its code, wrapped
// to the next line: down frames the code alone. Every orange pixel is the frame's, two pixels
// around the code's background, and the frame's left bar lies right against it.
TEST(RunnerManual, TheFocusFrameHoldsOnlyTheCodeOfALinkThatBeginsWithSpace) {
    using namespace runnermanual;
    constexpr Rgb kCodeGreen = {0x00, 0xC0, 0x00};
    constexpr Rgb kFocusOrange = {0xFF, 0x80, 0x00};
    const fs::path pages = Fresh(Root() / "focus-pages");
    std::ofstream(pages / "news.html")
        << "<html><body><ul>\n  <li>\n    GCC now supports the\n    <a href='scs.html'>\n    ShadowCallStack</a> "
           "sanitizer, which can be enabled using the\n    command-line option\n    <a href='options.html#scs'>\n"
           "    <code style='background:#00c000'>-fsanitize=shadow-call-stack</code></a>.  This sanitizer currently\n"
           "    only works on AArch64 targets.\n  </li>\n</ul></body></html>";
    std::future<int> run = Start("focus-leading-space", pages / "news.html", "120 -\n1 down\n10 -\n1 down\n30 -\n");
    ASSERT_EQ(run.get(), 0);
    const Shot drawn = Drawn("focus-leading-space");
    ASSERT_EQ(drawn.width, 480);
    // The code's background: the rectangle its green pixels span.
    int left = drawn.width, top = drawn.height, right = -1, bottom = -1;
    for (int y = 0; y < drawn.height; ++y)
        for (int x = 0; x < drawn.width; ++x)
            if (drawn.At(x, y) == kCodeGreen) {
                left = std::min(left, x), top = std::min(top, y);
                right = std::max(right, x), bottom = std::max(bottom, y);
            }
    ASSERT_GE(right, 0) << "the code was not drawn";
    EXPECT_EQ(drawn.At(left - 1, (top + bottom) / 2), kFocusOrange);
    EXPECT_EQ(drawn.At(left - 2, (top + bottom) / 2), kFocusOrange);
    for (int y = 0; y < drawn.height; ++y)
        for (int x = 0; x < drawn.width; ++x) {
            const bool frame = x >= left - 2 && x <= right + 2 && y >= top - 2 && y <= bottom + 2 &&
                               !(x >= left && x <= right && y >= top && y <= bottom);
            if (drawn.At(x, y) == kFocusOrange) {
                ASSERT_TRUE(frame) << "a sliver of frame at " << x << ", " << y;
            }
        }
}
