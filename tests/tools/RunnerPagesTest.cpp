// Pages as a reader meets them through huxrun, judged on the frames it writes (kept under the build
// folder, tests/runner-pages/, for a person to look at): the busy mark while a page loads, links
// through a <base href> and by whole paths, framesets, a wrapped link's focus, pages too large to
// show, and undeclared text in the system language's encoding.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "huxhost/kernel/PageKind.h"
#include "PageFile.h"
#include "RunnerSupport.h"
#include "support/TestEnv.h"
#include "tools/shell/Shell.h"

namespace runnerpages {

namespace fs = std::filesystem;
using runnersupport::Rgb;
using runnersupport::Shot;
using runnersupport::ReadShot;
using runnersupport::Quoted;

Rgb Colour(uint32_t rgb) { return {int(rgb >> 16 & 0xFF), int(rgb >> 8 & 0xFF), int(rgb & 0xFF)}; }

fs::path Root() { return fs::path(TestEnv::PicturePath("runner-pages/x")).parent_path(); }

fs::path Fresh(const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// A run of huxrun on a page with a script, writing its frames under Root()/name-frames; its exit
// status, on a thread of its own.
std::future<int> Start(const std::string& name, const std::string& page, const std::string& script,
                       const std::string& options = {}, const std::string& environment = {}) {
    const fs::path root = Root();
    fs::remove_all(root / (name + "-frames"));
    std::ofstream(root / (name + "-script.txt")) << script;
    const std::string command = environment + " " + HUXRUN_PATH + " --data " + Quoted(root / (name + "-data")) +
                                " --frames " + Quoted(root / (name + "-frames")) + " --input " +
                                Quoted(root / (name + "-script.txt")) + " " + options + " " + Quoted(page) +
                                " > /dev/null";
    return std::async(std::launch::async, [command] {
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    });
}

Shot Frame(const std::string& name, int frame) {
    char leaf[32];
    std::snprintf(leaf, sizeof leaf, "frame-%04d.png", frame);
    return ReadShot(Root() / (name + "-frames") / leaf);
}

// The busy mark as the shell draws it: its edge and fill where they are, and its dots each lit
// or dim, one of them lit.
bool MarkShown(const Shot& shot) {
    const Shell::BusyMarkPlace& mark = Shell::kBusyMark;
    if (shot.At(mark.x, mark.y) != Colour(Shell::kBusyMarkEdge) ||
        shot.At(mark.x + mark.width - 1, mark.y + mark.height - 1) != Colour(Shell::kBusyMarkEdge) ||
        shot.At(mark.x + 2, mark.y + 2) != Colour(Shell::kBusyMarkFill))
        return false;
    int lit = 0;
    for (int dot = 0; dot < Shell::kBusyDots; ++dot) {
        const Rgb centre = shot.At(Shell::BusyDotX(dot) + Shell::kBusyDotSize / 2, Shell::BusyDotY() + 2);
        if (centre == Colour(Shell::kBusyDotLit)) ++lit;
        else if (centre != Colour(Shell::kBusyDotDim)) return false;
    }
    return lit == 1;
}

constexpr uint32_t kOrange = 0xFF8000;

}  // namespace runnerpages

// While the first page loads (each load held for a while, as a slow page's is) the screen holds
// nothing but the busy mark; once the page shows, no mark; while a followed link's page loads, the
// page left stays on screen with the mark, until the new page shows.
TEST(RunnerPages, TheBusyMarkShowsWhileAPageLoads) {
    using namespace runnerpages;
    const fs::path pages = Fresh(Root() / "busy-pages");
    std::ofstream(pages / "a.html") << "<html><body style='background:#3060a0'><p><a href='b.html'>to b</a></p></body></html>";
    std::ofstream(pages / "b.html") << "<html><body style='background:#a06030'><p>page b</p></body></html>";
    constexpr int kEnter = 511, kLast = 760;
    std::future<int> run = Start("busy", (pages / "a.html").string(), "500 -\n1 down\n10 -\n1 face1\n249 -\n", "",
                                 "HUXRUN_STALL_LOADS_MS=2500");
    ASSERT_EQ(run.get(), 0);
    const Rgb pageA = Colour(0x3060A0), pageB = Colour(0xA06030), black = {0, 0, 0};
    int firstMark = -1, shownA = -1;
    for (int frame = 0; frame < kEnter && shownA < 0; ++frame) {
        const Shot shot = Frame("busy", frame);
        ASSERT_EQ(shot.width, 480) << frame;
        if (shot.At(240, 200) == pageA) shownA = frame;
        else if (firstMark < 0 && MarkShown(shot)) firstMark = frame;
        if (firstMark >= 0 && shownA < 0) {
            EXPECT_TRUE(MarkShown(shot)) << "no mark at frame " << frame << " of the first load";
            EXPECT_EQ(shot.At(240, 200), black) << frame;
        }
    }
    ASSERT_GE(firstMark, 0) << "no busy mark before the first page showed";
    ASSERT_GE(shownA, 0) << "the first page did not show by frame " << kEnter;
    EXPECT_FALSE(MarkShown(Frame("busy", shownA))) << "the mark stayed over the page shown";
    EXPECT_FALSE(MarkShown(Frame("busy", kEnter - 1)));
    // The followed link's load: the page left, with the mark, for as long as the load is held.
    int shownB = -1;
    for (int frame = kEnter + 2; frame <= kLast && shownB < 0; ++frame) {
        const Shot shot = Frame("busy", frame);
        if (shot.At(240, 200) == pageB) {
            shownB = frame;
            continue;
        }
        EXPECT_EQ(shot.At(240, 200), pageA) << frame;
        EXPECT_TRUE(MarkShown(shot)) << "no mark at frame " << frame << " of the followed link's load";
    }
    ASSERT_GT(shownB, kEnter + 30) << "the followed link's load was not held";
    EXPECT_FALSE(MarkShown(Frame("busy", kLast)));
    EXPECT_EQ(Frame("busy", kLast).At(Shell::kBusyMark.x + 2, Shell::kBusyMark.y + 2), pageB);
}

// Back during the first load asks whether to leave; answered no, the load is taken up again, and
// once the page shows the mark goes (the end of the stopped load, told while the question was up,
// was lost and the mark stayed for good).
TEST(RunnerPages, TheBusyMarkGoesAfterALoadStoppedByBackIsTakenUpAgain) {
    using namespace runnerpages;
    const fs::path pages = Fresh(Root() / "busy-back-pages");
    std::ofstream(pages / "a.html") << "<html><body style='background:#3060a0'><p>page a</p></body></html>";
    // Back while the first load is held, no to the question, then time for the load again.
    constexpr int kBack = 10, kLast = 600;
    std::future<int> run = Start("busy-back", (pages / "a.html").string(), "10 -\n1 face2\n100 -\n1 face2\n489 -\n", "",
                                 "HUXRUN_STALL_LOADS_MS=2500");
    ASSERT_EQ(run.get(), 0);
    const Shot before = Frame("busy-back", kBack - 1);
    ASSERT_EQ(before.width, 480);
    if (before.At(240, 200) != Rgb{0, 0, 0}) GTEST_SKIP() << "the first load ended before back was pressed";
    const Shot last = Frame("busy-back", kLast);
    EXPECT_EQ(last.At(240, 200), Colour(0x3060A0)) << "the page did not show";
    EXPECT_FALSE(MarkShown(last)) << "the busy mark stayed over the page shown";
}

// A link under <base href> opens the file beside the base; a link by the whole path of a file in
// the page folder opens it (both said "no such file" before).
TEST(RunnerPages, BaseHrefAndWholePathLinksOpenTheirFiles) {
    using namespace runnerpages;
    const fs::path pages = fs::canonical(Fresh(Root() / "links-pages"));
    fs::create_directories(pages / "sub");
    fs::create_directories(pages / "docs");
    std::ofstream(pages / "index.html") << "<html><head><base href='sub/'></head><body><p><a href='target.html'>"
                                           "beside the base</a></p><p><a href='"
                                        << (pages / "docs/whole.html").string() << "'>by its whole path</a></p></body></html>";
    std::ofstream(pages / "sub/target.html") << "<html><body style='background:#20a040'><p>in sub</p></body></html>";
    std::ofstream(pages / "docs/whole.html") << "<html><body style='background:#8040c0'><p>whole</p></body></html>";
    // Follow the first link, back, then the second.
    constexpr int kFirstShownBy = 240, kLast = 379;
    std::future<int> run = Start("links", (pages / "index.html").string(),
                                 "120 -\n1 down\n10 -\n1 face1\n110 -\n1 face2\n60 -\n1 down\n10 -\n1 face1\n65 -\n");
    ASSERT_EQ(run.get(), 0);
    bool first = false;
    for (int frame = 132; frame <= kFirstShownBy && !first; ++frame)
        first = Frame("links", frame).At(240, 200) == Colour(0x20A040);
    EXPECT_TRUE(first) << "the link under the base did not open sub/target.html";
    EXPECT_EQ(Frame("links", kLast).At(240, 200), Colour(0x8040C0)) << "the whole path did not open";
}

// A frameset shows its <noframes> as a page (no markup at the top edge); one without them lists
// its frames' pages as links to follow.
TEST(RunnerPages, FramesetsReadAsPages) {
    using namespace runnerpages;
    const fs::path pages = Fresh(Root() / "frames-pages");
    std::ofstream(pages / "with.html")
        << "<html><head><title>Manual</title></head><frameset cols='30%,70%'><frame src='toc.html'>"
           "<frame src='text.html'><noframes><body style='background:#e0d0a0'><p>Read the "
           "<a href='toc.html'>contents</a>.</p></body></noframes></frameset></html>";
    std::ofstream(pages / "without.html") << "<html><frameset rows='50%,50%'><frame src='toc.html'>"
                                             "<frame src='text.html'></frameset></html>";
    std::ofstream(pages / "toc.html") << "<html><body style='background:#40a0a0'><p>contents</p></body></html>";
    std::future<int> with = Start("frames-with", (pages / "with.html").string(), "150 -\n");
    std::future<int> without =
        Start("frames-without", (pages / "without.html").string(), "120 -\n1 down\n10 -\n1 face1\n100 -\n");
    ASSERT_EQ(with.get(), 0);
    ASSERT_EQ(without.get(), 0);
    const Shot noframes = Frame("frames-with", 149);
    ASSERT_EQ(noframes.width, 480);
    const Rgb paper = Colour(0xE0D0A0);
    EXPECT_EQ(noframes.At(240, 200), paper);
    // The body's margin above the paragraph: nothing drawn along the top edge.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 400; ++x) ASSERT_EQ(noframes.At(x, y), paper) << x << "," << y;
    // Some text below it.
    bool inked = false;
    for (int y = 8; y < 40 && !inked; ++y)
        for (int x = 0; x < 200 && !inked; ++x) inked = noframes.At(x, y)[0] < 100;
    EXPECT_TRUE(inked);
    EXPECT_EQ(Frame("frames-without", 231).At(240, 200), Colour(0x40A0A0)) << "the first frame's page did not open";
}

// The focus frame of a link wrapped over two lines frames each line's part: none runs beside the
// text before the link on its first line.
TEST(RunnerPages, AWrappedLinkIsFramedLineByLine) {
    using namespace runnerpages;
    const fs::path pages = Fresh(Root() / "wrap-pages");
    // Blocks of known sizes for words: 150 before the link, 60 and 100 in it, in a 230 wide line.
    std::ofstream(pages / "wrap.html")
        << "<html><body style='margin:8px'><p style='width:230px;line-height:24px'>"
           "<span style='display:inline-block;width:150px;height:12px;background:#404040'></span> "
           "<a href='x.html'><span style='display:inline-block;width:60px;height:12px;background:#2040c0'></span> "
           "<span style='display:inline-block;width:100px;height:12px;background:#2040c0'></span></a></p></body></html>";
    std::future<int> run = Start("wrap", (pages / "wrap.html").string(), "120 -\n1 down\n40 -\n");
    ASSERT_EQ(run.get(), 0);
    const Shot shot = Frame("wrap", 160);
    ASSERT_EQ(shot.width, 480);
    // The rows of the link's two parts: the first right of the grey block, the second at the left.
    auto rows = [&](int x) {
        std::vector<int> found;
        for (int y = 0; y < 100; ++y)
            if (shot.At(x, y) == Colour(0x2040C0)) found.push_back(y);
        return found;
    };
    const std::vector<int> firstLine = rows(8 + 150 + 20), secondLine = rows(8 + 20);
    ASSERT_FALSE(firstLine.empty());
    ASSERT_FALSE(secondLine.empty());
    ASSERT_GT(secondLine.front(), firstLine.back()) << "the link did not wrap";
    // Left of each part, its frame.
    EXPECT_EQ(shot.At(8 - 1, secondLine.front() + 4), Colour(kOrange));
    bool framedFirst = false;
    for (int x = 8 + 150; x < 8 + 150 + 8 && !framedFirst; ++x) framedFirst = shot.At(x, firstLine.front() + 4) == Colour(kOrange);
    EXPECT_TRUE(framedFirst);
    // Left of the grey block on the first line: the margin, with no frame.
    for (int y = firstLine.front(); y <= firstLine.back(); ++y)
        EXPECT_NE(shot.At(8 - 1, y), Colour(kOrange)) << "framed beside the words before the link, row " << y;
}

// A page or a text file larger than the engine shows is refused before anything is written, with
// exit code 2, in the engine's words naming the limit.
TEST(RunnerPages, FilesTooLargeToShowAreRefused) {
    using namespace runnerpages;
    const fs::path pages = Fresh(Root() / "large-pages");
    std::ofstream(pages / "big.txt") << std::string(5 * 1024 * 1024, 'x');
    std::ofstream(pages / "big.html") << "<html><body>" << std::string(PageKind::kMaxBytes, ' ') << "</body></html>";
    std::ofstream(pages / "fits.txt") << std::string(PageKind::kMaxBytes, 'x');
    for (const char* name : {"big.txt", "big.html"}) {
        SCOPED_TRACE(name);
        const fs::path data = Root() / "large-data", said = Root() / "large-said.txt";
        fs::remove_all(data);
        const std::string command = std::string(HUXRUN_PATH) + " --data " + Quoted(data) + " " +
                                    Quoted(pages / name) + " > /dev/null 2> " + Quoted(said);
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 2);
        std::ifstream in(said);
        const std::string words((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(words, "huxrun: cannot open the page: " + std::string(PageKind::kTooLarge) + ": " +
                             (pages / name).string() + "\n");
        EXPECT_FALSE(fs::exists(data));
    }
    std::string why;
    EXPECT_TRUE(PageFile::Check((pages / "fits.txt").string(), &why)) << why;
}

// Text in Shift_JIS or GBK, declaring nothing, shows as its UTF-8 twin does when the system
// language is Japanese or simplified Chinese.
TEST(RunnerPages, UndeclaredTextReadsInTheSystemLanguagesEncoding) {
    using namespace runnerpages;
    const fs::path pages = Fresh(Root() / "legacy-pages");
    struct Text {
        const char* name;
        const char* language;
        std::string legacy, utf8;
    };
    const Text texts[] = {
        {"sjis", "ja", "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x65\x83\x4C\x83\x58\x83\x67\n\x82\xA0\x82\xA2\x82\xA4\n",
         "\u65E5\u672C\u8A9E\u306E\u30C6\u30AD\u30B9\u30C8\n\u3042\u3044\u3046\n"},
        {"gbk", "zh-s", "\xD6\xD0\xCE\xC4\xB5\xC4\xCE\xC4\xB1\xBE\n\xBC\xF2\xCC\xE5\xD7\xD6\n",
         "\u4E2D\u6587\u7684\u6587\u672C\n\u7B80\u4F53\u5B57\n"},
    };
    std::vector<std::future<int>> runs;
    for (const Text& text : texts) {
        std::ofstream(pages / (std::string(text.name) + ".txt"), std::ios::binary) << text.legacy;
        std::ofstream(pages / (std::string(text.name) + "-utf8.txt"), std::ios::binary) << text.utf8;
        for (const char* twin : {"", "-utf8"}) {
            const std::string name = std::string("legacy-") + text.name + twin;
            runs.push_back(Start(name, (pages / (std::string(text.name) + twin + ".txt")).string(), "150 -\n",
                                 std::string("--language ") + text.language));
        }
    }
    for (std::future<int>& run : runs) ASSERT_EQ(run.get(), 0);
    for (const Text& text : texts) {
        SCOPED_TRACE(text.name);
        const Shot legacy = Frame(std::string("legacy-") + text.name, 149);
        const Shot utf8 = Frame(std::string("legacy-") + text.name + "-utf8", 149);
        ASSERT_EQ(legacy.width, 480);
        bool inked = false;
        for (int y = 0; y < 40 && !inked; ++y)
            for (int x = 0; x < 200 && !inked; ++x) inked = utf8.At(x, y)[0] < 100;
        EXPECT_TRUE(inked);
        EXPECT_TRUE(legacy.rgb == utf8.rgb) << "the text did not read as its UTF-8 twin";
    }
}
