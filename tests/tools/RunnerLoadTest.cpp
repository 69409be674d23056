// The viewer's load as a reader meets it through huxrun: leaving while a page that takes long to
// paint is loading ends the run at once, not when the paint would have ended.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/TestEnv.h"

namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer's own work at exit (the leak check over the whole heap) comes on top.
constexpr std::chrono::milliseconds kLeaveBound{3000};
#else
constexpr std::chrono::milliseconds kLeaveBound{1000};
#endif

}  // namespace

TEST(RunnerLoad, LeavingDuringALongFirstPaintEndsTheRunWithinASecond) {
    const fs::path root = fs::path(TestEnv::PicturePath("runner-load/x")).parent_path();
    // litehtml draws the whole page once for each of its thousands of layers: minutes of paint.
    std::string html = "<html><body><p>";
    for (int i = 0; i < 4000; ++i) html += "words to paint under the boxes ";
    html += "</p>";
    for (int i = 0; i < 12000; ++i)
        html += "<div style=\"position:absolute;z-index:" + std::to_string(i) + ";left:" + std::to_string(i % 400) +
                "px;top:" + std::to_string(i % 250) + "px\">z</div>";
    std::ofstream(root / "layers.html") << html << "</body></html>";
    // Back while the page loads asks whether to leave (frame 150); enter confirms (frame 181).
    std::ofstream(root / "leave.txt") << "150 -\n1 face2\n30 -\n1 face1\n3000 -\n";
    const fs::path frames = root / "frames";
    fs::remove_all(frames);
    const std::string command = std::string(HUXRUN_PATH) + " --data '" + (root / "data").string() + "' --frames '" +
                                frames.string() + "' --input '" + (root / "leave.txt").string() + "' '" +
                                (root / "layers.html").string() + "' > /dev/null 2>&1";
    const int status = std::system(command.c_str());
    const auto ended = fs::file_time_type::clock::now();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The last frame drawn before the confirm, written as it ended.
    const fs::path beforeConfirm = frames / "frame-0180.png";
    ASSERT_TRUE(fs::exists(beforeConfirm));
    EXPECT_FALSE(fs::exists(frames / "frame-0200.png"));  // it did end there
    EXPECT_LT(ended - fs::last_write_time(beforeConfirm), kLeaveBound);
}

// Leaving while the page's styles are matched, while it is laid out, while litehtml lays out a
// grid of spans with no check inside, or while the parse clones formatting elements into every
// paragraph (gigabytes), ends the run within a second too: the page process is killed whatever
// pass it is in, and a page past its memory is over by then.
TEST(RunnerLoad, LeavingInEveryPassOfALoadEndsTheRunWithinASecond) {
    const fs::path root = fs::path(TestEnv::PicturePath("runner-load-passes/x")).parent_path();
    auto times = [](const std::string& part, int count) {
        std::string text;
        for (int i = 0; i < count; ++i) text += part;
        return text;
    };
    struct Case {
        const char* name;
        std::string html;
    };
    const Case cases[] = {
        // No element matches the selector's first part: matching tries every way up the tree.
        {"styles.html", "<html><head><style>span " + times("div ", 26) + "div { color: red }</style></head><body>" +
                            times("<div>", 40) + "x" + times("</div>", 40) + "</body></html>"},
        {"layout.html", "<html><body>" + times("<table><tr><td>", 22) + "x" + times("</td></tr></table>", 22) +
                            "</body></html>"},
        {"spans.html", "<table><tr>" + times("<td rowspan=65534>c</td>", 200) + "</tr>" +
                           times("<tr><td>x</td></tr>", 9000) + "</table>"},
        {"clones.html", "<p>" + [] {
             std::string open;
             for (int i = 0; i < 250; ++i) open += "<b x=" + std::to_string(i) + ">";
             return open;
         }() + times("<p>x", 19000)},
    };
    std::ofstream(root / "leave.txt") << "150 -\n1 face2\n30 -\n1 face1\n3000 -\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(root / c.name) << c.html;
        const fs::path frames = root / (std::string(c.name) + "-frames");
        fs::remove_all(frames);
        const std::string command = std::string(HUXRUN_PATH) + " --data '" + (root / "data").string() +
                                    "' --frames '" + frames.string() + "' --input '" + (root / "leave.txt").string() +
                                    "' '" + (root / c.name).string() + "' > /dev/null 2>&1";
        const int status = std::system(command.c_str());
        const auto ended = fs::file_time_type::clock::now();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        const fs::path beforeConfirm = frames / "frame-0180.png";
        ASSERT_TRUE(fs::exists(beforeConfirm));
        EXPECT_FALSE(fs::exists(frames / "frame-0200.png"));
        EXPECT_LT(ended - fs::last_write_time(beforeConfirm), kLeaveBound);
    }
}
