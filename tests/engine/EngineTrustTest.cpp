// The module trusts nothing its page process sends: a stand-in page process that answers as the
// real one and then misbehaves as one a page took over might leaves the shell running, showing the
// page's error page, stopping at once and with no process of it left.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "EngineFixture.h"
#include "EnginePage.h"
#include "huxhost/Sanitizers.h"
#include "support/TestEnv.h"

using namespace EngineTest;
namespace Control = QuillViewEngineControl;

namespace {

// Processes running the stand-in's executable that are this test process's: its page processes
// (its children) and what they started (in their groups, which outlive them), zombies left out
// (they hold nothing). Other copies of the tests run stand-ins of their own meanwhile.
std::vector<int> StandIns() {
    static std::set<long> groups;  // of this process's page processes, as each was seen
    std::vector<int> found;
    std::error_code error;
    const std::filesystem::path standIn = std::filesystem::canonical(HUX_PAGES_STAND_IN, error);
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code unread;
        if (std::filesystem::read_symlink(entry.path() / "exe", unread) != standIn || unread) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(line.substr(close + 2));
        char state = 0;
        long parent = 0, group = 0;
        if (!(fields >> state >> parent >> group)) continue;
        if (parent == long(::getpid())) groups.insert(group);
        if (state != 'Z' && groups.count(group) > 0) found.push_back(std::stoi(name));
    }
    return found;
}

// A stop returns within a second; on a busy machine reaping a large process may take longer, and
// a stop that waited for a request would take its whole limit, or for ever.
constexpr auto kStopBound = std::chrono::seconds(10);

class EngineTrust : public StandInFixture {};

}  // namespace

TEST_F(EngineTrust, AMisbehavingPageProcessIsEndedAndLeavesNothing) {
    struct Case {
        const char* misbehaviour;
        const char* error;  // what the page shows as its error ("": the page shows)
        int loadMs = 0;       // a load's processor time, 0 for the engine's own
        int noProgressMs = 0; // how long it may do almost no work, 0 for the engine's own
        const char* limit = "";  // the limit its error page names
        int refused = 0;      // calls the sandbox's list does not name
        int withinMs = 0;     // ended or shown this long after it was asked for, at most (0: any)
    };
    const Case cases[] = {
        // The canvas is sealed: the truncate fails, the page shows (where the sandbox's list,
        // which refuses the call first, is missing).
        {"truncate", "", 0, 0, "", 1},
        // Killed for its processor time though it began its answer.
        {"spin", "took too long to show", 3000, 0, "(more than 3 s of work)"},
        // Stopped with its answer begun: nothing more comes.
        {"stop", "stopped responding", 0, 2000, "(it did almost no work for 2 s)"},
        // Its answer dripped a byte at a time, doing no work between: bytes are no work.
        {"drip", "stopped responding", 0, 2000, "(it did almost no work for 2 s)"},
        // Dripped faster than the module's waits for a byte last: still no work.
        {"fast drip", "stopped responding", 0, 2000, "(it did almost no work for 2 s)"},
        // Its answer held, with a little work each second.
        {"hold 10", "stopped responding", 0, 2000, "(it did almost no work for 2 s)"},
        {"hold 50", "stopped responding", 0, 2000, "(it did almost no work for 2 s)"},
        // Its answer in small pieces 0.5 ms apart, asleep between: looked at all the same.
        {"stream", "stopped responding", 0, 2000, "(it did almost no work for 2 s)", 0, 10000},
        // Working only from 40 ms after its messages were drained: that tells it nothing of when
        // it is looked at.
        {"after drain", "stopped responding", 0, 2000, "(it did almost no work for 2 s)", 0, 15000},
        // Asleep most of a short no-progress limit, then holding its error page's request: the
        // two are one load, held to one limit (the second alone would end 7 s after the first).
        {"late held error page", "could not be shown", 0, 6000, "", 0, 9500},
        // A reason of its own for a first view it did not paint, then deaf and spinning: not
        // sent back to it, so nothing waits on it.
        {"long why", "could not be shown"},
        // Working past the no-progress limit with nothing sent, within its time: shown.
        {"compute", "", 0, 1000},
        // Reading the disk past any page's needs, a little work a second besides.
        {"busy read", "could not be shown"},
        // A size no answer can be, with 9 bytes: refused at its header.
        {"huge", "could not be shown"},
        // Counts past the element bound, in bytes enough for them.
        {"counts", "could not be shown"},
        {"targets", "could not be shown"},
        // Memory refused outside a page's budget.
        {"too large", "too large to show"},
        // All an honest page at the bounds can hold: shown, and left at once.
        {"largest", ""},
        // A child holding the sockets and the memory goes with the process.
        {"fork", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.misbehaviour);
        m_refusedExpected += uint64_t(c.refused);
        Control::SubstitutePages(HUX_PAGES_STAND_IN, {c.misbehaviour});
        ASSERT_EQ(qorQVUIStop(), 0);
        ASSERT_EQ(qorQVUIStart(&m_block), 0);
        Show("file:///good.html");
        EXPECT_EQ(Control::PageError(), "");
        EXPECT_TRUE(Word("good"));
        EXPECT_FALSE(StandIns().empty());
        // The case's own limits, for its page alone.
        Control::LimitLoads(c.loadMs, 0);
        Control::LimitNoProgress(c.noProgressMs);
        const auto asked = std::chrono::steady_clock::now();
        Show("file:///misbehave.html");
        if (c.withinMs > 0) {
            // Sanitized, the stand-in's own sends cost it several times the processor time, and it
            // is found working at more looks: fewer of its seconds are quiet.
            const int within = HUX_SANITIZED ? 4 * c.withinMs : c.withinMs;
            EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(within));
        }
        EXPECT_EQ(Control::Address(), "file:///misbehave.html");
        EXPECT_EQ(Control::PageError(), c.error);
        if (*c.error == '\0') {
            EXPECT_TRUE(Word("misbehaving"));
        }
        EXPECT_NE(ShownText().find(c.limit), std::string::npos) << ShownText();
        Control::LimitLoads(0, 0);
        Control::LimitNoProgress(0);
        const auto before = std::chrono::steady_clock::now();
        ASSERT_EQ(qorQVUIStop(), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - before, kStopBound);
        EXPECT_EQ(Control::PagesProcess(), -1);
        // On a busy machine a thread of the engine may outlast the stop's short wait, which then
        // leaves it to end by itself: it must end.
        EXPECT_TRUE(TestEnv::WaitFor([] { return Control::LeftBehind() == 0; }, 10000));
        // Its group went with it: nothing it started stays (a child ends as it is killed).
        EXPECT_TRUE(TestEnv::WaitFor([] { return StandIns().empty(); }, 10000))
            << ::testing::PrintToString(StandIns());
        Control::SubstitutePages({}, {});
        ASSERT_EQ(qorQVUIStart(&m_block), 0);
    }
    Show("file:///good.html");
    EXPECT_TRUE(Word("good"));
}

// A page process kept from a processor (the machine busy with work of a higher priority, or a
// small quota) wants to work: however many seconds it waits, it is not ended as one that does none,
// and its page shows once it runs.
TEST_F(EngineTrust, APageProcessWaitingForAProcessorIsNotEndedAsQuiet) {
    Control::SubstitutePages(HUX_PAGES_STAND_IN, {"compute"});
    ASSERT_EQ(qorQVUIStop(), 0);
    ASSERT_EQ(qorQVUIStart(&m_block), 0);
    Show("file:///good.html");
    ASSERT_TRUE(Word("good"));
    // Its threads on one processor of this test's, at the lowest priority, beside spinners there.
    cpu_set_t ours;
    ASSERT_EQ(::sched_getaffinity(0, sizeof ours, &ours), 0);
    int processor = 0;
    while (!CPU_ISSET(processor, &ours)) ++processor;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(processor, &one);
    const std::string tasks = "/proc/" + std::to_string(Control::PagesProcess()) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        const pid_t thread = pid_t(std::stoi(task.path().filename().string()));
        const sched_param lowest{};
        if (::sched_setaffinity(thread, sizeof one, &one) != 0 || ::sched_setscheduler(thread, SCHED_IDLE, &lowest) != 0)
            GTEST_SKIP() << "the page process's threads cannot be scheduled here: " << std::strerror(errno);
    }
    constexpr auto kStarved = std::chrono::seconds(4);
    std::vector<std::thread> spinners;
    for (int i = 0; i < 8; ++i)
        spinners.emplace_back([&one, kStarved] {
            ::sched_setaffinity(0, sizeof one, &one);
            const auto until = std::chrono::steady_clock::now() + kStarved;
            while (std::chrono::steady_clock::now() < until) {
            }
        });
    // Quiet seconds would end it after one; it computes three seconds of its own once it runs.
    Control::LimitNoProgress(1000);
    ASSERT_EQ(qorQVUIOpenUrl("file:///misbehave.html", nullptr, 0), 0);
    for (std::thread& spinner : spinners) spinner.join();
    // Starved only while the spinners ran: whatever else runs on that processor then does not
    // starve it further.
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        const pid_t thread = pid_t(std::stoi(task.path().filename().string()));
        const sched_param normal{};
        ::sched_setscheduler(thread, SCHED_OTHER, &normal);
        ::sched_setaffinity(thread, sizeof ours, &ours);
    }
    Settle();
    EXPECT_EQ(Control::PageError(), "");
    EXPECT_TRUE(Word("misbehaving"));
}

// On a machine busy with twice as many spinning threads as it has processors, at nice 10 as a
// build beside the reader's work would run (and as the tests running beside this one would
// rather have it), the module's own watch among those starved, a held or dripping answer is still
// ended as one that does no work, and a process that computes its answer is not.
TEST_F(EngineTrust, OnABusyMachineHeldAnswersEndAndWorkShows) {
    cpu_set_t ours;
    ASSERT_EQ(::sched_getaffinity(0, sizeof ours, &ours), 0);
    std::atomic<bool> stop{false};
    std::vector<std::thread> spinners;
    // Bounded, should the test be held up.
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    for (int i = 0; i < 2 * CPU_COUNT(&ours); ++i)
        spinners.emplace_back([&stop, until] {
            ::setpriority(PRIO_PROCESS, id_t(::gettid()), 10);
            while (!stop.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < until) {
            }
        });
    struct Case {
        const char* misbehaviour;
        const char* error;
    };
    for (const Case& c : {Case{"hold 10", "stopped responding"}, Case{"hold 50", "stopped responding"},
                          Case{"fast drip", "stopped responding"}, Case{"compute", ""}}) {
        SCOPED_TRACE(c.misbehaviour);
        Control::SubstitutePages(HUX_PAGES_STAND_IN, {c.misbehaviour});
        ASSERT_EQ(qorQVUIStop(), 0);
        ASSERT_EQ(qorQVUIStart(&m_block), 0);
        Show("file:///good.html");
        Control::LimitNoProgress(2000);
        Show("file:///misbehave.html");
        EXPECT_EQ(Control::PageError(), c.error);
        Control::LimitNoProgress(0);
    }
    stop = true;
    for (std::thread& spinner : spinners) spinner.join();
    Control::SubstitutePages({}, {});
    ASSERT_EQ(qorQVUIStop(), 0);
    ASSERT_EQ(qorQVUIStart(&m_block), 0);
}

// Back during a load whose process holds its answer ends that load within a second, whatever the
// process does meanwhile: the reader is not kept waiting for the process to be found quiet.
TEST_F(EngineTrust, BackEndsAHeldLoadAtOnce) {
    // The error page's request that follows a first view the process says it could not show is
    // the same load's, held as long.
    for (const char* misbehaviour : {"hold 10", "stop", "held error page", "stream", "spin"}) {
        SCOPED_TRACE(misbehaviour);
        Control::SubstitutePages(HUX_PAGES_STAND_IN, {misbehaviour});
        ASSERT_EQ(qorQVUIStop(), 0);
        ASSERT_EQ(qorQVUIStart(&m_block), 0);
        Show("file:///good.html");
        const uint64_t before = LatestPages().generation;
        ASSERT_EQ(qorQVUIOpenUrl("file:///misbehave.html", nullptr, 0), 0);
        // Held for a while before back: longer than it takes to begin holding.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto pressed = std::chrono::steady_clock::now();
        qorQVUIKey(Control::kKeyBack, 1, 0);
        qorQVUIKey(Control::kKeyBack, 0, 0);
        // Within a second (with room for a busy machine), far less than the quiet limit (60 s).
        EXPECT_EQ(WaitForPagesEndAfter(before - 1, 30000), "stopped");
        EXPECT_LT(std::chrono::steady_clock::now() - pressed, std::chrono::milliseconds(1500));
        EXPECT_TRUE(Control::WaitForLoads(30000));
        Settle();
        EXPECT_EQ(Control::Address(), "file:///good.html");
        EXPECT_EQ(Control::PageError(), "");
        Show("file:///good.html");
        EXPECT_TRUE(Word("good"));
    }
    Control::SubstitutePages({}, {});
    ASSERT_EQ(qorQVUIStop(), 0);
    ASSERT_EQ(qorQVUIStart(&m_block), 0);
}

// A process that sends its answer in bursts of just over the bytes a second that count as
// progress, asleep between, does no work: it is ended as quiet within the no-progress limit, not
// when its answer, as long as any may be, ends many minutes later. Back and the next page work.
TEST_F(EngineTrust, AnAnswerSentInBurstsIsEndedAsQuiet) {
    Control::SubstitutePages(HUX_PAGES_STAND_IN, {"bursts"});
    ASSERT_EQ(qorQVUIStop(), 0);
    ASSERT_EQ(qorQVUIStart(&m_block), 0);
    Show("file:///good.html");
    const uint64_t before = LatestPages().generation;
    Control::LimitNoProgress(2000);
    ASSERT_EQ(qorQVUIOpenUrl("file:///misbehave.html", nullptr, 0), 0);
    // Quiet from its first second: ended after two, with time to spare on a busy machine.
    const bool ended = Control::WaitForLoads(30000);
    EXPECT_TRUE(ended);
    if (ended) {
        EXPECT_EQ(WaitForPagesEndAfter(before - 1, 1000), EnginePage::kStoppedResponding);
        qorQVUIUpdate(1, 0, 0, 0);
        EXPECT_EQ(Control::PageError(), EnginePage::kStoppedResponding);
        EXPECT_NE(ShownText().find("(it did almost no work for 2 s)"), std::string::npos) << ShownText();
    } else {
        // Held: back must still end it.
        qorQVUIKey(Control::kKeyBack, 1, 0);
        qorQVUIKey(Control::kKeyBack, 0, 0);
        EXPECT_TRUE(Control::WaitForLoads(30000));
    }
    RunRealPages();
}

// A paint of tiles ahead, which the painter asks for unbidden once it painted a view, held by its
// process: sent in bursts, it is ended as quiet within the no-progress limit; held asleep, back to
// another page frees the painter at once, not after that limit. Either way the page shown after
// back steps down, and stop works meanwhile.
TEST_F(EngineTrust, APaintAheadHeldLeavesThePainterFreeAfterBack) {
    std::string lines;
    for (int i = 0; i < 200; ++i) lines += "<p>line " + std::to_string(i) + "</p>";
    WritePage("misbehave-long.html", "<html><body>" + lines + "</body></html>");
    WritePage("long.html", "<html><body>" + lines + "</body></html>");
    struct Case {
        const char* misbehaviour;
        int noProgressMs;  // 0: the engine's own
    };
    for (const Case& c : {Case{"ahead bursts", 2000}, Case{"ahead held", 0}}) {
        SCOPED_TRACE(c.misbehaviour);
        Control::SubstitutePages(HUX_PAGES_STAND_IN, {c.misbehaviour});
        ASSERT_EQ(qorQVUIStop(), 0);
        ASSERT_EQ(qorQVUIStart(&m_block), 0);
        Show("file:///long.html");
        Control::LimitNoProgress(c.noProgressMs);
        Show("file:///misbehave-long.html");
        EXPECT_EQ(Control::PageError(), "");
        EXPECT_TRUE(Word("line"));
        // A step down: the painter paints it, then the tiles ahead of it.
        qorQVUIKey(Control::kKeyDown, 1, 0);
        qorQVUIKey(Control::kKeyDown, 0, 0);
        EXPECT_TRUE(Control::WaitForLoads(30000));
        // Longer than it takes to begin holding; then back, as the reader would press it.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        qorQVUIKey(Control::kKeyBack, 1, 0);
        qorQVUIKey(Control::kKeyBack, 0, 0);
        EXPECT_TRUE(Control::WaitForLoads(30000));
        qorQVUIUpdate(1, 0, 0, 0);
        EXPECT_EQ(Control::Address(), "file:///long.html");
        // Within a few seconds on a busy machine, far less than the engine's quiet limit (60 s).
        const std::vector<uint32_t> before(Front(), Front() + kEngineScreenWidth * kEngineScreenHeight);
        qorQVUIKey(Control::kKeyDown, 1, 0);
        qorQVUIKey(Control::kKeyDown, 0, 0);
        EXPECT_TRUE(Control::WaitForLoads(30000));
        qorQVUIUpdate(1, 0, 0, 0);
        EXPECT_FALSE(std::equal(before.begin(), before.end(), Front()));
        Control::LimitNoProgress(0);
        const auto stopping = std::chrono::steady_clock::now();
        ASSERT_EQ(qorQVUIStop(), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - stopping, kStopBound);
        Control::SubstitutePages({}, {});
        ASSERT_EQ(qorQVUIStart(&m_block), 0);
    }
    Show("file:///good.html");
    EXPECT_TRUE(Word("good"));
}

// A process that refuses each paint as one that had ended is replaced only a few times:
// the page then shows why, rather than being loaded again without end.
TEST_F(EngineTrust, APageProcessThatNeverTakesAPaintIsReplacedOnlySoOften) {
    std::string lines;
    for (int i = 0; i < 200; ++i) lines += "<p>line " + std::to_string(i) + "</p>";
    WritePage("misbehave-long.html", "<html><body>" + lines + "</body></html>");
    Control::SubstitutePages(HUX_PAGES_STAND_IN, {"untaken"});
    ASSERT_EQ(qorQVUIStop(), 0);
    ASSERT_EQ(qorQVUIStart(&m_block), 0);
    const uint64_t loadsBefore = Control::GlyphsDrawn() >> 32;
    Show("file:///misbehave-long.html");
    EXPECT_EQ(Control::PageError(), "");
    // Ended while idle: the next paint loads the page again, in a process that takes no paint.
    const int pid = Control::PagesProcess();
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    ASSERT_TRUE(TestEnv::WaitFor([pid] { return PagesEnded(pid); }, 60000));
    qorQVUIKey(Control::kKeyDown, 1, 0);
    qorQVUIKey(Control::kKeyDown, 0, 0);
    EXPECT_TRUE(TestEnv::WaitFor([] { return Control::PageError() == "could not be shown"; }, 60000))
        << Control::PageError();
    // The stand-in counts those loads in the high half of its glyphs drawn.
    EXPECT_LE((Control::GlyphsDrawn() >> 32) - loadsBefore, 4u);
    const auto before = std::chrono::steady_clock::now();
    ASSERT_EQ(qorQVUIStop(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - before, kStopBound);
    EXPECT_TRUE(TestEnv::WaitFor([] { return StandIns().empty(); }, 10000));
    Control::SubstitutePages({}, {});
    ASSERT_EQ(qorQVUIStart(&m_block), 0);
}

// A load that spins while the painter's paint waits (in the control surface's stall, spending no
// time): the process is killed for the time, and the page shown is loaded again and painted in
// the next one, not replaced by an error page giving the load's reason.
TEST_F(EngineTrust, APaintCaughtByALoadsKillKeepsItsPage) {
    std::string lines;
    for (int i = 0; i < 200; ++i) lines += "<p>line " + std::to_string(i) + "</p>";
    WritePage("long.html", "<html><body>" + lines + "</body></html>");
    Control::SubstitutePages(HUX_PAGES_STAND_IN, {"spin"});
    Control::LimitLoads(3000, 0);
    ASSERT_EQ(qorQVUIStop(), 0);
    ASSERT_EQ(qorQVUIStart(&m_block), 0);
    Show("file:///long.html");
    const int first = Control::PagesProcess();
    Control::StallPaints(600000);
    qorQVUIKey(Control::kKeyDown, 1, 0);
    qorQVUIKey(Control::kKeyDown, 0, 0);
    ASSERT_TRUE(TestEnv::WaitFor([] { return Control::Stalled(); }, 60000));
    ASSERT_EQ(qorQVUIOpenUrl("file:///misbehave.html", nullptr, 0), 0);
    // The paint waits again in the next process, its page no error page.
    EXPECT_TRUE(TestEnv::WaitFor(
        [first] {
            const int now = Control::PagesProcess();
            return now > 0 && now != first && Control::Stalled();
        },
        60000));
    EXPECT_EQ(Control::Address(), "file:///long.html");
    EXPECT_EQ(Control::PageError(), "");
    Control::StallPaints(0);
    Settle();
    EXPECT_EQ(Control::Address(), "file:///misbehave.html");
    EXPECT_EQ(Control::PageError(), "took too long to show");
}

// The page process ends while idle (the system's memory killer) and the next key's paint loads
// the page again in a new one: as it was loaded, in the reading language, so that a page that
// declares no encoding keeps its text.
TEST_F(EngineTrust, TheReloadAfterAnEndKeepsThePagesEncoding) {
    std::string lines;
    for (int i = 0; i < 100; ++i) lines += "<p>\xCF\xF0\xE8\xE2\xE5\xF2 " + std::to_string(i) + "</p>";
    WritePage("cp1251.html", "<html><body style='font-size:20px'>" + lines + "</body></html>");
    ASSERT_EQ(qorQVUIStop(), 0);
    m_block.language = 8;  // Russian: undeclared bytes that are no UTF-8 read as windows-1251
    ASSERT_EQ(qorQVUIStart(&m_block), 0);
    Show("file:///cp1251.html");
    ASSERT_TRUE(Word("\u041F\u0440\u0438\u0432\u0435\u0442"));
    Key(Control::kKeyDown);
    const std::vector<uint32_t> fresh(Front(), Front() + kEngineScreenWidth * kEngineScreenHeight);
    Key(Control::kKeyUp);
    const int pid = Control::PagesProcess();
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    // Wholly ended before the key: its end is seen as the paint is sent.
    ASSERT_TRUE(TestEnv::WaitFor([pid] { return PagesEnded(pid); }, 60000));
    Key(Control::kKeyDown);
    SavePng("reload-cp1251");
    EXPECT_NE(Control::PagesProcess(), pid);
    EXPECT_EQ(Control::PageError(), "");
    EXPECT_TRUE(Word("\u041F\u0440\u0438\u0432\u0435\u0442"));
    EXPECT_TRUE(std::equal(fresh.begin(), fresh.end(), Front()));
}

// A page process that floods its standard error with escape sequences and reads its input: the
// shell's standard error (a file here) holds a bounded number of its lines, each named and with
// no control character, its output and the shell's input are none of its, and the next page shows.
TEST_F(EngineTrust, APageProcessesMessagesAreBoundedAndHarmless) {
    const size_t bound = HUX_SANITIZED ? size_t(1) << 20 : size_t(16) << 10;
    const std::string errorPath = TestEnv::MakeTempFolder("messages") + "/stderr";
    const std::string outputPath = TestEnv::MakeTempFolder("output") + "/stdout";
    // The shell's input a pipe nobody writes to: read, it would wait for ever.
    int input[2];
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    Control::SubstitutePages(HUX_PAGES_STAND_IN, {"noisy"});
    ASSERT_EQ(qorQVUIStop(), 0);
    const int savedError = ::dup(STDERR_FILENO);
    const int savedOutput = ::dup(STDOUT_FILENO);
    const int savedInput = ::dup(STDIN_FILENO);
    const int errorFile = ::open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int outputFile = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(errorFile, 0);
    ASSERT_GE(outputFile, 0);
    std::fflush(stdout);
    ::dup2(errorFile, STDERR_FILENO);
    ::dup2(outputFile, STDOUT_FILENO);
    ::dup2(input[0], STDIN_FILENO);
    ASSERT_EQ(qorQVUIStart(&m_block), 0);
    Show("file:///misbehave.html");
    const std::string error = Control::PageError();
    const bool shown = Word("misbehaving").has_value();
    ASSERT_EQ(qorQVUIStop(), 0);  // its last messages, and the count of those left out
    ::dup2(savedError, STDERR_FILENO);
    ::dup2(savedOutput, STDOUT_FILENO);
    ::dup2(savedInput, STDIN_FILENO);
    for (int fd : {savedError, savedOutput, savedInput, errorFile, outputFile, input[0], input[1]}) ::close(fd);
    EXPECT_EQ(error, "");
    EXPECT_TRUE(shown);
    const std::string messages = TestEnv::FileText(errorPath);
    const std::string leftOut = " more bytes of its messages left out\n";
    EXPECT_LE(messages.size(), bound + 100);
    EXPECT_GE(messages.size(), bound / 2);
    EXPECT_NE(messages.find(leftOut), std::string::npos);
    EXPECT_EQ(messages.find('\x1b'), std::string::npos);
    EXPECT_EQ(messages.find('\x07'), std::string::npos);
    EXPECT_EQ(messages.find("\xC2\x9B"), std::string::npos);
    EXPECT_EQ(messages.find('\xFF'), std::string::npos);
    std::istringstream lines(messages);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        ASSERT_EQ(line.rfind("quillview_pages: ", 0), 0u) << line;
    }
    EXPECT_GT(count, 100);
    EXPECT_EQ(TestEnv::FileText(outputPath).find("noisy"), std::string::npos);
    Control::SubstitutePages({}, {});
    ASSERT_EQ(qorQVUIStart(&m_block), 0);
    Show("file:///good.html");
    EXPECT_EQ(Control::PageError(), "");
    EXPECT_TRUE(Word("good"));
}

namespace {

// A control group whose reads from one disk the system holds to a rate: made for the test, gone
// with it. Empty when the machine allows none (no blkio controller, not permitted).
class ThrottledReads {
public:
    ThrottledReads(const std::string& onFolder, uint64_t bytesASecond) {
        struct stat folder{};
        if (::stat(onFolder.c_str(), &folder) != 0) {
            m_why = "the folder cannot be looked at";
            return;
        }
        // Held on the whole disk: a partition names its disk's numbers in its parent's folder.
        std::string device = std::to_string(major(folder.st_dev)) + ":" + std::to_string(minor(folder.st_dev));
        const std::string block = "/sys/dev/block/" + device;
        if (std::filesystem::exists(block + "/partition")) device = TestEnv::FileText(block + "/../dev");
        while (!device.empty() && device.back() == '\n') device.pop_back();
        if (!std::filesystem::exists(block)) {
            m_why = "the folder is on no block device (" + device + ")";
            return;
        }
        const std::string root = "/sys/fs/cgroup/blkio";
        if (!std::filesystem::exists(root + "/blkio.throttle.read_bps_device"))
            {
            m_why = "no blkio controller at " + root;
            return;
        }
        static int made = 0;
        m_group = root + "/hux-test-" + std::to_string(::getpid()) + "-" + std::to_string(++made);
        if (::mkdir(m_group.c_str(), 0700) != 0 && errno != EEXIST) {
            m_why = "a control group cannot be made here: " + std::string(std::strerror(errno));
            m_group.clear();
            return;
        }
        if (!Write("blkio.throttle.read_bps_device", device + " " + std::to_string(bytesASecond)))
            m_why = "reads from " + device + " cannot be held to a rate here: " + std::strerror(errno);
    }
    ~ThrottledReads() {
        if (m_group.empty()) return;
        // Its processes ended or were moved out before it goes.
        TestEnv::WaitFor([this] { return ::rmdir(m_group.c_str()) == 0 || errno == ENOENT; }, 10000);
    }
    const std::string& Why() const { return m_why; }
    bool Move(int pid) { return Write("cgroup.procs", std::to_string(pid)); }

private:
    bool Write(const std::string& file, const std::string& text) {
        const int fd = ::open((m_group + "/" + file).c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
        const int error = errno;
        ::close(fd);
        errno = error;
        return written;
    }
    std::string m_group;
    std::string m_why;
};

// A page process that holds the request freeing the pages shown before, once the reader left its
// page for another.
class EngineHeldFree : public StandInFixture {
protected:
    enum class Way { kBack, kNewPage, kStop };

    // What the reader does while it holds: back, another page or a stop ends it within a second,
    // and the page asked for shows.
    void FreedBy(const char* misbehaviour, Way way) {
        WritePage("second.html", "<html><body><p>second</p></body></html>");
        Control::SubstitutePages(HUX_PAGES_STAND_IN, {misbehaviour});
        ASSERT_EQ(qorQVUIStop(), 0);
        ASSERT_EQ(qorQVUIStart(&m_block), 0);
        Show("file:///misbehave.html");
        // The page left is freed once the loader is idle (taken for it, nothing is told).
        Show("file:///good.html");
        ASSERT_TRUE(TestEnv::WaitFor([] { return Control::WaitForRest(0); }, 30000));
        // Longer than it takes to begin holding.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const uint64_t holder = LatestPages().generation;
        ASSERT_FALSE(LatestPages().ended);
        const auto asked = std::chrono::steady_clock::now();
        std::string expected;
        switch (way) {
        case Way::kBack:
            qorQVUIKey(Control::kKeyBack, 1, 0);
            qorQVUIKey(Control::kKeyBack, 0, 0);
            expected = "file:///misbehave.html";
            break;
        case Way::kNewPage:
            ASSERT_EQ(qorQVUIOpenUrl("file:///second.html", nullptr, 0), 0);
            expected = "file:///second.html";
            break;
        case Way::kStop:
            ASSERT_EQ(qorQVUIStop(), 0);
            break;
        }
        ASSERT_TRUE(TestEnv::WaitFor(
            [holder] {
                const auto life = PagesOf(holder);
                return life && life->ended;
            },
            30000));
        EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
        EXPECT_EQ(PagesOf(holder)->why, "stopped");
        if (way == Way::kStop) {
            ASSERT_EQ(qorQVUIStart(&m_block), 0);
            expected = "file:///second.html";
            ASSERT_EQ(qorQVUIOpenUrl(expected.c_str(), nullptr, 0), 0);
        }
        Settle();
        EXPECT_EQ(Control::Address(), expected);
        EXPECT_EQ(Control::PageError(), "");
    }
};

}  // namespace

// A page read from a disk that gives the page process 64 KiB a second: waiting on it, with its
// reads growing, is work, and the page shows past a short no-progress limit. A process that keeps
// waiting on a disk that gives it 16 MiB a second, past what any page asks of it, is held to that
// limit, not to its read allowance (a minute at that rate).
TEST_F(EngineTrust, APageFromASlowDiskShows) {
    std::string words;
    while (words.size() < (384u << 10)) words += "<p>slowly read words " + std::to_string(words.size()) + "</p>\n";
    WritePage("slow.html", "<html><body>" + words + "</body></html>");
    // Out of the system's cache: read from the disk itself.
    const std::string path = m_folder + "/slow.html";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ::fdatasync(fd);
    ASSERT_EQ(::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);
    ::close(fd);
    ThrottledReads throttled(m_folder, 64 << 10);
    if (!throttled.Why().empty()) GTEST_SKIP() << throttled.Why();
    Show("file:///good.html");
    ASSERT_TRUE(Word("good"));
    const int pid = Control::PagesProcess();
    if (!throttled.Move(pid)) GTEST_SKIP() << "the page process cannot be moved to the control group: " << std::strerror(errno);
    Control::LimitNoProgress(2000);
    const auto asked = std::chrono::steady_clock::now();
    Show("file:///slow.html");
    const auto took = std::chrono::steady_clock::now() - asked;
    EXPECT_EQ(Control::PageError(), "");
    EXPECT_TRUE(Word("slowly"));
    EXPECT_EQ(Control::PagesProcess(), pid);
    Control::LimitNoProgress(0);
    // Ended before its group goes.
    ASSERT_EQ(qorQVUIStop(), 0);
    ASSERT_EQ(qorQVUIStart(&m_block), 0);
    if (took < std::chrono::seconds(3)) GTEST_SKIP() << "reads were not held to the rate here";

    ThrottledReads fast(m_folder, 16 << 20);
    ASSERT_EQ(fast.Why(), "");
    Control::SubstitutePages(HUX_PAGES_STAND_IN, {"busy read"});
    ASSERT_EQ(qorQVUIStop(), 0);
    ASSERT_EQ(qorQVUIStart(&m_block), 0);
    Show("file:///good.html");
    ASSERT_TRUE(Word("good"));
    ASSERT_TRUE(fast.Move(Control::PagesProcess()));
    Control::LimitNoProgress(2000);
    const auto held = std::chrono::steady_clock::now();
    Show("file:///misbehave.html");
    EXPECT_EQ(Control::PageError(), EnginePage::kStoppedResponding);
    EXPECT_LT(std::chrono::steady_clock::now() - held, std::chrono::seconds(20));
    Control::LimitNoProgress(0);
    ASSERT_EQ(qorQVUIStop(), 0);
    Control::SubstitutePages({}, {});
    ASSERT_EQ(qorQVUIStart(&m_block), 0);
}

// Held asleep.
TEST_F(EngineHeldFree, BackANewPageOrAStopEndsAHeldFree) {
    for (const Way way : {Way::kBack, Way::kNewPage, Way::kStop}) {
        SCOPED_TRACE(int(way));
        FreedBy("held free", way);
    }
}

// Its answer streamed, a hundred bytes every half millisecond: no moment to find it asleep in.
TEST_F(EngineHeldFree, BackANewPageOrAStopEndsAStreamedFree) {
    for (const Way way : {Way::kBack, Way::kNewPage, Way::kStop}) {
        SCOPED_TRACE(int(way));
        FreedBy("streamed free", way);
    }
}

// A load that spins while the reader's keys have the painter paint again and again: each paint
// may have taken some of the process's time, never more than one paint's allowance in all, so
// the load is ended near its own limit while the keys go on.
TEST_F(EngineTrust, TheReadersKeysDoNotGrowAHeldLoadsTime) {
    std::string lines;
    for (int i = 0; i < 200; ++i) lines += "<p>line " + std::to_string(i) + "</p>";
    WritePage("long.html", "<html><body>" + lines + "</body></html>");
    Control::SubstitutePages(HUX_PAGES_STAND_IN, {"spin"});
    Control::LimitLoads(1000, 0);
    ASSERT_EQ(qorQVUIStop(), 0);
    ASSERT_EQ(qorQVUIStart(&m_block), 0);
    Show("file:///long.html");
    const uint64_t spinner = LatestPages().generation;
    ASSERT_EQ(qorQVUIOpenUrl("file:///misbehave.html", nullptr, 0), 0);
    // A key every 50 ms, each a paint: with each paint's allowance added, the load's would grow
    // twenty times as fast as its process spends it.
    const auto begun = std::chrono::steady_clock::now();
    bool ended = false;
    for (int key = 0; !ended && std::chrono::steady_clock::now() - begun < std::chrono::seconds(30); ++key) {
        const int code = key % 2 == 0 ? Control::kKeyDown : Control::kKeyUp;
        qorQVUIKey(code, 1, 0);
        qorQVUIKey(code, 0, 0);
        qorQVUIUpdate(1, 0, 0, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const auto life = PagesOf(spinner);
        ended = life && life->ended;
    }
    ASSERT_TRUE(ended);
    EXPECT_EQ(PagesOf(spinner)->why, "took too long to show");
    Settle();
    EXPECT_EQ(Control::Address(), "file:///misbehave.html");
    EXPECT_EQ(Control::PageError(), "took too long to show");
}

// What a page process writes is shown with no character that reorders or hides the words of a
// line; the characters beside them pass.
TEST_F(EngineTrust, APageProcessesMessagesHideNothing) {
    struct Case {
        const char* written;
        const char* shown;
    };
    const Case cases[] = {
        {"a\u202Ab\u202Ec", "a?b?c"},             // embeddings and overrides
        {"a\u2066b\u2069c", "a?b?c"},             // isolates
        {"a\u200Bb\u200Fc\u061Cd", "a?b?c?d"},    // zero-width spaces and marks
        {"a\u2060b\u2064c\uFEFFd", "a?b?c?d"},    // word joiner, invisible operators, byte order mark
        {"a\u2028b\u2029c", "a?b?c"},             // line and paragraph separators
        {"a\u200Ab\u2010c\u202Fd\u205Fe\u2070f", "a\u200Ab\u2010c\u202Fd\u205Fe\u2070f"},  // beside them
        {"\xC2\x9B" "31m \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "?31m \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"},
    };
    std::vector<std::string> said;
    for (size_t i = 0; i < std::size(cases); ++i) said.push_back("case " + std::to_string(i) + ": " + cases[i].written);
    const std::string errorPath = TestEnv::MakeTempFolder("said") + "/stderr";
    std::vector<std::string> arguments{"say"};
    arguments.insert(arguments.end(), said.begin(), said.end());
    Control::SubstitutePages(HUX_PAGES_STAND_IN, arguments);
    ASSERT_EQ(qorQVUIStop(), 0);
    const int savedError = ::dup(STDERR_FILENO);
    const int errorFile = ::open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(errorFile, 0);
    ::dup2(errorFile, STDERR_FILENO);
    ASSERT_EQ(qorQVUIStart(&m_block), 0);
    Show("file:///misbehave.html");
    ASSERT_EQ(qorQVUIStop(), 0);  // its last messages
    ::dup2(savedError, STDERR_FILENO);
    ::close(savedError);
    ::close(errorFile);
    const std::string messages = TestEnv::FileText(errorPath);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const std::string line = "quillview_pages: case " + std::to_string(i) + ": " + cases[i].shown + "\n";
        EXPECT_NE(messages.find(line), std::string::npos) << messages;
    }
    Control::SubstitutePages({}, {});
    ASSERT_EQ(qorQVUIStart(&m_block), 0);
}
