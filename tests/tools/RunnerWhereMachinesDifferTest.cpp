// The runner on a machine that differs from the one it was made on: a data folder on a disk mounted
// noexec, a module the system refuses, a link out of the data folder or a folder in the way of the
// run's files, a small address space, few open files, a full disk under the frames folder, and a
// frames folder an earlier run wrote in. Each is said with its cause and what to do, none aborts.
// Mounts are made in a private mount namespace of their own (unshare), which goes with the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "RunnerSupport.h"
#include "huxhost/Sanitizers.h"
#include "support/TestEnv.h"

namespace runnermachine {

namespace fs = std::filesystem;
using runnersupport::Outcome;
using runnersupport::Quoted;
using runnersupport::Shell;
using runnersupport::Write;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The sanitizer reserves terabytes of address space at its start.
constexpr bool kSanitized = HUX_SANITIZED;

const fs::path& SetUpFolder() { return runnersupport::SetUpDataFolder(); }
fs::path CopyOfSetUp(const fs::path& root) { return runnersupport::CopyOfSetUpDataFolder(root); }

// huxrun with its arguments, as a shell line.
std::string Huxrun(const std::string& arguments) { return std::string(HUXRUN_PATH) + " " + arguments; }

}  // namespace runnermachine

// Each case: what the run meets, its exit code and what it says. A case that needs a mount runs in
// a mount namespace of its own, skipped with the reason where none can be made; one that needs a
// small address space, skipped in a sanitized build.
TEST(RunnerMachine, WhatTheMachineDeniesIsSaidWithItsCauseAndWhatToDo) {
    using namespace runnermachine;
    const fs::path root = fs::canonical(TestEnv::MakeTempFolder("machine"));
    struct Case {
        const char* name;
        bool mounts = false;
        bool limitsAddressSpace = false;
        // Makes what the run meets under `folder`; the shell lines of the run (their output is
        // the run's, then "exit N").
        std::function<std::string(const fs::path& folder)> make;
        int status;
        std::function<std::vector<std::string>(const fs::path& folder)> said;
    };
    auto run = [](const std::string& limits, const std::string& arguments) {
        return "(" + limits + Huxrun(arguments) + "); echo \"exit $?\"\n";
    };
    const Case cases[] = {
        {"noexec", true, false,
         [&](const fs::path& folder) {
             const fs::path disk = folder / "disk";
             fs::create_directories(disk);
             return "set -e\nmount -t tmpfs -o size=64m,noexec tmpfs " + Quoted(disk) + "\ncp -a " + Quoted(SetUpFolder()) +
                    " " + Quoted(disk / "data") + "\nset +e\n" + run("", "--data " + Quoted(disk / "data"));
         },
         1,
         [](const fs::path& folder) {
             const fs::path data = folder / "disk/data";
             return std::vector<std::string>{
                 "huxrun: cannot load the viewer from the data folder " + data.string() + ": " +
                 (data / "flash0").string() +
                 " is on a disk mounted noexec, from which the system loads no module; give a --data folder on a "
                 "disk mounted without noexec\nexit 1\n"};
         }},
        {"module-refused", false, false,
         [&](const fs::path& folder) {
             const fs::path plugins = folder / "plugins";
             fs::create_directories(plugins);
             fs::copy_file(fs::path(RUNNER_PLUGIN_DIR) / "runner_plugin.rco", plugins / "runner_plugin.rco");
             Write(plugins / "runner_plugin.zmo", std::string(4096, 'x'));
             return run("", "--data " + Quoted(CopyOfSetUp(folder)) + " --plugins " + Quoted(plugins) +
                                " --plugin runner_plugin --count 1");
         },
         1,
         [](const fs::path& folder) {
             // dlopen's own words name the file and why it is no module.
             return std::vector<std::string>{"huxrun: plug-in runner_plugin failed to load (container or module): " +
                                                 (folder / "data/flash0/tzo/module/runner_plugin.zmo").string() +
                                                 ": invalid ELF header\n",
                                             "exit 1\n"};
         }},
        {"in-the-way", false, false,
         [&](const fs::path& folder) {
             const fs::path data = CopyOfSetUp(folder), outside = folder / "outside";
             fs::create_directories(outside);
             fs::create_directories(data / "flash0/quillview");
             fs::create_directory_symlink(outside, data / "flash0/quillview/pages");
             for (const char* file : {"tzo/module/quillview_plugin.zmo", "kd/http_storage.zmo"})
                 fs::create_directories(data / "flash0" / file / "kept");
             return run("", "--data " + Quoted(data));
         },
         0,
         [](const fs::path& folder) {
             const fs::path flash0 = folder / "data/flash0";
             return std::vector<std::string>{
                 "huxrun: " + (flash0 / "quillview/pages").string() + " is a link to " + (folder / "outside").string() +
                     ", out of " + flash0.string() + ", where the run reads only what is within; it is kept as " +
                     (flash0 / "quillview/pages-damaged").string() + " and made again\n",
                 "huxrun: " + (flash0 / "tzo/module/quillview_plugin.zmo").string() +
                     " is a folder, not the run's file; it is kept as " +
                     (flash0 / "tzo/module/quillview_plugin-damaged.zmo").string() + " and made again\n",
                 "huxrun: " + (flash0 / "kd/http_storage.zmo").string() + " is a folder, not the run's file; it is kept as " +
                     (flash0 / "kd/http_storage-damaged.zmo").string() + " and made again\n",
                 "viewer: page shown at frame ", "exit 0\n"};
         }},
        {"start-page-folder", false, false,
         [&](const fs::path& folder) {
             const fs::path data = CopyOfSetUp(folder);
             fs::create_directories(data / "flash0/quillview/pages/start/en.html");
             return run("", "--data " + Quoted(data));
         },
         0,
         [](const fs::path& folder) {
             const fs::path start = folder / "data/flash0/quillview/pages/start";
             return std::vector<std::string>{"huxrun: " + (start / "en.html").string() +
                                                 " is a folder, not the run's file; it is kept as " +
                                                 (start / "en-damaged.html").string() + " and made again\n",
                                             "viewer: page shown at frame ", "exit 0\n"};
         }},
        {"address-space-bare", false, true,
         [&](const fs::path& folder) {
             return run("ulimit -v 300000 && ", "--data " + Quoted(CopyOfSetUp(folder)) + " --bare --count 1");
         },
         1,
         [](const fs::path&) {
             return std::vector<std::string>{
                 "huxrun: cannot run: the address space is limited to 292 MiB (ulimit -v 300000); a run needs 480 MiB: "
                 "raise the limit (ulimit -v 491520) or lift it (ulimit -v unlimited)\nexit 1\n"};
         }},
        {"address-space-viewer", false, true,
         [&](const fs::path& folder) { return run("ulimit -v 600000 && ", "--data " + Quoted(CopyOfSetUp(folder))); },
         1,
         [](const fs::path&) {
             return std::vector<std::string>{
                 "huxrun: cannot run: the address space is limited to 585 MiB (ulimit -v 600000); a run of the viewer "
                 "needs 900 MiB: raise the limit (ulimit -v 921600) or lift it (ulimit -v unlimited)\nexit 1\n"};
         }},
        {"open-files", false, false,
         [&](const fs::path& folder) { return run("ulimit -n 16 && ", "--data " + Quoted(CopyOfSetUp(folder))); },
         1,
         [](const fs::path&) {
             return std::vector<std::string>{
                 "huxrun: cannot run: open files are limited to 16 (ulimit -n 16); a run of the viewer needs 32: "
                 "raise the limit (ulimit -n 32)\nexit 1\n"};
         }},
        {"full-frames-disk", true, false,
         [&](const fs::path& folder) {
             const fs::path disk = folder / "disk";
             fs::create_directories(disk);
             return "set -e\nmount -t tmpfs -o size=1m tmpfs " + Quoted(disk) + "\ndd if=/dev/zero of=" +
                    Quoted(disk / "fill") + " bs=64k 2>/dev/null || true\nset +e\n" +
                    run("", "--data " + Quoted(CopyOfSetUp(folder)) + " --bare --count 1 --frames " +
                                Quoted(disk / "frames"));
         },
         1,
         [](const fs::path& folder) {
             return std::vector<std::string>{"huxrun: frame 0: cannot write " +
                                             (folder / "disk/frames/frame-0000.png").string() +
                                             ": No space left on device; free some space on its disk and run "
                                             "again\n"};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.limitsAddressSpace && kSanitized) {
            std::printf("skipped %s: a sanitized build cannot start within a small address space\n", c.name);
            continue;
        }
        const fs::path folder = root / c.name;
        fs::create_directories(folder);
        const fs::path script = folder / "run.sh";
        Write(script, c.make(folder));
        const Outcome ran = Shell((c.mounts ? "unshare -Urm sh " : "sh ") + Quoted(script));
        if (c.mounts && !Contains(ran.output, "exit ")) {
            std::printf("skipped %s: no file system of its own can be mounted here: %s\n", c.name, ran.output.c_str());
            continue;
        }
        for (const std::string& said : c.said(folder)) EXPECT_TRUE(Contains(ran.output, said)) << said << "\nin\n" << ran.output;
        EXPECT_TRUE(Contains(ran.output, "exit " + std::to_string(c.status) + "\n")) << ran.output;
        EXPECT_FALSE(Contains(ran.output, "Aborted")) << ran.output;
        // Nothing was written through the link out.
        if (fs::exists(folder / "outside")) {
            EXPECT_TRUE(fs::is_empty(folder / "outside"));
        }
    }
}

// Few open files (ulimit -n 32), as a login can set: the start page, with its links and picture,
// shows as it does without a limit, pixel for pixel.
TEST(RunnerMachine, APageShowsWithFewOpenFiles) {
    using namespace runnermachine;
    const fs::path root = fs::canonical(TestEnv::MakeTempFolder("machine-files"));
    const fs::path data = CopyOfSetUp(root);
    const Outcome free = Shell(Huxrun("--data " + Quoted(data) + " --frames " + Quoted(root / "free")));
    ASSERT_EQ(free.status, 0) << free.output;
    const Outcome limited =
        Shell("sh -c \"ulimit -n 32 && exec " + Huxrun("--data " + Quoted(data) + " --frames " + Quoted(root / "limited")) + "\"");
    EXPECT_EQ(limited.status, 0) << limited.output;
    const std::string drawn = TestEnv::FileText((root / "free/engine.png").string());
    ASSERT_FALSE(drawn.empty());
    EXPECT_TRUE(TestEnv::FileText((root / "limited/engine.png").string()) == drawn) << "not the page drawn without a limit";
}

// A run writes into a frames folder an earlier, longer run wrote in: it removes the earlier run's
// frames (files of its own names alone) before it writes, so that its last frame is its own.
TEST(RunnerMachine, ARunRemovesTheFramesAnEarlierRunLeft) {
    using namespace runnermachine;
    const fs::path root = fs::canonical(TestEnv::MakeTempFolder("machine-frames"));
    const fs::path data = CopyOfSetUp(root), frames = root / "frames";
    const Outcome longer = Shell(Huxrun("--data " + Quoted(data) + " --bare --count 6 --frames " + Quoted(frames)));
    ASSERT_EQ(longer.status, 0) << longer.output;
    ASSERT_TRUE(fs::exists(frames / "frame-0005.png"));
    // What is not the runner's own stays: other names, and a folder at a frame's name.
    Write(frames / "engine.png", "an earlier page");
    Write(frames / "frame-99999.png", "a frame of a long replay");
    Write(frames / "notes.txt", "mine");
    Write(frames / "frame-12.png", "not a name the runner writes");
    Write(frames / "frame-0001.png.old", "mine");
    fs::create_directories(frames / "frame-0400.png");
    const Outcome shorter = Shell(Huxrun("--data " + Quoted(data) + " --bare --count 2 --frames " + Quoted(frames)));
    ASSERT_EQ(shorter.status, 0) << shorter.output;
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(frames)) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"frame-0000.png", "frame-0001.png", "frame-0001.png.old", "frame-0400.png",
                                              "frame-12.png", "notes.txt"}));
}
