// quillview_pages: the engine's page work (reading, decoding, parsing, styles, layout, painting,
// pictures) in a process of its own, which the engine module starts and the system holds to its
// limits. It serves the module's loader and painter on a socket each, and cancels and the control
// surface's requests on a third; it ends as soon as the module goes (any socket closed).
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "EngineBudget.h"
#include "EngineContainer.h"
#include "EngineFonts.h"
#include "EnginePage.h"
#include "EngineWire.h"

namespace {

using namespace EngineWire;

constexpr std::chrono::milliseconds kStallStep{2};
constexpr size_t kMostCancelsKept = 1024;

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
    EngineBudget::Budget budget(std::chrono::milliseconds(request.timeMs), size_t(request.memory));
    Running running(request.sequence, &budget, request.cancelled);
    EngineBudget::FailLoads(EngineBudget::Failure(request.failure));
    if (request.stallMs > 0) Stall(request, budget);
    std::unique_ptr<EnginePage::Page> page =
        EnginePage::Load(request.folder, request.base, request.reference, request.width, request.height, &budget,
                         [&freed] { freed.clear(); }, EnginePage::Reading{request.language, request.link});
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
    EngineBudget::Budget budget(std::chrono::milliseconds(request.timeMs), SIZE_MAX);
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
        sent = Send(fd, op,
                    Keep(EnginePage::ErrorPage(request.folder, request.address, request.why, request.width,
                                               request.height, request.realPath)));
        break;
    }
    case Op::kPaint:
    case Op::kPaintAhead: {
        PaintRequest request;
        if (!Decode(std::move(body), &request) || request.width <= 0 || request.height <= 0 ||
            size_t(request.width) * size_t(request.height) > kCanvasPixels)
            _exit(1);
        sent = Send(fd, op, Paint(request, canvas, op == Op::kPaintAhead));
        break;
    }
    case Op::kFree: {
        std::vector<uint64_t> ids;
        Io io(std::move(body));
        io(ids);
        if (io.Failed()) _exit(1);
        Take(ids).clear();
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
    if (served.fd == kLoadSocket)
        for (int weight : {400, 700}) EngineFonts::FilesFor("sans-serif", weight, false);  // what pages ask first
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

}  // namespace

// argv[1]: the bytes of data the process may hold (0: no limit set here); argv[2]: its first page id.
int main(int argc, char** argv) {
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

    static Served load{kLoadSocket, g_shared->canvas[0]};
    static Served paint{kPaintSocket, g_shared->canvas[1]};
    StartServing(&load);
    StartServing(&paint);
    for (;;) {
        Op op{};
        std::vector<char> body;
        if (!Receive(kControlSocket, &op, &body)) _exit(0);
        if (op == Op::kCancel) {
            uint64_t sequence = 0;
            Io io(std::move(body));
            io(sequence);
            Cancel(sequence);
        } else if (op == Op::kCrash) {
            // As a page that crashes the process would.
            signal(SIGSEGV, SIG_DFL);
            raise(SIGSEGV);
        }
    }
}
