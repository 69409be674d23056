#include "EngineRemote.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

#include "EngineAddress.h"
#include "EngineBudget.h"
#include "huxhost/Sanitizers.h"
#include "huxhost/kernel/PageKind.h"

extern char** environ;

namespace EngineRemote {

namespace {

using namespace EngineWire;

constexpr const char* kExecutable = "quillview_pages";
constexpr int kWatchMs = 50;  // how often a control answer is waited for
// A request's process is looked at about every kLookMs while the module waits for its answer: its
// processor time, its reads and whether a thread of it is running or ready to run. It is judged a
// second at a time. An honest process works until it has its answer, and then writes it at once:
// computing, it is found running or ready whenever looked at, whether it runs or waits for a
// processor (a busy machine, a small quota); once its answer has begun, it comes at the rate the
// module reads it, at least a socket's buffer each time the module runs. A second in which fewer
// than kQuietBytes of the answer came is quiet when the answer had begun (it drips), and any
// second is quiet when the process was found asleep at most looks (it holds its answer, waking
// now and then, whatever it sends meanwhile). A share of processor time could not tell the two
// apart: a held process's few milliseconds a second and a starved one's are alike, and either
// changes with the machine's load.
constexpr std::chrono::milliseconds kLookMs{50};
constexpr std::chrono::milliseconds kQuietWindow{1000};
constexpr size_t kQuietBytes = 64 << 10;
// A thread waiting on the disk works for its page: each kDiskBytes the request asked of the disk
// (a page's pictures read from a slow card) buys it a second of such waits, until it asked for
// more than kDiskWork (far more than a page's pictures; a fast disk gives it within seconds).
// The system counts what is asked as it is asked, a read ahead of megabytes at once, long before
// a slow disk gives it: so the bytes asked pay for the waits, not each second's own.
constexpr uint64_t kDiskBytes = 32 << 10;
constexpr uint64_t kDiskWork = uint64_t(32) << 20;
// What disk waits may excuse of a request chain: its quiet limit, but never less than this (a
// short limit would end an honest page read from a slow card within seconds).
constexpr std::chrono::seconds kDiskLeast{10};
// Its standard error is drained at moments drawn apart from the looks, this far apart on average
// and with no memory of the last: a thread blocked writing it learns when it was drained, and from
// that nothing of when it is next looked at (a drain that finds nothing costs a read call).
constexpr std::chrono::milliseconds kDrainMs{25};
// How often a request looks whether it was cancelled, between looks.
constexpr std::chrono::milliseconds kCancelCheck{20};

// What a cancelled request's process may take before it answers, in wall time, whatever it spends
// or sends: an honest one stops its work within milliseconds (the slowest honest work left when a
// key cancels it, tiles ahead of a 1 MiB text in one link, takes 0.3 s), and the reader waits no
// longer than a second for what it asked for next.
constexpr std::chrono::milliseconds kCancelWall{800};
// A request after the first of a chain is given at least this much processor time of its own
// beyond what the chain spent: an honest process whose first view ran out of its time still
// writes its error page.
constexpr std::chrono::milliseconds kFollowUpTime{HUX_SANITIZED ? 2000 : 500};

bool IsQuiet(size_t bytes, bool begun, int looks, int working) {
    if (looks > 0 && 2 * working < looks) return true;
    return begun && bytes < kQuietBytes;
}

// A wait drawn with no memory: how long since the last tells nothing of the next.
std::chrono::nanoseconds Memoryless(std::chrono::milliseconds mean) {
    const double uniform = (double(arc4random_uniform(1u << 24)) + 1.0) / double(1u << 24);
    const double drawn = -std::log(uniform) * double(std::chrono::nanoseconds(mean).count());
    return std::chrono::nanoseconds(int64_t(std::min(drawn, 10.0 * double(std::chrono::nanoseconds(mean).count()))));
}
// Descriptors are moved above these before they take their places in the new process (the lowest
// free ones above: a low limit of open files, ulimit -n, leaves few).
constexpr int kAboveTargets = kSharedMemory + 1;
constexpr size_t kDeathsKept = 16;
// The data limit counts the stacks of its threads, which are reserved, not used: the two that
// serve the sockets and the one a load checks its bounds on.
constexpr size_t kStackBytes = 3 * EnginePage::kLoaderStackBytes;
// Page ids of a process begin at its generation shifted so far: no id names a page of another.
constexpr int kIdShift = 40;

// The page process's executable, beside this module.
std::string ExecutablePath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ExecutablePath), &info) == 0 || !info.dli_fname) return kExecutable;
    std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + kExecutable;
}

constexpr bool kSanitized = HUX_SANITIZED;
// A sanitized build's process holds its shadow memory and freed blocks kept aside besides the
// program's own (ThreadSanitizer's shadow the most: an 840 KiB page held 1.7 GiB under it).
constexpr size_t kSanitizedMemoryFactor = HUX_THREAD_SANITIZER ? 6 : 4;

// What the page process reads of the environment, and nothing else of the shell's (which may
// hold the user's tokens and passwords): the locale, where fontconfig finds its configuration,
// the user's fonts and its cache (from the home folder, as the shell's own fontconfig does: the
// same fonts, and no scan of them all at each start where only the user's cache is current), the
// language fontconfig picks fonts for and the user's hinting choice for FreeType, iconv's modules
// and the sanitizers' options.
bool Passed(const std::string& entry) {
    static const char* const kNames[] = {"LANG", "LANGUAGE", "HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                                         "XDG_DATA_HOME", "XDG_DATA_DIRS", "FC_LANG", "FREETYPE_PROPERTIES",
                                         "GCONV_PATH", "ASAN_OPTIONS",
                                         "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS", "MSAN_OPTIONS"};
    static const char* const kPrefixes[] = {"LC_", "FONTCONFIG_"};
    const size_t equals = entry.find('=');
    if (equals == std::string::npos) return false;
    const std::string name = entry.substr(0, equals);
    for (const char* passed : kNames)
        if (name == passed) return true;
    for (const char* prefix : kPrefixes)
        if (name.rfind(prefix, 0) == 0) return true;
    return false;
}

// What a sanitized build's page process is held to instead of a data limit, which the
// sanitizer's own reservations would exceed: its resident memory, as the sanitizer counts it.
std::vector<std::string> Environment(size_t memory) {
    std::vector<std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry)
        if (Passed(*entry)) environment.emplace_back(*entry);
    auto add = [&](const char* name, const std::string& options) {
        const std::string prefix = std::string(name) + "=";
        for (std::string& entry : environment)
            if (entry.compare(0, prefix.size(), prefix) == 0) return void(entry += ":" + options);
        environment.push_back(prefix + options);
    };
    const std::string megabytes = std::to_string((memory >> 20) * kSanitizedMemoryFactor);
#if HUX_ADDRESS_SANITIZER
    add("ASAN_OPTIONS", "hard_rss_limit_mb=" + megabytes);
#elif HUX_THREAD_SANITIZER
    add("TSAN_OPTIONS", "memory_limit_mb=" + megabytes);
#else
    (void)add;
    (void)megabytes;
#endif
    return environment;
}

constexpr const char* kMessagePrefix = "quillview_pages: ";
constexpr size_t kLongestLine = 4096;          // a longer one is passed on in pieces
constexpr size_t kRelayedAtOnce = size_t(1) << 20;  // read by one call at most

// Characters a terminal draws as nothing, or that turn the order the rest of a line is drawn in:
// a line so written would show other words than it holds (the bidi embeddings, overrides,
// isolates and marks, the zero-width spaces and joiners, the invisible operators, the byte order
// mark, and the line and paragraph separators, which some terminals break a line at).
bool Invisible(uint32_t point) {
    return point == 0x061C || (point >= 0x200B && point <= 0x200F) || (point >= 0x2028 && point <= 0x202E) ||
           (point >= 0x2060 && point <= 0x2064) || (point >= 0x2066 && point <= 0x2069) || point == 0xFEFF;
}

// A line as a terminal shows it and does nothing else: control characters but the tab (escape
// sequences above all), bytes that are no UTF-8, and C1 controls and invisible characters in it,
// each become '?'.
std::string Harmless(const std::string& line) {
    std::string shown;
    shown.reserve(line.size());
    for (size_t i = 0; i < line.size();) {
        const auto byte = [&](size_t at) { return static_cast<unsigned char>(line[at]); };
        const unsigned char first = byte(i);
        if (first < 0x80) {
            shown += first == '\t' || (first >= 0x20 && first != 0x7F) ? char(first) : '?';
            ++i;
            continue;
        }
        const size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 0;
        bool valid = length > 0 && first <= 0xF4 && i + length <= line.size();
        uint32_t point = first & (0x7F >> length);
        for (size_t k = 1; valid && k < length; ++k) {
            valid = (byte(i + k) & 0xC0) == 0x80;
            point = point << 6 | (byte(i + k) & 0x3F);
        }
        constexpr uint32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
        valid = valid && point >= kLeast[length] && point <= 0x10FFFF && (point < 0xD800 || point > 0xDFFF);
        if (!valid) {
            shown += '?';
            ++i;
            continue;
        }
        // A character refused whole is one '?'.
        if (point <= 0x9F || Invisible(point)) shown += '?';
        else shown.append(line, i, length);
        i += length;
    }
    return shown;
}

void WriteError(const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        const ssize_t written = write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        done += size_t(written);
    }
}

}  // namespace

const size_t Messages::kBytes = kSanitized ? size_t(1) << 20 : size_t(16) << 10;

Messages::~Messages() {
    if (m_fd >= 0) close(m_fd);
}

void Messages::Open(int fd) {
    std::lock_guard guard(m_lock);
    m_fd = fd;
}

void Messages::Relay() {
    std::lock_guard guard(m_lock);
    ReadLocked();
}

void Messages::Finish() {
    std::lock_guard guard(m_lock);
    if (m_fd < 0) return;
    ReadLocked();
    if (!m_line.empty()) LineLocked();
    if (m_leftOut > 0)
        WriteError(std::string(kMessagePrefix) + std::to_string(m_leftOut) + " more bytes of its messages left out\n");
    close(m_fd);
    m_fd = -1;
}

void Messages::ReadLocked() {
    if (m_fd < 0) return;
    constexpr size_t kReadBytes = 8192;
    m_buffer.resize(kReadBytes);
    const char* buffer = m_buffer.data();
    for (size_t read = 0; read < kRelayedAtOnce;) {
        const ssize_t got = ::read(m_fd, m_buffer.data(), kReadBytes);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;
        read += size_t(got);
        for (ssize_t i = 0; i < got; ++i) {
            m_line += buffer[i];
            if (buffer[i] == '\n' || m_line.size() >= kLongestLine) LineLocked();
        }
    }
}

// Passes on the line gathered, or counts it as left out once the bound is reached.
void Messages::LineLocked() {
    std::string line = std::move(m_line);
    m_line.clear();
    const bool complete = !line.empty() && line.back() == '\n';
    if (complete) line.pop_back();
    const bool named = line.compare(0, std::strlen(kMessagePrefix), kMessagePrefix) == 0;
    std::string shown = (named ? std::string() : std::string(kMessagePrefix)) + Harmless(line) + "\n";
    if (m_leftOut > 0 || m_written + shown.size() > kBytes) {
        m_leftOut += line.size() + (complete ? 1 : 0);
        return;
    }
    m_written += shown.size();
    WriteError(shown);
}

Sockets::~Sockets() {
    for (int fd : fds)
        if (fd >= 0) close(fd);
    if (shared) munmap(shared, sizeof(EngineWire::Shared));
}

PageProxy::~PageProxy() {
    if (m_info.id != 0) m_process->Forget(m_generation, m_info.id);
}

Spawner::~Spawner() {
    {
        std::lock_guard guard(m_lock);
        m_quit = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

int Spawner::Run(const std::function<int()>& spawn) {
    std::unique_lock guard(m_lock);
    if (!m_thread.joinable()) {
        try {
            m_thread = std::thread([this] { Loop(); });
        } catch (const std::system_error&) {
            return EAGAIN;
        }
    }
    m_wake.wait(guard, [this] { return m_job == nullptr; });
    m_job = &spawn;
    m_done = false;
    m_wake.notify_all();
    m_wake.wait(guard, [this] { return m_done; });
    return m_result;
}

void Spawner::Loop() {
    std::unique_lock guard(m_lock);
    for (;;) {
        m_wake.wait(guard, [this] { return m_quit || (m_job != nullptr && !m_done); });
        if (m_quit) return;
        m_result = (*m_job)();
        m_job = nullptr;
        m_done = true;
        m_wake.notify_all();
    }
}

Process::~Process() {
    Kill();
    {
        std::lock_guard guard(m_lock);
        m_watchQuit = true;
    }
    m_watchWake.notify_all();
    if (m_watch.joinable()) m_watch.join();
}

bool Process::Start() {
    std::lock_guard guard(m_lock);
    return StartLocked();
}

void Process::Open() {
    std::lock_guard guard(m_lock);
    m_closed = false;
}

bool Process::StartLocked() {
    if (m_running && !EndedLocked()) return true;
    if (m_closed) return false;
    auto running = std::make_shared<Sockets>();
    int pairs[3][2];
    int made = 0;
    for (; made < 3; ++made)
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pairs[made]) != 0) break;
    // Sealed at its size before the process has it: one that shrank it would have the module's
    // reads of its canvases end the shell on SIGBUS.
    const int memory = memfd_create("quillview_pages", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    bool ready = made == 3 && memory >= 0 && ftruncate(memory, sizeof(Shared)) == 0 &&
                 fcntl(memory, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) == 0;
    if (ready) {
        void* shared = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, memory, 0);
        if (shared != MAP_FAILED) running->shared = static_cast<Shared*>(shared);
        ready = running->shared != nullptr;
    }
    // Its standard error, read here without waiting; it blocks on its writes while none is read.
    int messages[2] = {-1, -1};
    if (ready) ready = pipe2(messages, O_CLOEXEC) == 0 && fcntl(messages[0], F_SETFL, O_NONBLOCK) == 0;
    pid_t pid = -1;
    if (ready) {
        // The process's ends of the sockets, the memory and its standard error, moved clear of
        // the places they take.
        const int own[5] = {pairs[0][1], pairs[1][1], pairs[2][1], memory, messages[1]};
        int high[5] = {-1, -1, -1, -1, -1};
        for (int i = 0; i < 5; ++i) high[i] = fcntl(own[i], F_DUPFD_CLOEXEC, kAboveTargets);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Nothing of the shell's terminal or its input: what it reads ends at once, what it
        // writes goes nowhere but its messages.
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, high[4], STDERR_FILENO);
        for (int i = 0; i < 4; ++i) posix_spawn_file_actions_adddup2(&actions, high[i], kLoadSocket + i);
        posix_spawn_file_actions_addclosefrom_np(&actions, kSharedMemory + 1);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        // A group of its own: whatever it starts ends with it.
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
        const std::string path = m_substitute.empty() ? ExecutablePath() : m_substitute;
        const std::string limit = std::to_string(kSanitized ? 0 : m_memory + kStackBytes);
        const std::string firstId = std::to_string((m_generation + 1) << kIdShift);
        // It ends unless its parent is this process: started by one that has ended, it would
        // outlive it.
        const std::string shell = std::to_string(getpid());
        std::vector<char*> argv{const_cast<char*>(path.c_str()), const_cast<char*>(limit.c_str()),
                                const_cast<char*>(firstId.c_str()), const_cast<char*>(shell.c_str())};
        for (std::string& argument : m_arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<std::string> environment = Environment(m_memory);
        std::vector<char*> envp;
        for (std::string& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        const bool moved = std::all_of(std::begin(high), std::end(high), [](int fd) { return fd >= 0; });
        const int spawned =
            moved ? m_spawner.Run([&] { return posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(),
                                                           envp.data()); })
                  : errno;
        if (spawned != 0) {
            pid = -1;
            m_startProblem = path + " cannot be started: " + std::strerror(spawned);
        }
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        for (int fd : high)
            if (fd >= 0) close(fd);
    }
    for (int i = 0; i < made; ++i) {
        close(pairs[i][1]);
        running->fds[i] = pairs[i][0];
    }
    if (memory >= 0) close(memory);
    if (!ready) m_startProblem = std::string("the page process cannot be set up: ") + std::strerror(errno);
    if (messages[1] >= 0) close(messages[1]);
    if (pid <= 0) {
        if (messages[0] >= 0) close(messages[0]);
        return false;
    }
    running->messages.Open(messages[0]);
    running->pid = pid;
    // Without its processor clock, its time is held by the wall clock instead.
    if (clock_getcpuclockid(pid, &running->clock) != 0) running->clock = CLOCK_MONOTONIC;
    m_running = std::move(running);
    ++m_generation;
    constexpr size_t kLivesKept = 64;
    if (m_lives.size() >= kLivesKept) m_lives.erase(m_lives.begin());
    m_lives.push_back({m_generation, pid, false, {}});
    m_forgotten.clear();
    if (!m_watch.joinable()) {
        try {
            m_watch = std::thread([this] { Watch(); });
        } catch (const std::system_error&) {
            // Held while it serves still; the next start tries again.
        }
    }
    return true;
}

void Process::Watch() {
    constexpr std::chrono::milliseconds kTick{100};
    std::unique_lock guard(m_lock);
    while (!m_watchQuit) {
        m_watchWake.wait_for(guard, kTick);
        if (!m_watchQuit) WatchLocked();
    }
}

// Its processor time is looked at in windows that begin with nothing outstanding and that no
// request has begun or ended in since: a request's own time, and what it leaves to finish, is
// never blamed.
// Until it says it serves, it runs its own start-up, having read no page: its time then is its
// libraries' and its fonts'.
void Process::WatchLocked() {
    if (!m_running || EndedLocked()) {
        m_idle.open = false;
        return;
    }
    NotePeak(*m_running);
    if (Threads(m_running->pid) > kMostThreads) {
        m_deaths[m_generation].why = "could not be shown";
        EndLocked({});
        return;
    }
    if (!ServingLocked()) {
        m_idle.open = false;
        if (m_running->broken) EndLocked("could not be shown");
        return;
    }
    if (m_asked > 0) {
        m_idle.open = false;
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    const std::chrono::nanoseconds time = ProcessorTime(*m_running);
    const Reads read = ReadsOf(m_running->pid);
    if (!m_idle.open || m_idle.generation != m_generation || m_idle.requests != m_requests) {
        m_idle = {true, m_generation, m_requests, now, time, read};
        return;
    }
    if (time - m_idle.time > kIdleAllowance || read.hidden ||
        read.bytes - std::min(read.bytes, m_idle.read.bytes) > kIdleReadAllowance ||
        read.calls - std::min(read.calls, m_idle.read.calls) > kIdleReadCalls) {
        // Its pages are loaded again as they are next painted.
        m_deaths[m_generation].why = "took too long to show";
        EndLocked({});
        m_idle.open = false;
        return;
    }
    if (now - m_idle.since >= kIdleWindow) m_idle = {true, m_generation, m_requests, now, time, read};
}

bool Process::ServingLocked() {
    Sockets& running = *m_running;
    while (!running.serving && !running.broken) {
        const Receiver::State state = running.control.Step(running.fds[2], MSG_DONTWAIT);
        // A header that declares a body is no word that it serves: not waited for whole.
        if (state == Receiver::State::kMore && running.control.HeaderRead()) running.broken = true;
        if (state != Receiver::State::kDone) break;  // not yet, or it ended
        running.serving = running.control.Operation() == Op::kServing && running.control.Take().empty();
        running.broken = !running.serving;
        running.control = Receiver{};
    }
    return running.serving;
}

// A process's or thread's stat file from the field after its name (which may hold anything; the
// fields after it do not), into `text`: nullptr when it cannot be read.
static const char* StatAfterName(const std::string& path, char (&text)[1024]) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    const ssize_t length = read(fd, text, sizeof text - 1);
    close(fd);
    if (length <= 0) return nullptr;
    text[length] = '\0';
    const char* name = std::strrchr(text, ')');
    return name && name[1] == ' ' ? name + 2 : nullptr;
}

// Its threads as the system counts them (0: not known).
int Process::Threads(pid_t pid) {
    char text[1024];
    // The threads are the 20th field, the 18th after the name.
    const char* at = StatAfterName("/proc/" + std::to_string(pid) + "/stat", text);
    for (int field = 0; at && field < 17; ++field)
        if ((at = std::strchr(at, ' '))) ++at;
    return at ? std::atoi(at) : 0;
}

void Process::NotePeak(Sockets& running) {
    const int fd = open(("/proc/" + std::to_string(running.pid) + "/status").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    // On the heap: the callers' stacks may be small.
    std::string text(4096, '\0');
    const ssize_t length = read(fd, text.data(), text.size() - 1);
    close(fd);
    if (length <= 0) return;
    text.resize(size_t(length));
    // At a line's start: the name line before it is the process's own to write (escaped, so it
    // holds no line end).
    const size_t at = text.find("\nVmHWM:");
    if (at == std::string::npos) return;
    const size_t peak = size_t(std::strtoull(text.c_str() + at + 7, nullptr, 10)) * 1024;
    size_t known = running.peak.load();
    while (peak > known && !running.peak.compare_exchange_weak(known, peak)) {
    }
}

Process::Reads Process::ReadsOf(pid_t pid) {
    Reads reads;
    const int fd = open(("/proc/" + std::to_string(pid) + "/io").c_str(), O_RDONLY | O_CLOEXEC);
    char text[512];
    const ssize_t length = fd >= 0 ? read(fd, text, sizeof text - 1) : -1;
    reads.hidden = length < 0 && (errno == EACCES || errno == EPERM);
    if (fd >= 0) close(fd);
    if (length <= 0) return reads;
    text[length] = '\0';
    auto field = [&](const char* name) {
        const char* at = std::strstr(text, name);
        return at ? std::strtoull(at + std::strlen(name), nullptr, 10) : 0;
    };
    reads.disk = field("read_bytes: ");
    reads.bytes = field("rchar: ") + reads.disk;
    reads.calls = field("syscr: ");
    return reads;
}

bool Process::EndedLocked() {
    // Looked at before it is reaped: its group (what it started) goes while its id is still its.
    siginfo_t info{};
    if (waitid(P_PID, id_t(m_running->pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != m_running->pid)
        return false;
    kill(-m_running->pid, SIGKILL);
    int status = 0;
    while (waitpid(m_running->pid, &status, 0) < 0 && errno == EINTR) {
    }
    // What it said before it ended is still there to read.
    if (!ServingLocked()) {
        m_startProblem = ExecutablePath() + " ended as it started, " +
                         (WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status)) +
                                                    " (" + strsignal(WTERMSIG(status)) + ")"
                                              : "with exit code " + std::to_string(WEXITSTATUS(status)));
    }
    ForgetLocked({}, status);
    return true;
}

void Process::EndLocked(const std::string& why) {
    if (!m_running) return;
    NotePeak(*m_running);
    kill(-m_running->pid, SIGKILL);
    kill(m_running->pid, SIGKILL);
    int status = 0;
    while (waitpid(m_running->pid, &status, 0) < 0 && errno == EINTR) {
    }
    ForgetLocked(why, status);
}

void Process::ForgetLocked(const std::string& why, int status) {
    Death& death = m_deaths[m_generation];
    if (death.why.empty()) death.why = why;
    if (death.why.empty() && WIFEXITED(status) && WEXITSTATUS(status) == kTooLargeStatus) death.why = "too large to show";
    if (death.why.empty()) {
        // Killed by the system for its memory, or ended on a failed allocation near its limit.
        // Its own peak as last read: what wait4 reports of a spawned child counts the shell's
        // peak as well.
        const bool large = m_running->peak.load() >= MemoryLimit() / 2;
        death.why = large ? "too large to show" : "could not be shown";
    }
    while (m_deaths.size() > kDeathsKept) m_deaths.erase(m_deaths.begin());
    if (!m_lives.empty() && m_lives.back().generation == m_generation) {
        m_lives.back().ended = true;
        m_lives.back().why = death.why;
    }
    m_glyphsBefore += m_running->shared->glyphsDrawn.load();
    m_refusedBefore += m_running->shared->refusedCalls.load();
    // Its last messages, a sanitizer's report among them, with the process gone.
    m_running->messages.Finish();
    // The sockets close once the last request waiting on them sees them end.
    for (int fd : m_running->fds) shutdown(fd, SHUT_RDWR);
    m_running.reset();
    m_forgotten.clear();
}

size_t Process::MemoryLimit() const { return kSanitized ? m_memory * kSanitizedMemoryFactor : m_memory; }

// The whole process's processor time, every thread of it, as the system counts it.
std::chrono::nanoseconds Process::ProcessorTime(const Sockets& running) {
    timespec now{};
    if (clock_gettime(running.clock, &now) != 0) return {};
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// How its threads are, from the state each one's stat file gives: running or ready to run
// (waiting for a processor) before waiting on the disk, before asleep.
char Process::Busiest(pid_t pid) {
    const std::string folder = "/proc/" + std::to_string(pid) + "/task";
    DIR* tasks = opendir(folder.c_str());
    if (!tasks) return 'S';
    char busiest = 'S';
    // A process past its thread bound is ended by the watch; meanwhile a few more are read.
    int seen = 0;
    while (const dirent* task = readdir(tasks)) {
        if (task->d_name[0] < '0' || task->d_name[0] > '9') continue;
        if (busiest == 'R' || ++seen > 2 * kMostThreads) break;
        char text[1024];
        const char* state = StatAfterName(folder + "/" + task->d_name + "/stat", text);
        if (state && (*state == 'R' || *state == 'D')) busiest = *state;
    }
    closedir(tasks);
    return busiest;
}

std::chrono::nanoseconds Process::SpentWhileLocked(int channel, bool live) const {
    std::chrono::nanoseconds spent = m_spentWhile[channel];
    if (live && m_outstanding[channel].count() > 0 && m_running && m_outstandingIn[channel] == m_generation)
        spent += std::max(std::chrono::nanoseconds{}, ProcessorTime(*m_running) - m_outstandingFrom[channel]);
    return spent;
}

Process::Overlap Process::OverlapFromLocked(Channel channel) const {
    const int other = 1 - channel;
    return {m_begun[other] - m_outstanding[other], SpentWhileLocked(other, true)};
}

std::chrono::milliseconds Process::OverlapLocked(Channel channel, const Overlap& from) const {
    const int other = 1 - channel;
    const std::chrono::milliseconds begun = m_begun[other] - from.begun;
    if (begun.count() <= 0) return {};
    // Only the other's requests answered: one held, killed or abandoned did no work of its own
    // that the process's time could be blamed on.
    const auto spent = std::chrono::ceil<std::chrono::milliseconds>(SpentWhileLocked(other, false) - from.spent);
    return std::clamp(spent, std::chrono::milliseconds{}, std::min(begun, m_largest[other]));
}

Outcome Process::Call(Channel channel, Op op, const Io& request, std::chrono::milliseconds time,
                      uint64_t* generation, uint64_t only, uint64_t sequence) {
    // A process that ended before it took the request (killed while idle, and not yet seen to
    // have ended) had no part in it: a request that names no page of it goes to a new one.
    const bool anyProcess = op != Op::kPaint && op != Op::kPaintAhead;
    for (int attempt = 0;; ++attempt) {
        Outcome outcome = CallOnce(channel, op, request, time, generation, only, sequence);
        if (outcome.done || !outcome.notTaken || !anyProcess || attempt > 0) return outcome;
    }
}

Outcome Process::CallOnce(Channel channel, Op op, const Io& request, std::chrono::milliseconds time,
                          uint64_t* generation, uint64_t only, uint64_t sequence) {
    std::lock_guard channelGuard(m_channelLock[channel]);
    Outcome outcome;
    std::shared_ptr<Sockets> running;
    uint64_t served = 0;
    uint64_t callerSequence = 0;
    // The other channel's time that this request's may overlap: what its request outstanding now,
    // and each one begun after, take of the process's time from here.
    Overlap since;
    {
        std::lock_guard guard(m_lock);
        // Its process ended since the caller looked (killed while idle, say): a new one has no
        // such page, and the caller loads it again rather than show an error for it.
        if (only != 0 && (m_generation != only || !m_running || EndedLocked())) {
            outcome.notTaken = true;
            outcome.why = "could not be shown";
            return outcome;
        }
        if (!StartLocked()) {
            outcome.why = m_closed ? "stopped" : "could not be shown";
            return outcome;
        }
        SendFolderLocked();
        running = m_running;
        served = m_generation;
        if (!running) {
            outcome.why = "could not be shown";
            return outcome;
        }
        since = OverlapFromLocked(channel);
        // A request of no sequence gets one of its own, which only Abandon names.
        callerSequence = sequence;
        if (sequence == 0) sequence = ++m_sequence;
        m_outstandingSequence[channel] = sequence;
        m_begun[channel] += time;
        m_outstanding[channel] = time;
        m_largest[channel] = std::max(m_largest[channel], time);
        m_outstandingIn[channel] = served;
        m_outstandingFrom[channel] = ProcessorTime(*running);
        ++m_asked;
        ++m_requests;
    }
    if (generation) *generation = served;
    const int fd = running->fds[channel];
    const std::chrono::nanoseconds start = ProcessorTime(*running);
    bool answered = false;
    // Its end of the socket closed with the request unread: reset, not an orderly end.
    auto notTaken = [] { return errno == EPIPE || errno == ECONNRESET; };
    // Why the process is ended for this request, if it is. Its time is the whole process's: with
    // the other channel's request outstanding too, either may have taken it, and neither is
    // blamed (each is sent again once, and a process that takes too long alone is then found).
    auto end = [&](const char* why) {
        std::lock_guard guard(m_lock);
        if (m_running != running) return;
        Death& death = m_deaths[served];
        death.why = why;
        death.killedFor = m_outstanding[1 - channel].count() > 0 ? kEitherChannel : channel;
        EndLocked({});
    };
    // The request is sent as the process reads it, never waiting on it: one that reads no more
    // is held by the same clock and rules as one that holds its answer.
    const std::vector<char> outgoing = Framed(op, request);
    size_t sent = 0;
    Receiver receiver;
    std::optional<Reads> readAtStart;
    // What it asked of the disk before the request, and the waits on it counted as work since.
    const uint64_t diskAtStart = ReadsOf(running->pid).disk;
    std::chrono::nanoseconds diskWaits{};
    // The second being judged: when it began, and the bytes of the answer then; how often its
    // threads were looked at in it, and how often one was found running or ready to run, or
    // waiting on the disk; and the time of the seconds judged quiet so far.
    auto window = std::chrono::steady_clock::now();
    size_t windowBytes = 0;
    int looks = 0;
    int working = 0;
    int disk = 0;
    std::chrono::nanoseconds quiet{};
    std::chrono::milliseconds noProgress;
    // What the chain this request goes on spent in this process before it (none for the first),
    // or, sent again, what it spent itself in the process before.
    std::chrono::nanoseconds carried{};
    bool again = false;
    {
        std::lock_guard guard(m_lock);
        noProgress = m_noProgress;
        Chain& chain = m_chain[channel];
        if (callerSequence != 0 && chain.sequence == callerSequence && (chain.generation == served || chain.again)) {
            quiet = chain.quiet;
            carried = chain.used;
            diskWaits = chain.diskWaits;
            again = chain.again;
            if (again) chain = {};
        }
    }
    // The process's time at the last look.
    std::chrono::nanoseconds usedSeen = start;
    // Looked at several times a second, each at a moment drawn at random, so that what is found
    // is a measure of how much of the time it wants a processor, not a draw; taken whatever comes
    // meanwhile (bytes close together would otherwise put every look off).
    auto nextLook = [] {
        const auto drawn = std::chrono::milliseconds(arc4random_uniform(uint32_t(kLookMs.count())));
        return std::chrono::steady_clock::now() + kLookMs / 2 + drawn;
    };
    auto lookAt = nextLook();
    auto drainAt = std::chrono::steady_clock::now() + Memoryless(kDrainMs);
    auto checkAt = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> cancelledAt;
    std::chrono::milliseconds overlap{};
    for (;;) {
        const auto next = std::min({lookAt, drainAt, checkAt + kCancelCheck});
        const auto wait = std::clamp<std::chrono::nanoseconds>(next - std::chrono::steady_clock::now(),
                                                               std::chrono::nanoseconds(0), kLookMs);
        const timespec timeout{time_t(wait.count() / 1000000000), long(wait.count() % 1000000000)};
        pollfd ready{fd, short(POLLIN | (sent < outgoing.size() ? POLLOUT : 0)), 0};
        const int events = ppoll(&ready, 1, &timeout, nullptr);
        if (events < 0 && errno != EINTR) break;
        if (events > 0 && sent < outgoing.size() && (ready.revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t wrote =
                ::send(fd, outgoing.data() + sent, outgoing.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (wrote > 0) {
                sent += size_t(wrote);
            } else if (wrote < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
                // Its end closed with the request unread: reset, not an orderly end.
                outcome.notTaken = !receiver.Begun() && notTaken();
                break;
            }
        }
        if (events > 0 && (ready.revents & (POLLIN | POLLERR | POLLHUP))) {
            errno = 0;
            const Receiver::State state = receiver.Step(fd, MSG_DONTWAIT);
            if (state == Receiver::State::kDone) {
                // An answer before the whole request was taken answers no request of ours.
                answered = receiver.Operation() == op && sent == outgoing.size();
                outcome.answer = receiver.Take();
                break;
            }
            if (state == Receiver::State::kEnded) {
                outcome.notTaken = !receiver.Begun() && notTaken();
                break;
            }
        }
        const auto now = std::chrono::steady_clock::now();
        // Cancelled (the reader went back, or the view moved on): an honest process answers at
        // once, so one that has not within kCancelWall holds the channel for nothing.
        if (!cancelledAt && now >= checkAt + kCancelCheck) {
            checkAt = now;
            std::lock_guard guard(m_lock);
            if (CancelledLocked(sequence)) cancelledAt = now;
        }
        if (cancelledAt && now - *cancelledAt >= kCancelWall) {
            end("stopped");
            break;
        }
        // Its messages are read here, at their own moments: while none is, a process that fills
        // the pipe blocks on its write, harming nothing.
        if (now >= drainAt) {
            running->messages.Relay();
            drainAt = std::chrono::steady_clock::now() + Memoryless(kDrainMs);
        }
        if (now < lookAt) continue;
        lookAt = nextLook();
        const char state = Busiest(running->pid);
        ++looks;
        working += state == 'R' ? 1 : 0;
        disk += state == 'D' ? 1 : 0;
        const std::chrono::nanoseconds used = ProcessorTime(*running);
        if (used.count() > 0) usedSeen = used;
        NotePeak(*running);
        if (time.count() > 0) {
            std::chrono::milliseconds allowance = time;
            {
                std::lock_guard guard(m_lock);
                overlap = OverlapLocked(channel, since);
                allowance += overlap;
            }
            const std::chrono::nanoseconds limit =
                carried.count() > 0 && !again
                    ? std::max<std::chrono::nanoseconds>(allowance, carried + kFollowUpTime)
                    : std::chrono::nanoseconds(allowance);
            if (carried + (used - start) > limit) {
                end("took too long to show");
                break;
            }
        }
        // Reads cost it little processor time: a process reading the disk past any page's
        // needs, a little work a second besides, would hold the disk for its whole time.
        // Counted from the first look, so that a request answered within it reads no file
        // of the system's.
        const Reads reads = ReadsOf(running->pid);
        if (!readAtStart) readAtStart = reads;
        if (reads.hidden || reads.bytes - std::min(reads.bytes, readAtStart->bytes) > kRequestReadAllowance) {
            end("could not be shown");
            break;
        }
        // No wall-clock limit on the request: a slow machine's honest page computes all the
        // while, and one that does not is found here. A thread waiting on the disk works while
        // what the request asked of it pays for the waits.
        if (now - window < kQuietWindow) continue;
        const uint64_t asked = reads.disk - std::min(reads.disk, diskAtStart);
        // Never past the quiet limit (kDiskLeast at least) in all, whatever was asked: a thread
        // held in such a wait for good holds the request for that and the quiet limit, no more.
        const std::chrono::nanoseconds paid = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::seconds(1) * (double(asked) / double(kDiskBytes)));
        const std::chrono::nanoseconds cap = std::max<std::chrono::nanoseconds>(noProgress, kDiskLeast);
        const bool reading = asked <= kDiskWork && diskWaits < std::min(paid, cap);
        if (reading && disk > 0) diskWaits += (now - window) * disk / looks;
        if (IsQuiet(receiver.Have() - windowBytes, receiver.Begun(), looks, working + (reading ? disk : 0)))
            quiet += now - window;
        window = now;
        windowBytes = receiver.Have();
        looks = 0;
        working = 0;
        disk = 0;
        if (quiet > noProgress) {
            end(EnginePage::kStoppedResponding);
            break;
        }
    }
    if (answered && callerSequence != 0) {
        // What the next request of its chain goes on from, the other channel's time it overlapped
        // left out.
        const std::chrono::nanoseconds own = ProcessorTime(*running) - start - overlap;
        std::lock_guard guard(m_lock);
        m_chain[channel] = {callerSequence, served, quiet, carried + std::max(own, std::chrono::nanoseconds(0)),
                            diskWaits, false};
    }
    running->messages.Relay();
    {
        std::lock_guard guard(m_lock);
        if (answered && m_outstandingIn[channel] == served)
            m_spentWhile[channel] +=
                std::max(std::chrono::nanoseconds{}, ProcessorTime(*running) - m_outstandingFrom[channel]);
        m_outstanding[channel] = {};
        m_outstandingSequence[channel] = 0;
        --m_asked;
        ++m_requests;
    }
    if (answered) {
        outcome.done = true;
        outcome.running = running;
        return outcome;
    }
    std::lock_guard guard(m_lock);
    if (m_running == running) EndLocked({});
    auto death = m_deaths.find(served);
    outcome.why = death == m_deaths.end() ? "could not be shown" : death->second.why;
    outcome.notItsOwn = death != m_deaths.end() && death->second.killedFor >= 0 && death->second.killedFor != channel;
    // Sent again in the next process, it goes on from the quiet time it had here (the reader
    // waits on one request, not one per process), and from its processor time when the other's
    // request alone was blamed (with both outstanding, either may have taken it).
    if (outcome.notItsOwn && callerSequence != 0) {
        const std::chrono::nanoseconds own =
            death->second.killedFor == 1 - channel ? usedSeen - start - overlap : std::chrono::nanoseconds{};
        m_chain[channel] = {callerSequence, served, quiet, carried + std::max(own, std::chrono::nanoseconds(0)),
                            diskWaits, true};
    }
    return outcome;
}

// A control message is sent whole or not at all, never waiting: a process that reads nothing more
// (stopped, hung) must not hold the caller, which may be the framework's own thread. One that
// is not sent is of no use to such a process; one cut short would break what follows, so its
// process is ended.
void Process::ControlLocked(Op op, const Io& io) {
    if (!m_running) return;
    const std::vector<char> message = Framed(op, io);
    ssize_t sent = -1;
    do {
        sent = ::send(m_running->fds[2], message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (sent < 0 && errno == EINTR);
    if (sent > 0 && size_t(sent) < message.size()) EndLocked({});
}

void Process::SendFolderLocked() {
    if (!m_running || m_running->folderSent) return;
    m_running->folderSent = true;
    Io io;
    io(m_folder);
    ControlLocked(Op::kFolder, io);
}

void Process::SetFolder(const std::string& folder) {
    std::lock_guard guard(m_lock);
    if (folder == m_folder) return;
    m_folder = folder;
    if (m_running && m_running->folderSent) EndLocked({});
}

int Process::Try(int escape, const std::string& path) {
    constexpr int kAnswerMs = 10000;
    std::lock_guard guard(m_lock);
    if (!StartLocked()) return -1;
    SendFolderLocked();
    if (!m_running) return -1;
    Io io;
    int32_t tried = escape;
    std::string copy = path;
    io(tried);
    io(copy);
    ControlLocked(Op::kTry, io);
    if (!m_running) return -1;
    // Its answer follows its word that it serves, read as each comes: a message cut short holds
    // nothing here past the wait.
    Sockets& running = *m_running;
    pollfd ready{running.fds[2], POLLIN, 0};
    int32_t error = -1;
    for (int waited = 0; waited < kAnswerMs; waited += kWatchMs) {
        running.messages.Relay();
        if (poll(&ready, 1, kWatchMs) != 1) continue;
        if (!ServingLocked()) {
            if (running.broken) break;
            continue;
        }
        const Receiver::State state = running.control.Step(ready.fd, MSG_DONTWAIT);
        if (state == Receiver::State::kMore) continue;
        if (state == Receiver::State::kDone && running.control.Operation() == Op::kTry) {
            Io answer(running.control.Take());
            answer(error);
            if (answer.Failed()) error = -1;
        }
        running.control = Receiver{};
        break;
    }
    if (error < 0) EndLocked({});
    ++m_requests;  // what it tried is no idle work
    return error;
}

void Process::Abandon(Channel channel) {
    std::lock_guard guard(m_lock);
    CancelLocked(m_outstandingSequence[channel]);
}

void Process::Cancel(uint64_t sequence) {
    std::lock_guard guard(m_lock);
    CancelLocked(sequence);
    Io io;
    io(sequence);
    ControlLocked(Op::kCancel, io);
}

bool Process::CancelledLocked(uint64_t sequence) const {
    return sequence != 0 && std::find(m_cancelled.begin(), m_cancelled.end(), sequence) != m_cancelled.end();
}

void Process::CancelLocked(uint64_t sequence) {
    constexpr size_t kCancelledKept = 16;
    if (sequence == 0 || CancelledLocked(sequence)) return;
    if (m_cancelled.size() >= kCancelledKept) m_cancelled.erase(m_cancelled.begin());
    m_cancelled.push_back(sequence);
}

uint64_t Process::NextSequence() {
    std::lock_guard guard(m_lock);
    return ++m_sequence;
}

void Process::Crash() {
    std::lock_guard guard(m_lock);
    ControlLocked(Op::kCrash, Io{});
}

void Process::Discard(const Outcome& outcome) {
    std::lock_guard guard(m_lock);
    if (outcome.running && m_running == outcome.running) EndLocked({});
}

void Process::Substitute(const std::string& executable, const std::vector<std::string>& arguments) {
    std::lock_guard guard(m_lock);
    m_substitute = executable;
    m_arguments = arguments;
}

void Process::LimitNoProgress(std::chrono::milliseconds limit) {
    std::lock_guard guard(m_lock);
    m_noProgress = limit.count() > 0 ? limit : kNoProgress;
}

std::chrono::milliseconds Process::NoProgress() {
    std::lock_guard guard(m_lock);
    return m_noProgress;
}

void Process::Kill() {
    std::lock_guard guard(m_lock);
    m_closed = true;
    if (!m_running) return;
    m_deaths[m_generation].why = "stopped";
    EndLocked({});
}

uint64_t Process::Generation() {
    std::lock_guard guard(m_lock);
    if (m_running) EndedLocked();
    return m_running ? m_generation : 0;
}

pid_t Process::Pid() {
    std::lock_guard guard(m_lock);
    return m_running ? m_running->pid : -1;
}

std::vector<QuillViewEngineControl::PagesLife> Process::Lives() {
    std::lock_guard guard(m_lock);
    return m_lives;
}

uint64_t Process::GlyphsDrawn() {
    std::lock_guard guard(m_lock);
    return m_glyphsBefore + (m_running ? m_running->shared->glyphsDrawn.load() : 0);
}

uint64_t Process::RefusedCalls() {
    std::lock_guard guard(m_lock);
    return m_refusedBefore + (m_running ? m_running->shared->refusedCalls.load() : 0);
}

std::string Process::StartProblem() {
    std::lock_guard guard(m_lock);
    // One that ended at its start is seen as it is reaped here.
    if (m_running && !ServingLocked()) EndedLocked();
    if (m_running && ServingLocked()) m_startProblem.clear();
    return m_startProblem;
}

bool Process::Stalled() {
    std::lock_guard guard(m_lock);
    return m_running && m_running->shared->stalled.load() > 0;
}

void Process::Forget(uint64_t generation, uint64_t id) {
    std::lock_guard guard(m_lock);
    if (m_running && generation == m_generation) m_forgotten.push_back(id);
}

std::vector<uint64_t> Process::TakeForgotten() {
    std::lock_guard guard(m_lock);
    return std::exchange(m_forgotten, {});
}

bool Process::HasForgotten() {
    std::lock_guard guard(m_lock);
    return !m_forgotten.empty();
}

namespace {

// What a large answer held goes back to the system once it is let go, not kept by the shell for
// as long as it runs. The allocator would move its thresholds up as large blocks are freed (to
// the largest mapped, 32 MiB, and twice that before a thread's heap gives its top back): held
// here, a block this large is always mapped of its own, and a heap's free top given back. Smaller
// blocks (a paint's frame, 0.5 MiB) stay on the heaps, reused without faulting their pages in.
constexpr size_t kMappedBlock = size_t(1) << 20;
[[maybe_unused]] const bool g_thresholdsHeld = [] {
    return mallopt(M_MMAP_THRESHOLD, int(kMappedBlock)) == 1;
}();
// An answer this large, once decoded and let go, has the heaps' free pieces given back too (the
// texts of its boxes and links are many small blocks).
constexpr size_t kGiveBackBytes = size_t(1) << 20;

class GiveBack {
public:
    GiveBack() = default;
    GiveBack(const GiveBack&) = delete;
    GiveBack& operator=(const GiveBack&) = delete;
    ~GiveBack() {
        if (m_bytes >= kGiveBackBytes) malloc_trim(0);
    }
    void Answered(const Outcome& outcome) { m_bytes = std::max(m_bytes, outcome.answer.capacity()); }

private:
    size_t m_bytes = 0;
};

}  // namespace

std::unique_ptr<PageProxy> ErrorPage(Process* process, Channel channel, const std::string& folder,
                                     const std::string& address, const std::string& why, int width, int height,
                                     std::chrono::milliseconds time, const std::string& realPath,
                                     std::optional<uint64_t> pageMemory, uint64_t sequence) {
    // Named within the bound its page's answer is held to: an address past it is cut, not its
    // error page refused as a broken process's.
    ErrorRequest request{folder, address.substr(0, kMostAddress), why, width, height, realPath};
    // The limits this request's page was held to: the process's memory, as a page's own runs
    // out in the process, whose error page names it there.
    request.timeMs = time.count();
    request.memory = pageMemory.value_or(process->MemoryLimit());
    request.quietMs = process->NoProgress().count();
    Io io;
    Fields(io, request);
    uint64_t generation = 0;
    GiveBack giveBack;
    Outcome outcome = process->Call(channel, Op::kErrorPage, io, time, &generation, 0, sequence);
    giveBack.Answered(outcome);
    PageInfo info;
    if (outcome.done && Decode(std::move(outcome.answer), &info))
        return std::make_unique<PageProxy>(process, generation, std::move(info));
    if (outcome.done) process->Discard(outcome);
    // No process to make it: a blank page that says why to the control surface.
    info = PageInfo{};
    info.address = request.address;
    info.error = why;
    info.height = height;
    info.width = width;
    return std::make_unique<PageProxy>(process, 0, std::move(info));
}

namespace {

// The error page of an address, painted at its top into the first view. ownLimits: the process
// answered why, held to the load's own limits (its first view ran out of them).
std::unique_ptr<PageProxy> PaintedError(Process* process, Channel channel, const EngineWire::LoadRequest& request,
                                        const std::string& address, const std::string& why,
                                        std::chrono::milliseconds time, FirstView* first, bool ownLimits = false) {
    std::unique_ptr<PageProxy> error =
        ErrorPage(process, channel, request.folder, address, why, request.width, request.height, time, {},
                  ownLimits ? std::optional<uint64_t>(request.memory) : std::nullopt, request.sequence);
    if (first == nullptr) return error;
    PaintRequest paint;
    paint.width = request.width;
    paint.height = request.height;
    paint.timeMs = time.count();
    paint.sequence = request.sequence;
    first->view = View{};
    if (first->boxes) first->boxes->clear();
    Paint(process, channel, *error, paint, first->pixels, first->boxes);
    return error;
}

}  // namespace

std::unique_ptr<PageProxy> Load(Process* process, Channel channel, EngineWire::LoadRequest request,
                                std::chrono::milliseconds time, FirstView* first) {
    request.paint = first != nullptr;
    // Its page would name it in an answer past the bound the process is held to: refused here,
    // before a process takes it, and named as one no page has.
    if (request.reference.size() > kMostAddress)
        return PaintedError(process, channel, request, request.reference, PageKind::kMalformed, time, first);
    GiveBack giveBack;
    Outcome outcome;
    for (int attempt = 0; attempt < 2; ++attempt) {
        request.freed = process->TakeForgotten();
        EngineWire::LoadRequest sent = request;
        sent.timeMs = time.count();
        Io io;
        Fields(io, sent);
        uint64_t generation = 0;
        outcome = process->Call(channel, Op::kLoad, io, time, &generation, 0, sent.sequence);
        giveBack.Answered(outcome);
        LoadAnswer answer;
        if (outcome.done && Decode(std::move(outcome.answer), &answer)) {
            auto page = std::make_unique<PageProxy>(process, generation, std::move(answer.page));
            if (first == nullptr) return page;
            if (answer.painted && answer.paint.why.empty()) {
                const uint32_t* canvas = outcome.running->shared->canvas[channel];
                std::copy(canvas, canvas + size_t(request.width) * size_t(request.height), first->pixels);
                if (first->boxes) *first->boxes = std::move(answer.paint.boxes);
                first->view = Returned(*page, answer.view, request.width, request.height);
                return page;
            }
            // Its first view ran out of the load's time: its error page instead.
            return PaintedError(process, channel, request, page->Address(),
                                answer.painted ? answer.paint.why : "could not be shown", time, first, true);
        }
        if (outcome.done) {
            process->Discard(outcome);
            outcome.why = "could not be shown";
        }
        // Killed for what a paint took: this load had no part in it.
        if (!outcome.notItsOwn) break;
    }
    // The file was read (the process ended after): it is named as the folder's file.
    const EngineAddress::Resolved resolved =
        EngineAddress::Resolve(request.base, request.reference, request.link ? request.folder : std::string());
    const std::string& address = resolved.address.empty() ? request.reference : resolved.address;
    return PaintedError(process, channel, request, address, outcome.why.empty() ? "could not be shown" : outcome.why,
                        time, first);
}

namespace {

// Sends a paint of the page (or its tiles ahead) and reads the answer: false, with why, when
// there was none to read.
bool CallPaint(Process* process, Channel channel, Op op, const PageProxy& page, const PaintRequest& request,
               Outcome* outcome, PaintAnswer* answer, std::string* why, GiveBack* giveBack) {
    Io io;
    PaintRequest copy = request;
    copy.id = page.Id();
    Fields(io, copy);
    *outcome = process->Call(channel, op, io, std::chrono::milliseconds(request.timeMs), nullptr, page.Generation(),
                             request.sequence);
    giveBack->Answered(*outcome);
    if (outcome->done && Decode(std::move(outcome->answer), answer)) return true;
    if (outcome->done) process->Discard(*outcome);
    *why = outcome->why.empty() ? "could not be shown" : outcome->why;
    return false;
}

}  // namespace

std::string Paint(Process* process, Channel channel, const PageProxy& page, const EngineWire::PaintRequest& request,
                  uint32_t* pixels, std::vector<QuillViewEngineControl::PaintedBox>* boxes, bool* notTaken) {
    const size_t count = size_t(request.width) * size_t(request.height);
    if (page.Id() == 0 || count > kCanvasPixels) {
        std::fill(pixels, pixels + count, 0xFFFFFFFFu);
        return {};
    }
    GiveBack giveBack;
    Outcome outcome;
    PaintAnswer answer;
    std::string why;
    const bool answered = CallPaint(process, channel, Op::kPaint, page, request, &outcome, &answer, &why, &giveBack);
    // Killed for what another request took: the page had no part in it, as one whose process
    // had ended before.
    if (notTaken) *notTaken = outcome.notTaken || outcome.notItsOwn;
    if (!answered) return why;
    if (answer.why.empty()) {
        const uint32_t* canvas = outcome.running->shared->canvas[channel];
        std::copy(canvas, canvas + count, pixels);
        if (boxes) *boxes = std::move(answer.boxes);
    }
    return answer.why;
}

bool PaintAhead(Process* process, const PageProxy& page, const EngineWire::PaintRequest& request, std::string* why) {
    if (page.Id() == 0) return false;
    GiveBack giveBack;
    Outcome outcome;
    PaintAnswer answer;
    if (!CallPaint(process, kPaint, Op::kPaintAhead, page, request, &outcome, &answer, why, &giveBack)) return false;
    *why = answer.why;
    return answer.more;
}

void Free(Process* process, uint64_t sequence) {
    std::vector<uint64_t> ids = process->TakeForgotten();
    if (ids.empty()) return;
    Io io;
    io(ids);
    process->Call(kLoad, Op::kFree, io, EngineBudget::kPageTime, nullptr, 0, sequence);
}

}  // namespace EngineRemote
