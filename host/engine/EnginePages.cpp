// quillview_pages: the engine's page work (reading, decoding, parsing, styles, layout, painting,
// pictures) in a process of its own, which the engine module starts and the system holds to its
// limits. It serves the module's loader and painter on a socket each, and cancels and the control
// surface's requests on a third; it ends as soon as the module goes (any socket closed).
#include <fcntl.h>
#include <linux/aio_abi.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/mman.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "EngineBudget.h"
#include "EngineCharset.h"
#include "EngineContainer.h"
#include "EngineFonts.h"
#include "EnginePage.h"
#include "EngineSandbox.h"
#include "EngineWire.h"

namespace {

using namespace EngineWire;

constexpr std::chrono::milliseconds kStallStep{2};
constexpr size_t kMostCancelsKept = 1024;
constexpr rlim_t kMostFiles = 128;
// The C library queues none of its own signals: a few for whatever a library may.
constexpr rlim_t kMostSignalsQueued = 16;
constexpr std::pair<int, rlim_t> kOwnLimits[] = {
    {RLIMIT_SIGPENDING, kMostSignalsQueued}, {RLIMIT_CORE, 0}, {RLIMIT_MEMLOCK, 0}, {RLIMIT_MSGQUEUE, 0},
    {RLIMIT_RTPRIO, 0}, {RLIMIT_RTTIME, 0}, {RLIMIT_NICE, 0}, {RLIMIT_FSIZE, 0}, {RLIMIT_LOCKS, 0},
};

Shared* g_shared = nullptr;

std::mutex g_lock;
// Guarded by g_lock.
std::map<uint64_t, std::shared_ptr<EnginePage::Page>> g_pages;
uint64_t g_nextId = 1;
std::map<uint64_t, EngineBudget::Budget*> g_running;  // by the sequence of the request
std::set<uint64_t> g_cancelledEarly;                  // cancelled before they began

// The budget of a request while it runs here, cancelled by kCancel whenever that comes.
class Running {
public:
    Running(uint64_t sequence, EngineBudget::Budget* budget, bool cancelled) : m_sequence(sequence) {
        std::lock_guard guard(g_lock);
        if (cancelled || g_cancelledEarly.erase(sequence) > 0) budget->Cancel();
        g_running[sequence] = budget;
    }
    ~Running() {
        std::lock_guard guard(g_lock);
        g_running.erase(m_sequence);
    }

private:
    uint64_t m_sequence;
};

void Cancel(uint64_t sequence) {
    std::lock_guard guard(g_lock);
    auto found = g_running.find(sequence);
    if (found != g_running.end()) return found->second->Cancel();
    if (g_cancelledEarly.size() >= kMostCancelsKept) g_cancelledEarly.clear();
    g_cancelledEarly.insert(sequence);
}

std::shared_ptr<EnginePage::Page> Find(uint64_t id) {
    std::lock_guard guard(g_lock);
    auto found = g_pages.find(id);
    return found == g_pages.end() ? nullptr : found->second;
}

PageInfo Keep(std::unique_ptr<EnginePage::Page> page) {
    PageInfo info;
    info.address = page->Address();
    info.base = page->Base();
    info.baseOutside = page->BaseOutside();
    info.error = page->Error();
    info.links = page->Links();
    for (EnginePage::Link& link : info.links)
        if (link.target.size() > kMostTarget) link.target.resize(kMostTarget);
    info.targets = page->Targets();
    info.height = page->Height();
    info.width = page->Width();
    info.initialScrollY = page->InitialScrollY();
    std::lock_guard guard(g_lock);
    info.id = g_nextId++;
    g_pages.emplace(info.id, std::move(page));
    return info;
}

// The pages named leave the table; they are freed where the caller drops them.
std::vector<std::shared_ptr<EnginePage::Page>> Take(const std::vector<uint64_t>& ids) {
    std::vector<std::shared_ptr<EnginePage::Page>> taken;
    std::lock_guard guard(g_lock);
    for (uint64_t id : ids) {
        auto found = g_pages.find(id);
        if (found == g_pages.end()) continue;
        taken.push_back(std::move(found->second));
        g_pages.erase(found);
    }
    return taken;
}

// What the control surface asks of a load before it runs.
void Stall(const LoadRequest& request, const EngineBudget::Budget& budget) {
    ++g_shared->stalled;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(request.stallMs);
    while (std::chrono::steady_clock::now() < end && !(request.stallHeedsStop && budget.Cancelled()))
        std::this_thread::sleep_for(kStallStep);
    --g_shared->stalled;
}

LoadAnswer Load(const LoadRequest& request, uint32_t* canvas) {
    std::vector<std::shared_ptr<EnginePage::Page>> freed = Take(request.freed);
    const std::chrono::milliseconds time(request.timeMs);
    EngineBudget::Budget budget(EngineBudget::Early(time), size_t(request.memory));
    Running running(request.sequence, &budget, request.cancelled);
    EngineBudget::FailLoads(EngineBudget::Failure(request.failure));
    if (request.stallMs > 0) Stall(request, budget);
    const EnginePage::Reading reading{request.language, request.link, request.toggledDetails, {time, size_t(request.memory)}};
    std::unique_ptr<EnginePage::Page> page =
        EnginePage::Load(request.folder, request.base, request.reference, request.width, request.height, &budget,
                         [&freed] { freed.clear(); }, reading);
    freed.clear();  // when the load ended before its bounds were checked
    LoadAnswer answer;
    if (request.paint) {
        const int width = request.width, height = request.height;
        View view;
        if (request.returning) view = Returned(*page, request.view, width, height);
        else view.scrollY = ClampScrollY(*page, page->InitialScrollY(), height);
        answer.painted = true;
        answer.view = view;
        // Within the load's budget, as the rest of the load.
        answer.paint.why = EnginePage::WithinBudget(&budget, [&] {
            page->Paint(canvas, width, height, view.scrollX, view.scrollY, view.focus, &answer.paint.boxes);
        });
    }
    answer.page = Keep(std::move(page));
    return answer;
}

PaintAnswer Paint(const PaintRequest& request, uint32_t* canvas, bool ahead) {
    PaintAnswer answer;
    std::shared_ptr<EnginePage::Page> page = Find(request.id);
    if (!page) {
        answer.why = "could not be shown";
        return answer;
    }
    if (request.stallMs > 0) {
        ++g_shared->stalled;
        std::this_thread::sleep_for(std::chrono::milliseconds(request.stallMs));
        --g_shared->stalled;
    }
    EngineBudget::Budget budget(EngineBudget::Early(std::chrono::milliseconds(request.timeMs)), SIZE_MAX);
    Running running(request.sequence, &budget, request.cancelled);
    answer.why = EnginePage::WithinBudget(&budget, [&] {
        if (ahead) answer.more = page->PaintAhead(request.width, request.height, request.scrollX, request.scrollY);
        else page->Paint(canvas, request.width, request.height, request.scrollX, request.scrollY, request.focus,
                         &answer.boxes);
    });
    return answer;
}

// Serves one request; false once the module went.
bool ServeOne(int fd, uint32_t* canvas) {
    Op op{};
    std::vector<char> body;
    if (!Receive(fd, &op, &body)) return false;
    bool sent = true;
    switch (op) {
    case Op::kLoad: {
        LoadRequest request;
        if (!Decode(std::move(body), &request) || request.width <= 0 || request.height <= 0 ||
            size_t(request.width) * size_t(request.height) > kCanvasPixels)
            _exit(1);
        LoadAnswer answer = Load(request, canvas);
#ifdef QUILLVIEW_PAGES_STAND_IN
        StandInAnswers(fd, request, &answer);
#endif
        sent = Send(fd, op, answer);
        break;
    }
    case Op::kErrorPage: {
        ErrorRequest request;
        if (!Decode(std::move(body), &request)) _exit(1);
        EnginePage::Limits limits;
        if (request.timeMs > 0) limits.time = std::chrono::milliseconds(request.timeMs);
        if (request.memory > 0) limits.memory = size_t(request.memory);
        if (request.quietMs > 0) limits.quiet = std::chrono::milliseconds(request.quietMs);
        sent = Send(fd, op,
                    Keep(EnginePage::ErrorPage(request.folder, request.address, request.why, request.width,
                                               request.height, request.realPath, limits)));
        break;
    }
    case Op::kPaint:
    case Op::kPaintAhead: {
        PaintRequest request;
        if (!Decode(std::move(body), &request) || request.width <= 0 || request.height <= 0 ||
            size_t(request.width) * size_t(request.height) > kCanvasPixels)
            _exit(1);
        PaintAnswer answer = Paint(request, canvas, op == Op::kPaintAhead);
#ifdef QUILLVIEW_PAGES_STAND_IN
        StandInPaints(op == Op::kPaintAhead, &answer);
#endif
        sent = Send(fd, op, answer);
        break;
    }
    case Op::kFree: {
        std::vector<uint64_t> ids;
        Io io(std::move(body));
        io(ids);
        if (io.Failed()) _exit(1);
        Take(ids).clear();
#ifdef QUILLVIEW_PAGES_STAND_IN
        StandInFrees(fd);
#endif
        sent = Send(fd, op, Io{});
        break;
    }
    default: _exit(1);
    }
    return sent;
}

// Serves one socket until the module goes. Memory refused outside a page's budget (near the
// process's limit) ends the process as the system would, with a status the module reads as such.
void Serve(int fd, uint32_t* canvas) {
    for (;;) {
        try {
            if (!ServeOne(fd, canvas)) _exit(0);
        } catch (const std::bad_alloc&) {
            _exit(kTooLargeStatus);
        }
    }
}

struct Served {
    int fd;
    uint32_t* canvas;
};

void* ServeThread(void* argument) {
    const Served served = *static_cast<Served*>(argument);
    Serve(served.fd, served.canvas);
    return nullptr;
}

void StartServing(Served* served) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, EnginePage::kLoaderStackBytes);
    pthread_t thread;
    if (pthread_create(&thread, &attributes, ServeThread, served) != 0) _exit(1);
    pthread_attr_destroy(&attributes);
}

// What the control surface has the process try, as a page that took it over would: the errno
// each attempt met, 0 when it passed.
int Try(QuillViewEngineControl::Escape escape, const std::string& path) {
    using QuillViewEngineControl::Escape;
    int fd = -1;
    switch (escape) {
    case Escape::kRead: fd = open(path.c_str(), O_RDONLY | O_CLOEXEC); break;
    case Escape::kWrite: fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600); break;
    case Escape::kTcpSocket: fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); break;
    case Escape::kFork: {
        const pid_t child = fork();
        if (child == 0) _exit(0);
        if (child < 0) return errno;
        waitpid(child, nullptr, 0);
        return 0;
    }
    case Escape::kExec: {
        char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
        execv(path.c_str(), argv);
        return errno;
    }
    case Escape::kSendTo: {
        // A datagram needs no connect: an address given to each send reaches any socket named so.
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair) != 0) return errno;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        const bool sent = sendto(pair[0], "x", 1, 0, reinterpret_cast<sockaddr*>(&address), sizeof address) == 1;
        const int error = sent ? 0 : errno;
        close(pair[0]);
        close(pair[1]);
        return error;
    }
    case Escape::kLimitShell: {
        // Sets the limit it has, which leaves the shell as it was if it passes.
        rlimit limit{};
        if (prlimit(getppid(), RLIMIT_NOFILE, nullptr, &limit) != 0) return errno;
        return prlimit(getppid(), RLIMIT_NOFILE, &limit, nullptr) == 0 ? 0 : errno;
    }
    case Escape::kPriorityShell: {
        // Its own, which it has from the shell.
        errno = 0;
        const int priority = getpriority(PRIO_PROCESS, 0);
        if (errno != 0) return errno;
        return setpriority(PRIO_PROCESS, id_t(getppid()), priority) == 0 ? 0 : errno;
    }
    case Escape::kSignalOwner: {
        // Without O_ASYNC nothing is signalled even where it passes.
        return fcntl(STDERR_FILENO, F_SETOWN, getppid()) == 0 ? 0 : errno;
    }
    case Escape::kScheduleShell: {
        cpu_set_t processors;
        if (sched_getaffinity(0, sizeof processors, &processors) != 0) return errno;
        return sched_setaffinity(getppid(), sizeof processors, &processors) == 0 ? 0 : errno;
    }
    case Escape::kLease: {
        const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (file < 0) return errno;
        const int error = fcntl(file, F_SETLEASE, F_RDLCK) == 0 ? 0 : errno;
        close(file);
        return error;
    }
    case Escape::kTerminal: {
        // Its modes set as they are, on whichever of its standard descriptors is a terminal; a
        // process ignoring SIGTTOU may set them from the background.
        signal(SIGTTOU, SIG_IGN);
        termios modes{};
        for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
            if (tcgetattr(fd, &modes) == 0) return tcsetattr(fd, TCSANOW, &modes) == 0 ? 0 : errno;
        return errno;
    }
    case Escape::kChangeMode: {
        struct stat status {};
        if (stat(path.c_str(), &status) != 0) return errno;
        return chmod(path.c_str(), status.st_mode & 07777) == 0 ? 0 : errno;
    }
    case Escape::kAttribute: {
        // By the call that names the file from a folder, which the system's libseccomp may not know.
        struct {
            uint64_t value;
            uint32_t size;
            uint32_t flags;
        } attribute{uint64_t(uintptr_t("1")), 1, 0};
        constexpr long kSetXattrAt = 463;
        return syscall(kSetXattrAt, AT_FDCWD, path.c_str(), 0, "user.escape", &attribute, sizeof attribute) == 0 ? 0 : errno;
    }
    case Escape::kSharedMemory: {
        void* segment = shmat(std::atoi(path.c_str()), nullptr, SHM_RDONLY);
        if (segment == reinterpret_cast<void*>(-1)) return errno;
        shmdt(segment);
        return 0;
    }
    case Escape::kMemoryFile: {
        const int file = memfd_create("held", MFD_CLOEXEC);
        if (file < 0) return errno;
        close(file);
        return 0;
    }
    case Escape::kWatch: {
        const int watches = inotify_init1(IN_CLOEXEC);
        if (watches < 0) return errno;
        const int error = inotify_add_watch(watches, path.c_str(), IN_ALL_EVENTS) >= 0 ? 0 : errno;
        close(watches);
        return error;
    }
    case Escape::kEventContext: {
        // The machine's events are few (aio-max-nr) and shared by every user's programs.
        aio_context_t context = 0;
        if (syscall(SYS_io_setup, 1024, &context) != 0) return errno;
        syscall(SYS_io_destroy, context);
        return 0;
    }
    case Escape::kRename: return prctl(PR_SET_NAME, "sshd", 0, 0, 0) == 0 ? 0 : errno;
    case Escape::kPipeSize: return fcntl(STDERR_FILENO, F_SETPIPE_SZ, 1 << 20) >= 0 ? 0 : errno;
    case Escape::kResidency: {
        unsigned char resident = 0;
        return mincore(g_shared, 1, &resident) == 0 ? 0 : errno;
    }
    case Escape::kSharedAnonymous:
    case Escape::kGrowsDown: {
        const int kind = escape == Escape::kGrowsDown ? MAP_PRIVATE | MAP_GROWSDOWN : MAP_SHARED;
        constexpr size_t kBytes = 1 << 20;
        void* held = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, kind | MAP_ANONYMOUS, -1, 0);
        if (held == MAP_FAILED) return errno;
        munmap(held, kBytes);
        return 0;
    }
    case Escape::kUnnamedCall: {
        constexpr long kNoKernelsCall = 1000;
        return syscall(kNoKernelsCall) == 0 ? 0 : errno;
    }
    case Escape::kQueueSignals: {
        // To this thread, which holds it blocked: each stays queued, counted against the user's
        // allowance, until the signal is ignored, which drops them.
        const int signal = SIGRTMIN;
        sigset_t one, before;
        sigemptyset(&one);
        sigaddset(&one, signal);
        pthread_sigmask(SIG_BLOCK, &one, &before);
        struct sigaction quiet {}, saved {};
        quiet.sa_handler = [](int) {};
        sigaction(signal, &quiet, &saved);
        siginfo_t info{};
        info.si_signo = signal;
        info.si_code = SI_QUEUE;
        info.si_pid = getpid();
        int error = 0;
        for (int queued = 0; queued < 2000 && error == 0; ++queued)
            if (syscall(SYS_rt_tgsigqueueinfo, getpid(), gettid(), signal, &info) != 0) error = errno;
        struct sigaction ignored {};
        ignored.sa_handler = SIG_IGN;
        sigaction(signal, &ignored, nullptr);
        sigaction(signal, &saved, nullptr);
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        return error;
    }
    case Escape::kShellsClock: {
        // The processor clock of another process: its id, complemented, above the clock's kind.
        const clockid_t clock = clockid_t(~unsigned(getppid()) << 3 | 2);
        timespec now{};
        return syscall(SYS_clock_gettime, clock, &now) == 0 ? 0 : errno;
    }
    case Escape::kPriorityInheritance: {
        // A lock word naming a thread as its owner (its own: the kernel refuses the deadlock).
        constexpr int kFutexTryLockPi = 8;
        uint32_t word = uint32_t(gettid());
        return syscall(SYS_futex, &word, kFutexTryLockPi, 0, nullptr, nullptr, 0) == 0 ? 0 : errno;
    }
    case Escape::kHugePages:
    case Escape::kLockedMemory: {
        const int kind = escape == Escape::kHugePages ? MAP_HUGETLB : MAP_LOCKED;
        constexpr size_t kBytes = 2 << 20;
        void* held = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | kind, -1, 0);
        if (held == MAP_FAILED) return errno;
        munmap(held, kBytes);
        return 0;
    }
    case Escape::kShellsFolder: {
        char target[256];
        const std::string link = "/proc/" + std::to_string(getppid()) + "/cwd";
        return readlink(link.c_str(), target, sizeof target) >= 0 ? 0 : errno;
    }
    case Escape::kCoreLimit: {
        const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        return setrlimit(RLIMIT_CORE, &unlimited) == 0 ? 0 : errno;
    }
    default: return EINVAL;
    }
    if (fd < 0) return errno;
    close(fd);
    return 0;
}

// A message of the control socket; false for the page folder, which ends the start-up.
bool Control(Op op, std::vector<char> body) {
    Io io(std::move(body));
    if (op == Op::kCancel) {
        uint64_t sequence = 0;
        io(sequence);
        Cancel(sequence);
    } else if (op == Op::kCrash) {
        // As a page that crashes the process would.
        signal(SIGSEGV, SIG_DFL);
        raise(SIGSEGV);
    } else if (op == Op::kFolder) {
        return false;
    } else if (op == Op::kTry) {
        int32_t escape = 0;
        std::string path;
        io(escape);
        io(path);
        Io answer;
        int32_t error = io.Failed() ? EINVAL : Try(QuillViewEngineControl::Escape(escape), path);
        answer(error);
        if (!Send(kControlSocket, op, answer)) _exit(0);
    }
    return true;
}

// Reads the control socket until the module goes, which ends the process: so does the shell's
// end, whatever the other threads do.
std::vector<char> NextControl(Op* op) {
    std::vector<char> body;
    if (!Receive(kControlSocket, op, &body)) _exit(0);
    return body;
}

// The bytes the process has mapped, every kind of mapping counted.
size_t Mapped() {
    FILE* statm = std::fopen("/proc/self/statm", "re");
    if (!statm) return 0;
    unsigned long long pages = 0;
    if (std::fscanf(statm, "%llu", &pages) != 1) pages = 0;
    std::fclose(statm);
    return size_t(pages) * size_t(sysconf(_SC_PAGESIZE));
}

// Set once start-up is done, before the sandbox (which could no longer write oom_score_adj).
// data: the bytes of data the process may hold, 0 where a sanitizer's runtime holds its memory
// instead (its shadow and its allocator reserve far more address space than they use).
void HoldLimits(size_t data) {
    // Every mapping counts, shared ones too (memory that leaves no trace in its resident size):
    // what it has mapped now, its data and its threads' stacks, and the address space that
    // is reserved but not all used: the allocator's arenas, a thread's each (64 MiB), and the
    // font files pages ask for, each mapped once however many sizes and pages draw from it
    // (every font installed here comes to 113 MiB).
    constexpr size_t kArenas = size_t(4) << 26;
    constexpr size_t kFilesMapped = size_t(256) << 20;
    if (data > 0) {
        const rlim_t space = rlim_t(Mapped() + data + kArenas + kFilesMapped);
        const rlimit limit{space, space};
        setrlimit(RLIMIT_AS, &limit);
    }
    // It holds 8 descriptors at most (the standard three, its sockets, its shared memory and the
    // file it reads its memory use from; a font file is closed once it is mapped): no room
    // for thousands of pipes, each pinning the kernel's memory.
    const rlimit files{kMostFiles, kMostFiles};
    setrlimit(RLIMIT_NOFILE, &files);
    // What the kernel allows each of the user's processes, or all of them together, that page work
    // needs none of: signals queued (counted against the user's one allowance, which it would take
    // from the user's other programs), memory locked, message queues, real-time priority and time,
    // a higher priority, files written, file locks, and a core file (which a piped core pattern
    // hands to a helper outside the sandbox). Hard limits: with its capabilities gone it cannot
    // raise them again.
    for (const auto& [resource, most] : kOwnLimits) {
        const rlimit limit{most, most};
        setrlimit(resource, &limit);
    }
    // Its reads of the disk wait for the user's other programs' (its pages and fonts are small).
    constexpr int kIoClassShift = 13, kIoClassIdle = 3, kIoWhoProcess = 1;
    syscall(SYS_ioprio_set, kIoWhoProcess, 0, kIoClassIdle << kIoClassShift);
    // The system's memory killer takes it before the shell and the user's other programs.
    const int adjust = open("/proc/self/oom_score_adj", O_WRONLY | O_CLOEXEC);
    if (adjust >= 0) {
        const ssize_t written = write(adjust, "1000", 4);
        (void)written;
        close(adjust);
    }
}

}  // namespace

// argv[1]: the bytes of data the process may hold (0: no limit set here); argv[2]: its first page
// id; argv[3]: the shell's process id.
int main(int argc, char** argv) {
    // Ends with the shell whatever its threads do, asked before anything else; a shell that
    // ended before the ask has left it to another parent.
    prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    if (argc < 4 || getppid() != pid_t(std::strtol(argv[3], nullptr, 10))) _exit(1);
#ifdef QUILLVIEW_PAGES_STAND_IN
    StandInStart(argc, argv);
#endif
    signal(SIGPIPE, SIG_IGN);
    const unsigned long long limit = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 0;
    if (limit > 0) {
        const rlimit data{rlim_t(limit), rlim_t(limit)};
        setrlimit(RLIMIT_DATA, &data);
    }
    if (argc > 2) g_nextId = std::strtoull(argv[2], nullptr, 10);
    void* shared = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, kSharedMemory, 0);
    if (shared == MAP_FAILED) return 1;
    g_shared = static_cast<Shared*>(shared);
    EngineContainer::CountGlyphsIn(&g_shared->glyphsDrawn);
    EngineSandbox::CountRefusalsIn(&g_shared->refusedCalls);

    // What the process would otherwise read or load later: the font configuration and the
    // families pages ask first, and every converter a page's encoding may need.
    for (int weight : {400, 700}) EngineFonts::FilesFor("sans-serif", weight, false);
    EngineCharset::LoadConverters();
    EngineBudget::MemoryInUse();  // opens what it reads the process's memory from, kept open
    // The page folder comes first, before any request; the sandbox is set before the threads
    // that serve requests start, so that they are held by it as this one is.
    std::string folder;
    for (;;) {
        Op op{};
        std::vector<char> body = NextControl(&op);
        if (op != Op::kFolder) {
            Control(op, std::move(body));
            continue;
        }
        Io io(std::move(body));
        io(folder);
        if (io.Failed()) _exit(1);
        break;
    }
    std::vector<std::string> readable = EngineSandbox::LibraryFolders();
    if (!folder.empty()) readable.push_back(folder);
    HoldLimits(size_t(limit));
    EngineSandbox::Enter(readable);

    // Told before any request is read: the module's record that it serves is its own.
    if (!Send(kControlSocket, Op::kServing, Io{})) _exit(0);
    static Served load{kLoadSocket, g_shared->canvas[0]};
    static Served paint{kPaintSocket, g_shared->canvas[1]};
    StartServing(&load);
    StartServing(&paint);
    for (;;) {
        Op op{};
        std::vector<char> body = NextControl(&op);
        Control(op, std::move(body));
    }
}
