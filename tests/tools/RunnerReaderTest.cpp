// The viewer as a reader meets it through huxrun and a pad script, judged on the frames it writes
// (kept under the build folder, tests/runner-reader/, for a person to look at): a stopped first
// page that the reader declines to leave shows again, and a UTF-16 text file shows as its UTF-8
// twin does, opened or followed.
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
