// The page process on a leash: taken over by a page, it ends with the shell, holds no more
// memory, descriptors or threads than its limits, spends no processor time while nothing is asked
// of it, reads none of the shell's environment but what it needs, and what it reports is kept
// within bounds.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "EngineFixture.h"
#include "EngineWire.h"
#include "huxhost/Sanitizers.h"
#include "support/TestEnv.h"

#if HUX_SANITIZED
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

extern char** environ;

using namespace EngineTest;
namespace Control = QuillViewEngineControl;

namespace {

// The shell's process tells its page process's id on this descriptor (the test that plays it).
constexpr const char* kReportVariable = "HUX_TEST_SHELL_REPORT_FD";
// What the issue asks: the page process gone within a second of the shell.
constexpr int kGoneWithTheShellMs = 1000;
// Generous: a loaded machine may hold a start or a load up for long.
constexpr int kLongWaitMs = 120000;

// Whether the process runs (a zombie holds nothing).
bool Alive(int pid) {
    const std::string line = ProcLine(pid, "stat", "");
    const size_t close = line.rfind(')');
    return close != std::string::npos && line.compare(close + 2, 1, "Z") != 0;
}

// The memory this process (the shell) holds: in sanitized builds the allocator's live bytes, as
// its quarantine keeps what was freed resident.
size_t Resident() {
#if HUX_SANITIZED
    return __sanitizer_get_current_allocated_bytes();
#endif
    std::istringstream line(ProcLine(getpid(), "status", "VmRSS:").substr(6));
    size_t kilobytes = 0;
    line >> kilobytes;
    return kilobytes << 10;
}

class EngineLeash : public StandInFixture {
protected:
    // Starts again with the stand-in misbehaving so.
    void Misbehave(const std::string& how) {
        Control::SubstitutePages(HUX_PAGES_STAND_IN, {how});
        ASSERT_EQ(qorQVUIStop(), 0);
        ASSERT_EQ(qorQVUIStart(&m_block), 0);
    }
};

}  // namespace

// Run by ShellsEndEndsThePageProcess in a process of its own, as the shell it kills: shows a page
// whose process parks its threads, and waits to be killed.
TEST_F(EngineLeash, DISABLED_PlaysTheShell) {
    const char* report = std::getenv(kReportVariable);
    if (!report) GTEST_SKIP() << "run by ShellsEndEndsThePageProcess";
    // Long: the tiles ahead it is asked for keep a request outstanding, and its spin within that
    // request's time, while the shell waits to be killed.
    std::string lines;
    for (int i = 0; i < 200; ++i) lines += "<p>line " + std::to_string(i) + "</p>";
    WritePage("misbehave-long.html", "<html><body>" + lines + "</body></html>");
    Misbehave("parked");
    Show("file:///misbehave-long.html");
    ASSERT_EQ(Control::PageError(), "");
    const int pid = LatestPages().pid;
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::write(std::atoi(report), &pid, sizeof pid), ssize_t(sizeof pid));
    for (;;) ::pause();
}

// The shell killed, its page process goes within a second though none of its threads reads its
// sockets, they ignore a hang-up and one spins.
TEST_F(EngineLeash, ShellsEndEndsThePageProcess) {
    int report[2];
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    const std::string log = TestEnv::MakeTempFolder("shell") + "/output";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, report[1], 3);
    std::vector<std::string> environment;
    // The one test it is named, whatever share of the tests its parent runs.
    for (char** entry = environ; *entry; ++entry)
        if (std::string_view(*entry).rfind("GTEST_", 0) != 0) environment.emplace_back(*entry);
    environment.push_back(std::string(kReportVariable) + "=3");
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=EngineLeash.DISABLED_PlaysTheShell";
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
    pid_t shell = -1;
    ASSERT_EQ(::posix_spawn(&shell, self.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(report[1]);
    int pages = -1;
    pollfd ready{report[0], POLLIN, 0};
    const bool told = ::poll(&ready, 1, kLongWaitMs) == 1 && ::read(report[0], &pages, sizeof pages) == sizeof pages;
    ::close(report[0]);
    const bool alive = told && Alive(pages);
    ::kill(shell, SIGKILL);
    ASSERT_EQ(::waitpid(shell, nullptr, 0), shell);
    ASSERT_TRUE(told) << TestEnv::FileText(log);
    ASSERT_TRUE(alive);
    EXPECT_TRUE(TestEnv::WaitFor([pages] { return !Alive(pages); }, kGoneWithTheShellMs));
    if (Alive(pages)) ::kill(pages, SIGKILL);
}

// Started from a thread that then ends (a job's, the runner's early start), the process stays:
// the next page is shown by it.
TEST_F(EngineLeash, TheProcessOutlivesTheThreadThatStartedIt) {
    ASSERT_EQ(qorQVUIStop(), 0);
    pid_t starter = 0;
    int started = -1;
    int answered = -1;
    std::thread([&] {
        starter = pid_t(::syscall(SYS_gettid));
        started = qorQVUIStart(&m_block);
        // Its answer to something tried comes once it runs its own code.
        answered = Control::TryEscape(Control::Escape::kRead, "/nowhere");
    }).join();
    ASSERT_EQ(started, 0);
    ASSERT_GE(answered, 0);
    // Wholly ended: the system has done what it does as a thread ends.
    ASSERT_TRUE(TestEnv::WaitFor(
        [starter] { return !std::filesystem::exists("/proc/self/task/" + std::to_string(starter)); }, kLongWaitMs));
    const int pid = Control::PagesProcess();
    ASSERT_GT(pid, 0);
    Show("file:///good.html");
    EXPECT_EQ(Control::PageError(), "");
    EXPECT_TRUE(Word("good"));
    EXPECT_EQ(Control::PagesProcess(), pid);
}

// Memory, descriptors and threads past what it needs are refused it, or end it; the system's
// memory killer takes it first.
TEST_F(EngineLeash, ItHoldsNoMoreThanItsLimits) {
    struct Case {
        const char* misbehaviour;
        const char* said;  // the start of what it says it held, or "" when it is ended for it
        int most;          // what it may hold at most
    };
    const Case cases[] = {
        // Its address space is held (in sanitized builds, whose shadow memory needs more than
        // any limit, only by a filter that refuses such mappings).
        {"shared", "held ", 2048},
        {"pipes", "pipes ", 1000},
        {"threads", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.misbehaviour);
        Misbehave(c.misbehaviour);
        Show("file:///good.html");
        const int pid = Control::PagesProcess();
        EXPECT_EQ(ProcLine(pid, "oom_score_adj", ""), "1000");
        Show("file:///misbehave.html");
        // What the sandbox's list refuses of it is held too: the refusals are the point here.
        m_refusedExpected = Control::RefusedCalls() - m_refusedBefore;
        const std::string error = Control::PageError();
        if (*c.said == '\0') {
            EXPECT_EQ(error, "could not be shown");
            continue;
        }
        ASSERT_EQ(error.rfind(c.said, 0), 0u) << error;
        const int held = std::atoi(error.c_str() + std::strlen(c.said));
        if (std::string(c.misbehaviour) == "shared" && HUX_SANITIZED && held > c.most) continue;
        EXPECT_LT(held, c.most);
    }
}

// A process that works while nothing is asked of it is ended within its allowance, whatever it
// writes into the memory it shares with the shell, and the page is loaded again as it is next
// painted; the shell does not take it for one that could not start.
TEST_F(EngineLeash, WorkWhileIdleEndsTheProcess) {
    std::string lines;
    for (int i = 0; i < 200; ++i) lines += "<p>line " + std::to_string(i) + "</p>";
    WritePage("misbehave-long.html", "<html><body><p>misbehaving</p>" + lines + "</body></html>");
    struct Case {
        const char* misbehaviour;
        bool scrolled;  // a step down once shown: its paint is followed by the tiles ahead
    };
    // A spin; reads of a font file past the system's cache, in blocks or in the disk's smallest
    // reads, or with what it reads hidden from the shell (where its sandbox lets it hide it: in
    // sanitized builds); zero over every word it shares with the shell, then 100 threads and a
    // spin; a spin while every paint of tiles ahead says more are left, which would have the
    // shell ask for them for ever.
    for (const Case& c : {Case{"idle spin", false}, Case{"idle read", false}, Case{"idle small reads", false},
                          Case{"undumpable", false}, Case{"overwrite", false}, Case{"ahead spin", true}}) {
        SCOPED_TRACE(c.misbehaviour);
        // Its refused call is made again as its page is loaded again.
        if (std::string(c.misbehaviour) == "undumpable" && !HUX_SANITIZED) m_refusedExpected += 2;
        // The process that shows it is the first started from here, as the engine recorded it:
        // it may have ended already by the time the page shows.
        const uint64_t before = LatestPages().generation;
        Misbehave(c.misbehaviour);
        Show("file:///misbehave-long.html");
        ASSERT_EQ(Control::PageError(), "");
        if (c.scrolled) Key(Control::kKeyDown);
        EXPECT_NE(WaitForPagesEndAfter(before, kLongWaitMs), "");
        EXPECT_EQ(hux_engine_runner_table()->pagesProblem(), "");
        Key(Control::kKeyDown);
        // Shown again by another.
        EXPECT_GT(LatestPages().generation, before + 1);
        EXPECT_EQ(Control::PageError(), "");
        EXPECT_TRUE(Word("line"));
    }
}

// A first word on the control socket that is no bare word that it serves ends the process as a
// broken one, without the shell waiting for what it declares.
TEST_F(EngineLeash, AWordThatIsNoServingEndsTheProcess) {
    const uint64_t before = LatestPages().generation;
    Misbehave("long word");
    Show("file:///good.html");
    EXPECT_EQ(WaitForPagesEndAfter(before, kLongWaitMs), "could not be shown");
}

// The kernel's allowances that every program of the user shares, or that reach outside the
// sandbox, are not the process's to take, nor to raise again; its reads of the disk wait for
// everyone else's.
TEST_F(EngineLeash, ItTakesNoneOfTheUsersSharedAllowances) {
    Show("file:///good.html");
    const int pid = Control::PagesProcess();
    ASSERT_GT(pid, 0);
    struct Limit {
        const char* name;  // as /proc/<pid>/limits names it
        unsigned long most;
    };
    const Limit limits[] = {
        {"Max pending signals", 16}, {"Max core file size", 0}, {"Max locked memory", 0},
        {"Max msgqueue size", 0},    {"Max realtime priority", 0}, {"Max realtime timeout", 0},
        {"Max nice priority", 0},    {"Max file size", 0},        {"Max file locks", 0},
    };
    for (const Limit& limit : limits) {
        SCOPED_TRACE(limit.name);
        const std::string line = ProcLine(pid, "limits", limit.name);
        ASSERT_FALSE(line.empty());
        std::istringstream fields(line.substr(std::strlen(limit.name)));
        unsigned long soft = 0, hard = 0;
        // "unlimited" reads as no number.
        EXPECT_TRUE(fields >> soft >> hard) << line;
        EXPECT_LE(hard, limit.most) << line;
        EXPECT_LE(soft, hard) << line;
    }
    // Queued past its limit, signals to itself are refused; its core file limit stays.
    EXPECT_EQ(Control::TryEscape(Control::Escape::kQueueSignals), EAGAIN);
    EXPECT_EQ(Control::TryEscape(Control::Escape::kCoreLimit), EPERM);
    EXPECT_EQ(Control::PagesProcess(), pid);
    // Each of its threads that reads pages (a sanitizer's runtime starts its own before).
    constexpr int kIoClassShift = 13, kIoClassIdle = 3, kIoWhoProcess = 1;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        const int thread = std::stoi(task.path().filename().string());
        if (HUX_SANITIZED && thread != pid) continue;
        const long priority = ::syscall(SYS_ioprio_get, kIoWhoProcess, thread);
        EXPECT_EQ(priority >> kIoClassShift, kIoClassIdle) << thread;
    }
}

// Nothing of the shell's environment reaches the process but what it needs.
TEST_F(EngineLeash, TheShellsEnvironmentStaysItsOwn) {
    ASSERT_EQ(qorQVUIStop(), 0);
    // The user's choices of fonts' language and hinting are what it needs.
    const char* const planted[] = {"HUX_TEST_PLANTED_TOKEN", "FC_LANG", "FREETYPE_PROPERTIES"};
    std::vector<std::string> saved;
    for (const char* name : planted) saved.push_back(std::getenv(name) ? std::getenv(name) : "");
    ::setenv("HUX_TEST_PLANTED_TOKEN", "secret", 1);
    ::setenv("FC_LANG", "ja", 1);
    ::setenv("FREETYPE_PROPERTIES", "truetype:interpreter-version=35", 1);
    ASSERT_EQ(qorQVUIStart(&m_block), 0);
    for (size_t i = 0; i < std::size(planted); ++i)
        saved[i].empty() ? ::unsetenv(planted[i]) : ::setenv(planted[i], saved[i].c_str(), 1);
    Show("file:///good.html");
    const int pid = Control::PagesProcess();
    ASSERT_GT(pid, 0);
    const std::string environment = TestEnv::FileText("/proc/" + std::to_string(pid) + "/environ");
    EXPECT_EQ(environment.find("HUX_TEST_PLANTED_TOKEN"), std::string::npos);
    EXPECT_EQ(environment.find("PATH="), std::string::npos);
    EXPECT_NE(environment.find(std::string("FC_LANG=ja") + '\0'), std::string::npos);
    EXPECT_NE(environment.find(std::string("FREETYPE_PROPERTIES=truetype:interpreter-version=35") + '\0'),
              std::string::npos);
    if (const char* language = std::getenv("LANG")) {
        EXPECT_NE(environment.find(std::string("LANG=") + language), std::string::npos);
    }
}

// An address past any real one (6 MiB) is refused as from a broken process: opened again and
// again, the shell's memory stays as it was.
TEST_F(EngineLeash, ALongAddressIsNotKept) {
    Misbehave("long address");
    Show("file:///good.html");
    Show("file:///misbehave.html");
    const size_t before = Resident();
    for (int i = 0; i < 12; ++i) Show("file:///misbehave.html");
    EXPECT_EQ(Control::PageError(), "could not be shown");
    // Each kept would add 6 MiB.
    EXPECT_LT(Resident(), before + (size_t(36) << 20));
    for (const std::string& address : Control::History()) EXPECT_LE(address.size(), 8192u);
}

// A process that names the most boxes a view may have, each with as long a text as an answer
// holds, is shown; one that names one more is ended as a broken one. Either way the shell holds
// no more memory after than it did with an honest process: the boxes are kept for no reader, and
// nothing is left of what the answers held.
TEST_F(EngineLeash, HostileBoxesAreBoundedAndNotKept) {
    Control::KeepPaints(false);  // as for a reader
    auto showBoth = [this](const char* error) {
        for (int i = 0; i < 3; ++i) {
            Show("file:///good.html");
            Show("file:///misbehave.html");
            EXPECT_EQ(Control::Address(), "file:///misbehave.html");
            EXPECT_EQ(Control::PageError(), error);
        }
    };
    Misbehave("honest");
    showBoth("");
    const size_t control = Resident();
    struct Case {
        const char* misbehaviour;
        const char* error;
    };
    for (const Case& c : {Case{"most boxes", ""}, Case{"boxes past", "could not be shown"}}) {
        SCOPED_TRACE(c.misbehaviour);
        Misbehave(c.misbehaviour);
        showBoth(c.error);
        // One answer's boxes held would come to 64 MiB.
        EXPECT_LT(Resident(), control + (size_t(6) << 20))
            << (Resident() >> 20) << " MiB, " << (control >> 20) << " MiB with an honest process";
    }
}

// The history keeps the pages back returns to, the oldest dropped past a number no reader reaches.
TEST_F(EngineLeash, TheHistoryIsBounded) {
    WritePage("first.html", "<html><body><p>first</p></body></html>");
    Show("file:///first.html");
    Show("file:///good.html");
    for (int i = 0; i < 300; ++i) ASSERT_EQ(qorQVUIOpenUrl("file:///good.html", nullptr, 0), 0);
    Settle();
    const std::vector<std::string> history = Control::History();
    EXPECT_EQ(history.size(), 256u);
    EXPECT_EQ(std::count(history.begin(), history.end(), "file:///first.html"), 0);
    Key(Control::kKeyBack);
    EXPECT_EQ(Control::Address(), "file:///good.html");
    EXPECT_EQ(Control::History().size(), 255u);
}

namespace {

// How often the viewer was asked for message `code` since the last take.
int MessagesAsked(int code) {
    int asked = 0;
    for (const CallbackRecord& record : TakeCallbackRecords())
        asked += record.name == "message" && record.argument == code;
    return asked;
}

}  // namespace

// A command link followed again and again keeps nothing of its target in the shell: the calls are
// recorded for no reader, and a target longer than an address may be (2 MiB) is refused with its
// page as a broken process's answer. Ten enters on one at that bound, or on one of 60 MiB, leave
// the shell's memory where ten on a short one did.
TEST_F(EngineLeash, CommandLinksAreBoundedAndNotKept) {
    Control::KeepCalls(false);  // as for a reader
    Control::KeepPaints(false);
    // Shown, its link focused and entered ten times: how often the viewer was asked.
    auto enterTen = [this](size_t length, const char* error) {
        Control::SubstitutePages(HUX_PAGES_STAND_IN, {"long command", std::to_string(length)});
        EXPECT_EQ(qorQVUIStop(), 0);
        EXPECT_EQ(qorQVUIStart(&m_block), 0);
        Show("file:///good.html");
        Show("file:///misbehave.html");
        EXPECT_EQ(Control::PageError(), error);
        TakeCallbackRecords();
        Key(Control::kKeyDown);
        for (int i = 0; i < 10; ++i) Key(Control::kKeyEnter);
        return MessagesAsked(1);
    };
    EXPECT_EQ(enterTen(64, ""), 10);
    const size_t control = Resident();
    struct Case {
        size_t length;
        const char* error;
        int asked;
    };
    for (const Case& c : {Case{EngineWire::kMostTarget, "", 10}, Case{size_t(60) << 20, "could not be shown", 0}}) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(enterTen(c.length, c.error), c.asked);
        // Each enter's target kept would add as much as the target.
        EXPECT_LT(Resident(), control + (size_t(6) << 20))
            << (Resident() >> 20) << " MiB, " << (control >> 20) << " MiB with a short link";
    }
    EXPECT_TRUE(Control::TakeCalls().empty());
}

// An honest page's long command link is followed as written: its target as long as the page's
// bytes, or three times as long where a legacy encoding makes each byte a character of three (cut
// to the bound, its command still named by its start).
TEST_F(EngineLeash, AnHonestPagesLongCommandLinkIsFollowed) {
    struct Case {
        const char* name;
        std::string target;  // as written, in the page's bytes
    };
    const Case cases[] = {
        {"utf8.html", "engine:message?7#" + std::string(1000000, 'x')},
        // windows-1252's euro sign, a byte that is no UTF-8: the page is read in the reader's
        // language's encoding.
        {"legacy.html", "engine:message?7#" + std::string(800000, '\x80')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WritePage(c.name, "<html><body><p><a href=\"" + c.target + "\">long</a></p></body></html>");
        Show(std::string("file:///") + c.name);
        EXPECT_EQ(Control::PageError(), "");
        TakeCallbackRecords();
        Key(Control::kKeyDown);
        EXPECT_EQ(Control::FocusedLink(), 0);
        Key(Control::kKeyEnter);
        EXPECT_EQ(MessagesAsked(7), 1);
    }
}
