// What the tests that run huxrun share: running a command line, and reading a frame it wrote.
#pragma once
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/TestEnv.h"

namespace runnersupport {

namespace fs = std::filesystem;
using Rgb = std::array<int, 3>;

// A frame read back as RGB; At answers {-1, -1, -1} outside it.
struct Shot {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    Rgb At(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return {-1, -1, -1};
        const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        return {p[0], p[1], p[2]};
    }
};

// An empty shot when the file does not read as a PNG.
inline Shot ReadShot(const fs::path& path) {
    Shot shot;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return shot;
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0) {
        shot.width = static_cast<int>(image.width);
        shot.height = static_cast<int>(image.height);
        shot.rgb = std::move(rgb);
    }
    png_image_free(&image);
    return shot;
}

struct Outcome {
    int status;  // the exit code; -1 when the run did not exit (a signal, the time limit)
    std::string output;
};

// Runs a shell command line with a time limit, its standard error with its output. Every run
// has the C locale, so that a new registry's language is English.
inline Outcome Shell(const std::string& command, int limitSeconds = 600) {
    const std::string line = "LC_ALL=C timeout -s KILL " + std::to_string(limitSeconds) + " " + command + " 2>&1";
    Outcome ran{-1, {}};
    FILE* pipe = ::popen(line.c_str(), "r");
    if (pipe == nullptr) return ran;
    char buffer[1024];
    while (std::fgets(buffer, sizeof buffer, pipe)) ran.output += buffer;
    const int status = ::pclose(pipe);
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ran;
}

inline std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

inline void Write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A data folder as `huxrun --bare --count 1` leaves it (the set-up done), made once a process:
// a test copies it rather than setting one up.
inline const fs::path& SetUpDataFolder() {
    static const fs::path data = [] {
        const fs::path folder = fs::path(TestEnv::MakeTempFolder("set-up-data")) / "data";
        const Outcome made = Shell(std::string(HUXRUN_PATH) + " --data " + Quoted(folder) + " --bare --count 1");
        EXPECT_EQ(made.status, 0) << made.output;
        return fs::canonical(folder);
    }();
    return data;
}

// A copy of it, as folder/data.
inline fs::path CopyOfSetUpDataFolder(const fs::path& folder) {
    const fs::path data = folder / "data";
    fs::copy(SetUpDataFolder(), data, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    return data;
}

}  // namespace runnersupport
