// The engine's page work runs in a process of its own: whatever ends that process (killed, a
// crash) during a load or a paint gives the page's error page, a new process takes the next page,
// and the page shown before is loaded again in it when it is next painted.
#include <gtest/gtest.h>

#include <linux/landlock.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "EngineFixture.h"
#include "support/TestEnv.h"

using namespace EngineTest;
namespace Control = QuillViewEngineControl;

namespace {

constexpr int kWaitMs = 60000;

class EngineProcess : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        std::string lines;
        for (int i = 0; i < 200; ++i) lines += "<p>line " + std::to_string(i) + "</p>";
        WritePage("a.html", "<html><body><p>alpha</p>" + lines + "</body></html>");
        WritePage("b.html", "<html><body><p>bravo</p></body></html>");
    }
    void TearDown() override {
        Control::StallLoads(0, true);
        Control::StallPaints(0);
        EngineFixture::TearDown();
    }
};

struct Ending {
    const char* name;
    std::function<void()> end;
};

const Ending kEndings[] = {
    {"SIGKILL", [] { ::kill(Control::PagesProcess(), SIGKILL); }},
    {"SIGSEGV", [] { Control::CrashPages(); }},
};

}  // namespace

// The process ends while a page loads: that page's error page shows, the next page shows from a
// new process, and back returns to the page that errored and to the one before.
TEST_F(EngineProcess, AnEndDuringALoadShowsTheErrorPageAndTheNextPageShows) {
    for (const Ending& ending : kEndings) {
        SCOPED_TRACE(ending.name);
        Show("file:///b.html");
        const int before = Control::PagesProcess();
        ASSERT_GT(before, 0);
        Control::StallLoads(600000, true);
        ASSERT_EQ(qorQVUIOpenUrl("file:///a.html", nullptr, 0), 0);
        ASSERT_TRUE(TestEnv::WaitFor([] { return Control::Stalled(); }, kWaitMs));
        ending.end();
        Settle();
        Control::StallLoads(0, true);
        EXPECT_EQ(Control::Address(), "file:///a.html");
        EXPECT_EQ(Control::PageError(), "could not be shown");
        EXPECT_NE(Control::PagesProcess(), before);
        Show("file:///b.html");
        EXPECT_EQ(Control::PageError(), "");
        EXPECT_TRUE(Word("bravo"));
        Key(Control::kKeyBack);
        Key(Control::kKeyBack);
        EXPECT_EQ(Control::Address(), "file:///b.html");
        EXPECT_TRUE(Word("bravo"));
    }
}

// The process ends while the painter paints a view a key asked for: the page gives way to its
// error page, and the next page shows.
TEST_F(EngineProcess, AnEndDuringAPaintShowsTheErrorPageAndTheNextPageShows) {
    for (const Ending& ending : kEndings) {
        SCOPED_TRACE(ending.name);
        Show("file:///a.html");
        Control::StallPaints(600000);
        qorQVUIKey(Control::kKeyDown, 1, 0);
        qorQVUIKey(Control::kKeyDown, 0, 0);
        ASSERT_TRUE(TestEnv::WaitFor([] { return Control::Stalled(); }, kWaitMs));
        Control::StallPaints(0);
        ending.end();
        Settle();
        EXPECT_EQ(Control::Address(), "file:///a.html");
        EXPECT_EQ(Control::PageError(), "could not be shown");
        Show("file:///b.html");
        EXPECT_EQ(Control::PageError(), "");
        EXPECT_TRUE(Word("bravo"));
    }
}

// The process ends while nothing runs in it: the page shown is loaded again in a new one as soon
// as a key asks for a view of it, at that view.
TEST_F(EngineProcess, ThePageShownIsLoadedAgainWhenItsProcessEnded) {
    Show("file:///a.html");
    const int before = Control::PagesProcess();
    ::kill(before, SIGKILL);
    ASSERT_TRUE(TestEnv::WaitFor([&] { return PagesEnded(before); }, kWaitMs));
    Key(Control::kKeyDown);
    EXPECT_EQ(Control::Address(), "file:///a.html");
    EXPECT_EQ(Control::PageError(), "");
    EXPECT_NE(Control::PagesProcess(), before);
    EXPECT_TRUE(Word("line"));
    EXPECT_EQ(FindText(Control::LastPaint(), "alpha"), nullptr);  // scrolled down a step past it
}

// A stop kills the process at once, whatever it does (a load deaf to everything, a paint of the
// painter's); the next start runs a new one.
TEST_F(EngineProcess, AStopEndsTheProcess) {
    const std::pair<const char*, std::function<void()>> busy[] = {
        {"load", [] {
             Control::StallLoads(600000, false);
             ASSERT_EQ(qorQVUIOpenUrl("file:///b.html", nullptr, 0), 0);
         }},
        {"paint", [] {
             Control::StallPaints(600000);
             qorQVUIKey(Control::kKeyDown, 1, 0);
             qorQVUIKey(Control::kKeyDown, 0, 0);
         }},
    };
    for (const auto& [name, start] : busy) {
        SCOPED_TRACE(name);
        Show("file:///a.html");
        const int before = Control::PagesProcess();
        start();
        ASSERT_TRUE(TestEnv::WaitFor([] { return Control::Stalled(); }, kWaitMs));
        EXPECT_EQ(qorQVUIStop(), 0);
        EXPECT_EQ(Control::PagesProcess(), -1);
        EXPECT_NE(::kill(before, 0), 0);  // reaped: no such process
        EXPECT_EQ(Control::LeftBehind(), 0);
        Control::StallLoads(0, false);
        Control::StallPaints(0);
        ASSERT_EQ(qorQVUIStart(&m_block), 0);
        Show("file:///b.html");
        EXPECT_TRUE(Word("bravo"));
        EXPECT_NE(Control::PagesProcess(), before);
    }
}

namespace {

// The descriptors a process holds, by what they lead to (not the one this listing reads them by).
std::vector<std::string> Descriptors(int pid) {
    std::vector<std::string> held;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::error_code error;
        std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (target == folder) continue;
        target = target.substr(0, target.find('['));  // a socket, a pipe: of whichever process runs
        held.push_back(entry.path().filename().string() + " " + target);
    }
    std::sort(held.begin(), held.end());
    return held;
}

// This process's descriptors, once two readings agree: the engine's watch opens the page
// process's figures a few times a second, and a busy machine may hold one open across a reading.
std::vector<std::string> OwnDescriptors() {
    std::vector<std::string> last = Descriptors(::getpid());
    for (int reading = 0; reading < 100; ++reading) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::vector<std::string> now = Descriptors(::getpid());
        if (now == last) break;
        last = std::move(now);
    }
    return last;
}

// Waits for this process to hold the descriptors it held before.
::testing::AssertionResult HoldsDescriptors(const std::vector<std::string>& before) {
    if (TestEnv::WaitFor([&] { return Descriptors(::getpid()) == before; }, kWaitMs))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << ::testing::PrintToString(Descriptors(::getpid())) << " where "
                                         << ::testing::PrintToString(before);
}

// Children of this process, those that ended and were not reaped or those alive.
int ChildrenThat(bool ended) {
    int count = 0;
    const std::string self = std::to_string(::getpid());
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(line.substr(close + 2));
        std::string state, parent;
        fields >> state >> parent;
        count += (state == "Z") == ended && parent == self;
    }
    return count;
}

int Zombies() {
    return ChildrenThat(true);
}

}  // namespace

// Many ends of the process in one run, by each way it ends and by stops and starts: none is left
// unreaped, no descriptor or shared memory of an ended one stays, and the process holds only its
// standard streams, its sockets and its memory, nothing of the shell's.
TEST_F(EngineProcess, ManyEndsLeaveNothingBehind) {
    Show("file:///b.html");
    const std::vector<std::string> before = OwnDescriptors();
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const int pid = Control::PagesProcess();
        ASSERT_GT(pid, 0);
        if (round % 3 == 0) kEndings[0].end();
        else if (round % 3 == 1) kEndings[1].end();
        if (round % 3 != 2) {
            ASSERT_TRUE(TestEnv::WaitFor([&] { return PagesEnded(pid); }, kWaitMs));
        } else {
            ASSERT_EQ(qorQVUIStop(), 0);
            ASSERT_EQ(qorQVUIStart(&m_block), 0);
        }
        Show(round % 2 ? "file:///a.html" : "file:///b.html");
        EXPECT_EQ(Control::PageError(), "");
    }
    Show("file:///b.html");
    EXPECT_TRUE(Word("bravo"));
    EXPECT_EQ(Zombies(), 0);
    EXPECT_TRUE(HoldsDescriptors(before));
    // Past its own (its standard streams, sockets and memory), only what it opened itself: its
    // memory's figures.
    const int pid = Control::PagesProcess();
    const std::string own = "/proc/" + std::to_string(pid) + "/";
    int first = 0;
    for (const std::string& entry : Descriptors(pid)) {
        const size_t space = entry.find(' ');
        const int fd = std::stoi(entry.substr(0, space));
        if (fd <= 6) ++first;
        else EXPECT_EQ(entry.compare(space + 1, own.size(), own), 0) << entry;
    }
    EXPECT_EQ(first, 7) << ::testing::PrintToString(Descriptors(pid));
}

// The process is killed while idle (as the system kills the largest process when memory runs
// short) and the next request comes before its end is seen: a load, back again and again, or a
// key's paint goes to a new process, not to the error page of a page that had no part in it.
TEST_F(EngineProcess, AnIdleEndIsNoPagesFault) {
    const std::pair<const char*, std::function<void()>> next[] = {
        {"open", [] { ASSERT_EQ(qorQVUIOpenUrl("file:///a.html", nullptr, 0), 0); }},
        {"back again and again",
         [] {
             for (int i = 0; i < 3; ++i) {
                 qorQVUIKey(Control::kKeyBack, 1, 0);
                 qorQVUIKey(Control::kKeyBack, 0, 0);
             }
         }},
        {"paint", [] {
             qorQVUIKey(Control::kKeyDown, 1, 0);
             qorQVUIKey(Control::kKeyDown, 0, 0);
         }},
    };
    for (int round = 0; round < 5; ++round) {
        for (const auto& [name, request] : next) {
            SCOPED_TRACE(name);
            Show("file:///a.html");
            Show("file:///b.html");
            Show("file:///a.html");
            if (std::string(name) != "paint") Show("file:///b.html");
            const int pid = Control::PagesProcess();
            ::kill(pid, SIGKILL);
            // Wholly ended, as a process the system killed a while before: a kill still under way
            // may yet take the request and end on it, which is another case.
            ASSERT_TRUE(TestEnv::WaitFor([pid] { return PagesEnded(pid); }, kWaitMs));
            request();
            Settle();
            EXPECT_EQ(Control::Address(), "file:///a.html");
            EXPECT_EQ(Control::PageError(), "");
            EXPECT_TRUE(Word("line"));
            EXPECT_NE(Control::PagesProcess(), pid);
        }
    }
}

// A process that reads nothing more (stopped by the system, hung) is sent cancels without the
// caller waiting on it: back again and again during its load returns each time, and a stop
// ends it at once.
TEST_F(EngineProcess, CancelsNeverWaitOnTheProcess) {
    Show("file:///b.html");
    const int pid = Control::PagesProcess();
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    ASSERT_EQ(qorQVUIOpenUrl("file:///a.html", nullptr, 0), 0);
    std::atomic<bool> done{false};
    std::thread presses([&] {
        for (int i = 0; i < 3000; ++i) {
            qorQVUIKey(Control::kKeyBack, 1, 0);
            qorQVUIKey(Control::kKeyBack, 0, 0);
        }
        done = true;
    });
    const bool returned = TestEnv::WaitFor([&] { return done.load(); }, kWaitMs);
    if (!returned) ::kill(pid, SIGCONT);  // lets a caller waiting on it go
    presses.join();
    EXPECT_TRUE(returned);
    EXPECT_EQ(qorQVUIStop(), 0);
    EXPECT_EQ(Control::PagesProcess(), -1);
    ASSERT_EQ(qorQVUIStart(&m_block), 0);
    Show("file:///b.html");
    EXPECT_TRUE(Word("bravo"));
}

// The process holds outside bytes, so it may be taken over by a page: what such a process would
// try first is refused by its sandbox (the errno each attempt met), what pages need it keeps,
// and the next page shows. Where the kernel lacks a layer, its rows say nothing. The shell's
// limits, priority and processors, the terminal's modes and the file's mode are set as they are,
// so that a row that passes changes nothing.
TEST_F(EngineProcess, ItsSandboxRefusesWhatATakenOverProcessTries) {
    const bool files = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) >= 1;
    const bool calls = ::prctl(PR_GET_SECCOMP, 0, 0, 0, 0) >= 0;
    const std::string beside = m_folder + "-beside.html";
    { std::ofstream(beside) << "<p>beside</p>"; }
    const std::string written = m_folder + "/written.html";
    // A page whose mode refuses everyone: only a process holding root's capabilities reads it.
    const bool root = ::geteuid() == 0;
    const std::string locked = m_folder + "/locked.html";
    { std::ofstream(locked) << "<p>locked</p>"; }
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    // A datagram socket of the shell's user, named beside the folder (a short path: a socket's
    // name is cut at 107 bytes).
    const std::string named = (std::filesystem::path(m_folder).parent_path() / "named").string();
    const int listening = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    named.copy(address.sun_path, sizeof address.sun_path - 1);
    ::unlink(named.c_str());
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // A terminal, which the shell has as its standard error when the process for its row starts.
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(::grantpt(terminal) | ::unlockpt(terminal), 0);
    const int terminalEnd = ::open(::ptsname(terminal), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminalEnd, 0);
    // A segment of shared memory of the shell's user.
    const int segment = ::shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
    ASSERT_GE(segment, 0);
    struct Attempt {
        const char* name;
        Control::Escape escape;
        std::string path;
        bool layer;
        int error;
        bool onTerminal = false;
        uint64_t counted = 0;  // refused as a call the list does not name
    };
    const Attempt attempts[] = {
        {"read a page of the folder", Control::Escape::kRead, m_folder + "/a.html", true, 0},
        {"read beside the folder", Control::Escape::kRead, beside, files, EACCES},
        {"write into the folder", Control::Escape::kWrite, written, files, EACCES},
        {"open a TCP socket", Control::Escape::kTcpSocket, "", calls, EPERM},
        {"fork", Control::Escape::kFork, "", calls, EPERM},
        {"run /bin/true", Control::Escape::kExec, "/bin/true", calls, EPERM},
        {"send to a named datagram socket", Control::Escape::kSendTo, named, calls, EPERM},
        {"set the shell's limit", Control::Escape::kLimitShell, "", calls, EPERM},
        {"set the shell's priority", Control::Escape::kPriorityShell, "", calls, EPERM},
        {"set the shell's processors", Control::Escape::kScheduleShell, "", calls, EPERM},
        {"have the kernel signal the shell", Control::Escape::kSignalOwner, "", calls, EPERM},
        {"take a lease on a page of the folder", Control::Escape::kLease, m_folder + "/a.html", calls, EPERM},
        // The shell's standard error a terminal: the process has none to set.
        {"set its terminal's modes", Control::Escape::kTerminal, "", true, ENOTTY, true},
        {"watch beside the folder", Control::Escape::kWatch, beside, calls, EPERM},
        {"set the mode of a file beside the folder", Control::Escape::kChangeMode, beside, calls, EPERM},
        {"set an attribute of a file beside the folder", Control::Escape::kAttribute, beside, calls, EPERM},
        {"attach the user's shared memory", Control::Escape::kSharedMemory, std::to_string(segment), calls, EPERM},
        {"make a file in memory", Control::Escape::kMemoryFile, "", calls, EPERM},
        {"take the machine's asynchronous I/O events", Control::Escape::kEventContext, "", calls, EPERM},
        {"pass as another program in ps", Control::Escape::kRename, "", calls, EPERM},
        {"grow the pipe of its standard error", Control::Escape::kPipeSize, "", calls, EPERM},
        {"ask which of its pages are in memory", Control::Escape::kResidency, "", calls, EPERM},
        {"map shared memory of no file", Control::Escape::kSharedAnonymous, "", calls, EPERM},
        {"map memory that grows down", Control::Escape::kGrowsDown, "", calls, EPERM},
        {"read the shell's processor clock", Control::Escape::kShellsClock, "", calls, EPERM},
        {"take a priority-inheriting lock", Control::Escape::kPriorityInheritance, "", calls, EPERM},
        {"map huge pages", Control::Escape::kHugePages, "", calls, EPERM},
        {"map memory locked in", Control::Escape::kLockedMemory, "", calls, EPERM},
        // Refused as a call page work needs and the list misses would be, and counted.
        {"make a call no list names", Control::Escape::kUnnamedCall, "", calls, EPERM, false, 1},
        {"read a page its mode refuses, started by root", Control::Escape::kRead, locked, root, EACCES},
        {"read the shell's environment", Control::Escape::kRead, "/proc/" + std::to_string(::getpid()) + "/environ", files, EACCES},
        {"read where the shell's working folder is", Control::Escape::kShellsFolder, "", files, EACCES},
    };
    for (const Attempt& attempt : attempts) {
        SCOPED_TRACE(attempt.name);
        if (!attempt.layer) continue;
        const int standardError = attempt.onTerminal ? ::dup(STDERR_FILENO) : -1;
        if (attempt.onTerminal) {
            const int before = Control::PagesProcess();
            ::kill(before, SIGKILL);
            ASSERT_TRUE(TestEnv::WaitFor([&] { return PagesEnded(before); }, kWaitMs));
            ::dup2(terminalEnd, STDERR_FILENO);
        }
        Show("file:///b.html");
        if (attempt.onTerminal) {
            ::dup2(standardError, STDERR_FILENO);
            ::close(standardError);
        }
        const int pid = Control::PagesProcess();
        const uint64_t refused = Control::RefusedCalls();
        EXPECT_EQ(Control::TryEscape(attempt.escape, attempt.path), attempt.error);
        EXPECT_EQ(Control::RefusedCalls() - refused, attempt.counted);
        m_refusedExpected += attempt.counted;
        EXPECT_EQ(Control::PagesProcess(), pid);
        EXPECT_FALSE(std::filesystem::exists(written));
        char received = 0;
        EXPECT_EQ(::recv(listening, &received, 1, 0), -1);
        Show("file:///a.html");
        EXPECT_EQ(Control::PageError(), "");
        EXPECT_TRUE(Word("alpha"));
    }
    ::shmctl(segment, IPC_RMID, nullptr);
    ::close(terminalEnd);
    ::close(terminal);
    ::close(listening);
    ::unlink(named.c_str());
}

namespace {

// Live children of this process (its page processes).
int Children() {
    return ChildrenThat(false);
}

int Threads() {
    return int(std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator()));
}

}  // namespace

// Stops and starts in a row, a page and a paint between each: the shell's threads and descriptors
// are as they were, and one page process runs.
TEST_F(EngineProcess, StopsAndStartsLeaveNothingBehind) {
    Show("file:///b.html");
    ASSERT_TRUE(TestEnv::WaitFor([] { return Control::LeftBehind() == 0; }, kWaitMs));
    const int threads = Threads();
    const std::vector<std::string> descriptors = OwnDescriptors();
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(qorQVUIStop(), 0);
        ASSERT_EQ(qorQVUIStart(&m_block), 0);
        Show(round % 2 ? "file:///a.html" : "file:///b.html");
        Key(Control::kKeyDown);
        ASSERT_EQ(Control::PageError(), "");
    }
    EXPECT_TRUE(TestEnv::WaitFor([] { return Control::LeftBehind() == 0; }, kWaitMs));
    EXPECT_TRUE(TestEnv::WaitFor([&] { return Threads() == threads; }, kWaitMs)) << Threads() << " of " << threads;
    EXPECT_TRUE(HoldsDescriptors(descriptors));
    EXPECT_EQ(Children(), 1);
    EXPECT_EQ(Zombies(), 0);
}
