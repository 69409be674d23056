// The leave question as huxrun draws it: its buttons in the system language, and a highlight
// on the button that enter would push, moving with left and right. The frames stay under the
// build folder (tests/runner-question/frames-LANGUAGE) for a person to look at.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "RunnerSupport.h"
#include "support/TestEnv.h"

namespace runnerquestion {

namespace fs = std::filesystem;
using runnersupport::Rgb;
using runnersupport::Shot;
using runnersupport::ReadShot;

Shot FrameOf(const fs::path& folder, int frame) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%04d.png", frame);
    return ReadShot(folder / name);
}

// The pad script: the start page shows, back asks (frame 100), right moves the focus to the
// second button (frame 161), left back to the first (frame 222).
constexpr const char* kScript = "100 -\n1 face2\n60 -\n1 right\n60 -\n1 left\n60 -\n";
constexpr int kFrames = 283;
constexpr int kOnSecond = 166;  // the first frame after the move right to count on
constexpr int kBackOnFirst = 227;
constexpr int kAsked = 158;     // the question is up, the focus still on the first button

// The box is centred on the screen and its first button's highlight ends at the centre line: to
// the right of it, in the buttons' rows, only the second button's label is drawn.
constexpr int kBandTop = 138, kBandBottom = 170, kBandLeft = 243, kBandRight = 340;
// The question's line, above the buttons, right of the start page's own "language" row behind.
constexpr int kQuestionTop = 108, kQuestionBottom = 132, kQuestionLeft = 130, kQuestionRight = 418;
// The backing the runner gives message boxes, over the start page's background.
constexpr Rgb kBacking = {52, 60, 87};
// Inside each highlight's left end, clear of the label, with English labels.
constexpr int kFirstSpotX = 183, kSecondSpotX = 247, kSpotY = 153;

}  // namespace runnerquestion

TEST(RunnerQuestion, AsksToLeaveInTheSystemLanguageWithAVisibleFocus) {
    using namespace runnerquestion;
    // A data folder a language, so that the runs go side by side; each is kept from run to run,
    // its fonts converted once per build folder.
    const fs::path root = fs::path(TestEnv::PicturePath("runner-question/x")).parent_path();
    std::ofstream(root / "leave.txt") << kScript;
    const std::vector<std::string> languages = {"en", "fr", "ja"};
    std::vector<std::future<int>> runs;
    for (const std::string& language : languages) {
        const fs::path frames = root / ("frames-" + language);
        fs::remove_all(frames);
        const std::string command = std::string(HUXRUN_PATH) + " --data '" + (root / ("data-" + language)).string() +
                                    "' --language " + language + " --frames '" + frames.string() + "' --input '" +
                                    (root / "leave.txt").string() + "' > /dev/null";
        runs.push_back(std::async(std::launch::async, [command] {
            const int status = std::system(command.c_str());
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }));
    }
    for (size_t i = 0; i < runs.size(); ++i) ASSERT_EQ(runs[i].get(), 0) << languages[i];

    // The question and the second button's label, each language's own.
    struct Band {
        const char* what;
        int top, bottom, left, right;
    };
    for (const Band& area : {Band{"question", kQuestionTop, kQuestionBottom, kQuestionLeft, kQuestionRight},
                             Band{"second label", kBandTop, kBandBottom, kBandLeft, kBandRight}}) {
        std::vector<std::vector<Rgb>> bands;
        for (const std::string& language : languages) {
            const Shot shot = FrameOf(root / ("frames-" + language), kAsked);
            ASSERT_EQ(shot.width, 480) << language;
            std::vector<Rgb> band;
            for (int y = area.top; y <= area.bottom; ++y)
                for (int x = area.left; x <= area.right; ++x) band.push_back(shot.At(x, y));
            bands.push_back(band);
        }
        EXPECT_TRUE(bands[0] != bands[1]) << "en and fr draw the same " << area.what;
        EXPECT_TRUE(bands[0] != bands[2]) << "en and ja draw the same " << area.what;
        EXPECT_TRUE(bands[1] != bands[2]) << "fr and ja draw the same " << area.what;
    }

    // The highlight goes with the focus: the button without it shows the bare backing in every
    // frame, the one with it differs (it pulses, so not in every frame).
    const fs::path english = root / "frames-en";
    struct Span {
        int from, to;
        int litX, darkX;
    };
    for (const Span& span : {Span{kOnSecond, kBackOnFirst - 6, kSecondSpotX, kFirstSpotX},
                             Span{kBackOnFirst, kFrames, kFirstSpotX, kSecondSpotX}}) {
        SCOPED_TRACE(span.from);
        bool lit = false;
        for (int frame = span.from; frame < span.to; ++frame) {
            const Shot shot = FrameOf(english, frame);
            ASSERT_EQ(shot.width, 480) << frame;
            EXPECT_EQ(shot.At(span.darkX, kSpotY), kBacking) << frame;
            lit = lit || shot.At(span.litX, kSpotY) != kBacking;
        }
        EXPECT_TRUE(lit);
    }
}

namespace runnerquestion {

// The box of the pixels in the rectangle that the test accepts; empty (right < left) when none.
struct Box {
    int left = 1, right = 0, top = 1, bottom = 0;
    bool Empty() const { return right < left; }
    double MiddleX() const { return (left + right) / 2.0; }
    double MiddleY() const { return (top + bottom) / 2.0; }
};

template <typename Test>
Box Inked(const Shot& shot, int left, int right, int top, int bottom, Test test) {
    Box box{right + 1, left - 1, bottom + 1, top - 1};
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            if (test(shot.At(x, y))) {
                box.left = std::min(box.left, x), box.right = std::max(box.right, x);
                box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
            }
    return box;
}

bool White(const Rgb& p) { return p[0] > 215 && p[1] > 215 && p[2] > 215; }
// A label's ink, its smoothed edges included: light and without the highlight's warmth.
bool LabelInk(const Rgb& p) { return std::min({p[0], p[1], p[2]}) > 140 && std::abs(p[0] - p[2]) < 40; }
// The highlight's warm rim and fill over the backing.
bool Warm(const Rgb& p) { return p[0] - p[2] > 25; }

}  // namespace runnerquestion

// Every language's question and labels are drawn in a font that holds the language: the Chinese
// question as tall as the Japanese and drawn whole (the first character's top stroke a solid run
// of full-white pixels), and in each language the focused label's ink centred in its highlight,
// rows and columns.
TEST(RunnerQuestion, EveryLanguageIsDrawnLegiblyAndItsLabelCentredInTheHighlight) {
    using namespace runnerquestion;
    const fs::path root = fs::path(TestEnv::PicturePath("runner-labels/x")).parent_path();
    std::ofstream(root / "leave.txt") << kScript;
    const std::vector<std::string> languages = {"ja", "zh-t", "zh-s", "en", "ru", "ko"};
    std::vector<std::future<int>> runs;
    for (const std::string& language : languages) {
        const fs::path frames = root / ("frames-" + language);
        fs::remove_all(frames);
        const std::string command = std::string(HUXRUN_PATH) + " --data '" + (root / ("data-" + language)).string() +
                                    "' --language " + language + " --frames '" + frames.string() + "' --input '" +
                                    (root / "leave.txt").string() + "' > /dev/null";
        runs.push_back(std::async(std::launch::async, [command] {
            const int status = std::system(command.c_str());
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }));
    }
    for (size_t i = 0; i < runs.size(); ++i) ASSERT_EQ(runs[i].get(), 0) << languages[i];

    // The question's line, in the frame where it is up with the first button focused.
    std::vector<Box> questions;
    for (const std::string& language : languages) {
        const Shot shot = FrameOf(root / ("frames-" + language), kAsked);
        ASSERT_EQ(shot.width, 480) << language;
        questions.push_back(Inked(shot, 100, 380, 95, 137, White));
        ASSERT_FALSE(questions.back().Empty()) << language;
    }
    for (size_t i : {1u, 2u}) {
        SCOPED_TRACE(languages[i]);
        EXPECT_NEAR(questions[i].top, questions[0].top, 1);
        EXPECT_NEAR(questions[i].bottom, questions[0].bottom, 1);
        const Shot shot = FrameOf(root / ("frames-" + languages[i]), kAsked);
        for (int x = questions[i].left; x < questions[i].left + 10; ++x)
            EXPECT_TRUE(White(shot.At(x, questions[i].top))) << "the first stroke at x " << x;
    }

    // The first button's highlight, in the frames it shows whole, around its label's ink.
    for (const std::string& language : languages) {
        SCOPED_TRACE(language);
        int measured = 0;
        for (int frame = kAsked - 40; frame <= kAsked; ++frame) {  // the box opened
            const Shot shot = FrameOf(root / ("frames-" + language), frame);
            ASSERT_EQ(shot.width, 480) << frame;
            const Box pill = Inked(shot, 140, 242, 135, 185, Warm);
            if (pill.Empty() || pill.right - pill.left < 40 || pill.bottom - pill.top < 14) continue;
            // Rows a little past the highlight's, short of the box's lower divider.
            const Box label = Inked(shot, pill.left, pill.right, pill.top - 6, pill.bottom + 6, LabelInk);
            ASSERT_FALSE(label.Empty()) << frame;
            // While the box still fades in, the label's smoothed edges are too dark to count: only
            // frames where its ink has come to full white are measured.
            if (Inked(shot, label.left, label.right, label.top, label.bottom, White).Empty()) continue;
            EXPECT_NEAR(label.MiddleX(), pill.MiddleX(), 1.0) << frame;
            EXPECT_NEAR(label.MiddleY(), pill.MiddleY(), 1.0) << frame;
            ++measured;
        }
        EXPECT_GE(measured, 5);
    }
}

// A Chinese font that does not open (junk in its place) and that the set-up cannot make again
// (the Noto CJK face hidden by a mount of this test's own) is not given to the framework: the
// question is drawn from the fallback font, pixel for pixel as in a folder that never had the
// Chinese font, not as boxes of junk.
TEST(RunnerQuestion, AChineseFontThatDoesNotOpenLeavesTheFallbackFont) {
    using namespace runnerquestion;
    constexpr const char* kNoto = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
    if (std::system("unshare -m true 2>/dev/null") != 0 || !fs::exists(kNoto))
        GTEST_SKIP() << "no mount namespace of its own here";
    const fs::path root = fs::path(TestEnv::PicturePath("runner-junk-font/x")).parent_path();
    fs::remove_all(root);
    fs::create_directories(root);
    std::ofstream(root / "leave.txt") << kScript;
    std::ofstream(root / "empty.ttc");
    auto run = [&](const std::string& arguments, bool hideNoto) {
        const std::string command =
            std::string(HUXRUN_PATH) + " " + arguments + " > /dev/null 2>&1";
        const std::string hidden = "unshare -m sh -c \"mount --bind '" + (root / "empty.ttc").string() + "' " + kNoto +
                                   " && " + command + "\"";
        const int status = std::system((hideNoto ? hidden : command).c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    // Every font made but the Chinese ones; then a folder without it and one with junk in its place.
    ASSERT_EQ(run("--data '" + (root / "base").string() + "' --language en --bare --count 1", false), 0);
    fs::copy(root / "base", root / "none", fs::copy_options::recursive);
    fs::copy(root / "base", root / "junk", fs::copy_options::recursive);
    {
        std::ofstream junk(root / "junk/flash0/font/zhs0.fnt", std::ios::binary);
        for (int i = 0; i < 100000; ++i) junk.put(static_cast<char>(i * 7919 % 251));
    }
    for (const char* name : {"none", "junk"}) {
        fs::remove_all(root / (std::string("frames-") + name));
        ASSERT_EQ(run("--data '" + (root / name).string() + "' --language zh-s --frames '" +
                          (root / (std::string("frames-") + name)).string() + "' --input '" +
                          (root / "leave.txt").string() + "'",
                      true),
                  0)
            << name;
    }
    const Shot none = FrameOf(root / "frames-none", kAsked), junk = FrameOf(root / "frames-junk", kAsked);
    ASSERT_EQ(none.width, 480);
    ASSERT_EQ(junk.width, 480);
    ASSERT_FALSE(Inked(none, 100, 380, 95, 137, White).Empty());  // the question is drawn
    // The question's line (the highlight below it pulses with the frame clock).
    for (int y = 95; y < 137; ++y)
        for (int x = 100; x < 380; ++x) ASSERT_EQ(junk.At(x, y), none.At(x, y)) << x << "," << y;
}
