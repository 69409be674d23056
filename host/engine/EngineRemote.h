// The engine module's side of its page process (quillview_pages): starts it beside the module,
// holds it to its limits (its processor time for each load or paint, read from outside; its
// memory, held by the system), tells why it ended, and starts a new one for the next page. Pages
// living in it are seen here through PageProxy, which holds what the module reads of a page.
#pragma once
#include <sys/resource.h>
#include <sys/types.h>
#include <time.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "EngineWire.h"
#include "huxhost/Sanitizers.h"

namespace EngineRemote {

// A socket of the page process, each used by one thread of the module at a time.
enum Channel { kLoad = 0, kPaint = 1 };
constexpr int kEitherChannel = 2;

// A request whose process computes is progressing, however long a busy or slow machine makes it
// take: its processor time is the one measure of its work. One whose process does almost no work
// for this long in all, while the module waits for its answer (stopped, hung, or dripping the
// answer a byte now and then), ends the process ("stopped responding").
constexpr std::chrono::milliseconds kNoProgress{60000};

// The memory the page process's heap may hold: a page's own, and room for what it holds besides
// (its start, the parse it checks bounds on, the page before until it is freed, the painter's
// tiles). With the shell's own, a run stays under 800 MiB.
constexpr size_t kProcessMemory = size_t(704) << 20;

class Process;

// A page the page process holds: what the module reads of it. Freed there once the last proxy
// goes (with the next load, or when the loader is idle).
class PageProxy {
public:
    PageProxy(Process* process, uint64_t generation, EngineWire::PageInfo info)
        : m_process(process), m_generation(generation), m_info(std::move(info)) {}
    ~PageProxy();
    PageProxy(const PageProxy&) = delete;
    PageProxy& operator=(const PageProxy&) = delete;

    const std::string& Address() const { return m_info.address; }
    const std::string& Base() const { return m_info.base; }
    bool BaseOutside() const { return m_info.baseOutside; }
    const std::string& Error() const { return m_info.error; }
    const std::vector<EnginePage::Link>& Links() const { return m_info.links; }
    int Height() const { return m_info.height; }
    int Width() const { return m_info.width; }
    int InitialScrollY() const { return m_info.initialScrollY; }
    int TargetY(const std::string& fragment) const {
        auto found = m_info.targets.find(fragment);
        return found == m_info.targets.end() ? -1 : found->second;
    }
    uint64_t Id() const { return m_info.id; }
    // The page process it lives in (a page whose process ended must be loaded again to be painted).
    uint64_t Generation() const { return m_generation; }

private:
    Process* m_process;
    uint64_t m_generation;
    EngineWire::PageInfo m_info;
};

// What the page process writes on its standard error (a pipe whose other end the module reads,
// never waiting), passed on to the shell's own: bounded, a line at a time, each named as the page
// process's, with nothing in it a terminal would take as a command.
class Messages {
public:
    // What one process may write; a sanitized build's reports are long.
    static const size_t kBytes;
    Messages() = default;
    Messages(const Messages&) = delete;
    Messages& operator=(const Messages&) = delete;
    ~Messages();
    void Open(int fd);
    // Passes on what has come (up to a bound a call, so a flood holds no caller).
    void Relay();
    // Passes on what is left once the process ended, then how much was left out; closes.
    void Finish();

private:
    void ReadLocked();
    void LineLocked();
    std::mutex m_lock;
    int m_fd = -1;
    size_t m_written = 0;
    size_t m_leftOut = 0;
    std::string m_line;
    std::vector<char> m_buffer;  // what one read takes: on the heap, as the callers' stacks may be small
};

// A page process running: its sockets and the memory both map, kept while a request uses them.
struct Sockets {
    pid_t pid = -1;
    int fds[3] = {-1, -1, -1};  // load, paint, control
    EngineWire::Shared* shared = nullptr;
    clockid_t clock{};
    bool folderSent = false;  // the page folder, which its sandbox reads beneath
    // What it says on the control socket, read here as it comes. It serves once it said so (the
    // module's own record, which nothing it writes later undoes); broken when what it said first
    // was anything else.
    EngineWire::Receiver control;
    bool serving = false;
    bool broken = false;
    Messages messages;        // its standard error
    // Its own peak resident memory, as last read while it ran (a spawned child's usage at its
    // end counts the shell's peak too).
    std::atomic<size_t> peak{0};
    Sockets() = default;
    Sockets(const Sockets&) = delete;
    Sockets& operator=(const Sockets&) = delete;
    ~Sockets();
};

// What a request came to.
struct Outcome {
    bool done = false;   // answered; else the process ended during it
    std::string why;     // the process ended: why, in a reader's words
    bool notItsOwn = false;  // ended for what the other socket's request took
    bool notTaken = false;   // ended before it read the request
    std::vector<char> answer;
    std::shared_ptr<Sockets> running;  // answered: the process that did, its canvases
};

// Starts the page processes from a thread of its own, which lives as long as it does: the system
// ends a process with the thread that started it (the death signal it asks for), and the threads
// that ask for one (a job's, the loader, the runner's early start) may end before the engine.
class Spawner {
public:
    Spawner() = default;
    Spawner(const Spawner&) = delete;
    Spawner& operator=(const Spawner&) = delete;
    ~Spawner();
    // Runs spawn on the spawner's thread and waits for what it returns (an errno).
    int Run(const std::function<int()>& spawn);

private:
    void Loop();
    std::mutex m_lock;
    std::condition_variable m_wake;
    const std::function<int()>* m_job = nullptr;
    int m_result = 0;
    bool m_done = false;
    bool m_quit = false;
    std::thread m_thread;
};

// A process that spends more than this of processor time, or reads more than this many bytes (of
// files, the disk or its sockets) or by more read calls, in a window with no request outstanding
// is ended: honest work while none is (a request's last frees, a sanitizer runtime's thread)
// takes a few milliseconds and reads nothing but a few of its own /proc files.
constexpr std::chrono::milliseconds kIdleAllowance{200};
constexpr uint64_t kIdleReadAllowance = uint64_t(1) << 20;
constexpr uint64_t kIdleReadCalls = HUX_SANITIZED ? 256 : 64;
constexpr std::chrono::milliseconds kIdleWindow{2000};
// What one request may read: a page, its sheets and its pictures are bounded far below it (a page
// holding more pictures runs out of its memory first), and the fonts it maps are read once.
constexpr uint64_t kRequestReadAllowance = uint64_t(1) << 30;
// It runs four threads at most (five with a sanitizer's runtime), from its start: more ends it.
constexpr int kMostThreads = 32;

class Process {
public:
    ~Process();

    // Starts the process if none runs (the next request would): its start, the reading of its
    // libraries and fonts, then goes on beside what the caller does. False once killed, until
    // Open.
    bool Start();
    void Open();
    // Sends the request on the channel and waits for its answer, holding the process to the
    // processor time given (0: none) for what it does for this request: past it, it is killed.
    // The time is the whole process's, from the system: the request's own allowance, and those of
    // the other channel's requests that overlapped it. A process that does almost no work for
    // kNoProgress is killed too. A process that ended is replaced by a new one for the next
    // request. A request naming a page of one process (only: its generation) goes to that process
    // alone: once it ended, the request is not taken.
    // A request of a sequence (0: none) that is cancelled ends the process unless it answers
    // within a little wall time: an honest one answers at once. Requests of one sequence on a
    // channel in one process (a load, its error page, its paint) share one request's limits.
    Outcome Call(Channel channel, EngineWire::Op op, const EngineWire::Io& request, std::chrono::milliseconds time,
                 uint64_t* generation, uint64_t only = 0, uint64_t sequence = 0);
    // Cancels the request of that sequence, running or not yet begun (any thread).
    void Cancel(uint64_t sequence);
    // The request outstanding on the channel is wanted no more: judged as a cancelled one, with
    // nothing said to the process (an honest one finishes it as it would have).
    void Abandon(Channel channel);
    uint64_t NextSequence();
    // The process ends on SIGSEGV, as a page that crashes it would (the control surface).
    void Crash();
    // The host folder pages are read from: a process reads only beneath the one it was given, so
    // one given another is ended, and the next request starts a new one.
    void SetFolder(const std::string& folder);
    // What the process's sandbox leaves it of the attempt (QuillViewEngineControl::TryEscape).
    int Try(int escape, const std::string& path);
    // Ends the process that gave an answer that is no answer of ours (it is broken, or not ours).
    void Discard(const Outcome& outcome);
    // For tests: the executable run instead of the page process, with arguments after its own,
    // and how long a request may go with no progress (0: the defaults).
    void Substitute(const std::string& executable, const std::vector<std::string>& arguments);
    void LimitNoProgress(std::chrono::milliseconds limit);
    std::chrono::milliseconds NoProgress();
    // The memory the process may hold, as the system counts it in this build.
    size_t MemoryLimit() const;
    // Ends the process at once (a stop): every request waiting ends too; none starts another
    // until Open.
    void Kill();
    // Of the process running (0: none).
    uint64_t Generation();
    pid_t Pid();
    std::vector<QuillViewEngineControl::PagesLife> Lives();
    uint64_t GlyphsDrawn();
    uint64_t RefusedCalls();
    bool Stalled();
    // Why the last process could not start (it could not be made, or it ended before it served),
    // in a reader's words; empty once one serves.
    std::string StartProblem();
    // Pages whose proxies went: freed with the next load or Free.
    void Forget(uint64_t generation, uint64_t id);
    std::vector<uint64_t> TakeForgotten();
    bool HasForgotten();

private:
    // Under m_lock.
    Outcome CallOnce(Channel channel, EngineWire::Op op, const EngineWire::Io& request,
                     std::chrono::milliseconds time, uint64_t* generation, uint64_t only, uint64_t sequence);
    bool CancelledLocked(uint64_t sequence) const;
    void CancelLocked(uint64_t sequence);
    bool StartLocked();
    void ControlLocked(EngineWire::Op op, const EngineWire::Io& io);
    // Tells a process started since the page folder, once.
    void SendFolderLocked();
    void EndLocked(const std::string& why);
    // Whether the process ended by itself (it is then forgotten, as EndLocked does).
    bool EndedLocked();
    // Whether the running process said it serves, reading what it said if need be.
    bool ServingLocked();
    void ForgetLocked(const std::string& why, int status);
    static std::chrono::nanoseconds ProcessorTime(const Sockets& running);
    // How a thread of it was found: 'R' one running or ready to run, else 'D' one waiting on the
    // disk, else 'S'.
    static char Busiest(pid_t pid);
    // Under m_lock: what the other channel's requests took of the process's time while one on
    // the channel runs. Where it began: the other's allowances begun by then, and the time the
    // process spent while they were outstanding.
    struct Overlap {
        std::chrono::milliseconds begun{};
        std::chrono::nanoseconds spent{};
    };
    Overlap OverlapFromLocked(Channel channel) const;
    // The time the request on the channel may take besides its own, for the other channel's
    // requests that overlapped it since `from`: what the process spent while one of them was
    // outstanding, and never more than the largest allowance of one. The reader's keys begin
    // a request on the other channel each, which would otherwise add its allowance each time.
    std::chrono::milliseconds OverlapLocked(Channel channel, const Overlap& from) const;
    // The process's time spent while a request on the channel was outstanding, added up: of the
    // requests answered, and, with `live`, of the one outstanding so far.
    std::chrono::nanoseconds SpentWhileLocked(int channel, bool live) const;

    // The watch while no request is outstanding, and over its threads at any time: a thread of
    // its own, started with the first process.
    void Watch();
    void WatchLocked();
    static int Threads(pid_t pid);
    // What it has read, by its calls and from the disk (its mapped files' pages included), as the
    // system counts it (0: not known). Hidden: the system would tell, but not to the shell (a
    // process that made itself undumpable), which is ended as one past its allowance.
    struct Reads {
        uint64_t bytes = 0;
        uint64_t calls = 0;
        uint64_t disk = 0;  // of those, from the disk itself
        bool hidden = false;
    };
    static Reads ReadsOf(pid_t pid);
    // Reads the process's peak resident memory into its record.
    static void NotePeak(Sockets& running);

    // One request on a channel at a time, whichever thread sends it: a thread a stop left behind
    // never interleaves with the next start's.
    std::array<std::mutex, 2> m_channelLock;
    std::mutex m_lock;
    std::shared_ptr<Sockets> m_running;
    uint64_t m_generation = 0;  // of the process running, or of the last one
    bool m_closed = false;
    // Why each process ended, the last few: a request learns why its process went.
    struct Death {
        std::string why;
        int killedFor = -1;  // the channel whose request it was killed for taking too long, or either
    };
    std::map<uint64_t, Death> m_deaths;
    // Each process started and how it ended, the last few: for tests.
    std::vector<QuillViewEngineControl::PagesLife> m_lives;
    uint64_t m_glyphsBefore = 0;   // drawn by processes that ended
    uint64_t m_refusedBefore = 0;  // refused to processes that ended
    uint64_t m_sequence = 0;
    std::vector<uint64_t> m_cancelled;  // the last few sequences cancelled
    std::array<uint64_t, 2> m_outstandingSequence{};  // by channel (one of its own for a request of none)
    std::vector<uint64_t> m_forgotten;
    std::string m_folder;
    const size_t m_memory = kProcessMemory;
    std::string m_startProblem;
    // By channel: the time limits of the requests begun on it, added up, and that of the one
    // outstanding (0: none).
    std::array<std::chrono::milliseconds, 2> m_begun{};
    std::array<std::chrono::milliseconds, 2> m_outstanding{};
    // By channel: the largest time limit of a request begun on it; the process's time spent while
    // its requests were outstanding, those ended added up; and, for the one outstanding, the
    // process it was sent to and that process's time when it began.
    std::array<std::chrono::milliseconds, 2> m_largest{};
    std::array<std::chrono::nanoseconds, 2> m_spentWhile{};
    std::array<uint64_t, 2> m_outstandingIn{};
    std::array<std::chrono::nanoseconds, 2> m_outstandingFrom{};
    std::string m_substitute;
    std::vector<std::string> m_arguments;
    std::chrono::milliseconds m_noProgress = kNoProgress;
    // By channel: the last request answered of a caller's sequence, what its chain (a load, its
    // error page, that page's paint) spent so far in its process: the next of the chain goes on
    // from there. One whose process was ended for the other channel's request is sent again in
    // the next process, and goes on from what it spent itself (`again`).
    struct Chain {
        uint64_t sequence = 0;
        uint64_t generation = 0;
        std::chrono::nanoseconds quiet{};
        std::chrono::nanoseconds used{};
        std::chrono::nanoseconds diskWaits{};
        bool again = false;
    };
    std::array<Chain, 2> m_chain{};
    // The watch's: requests outstanding, and begun or ended in all (a window holds none).
    int m_asked = 0;
    uint64_t m_requests = 0;
    struct Idle {
        bool open = false;
        uint64_t generation = 0;
        uint64_t requests = 0;
        std::chrono::steady_clock::time_point since;
        std::chrono::nanoseconds time{};
        Reads read;
    };
    Idle m_idle;
    bool m_watchQuit = false;
    std::condition_variable m_watchWake;
    std::thread m_watch;
    Spawner m_spawner;
};

// The pieces below run a request on a channel; each returns what it came to.

// A load's first view: where its pixels and boxes go, and the view they show.
struct FirstView {
    uint32_t* pixels;  // width x height of the request
    std::vector<QuillViewEngineControl::PaintedBox>* boxes;  // null: none kept
    EngineWire::View view;
};

// Loads a reference (resolved against base) in the page process, and with first, paints its first
// view as part of the load (request.paint, request.view). A process that ends during it, or a
// first view that runs out of its time, gives the page's error page saying why (from a new
// process), painted at its top.
std::unique_ptr<PageProxy> Load(Process* process, Channel channel, EngineWire::LoadRequest request,
                                std::chrono::milliseconds time, FirstView* first = nullptr);
// The error page of an address, from the page process (one that says only why, painted as a
// blank page, should no process start). realPath names the file as EnginePage::ErrorPage does;
// pageMemory, the memory the page was held to where it ran out of its own (else the process's);
// sequence, that of the load it is for, which back cancels.
std::unique_ptr<PageProxy> ErrorPage(Process* process, Channel channel, const std::string& folder,
                                     const std::string& address, const std::string& why, int width, int height,
                                     std::chrono::milliseconds time, const std::string& realPath = {},
                                     std::optional<uint64_t> pageMemory = {}, uint64_t sequence = 0);
// Paints the page's view into pixels (width x height) with what it drew in boxes (null: none
// kept): "" when it did, else why not (its budget, or the process ended). notTaken: the process
// had ended before it read the request (the page is then to be loaded again, not given its error
// page).
std::string Paint(Process* process, Channel channel, const PageProxy& page, const EngineWire::PaintRequest& request,
                  uint32_t* pixels, std::vector<QuillViewEngineControl::PaintedBox>* boxes,
                  bool* notTaken = nullptr);
// Paints tiles ahead; false when there were none left (or it failed: why then says).
bool PaintAhead(Process* process, const PageProxy& page, const EngineWire::PaintRequest& request, std::string* why);
// Frees the pages whose proxies went; sequence, what back, stop or a new page abandons it by
// (a process that holds it holds the loader from the page asked for).
void Free(Process* process, uint64_t sequence);

}  // namespace EngineRemote
