// What huxrun says of what it was given and of the page it shows: an option without its value and
// an input script that cannot be opened are named with their cause, and "viewer: page shown at
// frame N" names the first frame file that shows the page, with or without a count.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "RunnerSupport.h"
#include "support/TestEnv.h"

namespace runnermessages {

namespace fs = std::filesystem;
using runnersupport::Outcome;
using runnersupport::Quoted;
using runnersupport::Rgb;
using runnersupport::Shot;

bool Empty(const fs::path& folder) { return fs::is_empty(folder); }

// Whether a pixel lies in the busy mark's corner (x 432-471, y 8-23), with a margin.
bool InMark(int x, int y) { return x >= 430 && x <= 473 && y >= 6 && y <= 25; }

// The pixels outside the busy mark that are not black.
int LitPixels(const Shot& shot) {
    int lit = 0;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            if (!InMark(x, y) && shot.At(x, y) != Rgb{0, 0, 0}) ++lit;
    return lit;
}

// The pixels outside the busy mark where two shots differ.
int DifferentPixels(const Shot& a, const Shot& b) {
    int different = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (!InMark(x, y) && a.At(x, y) != b.At(x, y)) ++different;
    return different;
}

Shot FrameShot(const fs::path& frames, int frame) {
    char leaf[32];
    std::snprintf(leaf, sizeof leaf, "frame-%04d.png", frame);
    return runnersupport::ReadShot(frames / leaf);
}

// The N of "viewer: page shown at frame N", or -1.
int ShownAt(const std::string& output) {
    const std::string line = "viewer: page shown at frame ";
    const size_t at = output.find(line);
    return at == std::string::npos ? -1 : std::atoi(output.c_str() + at + line.size());
}

}  // namespace runnermessages

// An option that takes a value, given last without it, is said as such (not as an unknown
// argument), exit code 2, before anything is written: the current folder stays empty.
TEST(RunnerMessages, AnOptionWithoutItsValueIsNamed) {
    using namespace runnermessages;
    const fs::path here = TestEnv::MakeTempFolder("messages-no-value");
    const struct {
        const char* option;
        const char* said;
    } cases[] = {
        {"--data", "huxrun: --data needs a folder after it (see --help)\n"},
        {"--frames", "huxrun: --frames needs a folder after it (see --help)\n"},
        {"--count", "huxrun: --count needs a number from 0 to 100000 after it (see --help)\n"},
        {"--input", "huxrun: --input needs a script file after it (see --help)\n"},
        {"--language", "huxrun: --language needs a language code (en, ja, fr, ...) after it (see --help)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        const Outcome ran = runnersupport::Shell("sh -c \"cd " + Quoted(here) + " && exec " + HUXRUN_PATH + " " +
                                                 c.option + "\"");
        EXPECT_EQ(ran.status, 2) << ran.output;
        EXPECT_EQ(ran.output, c.said);
        EXPECT_TRUE(Empty(here));
    }
}

// An input script that is not there, or is a folder, is named with the system's reason, exit code
// 2, before the data folder is made.
TEST(RunnerMessages, AnInputScriptThatCannotBeReadIsNamedWithItsCause) {
    using namespace runnermessages;
    const fs::path root = TestEnv::MakeTempFolder("messages-script");
    const fs::path data = root / "data";
    const fs::path missing = root / "no-such-script.txt";
    const Outcome absent =
        runnersupport::Shell(std::string(HUXRUN_PATH) + " --data " + Quoted(data) + " --input " + Quoted(missing));
    EXPECT_EQ(absent.status, 2) << absent.output;
    EXPECT_EQ(absent.output,
              "huxrun: cannot open the input script " + missing.string() + ": No such file or directory\n");
    const Outcome folder =
        runnersupport::Shell(std::string(HUXRUN_PATH) + " --data " + Quoted(data) + " --input " + Quoted(root));
    EXPECT_EQ(folder.status, 2) << folder.output;
    EXPECT_EQ(folder.output, "huxrun: cannot read the input script " + root.string() + ": Is a directory\n");
    EXPECT_FALSE(fs::exists(data));
}

// "viewer: page shown at frame N": frame-N.png is the first frame that shows the page (as the
// engine drew it, engine.png), the one before it is black but for the busy mark. So in a run that
// stops at the page and in one of a given count, which goes on past it.
TEST(RunnerMessages, PageShownNamesTheFirstFrameThatShowsIt) {
    using namespace runnermessages;
    const fs::path root = TestEnv::MakeTempFolder("messages-shown");
    const fs::path data = runnersupport::CopyOfSetUpDataFolder(root);
    for (const std::string count : {"", " --count 300"}) {
        SCOPED_TRACE(count.empty() ? "until the page" : count);
        const fs::path frames = root / ("frames" + std::to_string(count.size()));
        const Outcome ran = runnersupport::Shell(std::string(HUXRUN_PATH) + " --data " + Quoted(data) + " --frames " +
                                                 Quoted(frames) + count);
        ASSERT_EQ(ran.status, 0) << ran.output;
        const int shown = ShownAt(ran.output);
        ASSERT_GE(shown, 1) << ran.output;
        const Shot engine = runnersupport::ReadShot(frames / "engine.png");
        ASSERT_GT(LitPixels(engine), 0) << "the engine drew nothing";
        const Shot before = FrameShot(frames, shown - 1), first = FrameShot(frames, shown);
        ASSERT_GT(before.width, 0);
        ASSERT_GT(first.width, 0);
        EXPECT_EQ(LitPixels(before), 0) << "frame " << shown - 1 << " shows something besides the busy mark";
        EXPECT_EQ(DifferentPixels(first, engine), 0) << "frame " << shown << " does not show the page";
    }
}
