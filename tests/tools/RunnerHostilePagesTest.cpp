// Pages that once took the engine minutes or gigabytes, through huxrun: each shows, or its error
// page does, within the page process's 20 s of processor time, and the whole run (huxrun and its
// page process) stays under 800 MiB at its peak. An honest log of thousands of broken lines shows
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
#include "huxhost/kernel/HostFile.h"
#include "support/TestEnv.h"

extern char** environ;

namespace runnerhostile {

namespace fs = std::filesystem;

constexpr long kRunPeakBytes = 800L << 20;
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

// Runs huxrun on the page, written under the test's folder: it shows, or its error page does,
// within the page process's processor time, under the run's memory bound. Its first screen.
fs::path Show(const std::string& name, const std::string& html) {
    SCOPED_TRACE(name);
    const fs::path root = fs::path(TestEnv::PicturePath("runner-hostile-pages/x")).parent_path();
    EXPECT_EQ(HostFile::Replace((root / name).string(), html.data(), html.size()), 0);
    const fs::path frames = root / (name + "-frames");
    fs::remove_all(frames);
    const Watching run = Watch({"--data", (root / "data").string(), "--frames", frames.string(), (root / name).string()});
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(run.pages.empty());
    EXPECT_LT(run.PageSeconds(), kPageSeconds + kPageSecondsSlack);
#if !HUX_SANITIZED
    EXPECT_LT(run.PeakBytes(), kRunPeakBytes) << "huxrun " << (run.huxrun.peakBytes >> 20) << " MiB";
#endif
    EXPECT_TRUE(fs::exists(frames / "engine.png"));
    return frames / "engine.png";
}

std::string Times(const std::string& part, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += part;
    return text;
}

std::string Log(int lines) {
    std::string html = "<html><body><p>";
    for (int i = 0; i < lines; ++i) html += "21:00:00 session " + std::to_string(i) + ": accepted peer ok<br>\n";
    return html + "</p></body></html>";
}

}  // namespace runnerhostile

// Each page is a test of its own: under a sanitizer a page may work several times a release
// page's processor time, and a busy machine stretches that again.

TEST(RunnerHostilePages, ALogOfThousandsOfBrokenLinesShowsAsItsFirstLinesDo) {
    using namespace runnerhostile;
    // 19,000 lines in one paragraph, each ended by a break: the log shown, not its error page.
    const fs::path log = Show("log.html", Log(19000));
    EXPECT_EQ(Text(log), Text(Show("log-start.html", Log(40))));
}

TEST(RunnerHostilePages, RowsSpanningEveryRowBelowShowTheirErrorPageWithinTheLimits) {
#if HUX_SANITIZED
    // It works to the end of its processor time, which a sanitizer multiplies: the engine's own
    // test holds the same page to the release build's limits there.
    GTEST_SKIP() << "release builds only";
#else
    using namespace runnerhostile;
    // 200 cells spanning every row below, over 9,000 rows of one cell.
    Show("spans.html", "<table><tr>" + Times("<td rowspan=65534>c</td>", 200) + "</tr>" +
                           Times("<tr><td>x</td></tr>", 9000) + "</table>");
#endif
}

TEST(RunnerHostilePages, FormattingClonedIntoEveryParagraphShowsWithinTheLimits) {
    using namespace runnerhostile;
    // 250 open formatting elements cloned into each of 19,000 paragraphs.
    std::string open;
    for (int i = 0; i < 250; ++i) open += "<b x=" + std::to_string(i) + ">";
    Show("clones.html", "<p>" + open + Times("<p>x", 19000));
}
