// What the shell and the runner's frame loop write: plug-ins installed, frames and sound. Each is a
// new file renamed into place, so nothing planted at a name is written through, a module loaded
// from an installed file keeps it, and what a killed run left half written goes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include "Frames.h"
#include "huxhost/kernel/HostControl.h"
#include "support/TestEnv.h"
#include "tools/shell/Shell.h"

namespace fs = std::filesystem;

TEST(RunnerFiles, AnInstallReplacesTheFileAndNeverWritesThroughWhatIsThere) {
    TestEnv::DataRoot();
    const fs::path installed = fs::path(HostControl::DeviceFolder("flash0:")) / "kd/storage.zmo";
    const std::string device = "flash0:/kd/storage.zmo";
    const fs::path victim = fs::path(HostControl::DeviceFolder("flash0:")).parent_path() / "install-victim";
    fs::remove_all(installed.parent_path());
    fs::create_directories(installed.parent_path());
    std::ofstream(victim) << "precious";
    std::string error;

    // A link at the name: replaced by the module's own bytes, what it names untouched.
    fs::create_symlink(victim, installed);
    ASSERT_TRUE(Shell::InstallFile(COUNTING_MODULE, device, &error)) << error;
    EXPECT_EQ(TestEnv::FileText(victim), "precious");
    EXPECT_FALSE(fs::is_symlink(installed));
    EXPECT_EQ(TestEnv::FileText(installed), TestEnv::FileText(COUNTING_MODULE));

    // Another build installed while a run holds the first (as its loaded module does): the run
    // keeps reading the bytes it loaded.
    const int held = ::open(installed.c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    const std::string first = TestEnv::FileText(COUNTING_MODULE);
    ASSERT_TRUE(Shell::InstallFile(PROBE_MODULE, device, &error)) << error;
    EXPECT_EQ(TestEnv::FileText(installed), TestEnv::FileText(PROBE_MODULE));
    std::string seen(first.size() + 1, '\0');
    EXPECT_EQ(::pread(held, seen.data(), seen.size(), 0), static_cast<ssize_t>(first.size()));
    seen.resize(first.size());
    EXPECT_TRUE(seen == first) << "the held file was rewritten in place";
    ::close(held);

    // The same bytes again: the file is kept as it is.
    struct stat before {}, after {};
    ASSERT_EQ(::stat(installed.c_str(), &before), 0);
    ASSERT_TRUE(Shell::InstallFile(PROBE_MODULE, device, &error)) << error;
    ASSERT_EQ(::stat(installed.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);

    // A FIFO at the name neither holds the install up nor stays.
    fs::remove(installed);
    ASSERT_EQ(::mkfifo(installed.c_str(), 0600), 0);
    // (A plain thread: this program is built without type information, and the shared state of
    // std::async would put a copy of the shared-pointer tables without it before the host's.)
    std::atomic<int> installedOk{-1};
    std::thread install([&] { installedOk = Shell::InstallFile(PROBE_MODULE, device, &error) ? 1 : 0; });
    if (!TestEnv::WaitFor([&] { return installedOk >= 0; }, 10000)) {
        ADD_FAILURE() << "the install blocked on a FIFO";
        ::close(::open(installed.c_str(), O_RDWR | O_NONBLOCK));  // lets an open go on; a read then ends
    }
    install.join();
    EXPECT_EQ(installedOk, 1) << error;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(installed)));
    fs::remove_all(installed.parent_path());
    fs::remove(victim);
}

// A run sweeps what killed runs left half written in its frame folder (never a living run's),
// and writes its sound as a new file: a link planted at the name is replaced.
TEST(RunnerFiles, FramesAndSoundLeaveNothingHalfWrittenAndFollowNoLink) {
    const fs::path folder = TestEnv::MakeTempFolder("runner-files");
    const fs::path frames = folder / "frames";
    fs::create_directories(frames);
    const std::string dead = std::to_string(TestEnv::DeadProcessId());
    const std::string living = "frame-0000.png." + std::to_string(::getppid()) + ".418207";
    for (const std::string& name : {"frame-0000.png." + dead + ".418207", "frame-0731.png." + dead + ".5",
                                    "engine.png." + dead + ".123456", living})
        std::ofstream(frames / name) << "half a picture";
    const fs::path victim = folder / "victim";
    std::ofstream(victim) << "precious";
    fs::create_symlink(victim, folder / "sound.wav");

    Frames::Options options;
    options.count = 1;
    options.framesDir = frames.string();
    options.audioFile = (folder / "sound.wav").string();
    ASSERT_EQ(Frames::Run(options), 0);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(frames)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"frame-0000.png", living}));
    EXPECT_EQ(TestEnv::FileText(victim), "precious");
    EXPECT_FALSE(fs::is_symlink(folder / "sound.wav"));
    EXPECT_EQ(TestEnv::FileText(folder / "sound.wav").substr(0, 4), "RIFF");
}
