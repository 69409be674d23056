// What a new user does: huxrun again and again on one data folder, with and without a page of
// their own, each run reading the stores the runs before it left (the cookie store, the
// registry with its settings, the fonts).
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/TestEnv.h"

namespace runnerrepeat {

namespace fs = std::filesystem;

struct Ran {
    int status;  // the exit code; 128 + the signal when one ended it
    std::string output;
};

Ran Huxrun(const std::string& arguments) {
    const std::string command = std::string("LC_ALL=C timeout -s KILL 600 ") + HUXRUN_PATH + " " + arguments + " 2>&1";
    Ran ran{-1, {}};
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return ran;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) ran.output += buffer;
    const int status = ::pclose(pipe);
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    return ran;
}

// The pixels of a 480x272 PNG as RGB; empty when it is not one.
std::vector<uint8_t> Pixels(const fs::path& path) {
    std::vector<uint8_t> rgb;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return rgb;
    image.format = PNG_FORMAT_RGB;
    rgb.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0 || image.width != 480 || image.height != 272)
        rgb.clear();
    png_image_free(&image);
    return rgb;
}

fs::path LastFrame(const fs::path& folder) {
    fs::path last;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with("frame-") && entry.path() > last) last = entry.path();
    return last;
}

}  // namespace runnerrepeat

// Five runs on one folder, a page of one's own and the start page by turns: each ends with exit
// 0, and its last frame shows its page (the engine's picture of it, the own page's colour).
TEST(RunnerRepeat, FiveRunsOnOneDataFolderEachShowTheirPage) {
    using namespace runnerrepeat;
    const fs::path root = TestEnv::MakeTempFolder("runner-repeat");
    const fs::path data = root / "data";
    const fs::path page = root / "mine.html";
    std::ofstream(page) << "<html><body style='background:#3060a0'><p>mine</p></body></html>";
    const fs::path frames = fs::path(TestEnv::PicturePath("runner-repeat/x")).parent_path();
    fs::remove_all(frames);  // what an earlier repeat drew would count for these runs
    std::vector<uint8_t> startPage;
    for (int run = 1; run <= 5; ++run) {
        const bool mine = run % 2 == 1;
        SCOPED_TRACE("run " + std::to_string(run) + (mine ? " on the own page" : " on the start page"));
        const fs::path drawn = frames / std::to_string(run);
        const Ran ran = Huxrun("--data '" + data.string() + "' --frames '" + drawn.string() + "'" +
                            (mine ? " '" + page.string() + "'" : std::string()));
        ASSERT_EQ(ran.status, 0) << ran.output;
        EXPECT_NE(ran.output.find("viewer: page shown at frame"), std::string::npos) << ran.output;
        const std::vector<uint8_t> engine = Pixels(drawn / "engine.png");
        const std::vector<uint8_t> last = Pixels(LastFrame(drawn));
        ASSERT_FALSE(engine.empty());
        // The displayed frame is the engine's picture of the page.
        EXPECT_TRUE(engine == last) << "the last frame does not show the page";
        if (mine) {
            const uint8_t* pixel = &engine[(size_t(260) * 480 + 5) * 3];
            EXPECT_EQ((std::vector<int>{pixel[0], pixel[1], pixel[2]}), (std::vector<int>{0x30, 0x60, 0xA0}));
        } else if (startPage.empty()) {
            startPage = engine;
            bool oneColour = true;
            for (size_t i = 3; i < engine.size() && oneColour; ++i) oneColour = engine[i] == engine[i % 3];
            EXPECT_FALSE(oneColour) << "the start page is one colour";
        } else {
            EXPECT_TRUE(engine == startPage) << "the start page is drawn otherwise than in run 2";
        }
        // What the run leaves for the next: the cookie store and the registry with the settings.
        EXPECT_TRUE(fs::is_regular_file(data / "flash1/http_cookies.txt"));
        EXPECT_TRUE(fs::is_regular_file(data / "registry.txt"));
    }
}
