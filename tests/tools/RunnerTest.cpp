#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "support/TestEnv.h"

namespace {

struct Picture {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int colourType = -1;
    std::vector<uint8_t> rows;
};

// Reads a PNG back with libpng; false when it is not one.
bool ReadPng(const std::string& path, Picture* picture) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    bool ok = png_image_begin_read_from_stdio(&image, file) != 0;
    if (ok) {
        picture->width = image.width;
        picture->height = image.height;
        picture->colourType = image.format;
        image.format = PNG_FORMAT_RGB;
        picture->rows.resize(PNG_IMAGE_SIZE(image));
        ok = png_image_finish_read(&image, nullptr, picture->rows.data(), 0, nullptr) != 0;
    }
    png_image_free(&image);
    std::fclose(file);
    return ok;
}

int RunRunner(const std::string& arguments) {
    const std::string command = std::string(HUXRUN_PATH) + " " + arguments + " > /dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(Runner, WritesEachDisplayedFrameAsPng) {
    const std::string root = TestEnv::MakeTempFolder("runner");
    const std::string frames = root + "/frames";
    ASSERT_EQ(RunRunner("--data " + root + "/data --frames " + frames + " --count 3 --bare"), 0);
    // Without pages the widget system clears each frame to transparent black.
    const uint8_t kClear[3] = {0, 0, 0};
    for (int frame = 0; frame < 3; ++frame) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%04d.png", frame);
        Picture picture;
        ASSERT_TRUE(ReadPng(frames + name, &picture)) << name;
        EXPECT_EQ(picture.width, 480u);
        EXPECT_EQ(picture.height, 272u);
        EXPECT_EQ(picture.colourType, PNG_FORMAT_RGB);
        ASSERT_EQ(picture.rows.size(), 480u * 272 * 3);
        for (auto [x, y] : {std::pair{0, 0}, std::pair{240, 136}, std::pair{479, 271}}) {
            const uint8_t* pixel = &picture.rows[(size_t(y) * 480 + x) * 3];
            EXPECT_EQ(std::vector<uint8_t>(pixel, pixel + 3), std::vector<uint8_t>(kClear, kClear + 3))
                << name << " at " << x << "," << y;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(frames + "/frame-0003.png"));

    // A fresh data folder gets the converted fonts and their registry entries.
    for (const char* font : {"gb3s1518.bwfon", "jpn0.fnt", "kr0.fnt", "ltn0.fnt"})
        EXPECT_GT(std::filesystem::file_size(root + "/data/flash0/font/" + font), 0u) << font;
    std::ifstream registry(root + "/data/registry.txt");
    const std::string text((std::istreambuf_iterator<char>(registry)), std::istreambuf_iterator<char>());
    EXPECT_NE(std::string::npos, text.find("num_fonts int 9"));
    EXPECT_NE(std::string::npos, text.find("[/DATA/FONT/PROPERTY/INFO5]"));
}

// A data folder whose fonts were cut short, and whose start page and frame names are links
// planted to a file outside it: the set-up converts the fonts again, and the runner replaces the
// links with its files instead of writing through them.
TEST(Runner, MendsCutFontsAndWritesThroughNoPlantedLink) {
    namespace fs = std::filesystem;
    const std::string root = TestEnv::MakeTempFolder("runner-mend");
    const std::string run = "--data " + root + "/data --frames " + root + "/frames --count 1";
    ASSERT_EQ(RunRunner(run), 0);
    const fs::path fonts = root + "/data/flash0/font";
    const std::vector<std::pair<const char*, uintmax_t>> cut = {{"kr0.fnt", 0}, {"ltn0.fnt", 100}, {"gb3s1518.bwfon", 100}};
    std::vector<uintmax_t> sizes;
    for (const auto& [font, size] : cut) {
        sizes.push_back(fs::file_size(fonts / font));
        fs::resize_file(fonts / font, size);
    }
    const fs::path victim = root + "/victim.txt";
    std::ofstream(victim) << "precious";
    const fs::path page = root + "/data/flash0/quillview/pages/start/en.html";
    const fs::path frame = root + "/frames/frame-0000.png";
    for (const fs::path& planted : {page, frame}) {
        ASSERT_TRUE(fs::is_regular_file(planted)) << planted;
        fs::remove(planted);
        fs::create_symlink(victim, planted);
    }

    ASSERT_EQ(RunRunner(run), 0);
    for (size_t i = 0; i < cut.size(); ++i) EXPECT_EQ(fs::file_size(fonts / cut[i].first), sizes[i]) << cut[i].first;
    std::ifstream in(victim);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "precious");
    for (const fs::path& planted : {page, frame}) {
        EXPECT_FALSE(fs::is_symlink(planted)) << planted;
        EXPECT_TRUE(fs::is_regular_file(planted)) << planted;
    }
    Picture picture;
    EXPECT_TRUE(ReadPng(frame.string(), &picture));
}

TEST(Runner, ExplainsItselfAndRefusesBadCounts) {
    EXPECT_EQ(RunRunner("--help"), 0);
    EXPECT_EQ(RunRunner("--count many"), 2);
}

// A script that does not parse is refused with its line before anything runs.
TEST(Runner, RefusesAnInputScriptThatDoesNotParse) {
    const std::string root = TestEnv::MakeTempFolder("runner-input");
    std::ofstream(root + "/bad.txt") << "1 -\n2 up+jump\n";
    FILE* pipe = popen((std::string(HUXRUN_PATH) + " --input " + root + "/bad.txt 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    const int status = pclose(pipe);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 2);
    EXPECT_NE(output.find("bad.txt: line 2: unknown button 'jump'"), std::string::npos) << output;
}

// The shell loads a plug-in built with hux_add_plugin and unloads it after its frames; a plug-in
// that is not there fails the run.
TEST(Runner, LoadsAPluginAndFailsForAMissingOne) {
    const std::string root = TestEnv::MakeTempFolder("runner-plugin");
    const std::string plugins = std::string(" --plugins ") + RUNNER_PLUGIN_DIR;
    EXPECT_EQ(RunRunner("--data " + root + "/data --count 2 --plugin runner_plugin" + plugins), 0);
    EXPECT_TRUE(std::filesystem::exists(root + "/data/flash0/tzo/module/runner_plugin.zmo"));
    EXPECT_TRUE(std::filesystem::exists(root + "/data/flash0/tzo/resource/runner_plugin.rco"));
    EXPECT_EQ(RunRunner("--data " + root + "/data --count 2 --plugin no_such_plugin" + plugins + " 2> /dev/null"), 1);
    EXPECT_EQ(RunRunner("--data " + root + "/data --count 2 --plugin ../runner_plugin" + plugins + " 2> /dev/null"), 1);
}

// The runner shows the first page of a plug-in it loads: a red backdrop with a box at the top
// left that the page's init animation turns blue; the enter key (frame 10) pushes the button,
// whose animation turns the backdrop green and, after a wait, moves the box to the bottom right.
TEST(Runner, ShowsThePageOfAPluginItLoads) {
    const std::string root = TestEnv::MakeTempFolder("runner-page");
    const std::string frames = root + "/frames";
    std::ofstream(root + "/input.txt") << "10 -\n1 face1\n5 -\n1 face2\n10 -\n";
    ASSERT_EQ(RunRunner("--data " + root + "/data --frames " + frames + " --count 30 --input " + root +
                        "/input.txt --plugin page_plugin --plugins " + RUNNER_PLUGIN_DIR),
              0);
    using Rgb = std::vector<uint8_t>;
    const Rgb red = {255, 0, 0}, green = {0, 255, 0}, blue = {0, 0, 255};
    struct Check {
        int frame, x, y;
        Rgb colour;
    };
    const Check checks[] = {
        {0, 0, 0, blue},      {0, 99, 99, blue},     {0, 100, 100, red},    {0, 479, 271, red},
        {9, 99, 0, blue},     {9, 380, 172, red},    {14, 0, 0, green},     {14, 379, 171, green},
        {14, 380, 172, blue}, {29, 479, 271, blue},  {29, 240, 136, green},
    };
    for (const Check& c : checks) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%04d.png", c.frame);
        Picture picture;
        ASSERT_TRUE(ReadPng(frames + name, &picture)) << name;
        const uint8_t* pixel = &picture.rows[(size_t(c.y) * picture.width + c.x) * 3];
        EXPECT_EQ(Rgb(pixel, pixel + 3), c.colour) << name << " at " << c.x << "," << c.y;
    }
}

// A plug-in whose page script moves the box to the bottom right in eight steps on a 100 ms
// interval and whose button's "script:" handler turns the backdrop green (enter at frame 10).
TEST(Runner, ShowsAScriptedPage) {
    const std::string root = TestEnv::MakeTempFolder("runner-script");
    const std::string frames = root + "/frames";
    constexpr int kCount = 120;
    std::ofstream(root + "/input.txt") << "10 -\n1 face1\n109 -\n";
    ASSERT_EQ(RunRunner("--data " + root + "/data --frames " + frames + " --count " + std::to_string(kCount) +
                        " --input " + root + "/input.txt --plugin script_plugin --plugins " + RUNNER_PLUGIN_DIR),
              0);
    using Rgb = std::vector<uint8_t>;
    const Rgb red = {255, 0, 0}, green = {0, 255, 0}, blue = {0, 0, 255};
    auto at = [&](int frame, int x, int y) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%04d.png", frame);
        Picture picture;
        EXPECT_TRUE(ReadPng(frames + name, &picture)) << name;
        if (picture.rows.empty()) return Rgb{};
        const uint8_t* pixel = &picture.rows[(size_t(y) * picture.width + x) * 3];
        return Rgb(pixel, pixel + 3);
    };
    EXPECT_EQ(at(0, 0, 0), blue);
    EXPECT_EQ(at(0, 99, 99), blue);
    EXPECT_EQ(at(0, 479, 0), red);
    EXPECT_EQ(at(9, 479, 0), red);
    // On its way: in some frame the box is at neither end.
    bool between = false;
    for (int frame = 1; frame < kCount && !between; ++frame)
        between = at(frame, 0, 0) != blue && at(frame, 479, 271) != blue;
    EXPECT_TRUE(between);
    const int last = kCount - 1;
    EXPECT_EQ(at(last, 479, 271), blue);
    EXPECT_EQ(at(last, 380, 172), blue);
    EXPECT_EQ(at(last, 379, 171), green);
    EXPECT_EQ(at(last, 0, 0), green);
    EXPECT_EQ(at(last, 479, 0), green);
}

namespace {

// The last frame-NNNN.png of a folder.
std::string LastFrame(const std::string& folder) {
    std::string last;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("frame-", 0) == 0 && name > last) last = name;
    }
    return folder + "/" + last;
}

}  // namespace

// Without arguments the runner shows the viewer on its own start page: the last frame's page
// area is what the engine drew; a script's down and enter follow the first link.
TEST(Runner, ShowsTheViewerOnItsStartPage) {
    const std::string root = TestEnv::MakeTempFolder("runner-viewer");
    std::ofstream(root + "/input.txt") << "90 -\n1 down\n10 -\n1 face1\n90 -\n";
    std::vector<std::vector<uint8_t>> shown;
    for (const std::string& input : std::vector<std::string>{"", " --input " + root + "/input.txt"}) {
        SCOPED_TRACE(input);
        const std::string frames = root + "/frames" + std::to_string(shown.size());
        ASSERT_EQ(RunRunner("--data " + root + "/data --frames " + frames + input), 0);
        EXPECT_TRUE(std::filesystem::is_regular_file(root + "/data/flash0/quillview/pages/start/en.html"));
        EXPECT_TRUE(std::filesystem::is_regular_file(root + "/data/flash0/quillview/pages/pictures/quill.png"));
        Picture last, engine;
        ASSERT_TRUE(ReadPng(LastFrame(frames), &last));
        ASSERT_TRUE(ReadPng(frames + "/engine.png", &engine));
        ASSERT_EQ(engine.width, 480u);
        ASSERT_EQ(last.width, 480u);
        const size_t rowBytes = 480 * 3;
        for (png_uint_32 y = 0; y < std::min(last.height, engine.height); ++y)
            ASSERT_EQ(std::memcmp(&last.rows[y * rowBytes], &engine.rows[y * rowBytes], rowBytes), 0) << "row " << y;
        shown.push_back(engine.rows);
    }
    EXPECT_NE(shown[0], shown[1]);
}

// Back on the first page asks the viewer's leave question in a message box over the page;
// confirming it reaches the close callback: the viewer unloads and the run ends before its script.
TEST(Runner, BackOnTheFirstPageAsksAndConfirmingEndsTheRun) {
    const std::string root = TestEnv::MakeTempFolder("runner-leave");
    const std::string frames = root + "/frames";
    std::ofstream(root + "/input.txt") << "90 -\n1 face2\n30 -\n1 face1\n200 -\n";
    ASSERT_EQ(RunRunner("--data " + root + "/data --frames " + frames + " --input " + root + "/input.txt"), 0);
    auto pixel = [&](int frame, int x, int y) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%04d.png", frame);
        Picture picture;
        EXPECT_TRUE(ReadPng(frames + name, &picture)) << name;
        if (picture.width != 480 || picture.height != 272) return std::vector<int>{};
        const uint8_t* p = &picture.rows[(size_t(y) * 480 + size_t(x)) * 3];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    // Below the page: the page's background before the question, the box's backing while it is asked.
    EXPECT_EQ(pixel(85, 5, 265), (std::vector<int>{0xF4, 0xF1, 0xE8}));  // the body's background
    EXPECT_EQ(pixel(115, 5, 265), (std::vector<int>{52, 60, 87}));
    // The run ended at the confirmation, long before the script's 322 frames.
    EXPECT_TRUE(std::filesystem::exists(frames + "/frame-0121.png"));
    EXPECT_FALSE(std::filesystem::exists(frames + "/frame-0150.png"));
}

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

// A page of one's own, by path or by address: the viewer starts on it, its folder is the page
// folder (its link reaches a sibling; nothing outside), and no start page is written.
TEST(Runner, OpensAGivenPage) {
    const std::string root = TestEnv::MakeTempFolder("runner-open");
    std::filesystem::create_directories(root + "/my docs");
    std::ofstream(root + "/my docs/index.html")
        << "<html><body style='background:#3060a0'><p id='end' style='margin-top:600px'>end</p></body></html>";
    struct Case {
        std::string page;
        int y;  // a pixel row of the engine's frame that shows the page's background
    };
    const Case cases[] = {
        {root + "/my docs/index.html", 260},
        {"file://" + root + "/my%20docs/index.html#end", 260},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        const std::string frames = root + "/frames" + std::to_string(&c - cases);
        ASSERT_EQ(RunRunner("--data " + root + "/data --frames " + frames + " --open '" + c.page + "'"), 0);
        EXPECT_FALSE(std::filesystem::exists(root + "/data/flash0/quillview/pages/start"));
        Picture engine;
        ASSERT_TRUE(ReadPng(frames + "/engine.png", &engine));
        ASSERT_EQ(engine.width, 480u);
        const uint8_t* pixel = &engine.rows[(size_t(c.y) * 480 + 5) * 3];
        EXPECT_EQ((std::vector<int>{pixel[0], pixel[1], pixel[2]}), (std::vector<int>{0x30, 0x60, 0xA0}));
    }
    EXPECT_NE(RunRunner("--data " + root + "/data '" + root + "/missing.html' 2>/dev/null"), 0);
    EXPECT_NE(RunRunner("--data " + root + "/data --bare '" + root + "/my docs/index.html' 2>/dev/null"), 0);
}

// A new registry takes the language of the locale, English when it is unknown; --language
// chooses and is kept.
TEST(Runner, TakesItsLanguageFromTheLocaleOrTheChoice) {
    const std::string root = TestEnv::MakeTempFolder("runner-language");
    struct Case {
        const char* environment;
        const char* arguments;
        const char* kept;  // the registry line
    };
    const Case cases[] = {
        {"LC_ALL= LC_MESSAGES= LANG=de_DE.UTF-8", "", "language int 4"},
        {"LC_ALL=zh_TW.UTF-8", "", "language int 10"},
        {"LC_ALL=C", "", "language int 1"},
        {"LC_ALL=xx_YY", "", "language int 1"},
        {"LC_ALL=C", "--language fr", "language int 2"},
    };
    // One data folder (its fonts are converted once); a new registry each time.
    const std::string data = root + "/data";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.environment);
        std::filesystem::remove(data + "/registry.txt");
        const std::string command = std::string("env ") + c.environment + " " + HUXRUN_PATH + " --data " + data +
                                    " --bare --count 1 " + c.arguments + " > /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
        EXPECT_NE(ReadAll(data + "/registry.txt").find(c.kept), std::string::npos);
    }
    // Kept: a later run in another locale leaves it.
    const std::string again = std::string("env LC_ALL=ja_JP ") + HUXRUN_PATH + " --data " + data + " --bare --count 1 > /dev/null";
    ASSERT_EQ(std::system(again.c_str()), 0);
    EXPECT_NE(ReadAll(data + "/registry.txt").find("language int 2"), std::string::npos);
    EXPECT_NE(RunRunner("--data " + data + " --bare --language xx 2>/dev/null"), 0);
}
