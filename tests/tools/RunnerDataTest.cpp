// The runner on a data folder that another run holds, or where links and FIFOs were planted in
// place of its own files: a second run is refused at once, and nothing blocks, crashes or is
// written outside the folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/TestEnv.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Ran {
    int status;
    std::string output;
    double seconds;
};

// Runs huxrun to its end, or for at most `limit` seconds (the run is then stopped: a hang fails
// the test instead of holding it).
Ran RunFor(int limit, const std::string& arguments) {
    const auto start = std::chrono::steady_clock::now();
    const std::string command =
        "timeout -s KILL " + std::to_string(limit) + " " + HUXRUN_PATH + " " + arguments + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    Ran ran{-1, {}, 0};
    if (pipe == nullptr) return ran;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) ran.output += buffer;
    const int status = ::pclose(pipe);
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ran.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return ran;
}

}  // namespace

// While one run holds a data folder (here still in its set-up), a second on the same folder stops
// at once with exit code 3 and names the first; once the first is gone, however it ended, the
// folder is free again.
TEST(RunnerData, ASecondRunOnOneFolderIsRefusedAtOnce) {
    const std::string root = TestEnv::MakeTempFolder("runner-second");
    const std::string data = root + "/data";
    const std::string program = HUXRUN_PATH;
    const std::string log = root + "/first.txt";
    std::vector<std::string> words = {program, "--data", data, "--bare", "--count", "100000"};
    std::vector<char*> args;
    for (std::string& word : words) args.push_back(word.data());
    args.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);  // its own group, so that its set-up goes with it
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    pid_t first = 0;
    ASSERT_EQ(::posix_spawn(&first, program.c_str(), &files, &attributes, args.data(), environ), 0);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    const std::string holder = std::to_string(first) + "\n";
    const bool held = TestEnv::WaitFor([&] { return TestEnv::FileText(data + "/huxrun.lock") == holder; }, 60000);

    const Ran second = held ? RunFor(120, "--data " + data + " --bare --count 1") : Ran{};
    ::kill(-first, SIGKILL);
    int status = 0;
    ::waitpid(first, &status, 0);
    ASSERT_TRUE(held) << TestEnv::FileText(log);
    EXPECT_EQ(second.status, 3) << second.output;
    EXPECT_NE(second.output.find("huxrun: the data folder " + data + " is in use by another huxrun (process " +
                                 std::to_string(first) + ")"),
              std::string::npos)
        << second.output;
    EXPECT_LT(second.seconds, 20.0) << "refused before the set-up, not after";
    EXPECT_EQ(second.output.find("data folder:"), std::string::npos) << "it went on: " << second.output;

    const Ran after = RunFor(300, "--data " + data + " --bare --count 1");
    EXPECT_EQ(after.status, 0) << after.output;
}

// Links and FIFOs planted in place of the runner's own files: the set-up's list and the table file
// as FIFOs (once either held the run for good), links at the table file's old temporary name and
// at the installed viewer and cookie-storage modules (once written through, into the file they
// name), the cookie store as a FIFO (once the viewer showed no page). The viewer still shows its
// page in bounded time, the files the links name are untouched, and the runner's files are its own
// regular files again.
TEST(RunnerData, PlantedLinksAndFifosNeitherBlockNorAreWrittenThrough) {
    const std::string root = TestEnv::MakeTempFolder("runner-planted");
    const fs::path data = root + "/data";
    const std::string run = "--data " + data.string() + " --frames " + root + "/frames";
    const Ran first = RunFor(300, run);
    ASSERT_EQ(first.status, 0) << first.output;

    const fs::path victim = root + "/victim";
    std::ofstream(victim) << "precious";
    const fs::path fifos[] = {data / "flash0/font/checked.txt", data / "flash0/charset/tables.bin",
                              data / "flash1/http_cookies.txt"};
    const fs::path links[] = {data / "flash0/charset/tables.bin.tmp", data / "flash0/kd/http_storage.zmo",
                              data / "flash0/tzo/module/quillview_plugin.zmo"};
    for (const fs::path& at : fifos) {
        fs::remove(at);
        ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0) << at;
    }
    for (const fs::path& at : links) {
        fs::remove(at);
        fs::create_symlink(victim, at);
    }
    const Ran planted = RunFor(300, run);
    EXPECT_EQ(planted.status, 0) << planted.output;
    EXPECT_NE(planted.output.find("viewer: page shown at frame"), std::string::npos) << planted.output;
    EXPECT_EQ(TestEnv::FileText(victim), "precious");
    for (const fs::path& at : {fifos[0], fifos[1], links[1], links[2]})
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at))) << at;
    EXPECT_EQ(TestEnv::FileText(links[1]), TestEnv::FileText(fs::path(HUXRUN_PATH).parent_path() / "plugins/http_storage.zmo"));
}
