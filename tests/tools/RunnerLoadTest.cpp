// The viewer's load as a reader meets it through huxrun: leaving while a page that takes long to
// paint is loading ends the run at once, not when the paint would have ended.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/TestEnv.h"

extern char** environ;

namespace runnerload {

namespace fs = std::filesystem;

// The processor time a process has used, its reaped children's included (from /proc, in clock
// ticks); negative when it cannot be read.
double ProcessorSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return -1;
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    long long ticks = 0;
    // Fields 3 on: state, ..., utime (14), stime (15), cutime (16), cstime (17).
    for (int number = 3; number <= 17 && fields >> field; ++number)
        if (number >= 14) ticks += std::stoll(field);
    return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The processor time of a process and of its children still running (the engine's page process),
// which the run's own count takes in only once it reaps them.
double ProcessorSecondsWithChildren(pid_t pid) {
    double total = ProcessorSeconds(pid);
    if (total < 0) return total;
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream in(task.path() / "children");
        pid_t child = 0;
        while (in >> child) total += std::max(0.0, ProcessorSeconds(child));
    }
    return total;
}

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// A run of huxrun on the page that asks to leave at frame 150 and confirms at frame 181.
struct LeaveRun {
    bool ended = false;  // ended at its own confirm, exit 0, no frame after
    // Processor seconds of the run (its reaped children's included) from its frame before the
    // confirm to its end; negative when it never got there.
    double after = -1;
};

LeaveRun RunLeaving(const fs::path& page, const fs::path& input, const fs::path& data, const fs::path& frames) {
    LeaveRun result;
    fs::remove_all(frames);  // an earlier run's frame 180 would be taken for this one's
    std::vector<std::string> words = {HUXRUN_PATH, "--data", data.string(), "--frames", frames.string(),
                                      "--input", input.string(), page.string()};
    std::vector<char*> args;
    for (std::string& word : words) args.push_back(word.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    pid_t run = 0;
    const int spawned = ::posix_spawn(&run, HUXRUN_PATH, &files, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start huxrun";
        return result;
    }
    // The last frame drawn before the confirm is written as the frame ends; the work is under way.
    const fs::path beforeConfirm = frames / "frame-0180.png";
    double before = -1;
    const bool drawn = TestEnv::WaitFor([&] {
        int status = 0;
        if (fs::exists(beforeConfirm)) before = ProcessorSecondsWithChildren(run);
        return before >= 0 || ::waitpid(run, &status, WNOHANG) != 0;
    }, 600000);
    if (!drawn) ::kill(run, SIGKILL);
    if (before < 0 && drawn) {
        // It ended before the frame showed: reaped already by the wait above.
        ADD_FAILURE() << "the run ended before its frame 180";
        return result;
    }
    int status = 0;
    rusage used{};
    if (::wait4(run, &status, 0, &used) != run || !drawn) {
        ADD_FAILURE() << "no frame 180 in ten minutes";
        return result;
    }
    result.ended = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !fs::exists(frames / "frame-0200.png");
    result.after = Seconds(used.ru_utime) + Seconds(used.ru_stime) - before;
    return result;
}

}  // namespace runnerload

// The page's paint runs until its load's allowance of processor time (20 s) is spent; a leave that
// waited for it would spend most of that after the confirm. The run's processor time from the
// frame before the confirm to its end is bounded, not the wall clock, which a busy machine
// stretches: ending at once takes 0.05 s of it (0.3 s under the sanitizers).
TEST(RunnerLoad, LeavingDuringALongFirstPaintEndsTheRunWithoutWaitingForThePaint) {
    using namespace runnerload;
    const fs::path root = TestEnv::MakeTempFolder("runner-load");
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
    const fs::path frames = fs::path(TestEnv::PicturePath("runner-load/x")).parent_path();
    const LeaveRun run = RunLeaving(root / "layers.html", root / "leave.txt", root / "data", frames);
    EXPECT_TRUE(run.ended);
    EXPECT_LT(run.after, 5.0) << "processor seconds from the frame before the confirm to the end of the run";
}

// Leaving while the page's styles are matched, while it is laid out, while litehtml lays out a
// grid of spans with no check inside, or while the parse clones formatting elements into every
// paragraph (gigabytes), ends the run at once too: the page process is killed whatever pass it is
// in, and a page past its memory is over by then. Bounded by processor time as above: ending at
// once takes a fraction of a second of it, and work left running at the confirm takes seconds.
TEST(RunnerLoad, LeavingInEveryPassOfALoadEndsTheRunAtOnce) {
    using namespace runnerload;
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
        const LeaveRun run =
            RunLeaving(root / c.name, root / "leave.txt", root / "data", root / (std::string(c.name) + "-frames"));
        EXPECT_TRUE(run.ended);
        EXPECT_LT(run.after, 3.0) << "processor seconds from the frame before the confirm to the end of the run";
    }
}
