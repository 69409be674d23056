// Pages that once took the engine minutes or gigabytes, through huxrun: each shows, or its error
// page does, within the page process's 20 s of processor time, and the whole run (huxrun and its
// page process) stays under 600 MiB at its peak. An honest log of thousands of broken lines shows
// as its first lines do alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "huxhost/EngineLimits.h"
#include "huxhost/Sanitizers.h"
#include "support/TestEnv.h"

extern char** environ;

namespace runnerhostile {

namespace fs = std::filesystem;

constexpr long kRunPeakBytes = 600L << 20;
constexpr double kPageSeconds = EngineBudget::kPageTime.count() / 1000.0;
// The engine reads a page's processor time on a schedule (every 50 ms of its watcher's wall
// clock), which a loaded machine delays while the page process runs on: a tenth of the budget for
// that. A second more: this test's own reading misses a few milliseconds, and the new process that
// makes the error page takes some time of its own.
constexpr double kPageSecondsSlack = kPageSeconds / 10 + 1.0;

struct Watched {
    long peakBytes = 0;       // its resident memory at its peak
    double seconds = 0;       // its processor time
};

struct Watching {
    int status = -1;
    Watched huxrun;
    std::map<int, Watched> pages;  // by pid: each page process the run started
    long PeakBytes() const {
        long largest = 0;
        for (const auto& [pid, watched] : pages) largest = std::max(largest, watched.peakBytes);
        return huxrun.peakBytes + largest;  // page processes run one after another
    }
    double PageSeconds() const {
        double seconds = 0;
        for (const auto& [pid, watched] : pages) seconds += watched.seconds;
        return seconds;
    }
};

std::string Text(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Reads a process's peak resident memory and processor time; false once it is gone.
bool Read(int pid, Watched* watched) {
    const std::string status = Text("/proc/" + std::to_string(pid) + "/status");
    const size_t hwm = status.find("VmHWM:");
    if (hwm == std::string::npos) return false;
    watched->peakBytes = std::max(watched->peakBytes, std::stol(status.substr(hwm + 6)) * 1024);
    const std::string stat = Text("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return true;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i == 14 || i == 15) ticks += std::stoull(field);
    watched->seconds = std::max(watched->seconds, double(ticks) / double(sysconf(_SC_CLK_TCK)));
    return true;
}

// Runs huxrun on the page, watching it and the page processes it starts until it ends.
Watching Watch(const std::vector<std::string>& arguments) {
    Watching run;
    std::vector<char*> argv;
    std::string huxrun = HUXRUN_PATH;
    argv.push_back(huxrun.data());
    std::vector<std::string> copies = arguments;
    for (std::string& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, huxrun.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;
    for (;;) {
        Read(pid, &run.huxrun);
        std::error_code gone;
        for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", gone)) {
            std::istringstream children(Text(task.path() / "children"));
            for (int child = 0; children >> child;)
                if (Text("/proc/" + std::to_string(child) + "/comm").rfind("quillview_pages", 0) == 0)
                    Read(child, &run.pages[child]);
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace runnerhostile

TEST(RunnerHostilePages, HostilePagesShowOrTheirErrorPageWithinTheLimitsAndALongLogShows) {
    using namespace runnerhostile;
    const fs::path root = fs::path(TestEnv::PicturePath("runner-hostile-pages/x")).parent_path();
    const fs::path data = root / "data";
    auto times = [](const std::string& part, int count) {
        std::string text;
        for (int i = 0; i < count; ++i) text += part;
        return text;
    };
    auto log = [](int lines) {
        std::string html = "<html><body><p>";
        for (int i = 0; i < lines; ++i) html += "21:00:00 session " + std::to_string(i) + ": accepted peer ok<br>\n";
        return html + "</p></body></html>";
    };
    struct Case {
        const char* name;
        std::string html;
    };
    const Case cases[] = {
        // 19,000 lines in one paragraph, each ended by a break.
        {"log.html", log(19000)},
        // 200 cells spanning every row below, over 9,000 rows of one cell.
        {"spans.html", "<table><tr>" + times("<td rowspan=65534>c</td>", 200) + "</tr>" +
                           times("<tr><td>x</td></tr>", 9000) + "</table>"},
        // 250 open formatting elements cloned into each of 19,000 paragraphs.
        {"clones.html", "<p>" + [&] {
             std::string open;
             for (int i = 0; i < 250; ++i) open += "<b x=" + std::to_string(i) + ">";
             return open;
         }() + times("<p>x", 19000)},
        // Its first lines alone: what the log's first screen shows.
        {"log-start.html", log(40)},
    };
    std::map<std::string, fs::path> drawn;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(root / c.name) << c.html;
        const fs::path frames = root / (std::string(c.name) + "-frames");
        fs::remove_all(frames);
        const Watching run = Watch({"--data", data.string(), "--frames", frames.string(), (root / c.name).string()});
        EXPECT_EQ(run.status, 0);
        EXPECT_FALSE(run.pages.empty());
        EXPECT_LT(run.PageSeconds(), kPageSeconds + kPageSecondsSlack);
#if !HUX_SANITIZED
        EXPECT_LT(run.PeakBytes(), kRunPeakBytes) << "huxrun " << (run.huxrun.peakBytes >> 20) << " MiB";
#endif
        drawn[c.name] = frames / "engine.png";
        EXPECT_TRUE(fs::exists(drawn[c.name]));
    }
    // The log shown, not its error page: its first screen is that of its first lines alone.
    EXPECT_EQ(Text(drawn["log.html"]), Text(drawn["log-start.html"]));
}
