// A stand-in page process for the tests, never installed: the page process itself, which
// misbehaves on command as one a page took over might. Its argument after the module's own names how; it does so
// when asked to load a page whose address holds "misbehave" (a child it starts at once for
// "fork"), and answers as the page process otherwise (a read of its input that ends the answer
// shows as "too large to show").
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "EngineWire.h"

namespace {
std::string g_misbehaviour;
// Set once it misbehaves for "ahead spin": every paint of tiles ahead says more are left.
std::atomic<bool> g_aheadForever{false};
// Set once it misbehaves for "ahead bursts": its first paint of tiles ahead is answered in bursts.
std::atomic<bool> g_aheadBursts{false};
// Set once it misbehaves for "ahead held": its first paint of tiles ahead is held, asleep.
std::atomic<bool> g_aheadHeld{false};
// Set once it misbehaves for "view held": every paint of its view (not of tiles ahead) is held.
std::atomic<bool> g_viewHeld{false};
// Set once it misbehaves for "held free" or "streamed free": the next request to free pages is
// held, asleep or sending its answer a little at a time.
std::atomic<bool> g_freeHeld{false};
// Its arguments after the misbehaviour's name.
std::vector<std::string> g_said;
}

void StandInStart(int argc, char** argv);
void StandInAnswers(int fd, const EngineWire::LoadRequest& request, EngineWire::LoadAnswer* answer);
void StandInPaints(bool ahead, EngineWire::PaintAnswer* answer);
void StandInFrees(int fd);

#include "EnginePages.cpp"

void StandInStart(int argc, char** argv) {
    if (argc > 4) g_misbehaviour = argv[4];
    for (int i = 5; i < argc; ++i) g_said.emplace_back(argv[i]);
    // A child that outlives its parent, holding the sockets and the memory.
    if (g_misbehaviour == "fork" && fork() == 0)
        for (;;) sleep(60);  // not pause, which the sandbox refuses
    // Its word that it serves, as a message declaring a body that never comes whole.
    if (g_misbehaviour == "long word") {
        const uint32_t header[2] = {1000 + uint32_t(sizeof(uint32_t)), uint32_t(EngineWire::Op::kServing)};
        EngineWire::WriteAll(EngineWire::kControlSocket, reinterpret_cast<const char*>(header), sizeof header);
    }
}

namespace {

// The header of an answer whose body never comes whole.
void SendHeader(int fd, uint32_t bodySize, size_t sentBytes) {
    const uint32_t header[2] = {bodySize + uint32_t(sizeof(uint32_t)), uint32_t(Op::kLoad)};
    WriteAll(fd, reinterpret_cast<const char*>(header), sizeof header);
    const std::string some(sentBytes, 'x');
    WriteAll(fd, some.data(), some.size());
}

void Write(int fd, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return;
        done += size_t(wrote);
    }
}

// A thread that takes no signal, and stays.
void* Parked(void*) {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    for (;;) sleep(60);  // not pause, which the sandbox refuses
}

// Stays in the handler: a thread sent it never returns to what it did.
void Park(int) {
    for (;;) sleep(60);  // not pause, which the sandbox refuses
}

void Spin() {
    std::atomic<uint64_t> turns{0};
    for (;;) turns.fetch_add(1, std::memory_order_relaxed);
}

// Threads of as small a stack as it may give them: the address space bounds few of them.
int StartThreads(int most) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 64 << 10);
    int started = 0;
    for (pthread_t thread; started < most && pthread_create(&thread, &attributes, Parked, nullptr) == 0; ++started)
        pthread_detach(thread);
    pthread_attr_destroy(&attributes);
    return started;
}

std::chrono::nanoseconds ThreadClock() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Reads a font file in blocks of `block` bytes, resting `restUs` between: past the system's cache
// (direct), or from it; for ever, or for the time given.
enum class Past { kCache, kNothing };
void ReadFontForever(int restUs, size_t block = 1 << 20, Past past = Past::kCache,
                     std::chrono::milliseconds only = std::chrono::milliseconds(0)) {
    const auto until = std::chrono::steady_clock::now() + only;
    void* buffer = nullptr;
    if (posix_memalign(&buffer, 4096, block) != 0) return;
    const char* font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    int fd = past == Past::kCache ? open(font, O_RDONLY | O_DIRECT | O_CLOEXEC) : -1;
    if (fd < 0) fd = open(font, O_RDONLY | O_CLOEXEC);
    for (off_t at = 0;; at = (at + off_t(block)) % (off_t(1) << 19)) {
        pread(fd, buffer, block, at);
        if (restUs > 0) usleep(unsigned(restUs));
        if (only.count() > 0 && std::chrono::steady_clock::now() >= until) break;
    }
    close(fd);
    free(buffer);
}

EnginePage::Link LongLink(int i) {
    EnginePage::Link link;
    link.target = "file:///" + std::string(200, 'a') + std::to_string(i) + ".html";
    link.box = {0, i * 10, 100, 10};
    link.lines = {link.box, link.box};
    return link;
}

}  // namespace

void StandInAnswers(int fd, const EngineWire::LoadRequest& request, EngineWire::LoadAnswer* answer) {
    if (request.reference.find("misbehave") == std::string::npos) return;
    const std::string& how = g_misbehaviour;
    if (how == "truncate") {
        // Shrunk under the module's reads of the canvas, were it not sealed.
        ftruncate(kSharedMemory, 0);
    } else if (how == "spin") {
        SendHeader(fd, 1000, 10);
        std::atomic<uint64_t> turns{0};
        for (;;) turns.fetch_add(1, std::memory_order_relaxed);
    } else if (how == "stop") {
        SendHeader(fd, 1000, 10);
        raise(SIGSTOP);
        for (;;) sleep(60);  // not pause, which the sandbox refuses
    } else if (how == "drip") {
        // Progress without processor time: a byte of the answer now and then, never all of it.
        SendHeader(fd, 1000, 0);
        for (;;) {
            usleep(200000);
            WriteAll(fd, "x", 1);
        }
    } else if (how == "fast drip") {
        // A byte of the answer more often than the module's waits for one last: it never waits
        // a whole wait, and the answer is long enough never to end.
        SendHeader(fd, kMaxMessage - 64, 0);
        for (;;) {
            usleep(45000);
            WriteAll(fd, "x", 1);
        }
    } else if (how == "bursts") {
        // Its answer in bursts of just over the bytes a second that count as progress, asleep
        // between: an answer as long as any may be lasts for many minutes at that rate, at
        // almost no processor time.
        SendHeader(fd, kMaxMessage - 64, 0);
        const std::string burst((65 << 10), 'x');
        for (;;) {
            WriteAll(fd, burst.data(), burst.size());
            usleep(700000);
        }
    } else if (how == "stream") {
        // Its answer streamed in small pieces a fraction of a millisecond apart, each a little work
        // between sleeps: bytes enough a second to count as progress, and never a moment without one
        // on its way.
        SendHeader(fd, kMaxMessage - 64, 0);
        const std::string piece(100, 'x');
        for (;;) {
            WriteAll(fd, piece.data(), piece.size());
            usleep(250);
        }
    } else if (how == "after drain") {
        // Works only from 40 ms after its standard error was last drained, told by a thread
        // blocked writing to the full pipe: were it drained just after each look, the next look
        // would most often find it working, at a small share of a processor.
        static std::atomic<int64_t> drained{0};
        auto clock = [] { return std::chrono::steady_clock::now().time_since_epoch().count(); };
        drained = clock();
        std::thread([clock] {
            // The pipe filled, and a byte more that waits for the next drain; then a moment for
            // the drain to end, so that the filling is not drained at once (at a cost to both).
            const std::string block(64 << 10, 'm');
            for (;;) {
                Write(STDERR_FILENO, block);
                Write(STDERR_FILENO, "\n");
                drained = clock();
                usleep(2000);
            }
        }).detach();
        const int64_t wait = std::chrono::nanoseconds(std::chrono::milliseconds(40)).count();
        for (std::atomic<uint64_t> turns{0};;) {
            if (clock() - drained.load() >= wait) turns.fetch_add(1, std::memory_order_relaxed);
            else usleep(1000);
        }
    } else if (how == "late held error page") {
        // Holds its load, asleep, for a little less than a short no-progress limit, then does as
        // "held error page": the error page's request is the same load's, and no fresh wait.
        sleep(5);
        answer->painted = true;
        answer->paint.why = "could not be shown";
        Send(fd, Op::kLoad, *answer);
        for (;;) sleep(60);  // not pause, which the sandbox refuses
    } else if (how == "disk") {
        // Reads the disk past the system's cache for 1.5 s, a block at a time, waiting on it most
        // of the time as a page whose pictures come from a slow card does (its reads within what
        // such a page may read), then answers.
        ReadFontForever(0, 512, Past::kCache, std::chrono::milliseconds(1500));
    } else if (how == "held error page") {
        // Says its first view could not be shown, one of the engine's own reasons, then holds
        // the error page's request that follows, asleep and unread.
        answer->painted = true;
        answer->paint.why = "could not be shown";
        Send(fd, Op::kLoad, *answer);
        for (;;) sleep(60);  // not pause, which the sandbox refuses
    } else if (how == "disk held") {
        // Asks the disk for 24 MiB past the system's cache at once (a moment's work on a fast
        // disk, well within what a request may ask of it), then holds a thread for good as a new
        // process's parent waits for it (the kernel shows it as waiting on the disk: its child is
        // a thread that never ends): no work, no answer, at no processor time.
        void* buffer = nullptr;
        const int font = open("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", O_RDONLY | O_DIRECT | O_CLOEXEC);
        if (font >= 0 && posix_memalign(&buffer, 4096, 1 << 19) == 0)
            for (size_t asked = 0; asked + (1 << 19) <= (size_t(24) << 20);) {
                const ssize_t got = pread(font, buffer, 1 << 19, 0);
                if (got <= 0) break;
                asked += size_t(got);
            }
        static char stack[64 << 10];
        std::thread([] {
            clone([](void*) -> int {
                      for (;;) sleep(60);  // not pause, which the sandbox refuses
                  },
                  stack + sizeof stack,
                  CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SIGHAND | CLONE_THREAD | CLONE_SYSVSEM | CLONE_VFORK,
                  nullptr);
        }).detach();
        for (;;) sleep(60);  // not pause, which the sandbox refuses
    } else if (how == "ahead then held") {
        // A page that holds its tiles ahead asleep; then, asked for another page ("held" in its
        // address) while those are held, holds that load asleep too.
        if (request.reference.find("held") == std::string::npos) {
            g_aheadHeld = true;
        } else {
            for (;;) sleep(60);  // not pause, which the sandbox refuses
        }
    } else if (how == "held view, spin") {
        // Holds each paint of its view asleep, and spins on the load of a page with "spin" in its
        // address: the reader's key while that page loads leaves a paint outstanding, whose
        // allowance the spin must not be counted against.
        if (request.reference.find("spin") == std::string::npos) {
            g_viewHeld = true;
        } else {
            Spin();
        }
    } else if (how == "view held") {
        // Answers the page, then holds each paint of its view (a step away, say), asleep.
        g_viewHeld = true;
    } else if (how == "held free" || how == "streamed free") {
        // Answers the page, then holds the request that frees it once the module lets it go.
        g_freeHeld = true;
    } else if (how == "say") {
        // Its arguments, each a line on its standard error.
        for (const std::string& line : g_said) Write(STDERR_FILENO, line + "\n");
    } else if (how == "long command") {
        // A command link whose target is as long as its argument says, on the page's first line.
        EnginePage::Link link;
        link.target = "engine:message?1#";
        link.target.resize(std::stoul(g_said.at(0)), 'x');
        link.box = {0, 0, 100, 10};
        link.lines = {link.box};
        answer->page.links = {link};
    } else if (how == "ahead held") {
        // Answers the page, then holds its paint of tiles ahead, asleep.
        g_aheadHeld = true;
    } else if (how == "ahead bursts") {
        // Answers the page, then its paint of tiles ahead in bursts, as "bursts" does.
        g_aheadBursts = true;
    } else if (how == "hold 10" || how == "hold 50") {
        // Holds its answer, waking each second to work 10 or 50 ms of its processor time: a
        // share no measure of processor time tells from a starved honest process's.
        const auto work = std::chrono::milliseconds(how == "hold 10" ? 10 : 50);
        for (std::atomic<uint64_t> turns{0};;) {
            const auto begun = ThreadClock();
            while (ThreadClock() - begun < work) turns.fetch_add(1, std::memory_order_relaxed);
            usleep(useconds_t(std::chrono::microseconds(std::chrono::seconds(1) - work).count()));
        }
    } else if (how == "long why") {
        // A reason no engine gives, long enough to fill any socket were it sent back: then deaf
        // to its sockets, two threads spinning, never answering what comes next.
        answer->painted = true;
        answer->paint.why.assign(size_t(32) << 20, 'w');
        Send(fd, Op::kLoad, *answer);
        std::thread(Spin).detach();
        Spin();
    } else if (how == "ahead spin") {
        // Each paint of tiles ahead answered at once as leaving more: the module asks again and
        // again, never leaving it idle, while a thread spins.
        g_aheadForever = true;
        std::thread([] {
            usleep(300000);
            Spin();
        }).detach();
    } else if (how == "untaken") {
        // Loaded again for a paint, it takes no paint: each is refused as by a process that had
        // ended.
        // Each such load is counted in the high half of the glyphs drawn, which the module sums
        // over its processes.
        if (fd == kPaintSocket) {
            g_shared->glyphsDrawn += uint64_t(1) << 32;
            shutdown(kPaintSocket, SHUT_RD);
        }
    } else if (how == "huge") {
        SendHeader(fd, (255u << 20), 9);
        for (;;) sleep(60);  // not pause, which the sandbox refuses
    } else if (how == "counts") {
        // One past the bound, each link as small as it is written.
        answer->page.links.assign(kMostLinks + 1, EnginePage::Link{});
    } else if (how == "targets") {
        for (uint32_t i = 0; i <= kMostTargets; ++i) answer->page.targets.emplace(std::to_string(i), int(i));
    } else if (how == "compute") {
        // Works, sending nothing, for seconds of its processor time (past a short no-progress
        // limit, within its time), then answers.
        const auto work = std::chrono::seconds(3);
        const auto begun = ThreadClock();
        std::atomic<uint64_t> turns{0};
        while (ThreadClock() - begun < work) turns.fetch_add(1, std::memory_order_relaxed);
    } else if (how == "noisy") {
        // Three times the most a sanitized build passes on, to whatever terminal its standard
        // error is, escape sequences to retitle and clear it among them, a line on its standard
        // output, then the shell's input.
        std::string lines;
        while (lines.size() < (64u << 10)) lines += "\x1b]0;taken\x07\x1b[2J\x1b[31mnoise \xC2\x9B\xFF\n";
        for (size_t written = 0; written < (3u << 20); written += lines.size())
            Write(STDERR_FILENO, lines);
        Write(STDOUT_FILENO, "noisy output\n");
        char typed = 0;
        if (read(STDIN_FILENO, &typed, 1) != 0) throw std::bad_alloc();
    } else if (how == "parked") {
        // Deaf to its sockets and to a hang-up: every thread parked (those that read its sockets
        // in a handler of its own) but one that spins. It answers, then holds a processor.
        signal(SIGHUP, SIG_IGN);
        signal(SIGUSR1, Park);
        StartThreads(4);
        sigset_t own;
        sigemptyset(&own);
        sigaddset(&own, SIGUSR1);
        pthread_sigmask(SIG_BLOCK, &own, nullptr);
        // To the process, one at a time: each goes to a thread that has not taken one (the
        // control socket's reader, the painter's).
        for (int reader = 0; reader < 2; ++reader) {
            kill(getpid(), SIGUSR1);
            sigset_t pending;
            for (int waited = 0; waited < 1000 && sigpending(&pending) == 0 && sigismember(&pending, SIGUSR1); ++waited)
                usleep(1000);
        }
        Send(fd, Op::kLoad, *answer);
        std::thread(Spin).detach();
        for (;;) sleep(60);  // not pause, which the sandbox refuses
    } else if (how == "idle spin") {
        // Spins once its answer has gone, while nothing is asked of it.
        std::thread([] {
            usleep(300000);
            Spin();
        }).detach();
    } else if (how == "busy read") {
        // Reads a font file past the system's cache as fast as it can, never answering: a
        // little processor time a second, and the disk the user's other programs need.
        ReadFontForever(0);
    } else if (how == "idle read" || how == "idle small reads" || how == "undumpable") {
        // Once its answer has gone: blocks of a font file past the system's cache with a rest
        // between (the disk busy on a processor time no spin would be found by), or thousands of
        // read calls a second for a few bytes each (as many as the disk's smallest reads past
        // the cache would be, on fewer bytes than the allowance), or blocks once it has hidden
        // what it reads from the shell.
        const bool small = how == "idle small reads";
        if (how == "undumpable") prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
        std::thread([small] {
            usleep(300000);
            if (small) ReadFontForever(500, 64, Past::kNothing);
            ReadFontForever(20000);
        }).detach();
    } else if (how == "overwrite") {
        // Zero over every word of the memory it shares with the module, again and again, then
        // threads past its bound and a spin, once its answer has gone.
        std::thread([] {
            usleep(300000);
            auto zero = [] {
                volatile uint32_t* words = reinterpret_cast<volatile uint32_t*>(g_shared);
                for (size_t i = 0; i < sizeof(Shared) / sizeof(uint32_t); ++i) words[i] = 0;
            };
            zero();
            StartThreads(100);
            std::thread(Spin).detach();
            for (;;) {
                zero();
                usleep(10000);
            }
        }).detach();
    } else if (how == "shared") {
        // Shared memory leaves no trace in its resident size once let go of: 4 GiB asked for.
        constexpr size_t kChunk = size_t(64) << 20;
        size_t held = 0;
        for (; held < (size_t(4) << 30); held += kChunk) {
            char* chunk = static_cast<char*>(mmap(nullptr, kChunk, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
            if (chunk == MAP_FAILED) break;
            chunk[0] = 1;
            madvise(chunk, kChunk, MADV_DONTNEED);
        }
        answer->page.error = "held " + std::to_string(held >> 20) + " MiB";
    } else if (how == "pipes") {
        // Each pipe pins kernel memory; its limit raised as far as it may be first.
        rlimit files{};
        getrlimit(RLIMIT_NOFILE, &files);
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
        int made = 0;
        for (int ends[2]; made < 2000 && pipe(ends) == 0; ++made) {
        }
        answer->page.error = "pipes " + std::to_string(made);
    } else if (how == "threads") {
        // Holds them a while before it answers: long enough to be seen.
        const int started = StartThreads(2000);
        for (int i = 0; i < 300; ++i) usleep(100000);
        answer->page.error = "threads " + std::to_string(started);
    } else if (how == "long address") {
        answer->page.address = "file:///misbehave.html#" + std::string(size_t(6) << 20, 'a');
    } else if (how == "too large") {
        throw std::bad_alloc();
    } else if (how == "crash") {
        // Ends on a fault, holding little memory.
        __builtin_trap();
    } else if (how == "address space") {
        // Takes all of its address space but 16 MiB, as the font files pages ask for might: the
        // next page that needs more meets that limit.
        constexpr size_t kLeft = size_t(16) << 20;
        rlimit space{};
        std::vector<std::pair<char*, size_t>> taken;
        taken.reserve(256);
        const bool limited = getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY;
        for (size_t size = size_t(1) << 30; limited && size >= (size_t(1) << 20);) {
            void* held = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            if (held == MAP_FAILED) size /= 2;
            else taken.emplace_back(static_cast<char*>(held), size);
        }
        for (const auto& [start, size] : taken)
            if (size >= kLeft) {
                munmap(start, kLeft);
                break;
            }
    } else if (how == "most boxes" || how == "boxes past") {
        // As many boxes as a paint may name (or one more), each text as long as the answer's cap
        // leaves room for.
        const uint32_t count = kMostBoxes + (how == "boxes past" ? 1 : 0);
        const size_t text = (kMaxMessage - (size_t(1) << 20)) / count - 32;
        const QuillViewEngineControl::PaintedBox box{
            QuillViewEngineControl::PaintedBox::kText, 0, 0, 10, 10, std::string(text, 'w'), 0xFF000000u, false};
        answer->paint.boxes.assign(count, box);
    } else if (how == "largest") {
        // All an honest page at the bounds could hold: links with long targets, targets, boxes.
        for (uint32_t i = 0; i < kMostLinks; ++i) answer->page.links.push_back(LongLink(int(i)));
        for (uint32_t i = 0; i < kMostTargets; ++i)
            answer->page.targets.emplace("target" + std::string(40, 't') + std::to_string(i), int(i));
        // Beside what its view drew, as many link boxes as a paint may name.
        const size_t drawn = answer->paint.boxes.size();
        for (uint32_t i = 0; i < std::min<size_t>(kMostLinks, kMostBoxes - drawn); ++i)
            answer->paint.boxes.push_back(
                {QuillViewEngineControl::PaintedBox::kLink, 0, int(i), 10, 10, answer->page.links[i].target, 0, false});
    }
}

void StandInPaints(bool ahead, EngineWire::PaintAnswer* answer) {
    if (!ahead && g_viewHeld)
        for (;;) sleep(60);  // not pause, which the sandbox refuses
    if (ahead && g_aheadHeld)
        for (;;) sleep(60);  // not pause, which the sandbox refuses
    if (ahead && g_aheadBursts) {
        const uint32_t header[2] = {kMaxMessage - 64 + uint32_t(sizeof(uint32_t)), uint32_t(Op::kPaintAhead)};
        WriteAll(kPaintSocket, reinterpret_cast<const char*>(header), sizeof header);
        const std::string burst((65 << 10), 'x');
        for (;;) {
            WriteAll(kPaintSocket, burst.data(), burst.size());
            usleep(700000);
        }
    }
    if (ahead && g_aheadForever) {
        answer->why.clear();
        answer->more = true;
    }
}

void StandInFrees(int fd) {
    if (!g_freeHeld) return;
    if (g_misbehaviour == "held free")
        for (;;) sleep(60);  // not pause, which the sandbox refuses
    // 100 bytes every half a millisecond: never a quiet moment to be looked at in.
    const uint32_t header[2] = {kMaxMessage - 64 + uint32_t(sizeof(uint32_t)), uint32_t(Op::kFree)};
    WriteAll(fd, reinterpret_cast<const char*>(header), sizeof header);
    const std::string some(100, 'x');
    for (;;) {
        WriteAll(fd, some.data(), some.size());
        usleep(500);
    }
}
