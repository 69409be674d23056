// The browser engine stand-in's module: its entries publish the engine's libraries, its
// operations drive one engine (a page loader thread, the page shown, its frame buffers).
#include <dlfcn.h>
#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <strings.h>
#include <filesystem>
#include <unistd.h>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>

#include "EngineAddress.h"
#include "EngineControl.h"
#include "EngineFonts.h"
#include "EnginePage.h"
#include "EngineRemote.h"
#include "huxhost/kernel/PageKind.h"
#include "huxhost/kernel/DeviceWindow.h"
#include "huxhost/kernel/FileService.h"
#include "huxhost/graphics/Ge.h"
#include "huxhost/kernel/HostControl.h"
#include "huxhost/kernel/ModuleService.h"

using QuillViewEngineControl::PaintedBox;
using EngineRemote::PageProxy;

namespace {

constexpr size_t kMaxCalls = 8192;   // the record keeps the first calls of a long run
constexpr int kScrollStep = 24;      // pixels up or down scroll when no link lies near enough that way
constexpr int kScrollStepX = 48;     // pixels left or right scroll a wide page
constexpr int kFocusMargin = 8;
constexpr int kFocusFrame = 2;  // the focus frame's width, drawn outside the link
// A focus move scrolls at most a screen less this, so that no line goes by unread.
constexpr int kReadOverlap = 24;
// How long the loader keeps a page shown before for the next load to free alongside its own
// bounds check, when none comes; a reader's next link comes later, a run of loads sooner.
constexpr std::chrono::milliseconds kRetiredWait{50};
constexpr size_t kSettingsSize = 960;
constexpr size_t kProxyTokenLength = 40;
constexpr size_t kMaxDownloadBytes = 16 * 1024 * 1024;
// How often in a row a paint whose process ended before it took it loads its page again.
constexpr int kPaintRetakes = 3;
// A view's tiles ahead: the row above it and the row below. A process that says more are left
// past them is asked no more, so that it is left idle, where its watch sees what it does.
constexpr int kTilesAhead = 2;
constexpr size_t kMostHistory = 256;  // pages back can return to
constexpr size_t kMaxExtension = 15;
constexpr int kMaxCopyNames = 10000;  // names tried for one copy before it is given up
constexpr uint32_t kBusyLoadEnter = 0x40000001;  // busy-only message codes around a page load
constexpr uint32_t kBusyLoadLeave = 0xC0000001;
constexpr int kBusyNotTaken = 2;  // the viewer's answer to a busy change it did not count (a dialog is up)
constexpr const char* kCommandScheme = "engine:";  // links that ask the viewer for something
// The control surface's: paints name what they drew, and the calls made are recorded, only for
// tests that asked.
std::atomic<bool> g_keepPaints{false};
std::atomic<bool> g_keepCalls{false};
constexpr size_t kFieldRecordSize = 68;
constexpr size_t kFieldStatusOffset = 44;
// How long a stop waits for the engine's threads to end before it leaves them to end by
// themselves: a load through a hole in its budget costs the background some time, never the
// caller (the viewer's exit holds the framework lock).
constexpr std::chrono::milliseconds kStopWait{300};
constexpr std::chrono::milliseconds kPainterStopWait{100};
// How long the module's end waits for threads a stop left behind (one waiting for a frame that
// will never come is not waited for longer).
constexpr std::chrono::seconds kLeftBehindWait{5};
constexpr int kViewerGone = -2;  // a call for the viewer dropped: the engine was stopped

// The host folder of a device path; empty when its device has none.
std::string HostFolder(const std::string& devicePath) {
    size_t colon = devicePath.find(':');
    std::string root = HostControl::DeviceFolder(devicePath.substr(0, colon + 1));
    return root.empty() ? std::string() : root + devicePath.substr(colon + 1);
}

using EngineWire::View;

// A page left, and the view it was left at: back returns there.
struct HistoryEntry {
    std::string address;
    View view;
    std::vector<int32_t> toggledDetails;  // as the page was left
};

struct Request {
    std::string base;
    std::string reference;
    std::function<void()> call;  // set: a callback to run on the engine's thread instead
    std::string downloadPath;    // set: a file to hand to a helper instead of a page to load
    View left;                   // a download: the view of the page left, should a page replace it
    std::optional<View> returning;  // back: the view to show the page at once loaded
    bool keepsLeft = false;      // a followed link's page: the page left goes into the history once it shows
    std::string written;         // a download: the whole path written outside the page folder, if so
    bool link = false;           // a page's link (a whole path in it is the host's), not the viewer's address
    std::vector<int32_t> toggledDetails;  // details the reader opened or closed, sorted
};

// The text after the last '.' of the last segment, when that holds only letters and digits.
std::string Extension(const std::string& path) {
    const std::string leaf = path.substr(path.rfind('/') + 1);
    const size_t dot = leaf.rfind('.');
    if (dot == std::string::npos) return {};
    std::string extension = leaf.substr(dot + 1);
    if (extension.size() > kMaxExtension) return {};
    for (char c : extension)
        if (!std::isalnum(static_cast<unsigned char>(c))) return {};
    return extension;
}

// Writes the bytes as a new file (no file of that name may exist) through the file service,
// so that no step of the path, the temporary folder itself included, may lead out of the
// device's folder. 0 when written, else the file service's error (kBadState: the name is taken).
int WriteNew(const std::string& devicePath, const std::vector<char>& bytes) {
    const int fd = FileService::Open(devicePath.c_str(),
                                     FileService::kOpenWrite | FileService::kOpenCreate | FileService::kOpenExclusive,
                                     0600);
    if (fd < 0) return fd;
    size_t done = 0;
    while (done < bytes.size()) {
        const uint32_t chunk = uint32_t(std::min<size_t>(bytes.size() - done, size_t{1} << 20));
        const int wrote = FileService::Write(fd, bytes.data() + done, chunk);
        if (wrote <= 0) break;
        done += size_t(wrote);
    }
    const bool complete = FileService::Close(fd) == 0 && done == bytes.size();
    if (!complete) FileService::Remove(devicePath.c_str());
    return complete ? 0 : HostError::kIoError;
}

// Runs the call on the framework's main thread through its sync call and waits for it, as a
// user-interface module of the engine does with what the viewer expects there. The sync call is
// the one of the framework running in this process; without one (the engine driven alone) the
// call runs on the calling thread.
int OnMainThread(const std::function<int()>& call) {
    using Function = int (*)(void*);
    using SyncCallEntry = int (*)(void* syncCall, Function function, void* argument);
    static void* const syncCall = ::dlsym(RTLD_DEFAULT, "qorHuxGlobalSyncCall");
    static void* const entry = ::dlsym(RTLD_DEFAULT, "_ZN14QorHuxSyncCall4CallEPFiPvES0_");
    if (!syncCall || !entry) return call();
    Function run = [](void* argument) { return (*static_cast<const std::function<int()>*>(argument))(); };
    return reinterpret_cast<SyncCallEntry>(entry)(syncCall, run, const_cast<std::function<int()>*>(&call));
}

// Whether a leaf of the temporary folder is a name the engine gives its copies:
// "download<n>" with an optional extension of its own kind.
bool IsCopyName(const std::string& leaf) {
    constexpr size_t kPrefix = 8;  // "download"
    if (leaf.compare(0, kPrefix, "download") != 0) return false;
    size_t end = kPrefix;
    while (end < leaf.size() && std::isdigit(static_cast<unsigned char>(leaf[end]))) ++end;
    if (end == kPrefix) return false;
    if (end == leaf.size()) return true;
    return leaf[end] == '.' && end + 1 < leaf.size() && Extension(leaf) == leaf.substr(end + 1);
}

// Removes the copies an earlier run left in the temporary folder: only regular files under the
// engine's own names, never what a link points at or another program's files.
void EmptyTemporaryFolder(const std::string& hostFolder) {
    namespace fs = std::filesystem;
    std::error_code error;
    for (fs::directory_iterator it(hostFolder, error), end; !error && it != end; it.increment(error)) {
        const fs::file_status status = it->symlink_status(error);
        if (error) break;
        if (fs::is_regular_file(status) && IsCopyName(it->path().filename().string())) {
            std::error_code ignored;
            fs::remove(it->path(), ignored);
        }
    }
}

// Copies a file of the page folder into the temporary folder under a name of the engine's own
// (the first free one from `next` on), then asks the viewer, on its main thread, which type it is
// and which helper takes it, and starts that helper's session on the copy. Returns why it could
// not ("" when a session started). Called on the engine's thread without its lock: the callbacks
// may call back into the engine. askViewer runs the asking on the main thread, or answers
// kViewerGone without running it once the engine was stopped. notPage: why the file is no page
// (PageKind's words), said when no helper opens it.
std::string Download(const std::string& folder, const EngineAddress::Resolved& resolved, const std::string& notPage,
                     int* next, const EngineCallbacks& callbacks,
                     const std::function<int(const std::function<int()>&)>& askViewer) {
    const std::string& path = resolved.path;
    std::vector<char> bytes;
    EngineAddress::Refusal refusal = EngineAddress::ReadResolved(folder, resolved, kMaxDownloadBytes, &bytes);
    if (refusal == EngineAddress::Refusal::kTooLarge)
        return "too large to hand to a helper (over " + std::to_string(kMaxDownloadBytes >> 20) + " MiB)";
    if (refusal != EngineAddress::Refusal::kNone) return EngineAddress::RefusalText(refusal);
    const std::string extension = Extension(path);
    std::string leaf;
    std::string source;
    int written = HostError::kBadState;
    for (int tries = 0; tries < kMaxCopyNames && written == HostError::kBadState; ++tries) {
        leaf = "download" + std::to_string(++*next) + (extension.empty() ? "" : "." + extension);
        source = std::string(kQuillViewEngineTempFolder) + "/" + leaf;
        written = WriteNew(source, bytes);  // a name taken by an earlier run: the next one
    }
    if (written != 0) return "could not be saved";

    std::string helper;
    const int started = askViewer([&] {
        // A local file carries no MIME type: the viewer goes by the extension.
        int type = 0;
        const char* saveFolder = nullptr;
        callbacks.classifyContent(extension.c_str(), "", &type, &saveFolder, 0);
        callbacks.saveFolderOf(type, &saveFolder);
        const char* found = nullptr;
        int keepSource = 0;
        if (callbacks.findHelper(extension.c_str(), "", &found, &keepSource) == 0 && found) helper = found;
        return helper.empty() ? -1 : callbacks.startHelperSession(helper.c_str(), "", source.c_str(), 0, 0, 0);
    });
    if (started == 0) return {};
    // Nobody took the copy (the viewer may have removed it already).
    FileService::Remove(source.c_str());
    if (started == kViewerGone) return "stopped";
    // A helper whose module is not installed opens nothing: for the user that type has no helper.
    // What the file is, in huxrun's words, when the rule pages are opened by knows it ("no helper
    // opens .png files" would not say that a picture is no page, nor .txt that text opens).
    if (helper.empty() || started == HostError::kNotFound) {
        if (!notPage.empty()) return notPage;
        return extension.empty() ? "no helper opens this type of file" : "no helper opens ." + extension + " files";
    }
    return "the helper did not start";
}

std::string Text(const char* text) { return text ? "\"" + std::string(text) + "\"" : "null"; }

void KeepModuleLoaded();

// One painted view of a page: the canvas (the screen's size) and what it drew.
struct Frame {
    std::vector<uint32_t> pixels;
    std::vector<PaintedBox> boxes;
};

// What a paint in the page process is given: the request's sequence (what a cancel names) and
// whether it is cancelled before it begins.
struct PaintWork {
    EngineRemote::Process* process;
    EngineRemote::Channel channel;
    std::chrono::milliseconds time;
    uint64_t sequence = 0;
    bool cancelled = false;
    int stallMs = 0;
};

// Paints a page's view in the page process: why is "" when it did, else why not (its time ran
// out, it was cancelled, the process ended).
Frame PaintFrame(const PaintWork& work, const PageProxy& page, int width, int height, const View& view,
                 std::string* why, bool* notTaken = nullptr) {
    Frame frame;
    frame.pixels.resize(size_t(width) * size_t(height));
    EngineWire::PaintRequest request;
    request.sequence = work.sequence;
    request.width = width;
    request.height = height;
    request.scrollX = view.scrollX;
    request.scrollY = view.scrollY;
    request.focus = view.focus;
    request.timeMs = work.time.count();
    request.cancelled = work.cancelled;
    request.stallMs = work.stallMs;
    *why = EngineRemote::Paint(work.process, work.channel, page, request, frame.pixels.data(),
                               g_keepPaints ? &frame.boxes : nullptr, notTaken);
    return frame;
}

// Paints a page's first view as its load's work; a page whose paint runs out of its time (or
// whose process ends) is replaced by the error page saying why, painted instead.
Frame PaintWithin(const PaintWork& work, const std::string& folder, const std::string& address,
                  std::unique_ptr<PageProxy>* page, int width, int height, const View& view) {
    std::string why;
    Frame frame = PaintFrame(work, **page, width, height, view, &why);
    if (why.empty()) return frame;
    // Of the same sequence: back during it abandons it as it did the page's.
    *page = EngineRemote::ErrorPage(work.process, work.channel, folder, address, why, width, height, work.time, {},
                                    std::nullopt, work.sequence);
    PaintWork again = work;
    again.cancelled = false;
    return PaintFrame(again, **page, width, height, View{}, &why);
}

using EngineWire::ClampScrollY;
using EngineWire::Returned;

class Engine {
public:
    // A thread a stop left behind may still run: the engine's state outlives it.
    ~Engine() {
        StopThread();
        std::unique_lock guard(m_lock);
        m_loaded.wait_for(guard, kLeftBehindWait, [this] { return m_leftBehind == 0; });
    }

    // The page process: declared first, so that it goes last, after every page it holds.
    EngineRemote::Process m_process;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_loaded;
    // Guarded by m_lock.
    bool m_running = false;
    EngineCallbackTable m_block{};
    std::deque<Request> m_queue;
    bool m_quit = false;
    int m_inFlight = 0;
    std::unique_ptr<PageProxy> m_ready;
    std::optional<Request> m_readyRequest;  // what asked for the ready page
    std::optional<Request> m_loading;       // the load or download the loader runs
    // The first page, whose load back stopped to ask whether to leave: loaded again unless the
    // reader leaves, so that a page always shows.
    std::optional<Request> m_stoppedFirst;
    Frame m_readyFrame;  // the ready page's first view, painted by the loader
    View m_readyView;
    // Shared with the painter while it paints.
    std::shared_ptr<PageProxy> m_current;
    Request m_currentRequest;  // what asked for the current page
    // Pages shown before, to be freed on the loader: alongside the next load's bounds check, or
    // once the loader has been idle for kRetiredWait.
    std::vector<std::shared_ptr<PageProxy>> m_retired;
    std::vector<HistoryEntry> m_history;
    // Under m_lock: the page left goes into the history, the oldest dropped past what a reader
    // ever goes back through.
    void Remember(HistoryEntry entry) {
        if (m_history.size() >= kMostHistory) m_history.erase(m_history.begin());
        m_history.push_back(std::move(entry));
    }
    int m_focus = -1;
    int m_scrollX = 0;
    int m_scrollY = 0;
    int m_front = -1;
    // The painter: paints the current page's view off the caller's thread; the next update
    // shows what it painted.
    pthread_t m_painterThread{};
    bool m_painterStarted = false;
    bool m_painterQuit = false;
    bool m_paintWanted = false;
    bool m_painting = false;
    bool m_painted = false;  // m_paintedFrame holds a view of the current page not yet shown
    bool m_paintingAhead = false;
    Frame m_paintedFrame;
    std::condition_variable m_paintWake;
    std::vector<PaintedBox> m_lastPaint;
    std::vector<std::string> m_calls;
    std::map<std::string, int> m_results;
    std::string m_refusal;
    std::string m_pageFolder;
    pthread_t m_thread{};
    bool m_threadStarted = false;
    // Each loader serves one start; one that a stop left behind finds its generation gone.
    uint64_t m_generation = 0;
    bool m_callingOut = false;  // the loader runs a callback of the viewer
    bool m_loaderRunning = false;  // the loader of this generation has not ended
    bool m_loadRunning = false;    // the loader runs a page load
    bool m_abandoned = false;      // back left the page load running: its page is not shown
    int m_leftBehind = 0;          // threads a stop left to end by themselves, still running
    uint64_t m_painterGeneration = 0;
    bool m_painterRunning = false;
    std::atomic<int> m_stallMs{0};  // the control surface's stall of each page load
    bool m_stallHeedsStop = false;
    int m_failure = 0;  // what the control surface has each load meet (EngineBudget::Failure)
    int m_paintStallMs = 0;  // the control surface's stall of each paint the painter runs
    uint64_t m_loadSequence = 0;  // of the load running now in the page process (0: none)
    uint64_t m_freeSequence = 0;  // of the loader's request freeing pages shown before (0: none)
    const PageProxy* m_aheadFailed = nullptr;  // compared only: its tiles ahead ran out
    // What a load or a paint may take (the control surface may lower them for tests).
    std::chrono::milliseconds m_loadTime = EngineBudget::kPageTime;
    size_t m_loadMemory = EngineBudget::kPageMemory;
    int m_downloads = 0;  // names the copies in the temporary folder
    bool m_confirmLeave = false;
    bool m_busy = false;       // told the viewer a load is under way
    bool m_loadBegun = false;  // a load asked for since the last update
    std::deque<std::pair<EngineWord, EngineWord>> m_answers;  // helper requests to answer
    std::vector<uint8_t> m_settings = std::vector<uint8_t>(kSettingsSize);  // the browser settings
    std::array<uint8_t, kFieldRecordSize> m_field{};  // the one text field the keyboard edits

    void Record(const std::string& call) {
        if (g_keepCalls && m_calls.size() < kMaxCalls) m_calls.push_back(call);
    }

    int Answer(const std::string& operation, int fallback) const {
        auto found = m_results.find(operation);
        return found == m_results.end() ? fallback : found->second;
    }

    std::string Folder() const { return m_pageFolder.empty() ? HostFolder(kQuillViewEnginePageFolder) : m_pageFolder; }

    View Shown() const { return View{m_scrollX, m_scrollY, m_focus}; }

    void QueueLoad(const std::string& base, const std::string& reference, std::optional<View> returning = {},
                   bool link = false, std::vector<int32_t> toggledDetails = {}) {
        m_queue.push_back(Request{base, reference, nullptr, {}, {}, returning, false, {}, link, std::move(toggledDetails)});
        ++m_inFlight;
        m_loadBegun = true;
        AbandonFree();
        m_wake.notify_all();
    }

    // What a thread of the engine is started with: the generation it serves.
    struct Launch {
        Engine* engine;
        uint64_t generation;
    };

    // A thread of the engine: runs `Body` for the generation it was started for, then tells the
    // engine it ended (served while its generation is still the engine's).
    template <void (Engine::*Body)(uint64_t), uint64_t Engine::*Generation, bool Engine::*Running>
    static void* ThreadMain(void* argument) {
        const Launch launch = *static_cast<Launch*>(argument);
        delete static_cast<Launch*>(argument);
        Engine* engine = launch.engine;
        (engine->*Body)(launch.generation);
        std::lock_guard guard(engine->m_lock);
        engine->Ended(launch.generation == engine->*Generation, &(engine->*Running));
        return nullptr;
    }

    // Under m_lock, as a thread of the engine ends: a thread left behind by a stop is no longer
    // counted, one still served is told apart for the stop that waits for it.
    void Ended(bool served, bool* running) {
        if (served) *running = false;
        else --m_leftBehind;
        m_loaded.notify_all();
    }

    bool Stale(uint64_t generation) const { return m_generation != generation; }

    // Runs a call out to the viewer without the lock; false when a stop left this loader behind
    // meanwhile (it must then touch nothing and end). A stop does not wait for a loader out in
    // such a call: the call may wait for the very thread that stops the engine.
    template <typename F>
    bool CallOut(std::unique_lock<std::mutex>& guard, uint64_t generation, F call) {
        m_callingOut = true;
        guard.unlock();
        call();
        guard.lock();
        if (Stale(generation)) return false;
        m_callingOut = false;
        return true;
    }

    // Called on the loader without m_lock: runs `ask` (calls of the viewer's callbacks) on the
    // framework's main thread, unless a stop (or back) comes first. A stopped engine's viewer may
    // be gone by the time the main thread gets to a posted call, so the main thread looks again
    // before it calls: the viewer stops the engine on its main thread or holding the framework
    // lock, which the main thread holds while it runs posted calls, so the look and the calls are
    // not split by a stop.
    int AskViewer(uint64_t generation, const std::function<int()>& ask) {
        {
            std::lock_guard guard(m_lock);
            if (Stale(generation) || m_quit || m_abandoned) return kViewerGone;
            m_callingOut = true;
        }
        const int result = OnMainThread([&] {
            {
                std::lock_guard guard(m_lock);
                if (Stale(generation) || m_quit || m_abandoned) return kViewerGone;
            }
            return ask();
        });
        std::lock_guard guard(m_lock);
        if (Stale(generation)) return kViewerGone;
        m_callingOut = false;
        return result;
    }

    // Under m_lock: frees the retired pages without it.
    void FreeRetired(std::unique_lock<std::mutex>& guard) {
        std::vector<std::shared_ptr<PageProxy>> retired;
        retired.swap(m_retired);
        const uint64_t sequence = m_process.NextSequence();
        m_freeSequence = sequence;
        guard.unlock();
        retired.clear();
        EngineRemote::Free(&m_process, sequence);
        guard.lock();
        if (m_freeSequence == sequence) m_freeSequence = 0;
        m_loaded.notify_all();
    }

    // Under m_lock: a page is asked for, or back pressed. Freeing the pages shown before is
    // wanted no more than the page: a process that holds it would hold the loader from it.
    void AbandonFree() {
        if (m_freeSequence != 0) m_process.Cancel(m_freeSequence);
    }

    // Under m_lock: a page load ended; false when its page is not to be shown (back abandoned it).
    bool LoadEnded() {
        m_loadRunning = false;
        m_loading.reset();
        --m_inFlight;
        m_loaded.notify_all();
        return !std::exchange(m_abandoned, false);
    }

    // What back stopped: the page that was being loaded, and whether the page shown is the one
    // to return to (a followed link whose page left is not in the history yet).
    struct Stopped {
        std::optional<Request> page;
        bool toShown = false;
    };

    // Under m_lock: back during a load; the load running is cancelled, those queued are dropped
    // and a page loaded but not shown yet is not shown.
    Stopped AbandonLoads() {
        Stopped stopped;
        if (m_ready) stopped.page = std::move(m_readyRequest);
        if (m_loadRunning) {
            m_abandoned = true;
            if (m_loadSequence != 0) m_process.Cancel(m_loadSequence);
            // Whatever the loader waits for (the load, its error page, pages freed).
            m_process.Abandon(EngineRemote::kLoad);
            stopped.page = m_loading;
        }
        for (const Request& request : m_queue)
            if (!request.call) stopped.page = request;  // the last asked for
        const auto loads = std::remove_if(m_queue.begin(), m_queue.end(), [](const Request& r) { return !r.call; });
        m_inFlight -= int(m_queue.end() - loads);
        m_queue.erase(loads, m_queue.end());
        m_ready.reset();
        m_readyRequest.reset();
        m_readyFrame = Frame{};
        m_loaded.notify_all();
        stopped.toShown = stopped.page && m_current && (!stopped.page->downloadPath.empty() || stopped.page->keepsLeft);
        return stopped;
    }

    bool Loading() const { return m_inFlight > 0 || m_ready != nullptr; }

    void Loader(uint64_t generation) {
        std::unique_lock guard(m_lock);
        for (;;) {
            m_wake.wait(guard, [&] { return Stale(generation) || m_quit || !m_queue.empty() || !m_retired.empty(); });
            if (Stale(generation)) return guard.unlock();
            if (m_queue.empty() && !m_retired.empty()) {
                if (!m_wake.wait_for(guard, kRetiredWait,
                                     [&] { return Stale(generation) || m_quit || !m_queue.empty(); })) {
                    FreeRetired(guard);
                    if (Stale(generation)) return guard.unlock();
                    continue;
                }
                if (Stale(generation)) return guard.unlock();
            }
            if (m_queue.empty()) {  // quit with nothing left
                FreeRetired(guard);
                return;
            }
            Request request = std::move(m_queue.front());
            m_queue.pop_front();
            if (request.call) {
                if (!CallOut(guard, generation, [&] { request.call(); })) return;
                continue;
            }
            if (m_quit) {  // a load asked for before the stop is dropped
                --m_inFlight;
                m_loaded.notify_all();
                continue;
            }
            m_loadRunning = true;
            m_loading = request;
            const std::string folder = Folder();
            m_process.SetFolder(folder);
            const int width = m_block.screenWidth, height = m_block.screenHeight;
            std::unique_ptr<PageProxy> page;
            // The load's work in the page process, which back cancels.
            const PaintWork work{&m_process, EngineRemote::kLoad, m_loadTime, m_process.NextSequence(),
                                 m_quit || m_abandoned};
            m_loadSequence = work.sequence;
            if (!request.downloadPath.empty()) {
                const EngineCallbacks callbacks = m_block.callbacks;
                int next = m_downloads;
                // A page or a text file by its first bytes and name, by the rule a page is opened
                // by, loads as a page; anything else goes to a helper.
                std::vector<char> head;
                guard.unlock();
                const EngineAddress::Resolved resolved{EngineAddress::Refusal::kNone, request.reference,
                                                       request.downloadPath, request.written};
                const bool read = EngineAddress::ReadResolved(folder, resolved, PageKind::kSniffBytes, &head, true) ==
                                  EngineAddress::Refusal::kNone;
                const PageKind::Verdict verdict =
                    read ? PageKind::Classify(request.downloadPath, std::string_view(head.data(), head.size()))
                         : PageKind::Verdict{PageKind::Kind::kOther, {}};
                const bool pageLike = verdict.kind != PageKind::Kind::kOther;
                std::string why;
                // The copy is made on this thread; only the asking waits for the main thread.
                // What the file is, when the rule names it (a PNG picture) or its name says text; bytes
                // of no kind it knows are better named by their extension ("no helper opens .xds files").
                const std::string extension = Extension(request.downloadPath);
                const bool named = verdict.what != "binary data" || strcasecmp(extension.c_str(), "txt") == 0 ||
                                   strcasecmp(extension.c_str(), "text") == 0;
                if (!pageLike)
                    why = Download(folder, resolved, read && named ? PageKind::Refusal(verdict) : std::string(), &next,
                                   callbacks, [&](const std::function<int()>& ask) { return AskViewer(generation, ask); });
                // The page stays; a download that failed shows why, and back returns to the page.
                if (!why.empty()) {
                    // A loader a stop left behind (out asking the viewer) asks nothing of the next
                    // start's process.
                    guard.lock();
                    if (Stale(generation)) return guard.unlock();
                    guard.unlock();
                    EngineAddress::Resolved named = resolved;
                    if (why != PageKind::kOutsideFolder) named.written.clear();  // the folder's file
                    page = EngineRemote::ErrorPage(&m_process, EngineRemote::kLoad, folder, request.reference, why, width,
                                                   height, m_loadTime,
                                                   EngineAddress::RealPath(folder, named, request.reference),
                                                   std::nullopt, work.sequence);
                }
                guard.lock();
                if (Stale(generation)) return guard.unlock();
                if (pageLike) {
                    m_loadSequence = 0;
                    if (LoadEnded()) {
                        m_queue.push_front(Request{request.base, request.reference, nullptr, {}, request.left, {}, true, {}, false, {}});
                        ++m_inFlight;
                    }
                    continue;
                }
                m_downloads = std::max(m_downloads, next);
                if (page) {
                    const View view;
                    guard.unlock();
                    Frame frame = PaintWithin(work, folder, request.reference, &page, width, height, view);
                    guard.lock();
                    if (Stale(generation)) return guard.unlock();
                    m_loadSequence = 0;
                    if (LoadEnded()) {
                        Remember({request.base, request.left, {}});
                        Ready(std::move(page), std::move(frame), view, request);
                    }
                    continue;
                }
                m_loadSequence = 0;
            } else {
                const EngineCallbacks callbacks = m_block.callbacks;
                const bool stall = m_stallMs.load() > 0;
                const bool heedStop = m_stallHeedsStop;
                // The extra request headers of the access point go with every request: a short
                // call that a stop waits for, as it calls nothing back.
                const EngineHeaderRow* headers = nullptr;
                if (callbacks.extraHeaders) {
                    guard.unlock();
                    callbacks.extraHeaders(0, &headers);
                    guard.lock();
                    if (Stale(generation)) return guard.unlock();
                }
                // Cancelled when stopped or backed out of meanwhile.
                EngineWire::LoadRequest load = LoadFor(request, work.sequence, work.cancelled);
                load.stallMs = stall ? m_stallMs.load() : 0;
                load.stallHeedsStop = heedStop;
                // The pages shown before are freed in the page process alongside the bounds check.
                std::vector<std::shared_ptr<PageProxy>> retired;
                retired.swap(m_retired);
                guard.unlock();
                retired.clear();
                // Its first view is painted as part of the load.
                load.returning = request.returning.has_value();
                if (request.returning) load.view = *request.returning;
                Frame frame;
                frame.pixels.resize(size_t(width) * size_t(height));
                EngineRemote::FirstView first{frame.pixels.data(), g_keepPaints ? &frame.boxes : nullptr, {}};
                page = EngineRemote::Load(&m_process, EngineRemote::kLoad, std::move(load), m_loadTime, &first);
                const View view = first.view;
                guard.lock();
                if (Stale(generation)) return guard.unlock();
                m_loadSequence = 0;
                if (LoadEnded()) {
                    if (request.keepsLeft) Remember({request.base, request.left, {}});
                    Ready(std::move(page), std::move(frame), view, request);
                }
                continue;
            }
            LoadEnded();
        }
    }

    // Under m_lock: what the page process is asked to load for a page's request, by the loader
    // and by the painter when it loads the page shown again in a new process.
    EngineWire::LoadRequest LoadFor(const Request& request, uint64_t sequence, bool cancelled) const {
        EngineWire::LoadRequest load;
        load.sequence = sequence;
        load.cancelled = cancelled;
        load.folder = Folder();
        load.base = request.base;
        load.reference = request.reference;
        load.width = m_block.screenWidth;
        load.height = m_block.screenHeight;
        load.timeMs = m_loadTime.count();
        load.memory = m_loadMemory;
        load.failure = m_failure;
        load.language = m_block.language;  // the system language, for text declaring no encoding
        load.link = request.link;
        load.toggledDetails = request.toggledDetails;
        return load;
    }

    // Under m_lock: a summary entered opens or closes its details. The page shown is loaded again
    // as it was asked for, with that details toggled, at the view it shows: the summary keeps its
    // place and the focus. No page is left, so nothing goes into the history.
    void ToggleDetails(int details) {
        Request again = m_currentRequest;
        if (!again.downloadPath.empty() || again.call) {
            again = Request{};
            again.reference = m_current->Address();
        }
        std::vector<int32_t>& toggled = again.toggledDetails;
        const auto at = std::lower_bound(toggled.begin(), toggled.end(), details);
        if (at != toggled.end() && *at == details) toggled.erase(at);
        else toggled.insert(at, details);
        again.returning = Shown();
        again.keepsLeft = false;
        m_queue.push_back(std::move(again));
        ++m_inFlight;
        m_loadBegun = true;
        AbandonFree();
        m_wake.notify_all();
    }

    // Under m_lock.
    void Ready(std::unique_ptr<PageProxy> page, Frame frame, const View& view, const Request& request) {
        m_ready = std::move(page);
        m_readyRequest = request;
        m_readyFrame = std::move(frame);
        m_readyView = view;
    }

    void Painter(uint64_t generation) {
        std::unique_lock guard(m_lock);
        auto stale = [&] { return m_painterGeneration != generation; };
        // Paints in a row that no process took: one that ends each time a paint comes would
        // otherwise have the page loaded again without end.
        int untaken = 0;
        for (;;) {
            m_paintWake.wait(guard, [&] { return stale() || m_painterQuit || m_paintWanted; });
            if (stale() || m_painterQuit) return;
            m_paintWanted = false;
            std::shared_ptr<PageProxy> page = m_current;
            View view{m_scrollX, m_scrollY, m_focus};
            const int width = m_block.screenWidth, height = m_block.screenHeight;
            if (!page) continue;
            m_painting = true;
            if (page->Id() != 0 && page->Generation() != m_process.Generation()) {
                // Its page process ended (for another page's load): loaded again in a new one,
                // at the view it shows.
                // As the loader loaded it: its reading language, whether it was a link, what the
                // control surface has loads meet. A download's page (its error page) by its address.
                Request again = m_currentRequest;
                if (!again.downloadPath.empty() || again.call) {
                    again = Request{};
                    again.reference = page->Address();
                }
                EngineWire::LoadRequest load = LoadFor(again, m_process.NextSequence(), m_painterQuit);
                m_process.SetFolder(load.folder);
                const std::chrono::milliseconds time = m_loadTime;
                guard.unlock();
                std::shared_ptr<PageProxy> fresh = EngineRemote::Load(&m_process, EngineRemote::kPaint, std::move(load), time);
                guard.lock();
                if (stale()) return guard.unlock();
                if (page == m_current) {
                    m_current = fresh;
                    view = Returned(*fresh, view, width, height);
                    m_scrollX = view.scrollX;
                    m_scrollY = view.scrollY;
                    m_focus = view.focus;
                }
                page = std::move(fresh);
            }
            Frame frame;
            bool notTaken = false;
            const std::string why = PaintOnPainter(guard, [&](const PaintWork& work) {
                std::string failed;
                frame = PaintFrame(work, *page, width, height, view, &failed, &notTaken);
                return failed;
            });
            if (stale()) return guard.unlock();  // the page goes without the lock
            untaken = notTaken ? untaken + 1 : 0;
            if (notTaken && !m_painterQuit && untaken <= kPaintRetakes) {
                // Its process had ended before the paint reached it (killed while idle): the page
                // is loaded again in a new one, as any page whose process ended.
                m_painting = false;
                m_paintWanted = true;
                guard.unlock();
                page.reset();
                guard.lock();
                continue;
            }
            // A page replaced meanwhile brought its own first view. One whose paint ran out of its
            // time (or ended its process) gives way to the error page saying why.
            bool replaced = false;
            if (page == m_current && !why.empty() && !m_painterQuit) {
                std::shared_ptr<PageProxy> error;
                const std::string folder = Folder();
                const PaintWork work{&m_process, EngineRemote::kPaint, m_loadTime};
                guard.unlock();
                error = EngineRemote::ErrorPage(&m_process, EngineRemote::kPaint, folder, page->Address(), why, width,
                                                height, work.time);
                std::string failed;
                frame = PaintFrame(work, *error, width, height, View{}, &failed);
                guard.lock();
                if (stale()) return guard.unlock();
                if (page == m_current) {
                    m_current = std::move(error);
                    m_scrollX = m_scrollY = 0;
                    m_focus = -1;
                    replaced = true;
                }
            }
            if ((why.empty() && page == m_current) || replaced) {
                m_paintedFrame = std::move(frame);
                m_painted = true;
            }
            m_painting = false;
            m_loaded.notify_all();
            // Idle: the tiles a step away are painted before the step asks for them.
            m_paintingAhead = true;
            for (int asked = 0; asked < kTilesAhead && page == m_current && page.get() != m_aheadFailed &&
                                !m_paintWanted && !m_painterQuit;
                 ++asked) {
                const View now{m_scrollX, m_scrollY, m_focus};
                bool more = false;
                const std::string aheadWhy = PaintOnPainter(guard, [&](const PaintWork& work) {
                    EngineWire::PaintRequest request;
                    request.sequence = work.sequence;
                    request.cancelled = work.cancelled;
                    request.width = width;
                    request.height = height;
                    request.scrollX = now.scrollX;
                    request.scrollY = now.scrollY;
                    request.timeMs = work.time.count();
                    std::string failed;
                    more = EngineRemote::PaintAhead(work.process, *page, request, &failed);
                    return failed;
                });
                if (stale()) break;
                // A page whose tiles ahead run out of their time is painted only as it is shown
                // (not one whose process was ended for holding them after the view moved on).
                if (!aheadWhy.empty() && aheadWhy != "stopped") m_aheadFailed = page.get();
                if (!more || !aheadWhy.empty()) break;
            }
            if (stale()) return guard.unlock();
            m_paintingAhead = false;
            m_loaded.notify_all();
            // The last reference may be the painter's: the page goes here, off the caller's thread.
            guard.unlock();
            page.reset();
            guard.lock();
        }
    }

    // Under m_lock, on the painter: runs a paint in the page process without the lock, within
    // the time a load may take; "" when it ended, else why not.
    std::string PaintOnPainter(std::unique_lock<std::mutex>& guard,
                               const std::function<std::string(const PaintWork&)>& paint) {
        const PaintWork work{&m_process, EngineRemote::kPaint, m_loadTime, m_process.NextSequence(), m_painterQuit,
                             m_paintStallMs};
        guard.unlock();
        const std::string why = paint(work);
        guard.lock();
        return why;
    }

    // Under m_lock: the page shown is left (back, a new page): whatever the painter waits for,
    // a paint of its view or tiles ahead, is wanted no more.
    void AbandonPaints() {
        if (m_painting || m_paintingAhead) m_process.Abandon(EngineRemote::kPaint);
    }

    // Under m_lock: the view changed; the painter paints it for the next update.
    void RequestPaint() {
        // Tiles ahead are wanted no more than the view: a process that holds them holds the
        // painter from it.
        if (m_paintingAhead) m_process.Abandon(EngineRemote::kPaint);
        m_paintWanted = true;
        m_paintWake.notify_all();
    }

    bool Settled() const { return m_inFlight == 0 && !m_paintWanted && !m_painting; }

    // Under m_lock.
    bool StartPainter() {
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, EnginePage::kLoaderStackBytes);
        m_painterQuit = false;
        auto* launch = new Launch{this, m_painterGeneration};
        m_painterStarted = pthread_create(&m_painterThread, &attributes,
                                           ThreadMain<&Engine::Painter, &Engine::m_painterGeneration, &Engine::m_painterRunning>,
                                           launch) == 0;
        if (!m_painterStarted) delete launch;
        m_painterRunning = m_painterStarted;
        pthread_attr_destroy(&attributes);
        return m_painterStarted;
    }

    // Under m_lock.
    bool StartThread() {
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, EnginePage::kLoaderStackBytes);
        m_quit = false;
        auto* launch = new Launch{this, m_generation};
        m_threadStarted = pthread_create(&m_thread, &attributes,
                                         ThreadMain<&Engine::Loader, &Engine::m_generation, &Engine::m_loaderRunning>, launch) == 0;
        if (!m_threadStarted) delete launch;
        m_loaderRunning = m_threadStarted;
        pthread_attr_destroy(&attributes);
        return m_threadStarted;
    }

    // Under m_lock: waits until the deadline for a thread of the engine to end, then joins it, or
    // leaves it to end by itself (this module then stays loaded for it): true when joined.
    // `leave` ends the wait early: the thread waits for what the caller may hold up.
    template <typename Leave>
    bool JoinOrLeave(std::unique_lock<std::mutex>& guard, pthread_t thread, const bool& running,
                     std::chrono::steady_clock::time_point deadline, Leave leave) {
        m_loaded.wait_until(guard, deadline, [&] { return !running || leave(); });
        if (!running) {
            // It has ended but for its return: the join is immediate.
            guard.unlock();
            pthread_join(thread, nullptr);
            guard.lock();
            return true;
        }
        pthread_detach(thread);
        ++m_leftBehind;
        KeepModuleLoaded();
        return false;
    }

    // Called without m_lock. At once: the page process is killed, whatever pass its load or
    // paint is in, and the loader and the painter, waiting for its answers, end. Only a loader
    // out in a callback of the viewer (which may wait for the very thread that stops the engine:
    // the viewer's main thread, or one holding the framework lock) is left behind, and ends by
    // itself: it finds its generation gone and touches nothing of the engine's after.
    void StopThread() {
        std::unique_lock guard(m_lock);
        m_process.Kill();
        if (!m_threadStarted) return;
        const auto deadline = std::chrono::steady_clock::now() + kStopWait;
        m_quit = true;
        m_painterQuit = true;
        m_wake.notify_all();
        if (!JoinOrLeave(guard, m_thread, m_loaderRunning, deadline, [this] { return m_callingOut; })) {
            ++m_generation;
            m_wake.notify_all();
            m_loaderRunning = m_callingOut = m_loadRunning = m_abandoned = false;
            m_loadSequence = m_freeSequence = 0;
            // What the loader left queued is dropped; a call waiting for it gets no answer.
            m_queue.clear();
            m_inFlight = 0;
        }
        if (m_painterStarted) {
            m_paintWake.notify_all();
            // Its own short wait when the loader's took the whole: an idle painter ends at once.
            const auto painterDeadline = std::max(deadline, std::chrono::steady_clock::now() + kPainterStopWait);
            if (!JoinOrLeave(guard, m_painterThread, m_painterRunning, painterDeadline, [] { return false; })) {
                ++m_painterGeneration;
                m_paintWake.notify_all();
                m_painterRunning = false;
            }
            m_painterStarted = false;
            m_paintWanted = m_painting = m_painted = m_paintingAhead = false;
            m_paintedFrame = Frame{};
        }
        m_threadStarted = false;
        m_running = false;
        // The pages go without the lock: freeing a long page takes a while.
        std::vector<std::shared_ptr<PageProxy>> pages = std::move(m_retired);
        m_retired.clear();
        pages.push_back(std::move(m_current));
        std::unique_ptr<PageProxy> ready = std::move(m_ready);
        m_readyFrame = Frame{};
        m_readyRequest.reset();
        m_loading.reset();
        m_stoppedFirst.reset();
        m_history.clear();
        m_lastPaint = {};
        m_focus = -1;
        m_front = -1;
        m_loaded.notify_all();
        guard.unlock();
    }

    bool Visible(const litehtml::position& box) const {
        return box.bottom() > m_scrollY && box.top() < m_scrollY + m_block.screenHeight &&
               box.right() > m_scrollX && box.left() < m_scrollX + m_block.screenWidth;
    }

    // Keeps the scroll inside the page; a link scrolled out of view loses the focus.
    void ClampScroll() {
        const int width = m_block.screenWidth, height = m_block.screenHeight;
        m_scrollY = ClampScrollY(*m_current, m_scrollY, height);
        m_scrollX = std::clamp(m_scrollX, 0, std::max(0, m_current->Width() - width));
        if (m_focus >= 0 && !Visible(m_current->Links()[size_t(m_focus)].box)) m_focus = -1;
    }

    // Keeps the focused link on screen.
    void ScrollToFocus() {
        const int width = m_block.screenWidth, height = m_block.screenHeight;
        const litehtml::position& box = m_current->Links()[size_t(m_focus)].box;
        if (box.bottom() > m_scrollY + height) m_scrollY = box.bottom() - height + kFocusMargin;
        if (box.top() < m_scrollY) m_scrollY = box.top() - kFocusMargin;
        // Sideways, only as far from the page's left edge as shows the link in its frame, so that
        // a line pushed past the screen's edge cuts no more of what lies left of it, and after a
        // link far right a link that fits brings the lines back to their start. A link wider than
        // the screen shows its start.
        m_scrollX = std::max(0, box.right() + kFocusFrame - width);
        if (box.left() - kFocusFrame < m_scrollX) m_scrollX = box.left() - kFocusFrame;
        m_scrollY = ClampScrollY(*m_current, m_scrollY, height);
        m_scrollX = std::clamp(m_scrollX, 0, std::max(0, m_current->Width() - width));
    }

    // Up and down move to the next link in document order while it lies within the next
    // screenful (the move then scrolls less than a screen), else scroll by a step.
    void Step(int direction) {
        const std::vector<EnginePage::Link>& links = m_current->Links();
        const int count = int(links.size()), height = m_block.screenHeight;
        int next = -1;
        if (m_focus >= 0 && Visible(links[size_t(m_focus)].box)) {
            next = m_focus + direction;
        } else if (direction > 0) {
            for (int i = 0; i < count && next < 0; ++i)
                if (links[size_t(i)].box.top() >= m_scrollY) next = i;
        } else {
            for (int i = count; i-- > 0 && next < 0;)
                if (links[size_t(i)].box.bottom() <= m_scrollY + height) next = i;
        }
        if (next >= 0 && next < count) {
            const litehtml::position& box = links[size_t(next)].box;
            const int below = m_scrollY + 2 * height - kReadOverlap, above = m_scrollY - height + kReadOverlap;
            if (box.bottom() + kFocusMargin <= below && box.top() - kFocusMargin >= above) {
                m_focus = next;
                ScrollToFocus();
                return;
            }
        }
        m_scrollY += direction * kScrollStep;
        ClampScroll();
    }

    // Under m_lock: shows a frame of the loader or the painter from the back buffer.
    void Show(Frame& frame) {
        const int back = m_front < 0 ? 0 : 1 - m_front;
        auto* pixels = static_cast<uint32_t*>(m_block.frameBuffers[back]);
        std::copy(frame.pixels.begin(), frame.pixels.end(), pixels);
        m_front = back;
        m_lastPaint = std::move(frame.boxes);
        frame = Frame{};
    }
};

Engine& TheEngine() {
    static Engine engine;
    return engine;
}

// A loader left running still runs this module's code.
void KeepModuleLoaded() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&KeepModuleLoaded), &info) != 0 && info.dli_fname != nullptr)
        dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

// Runs f on the engine under its lock.
template <typename F>
auto Locked(F f) {
    Engine& engine = TheEngine();
    std::lock_guard guard(engine.m_lock);
    return f(engine);
}

// An operation that only records its call and gives its answer.
int RecordAndAnswer(const std::string& call, const char* operation, int fallback) {
    return Locked([&](Engine& engine) {
        engine.Record(call);
        return engine.Answer(operation, fallback);
    });
}

// What the start block must hold for the engine to run; "" when it does.
std::string CheckStartBlock(const EngineCallbackTable* block) {
    if (!block) return "block";
    if (block->size != sizeof(EngineCallbackTable)) return "size";
    if (block->screenWidth != kEngineScreenWidth) return "screen width";
    if (block->screenHeight != kEngineScreenHeight && block->screenHeight != kEngineScreenHeightTall)
        return "screen height";
    if (block->pixelFormat != kEnginePixelFormat8888) return "pixel format";
    if (block->frameBufferSize != uint32_t(block->screenHeight) * kEngineFrameStride) return "frame buffer size";
    for (void* buffer : block->frameBuffers)
        if (!buffer || reinterpret_cast<uintptr_t>(buffer) % 64 != 0) return "frame buffers";
    if (!block->workArea || reinterpret_cast<uintptr_t>(block->workArea) % 16 != 0 ||
        block->workAreaSize != kEngineWorkAreaSize)
        return "work area";
    const auto* callbacks = reinterpret_cast<void* const*>(&block->callbacks);
    for (int i = 0; i < kEngineCallbackCount; ++i)
        if (!callbacks[i]) return "callback " + std::to_string(i);
    return {};
}

// --- qorQVUI_Module ---

// What a browser asks its host at start: the interface's version, its settings and data file,
// the download lists. Called without the engine's lock.
void AskAtStart(const EngineCallbacks& callbacks, std::vector<uint8_t>* settings) {
    callbacks.version();
    callbacks.alwaysOne();
    std::vector<uint8_t> read(kSettingsSize);
    const auto size = uint32_t(kSettingsSize);
    std::memcpy(read.data(), &size, sizeof size);
    if (callbacks.readSettings(read.data()) == 0) *settings = std::move(read);
    const int file = callbacks.openDataFile("quillview.res");
    if (file >= 0) FileService::Close(file);
    for (int list = 1; list <= 3; ++list) {
        int count = 0;
        const void* types = nullptr;
        callbacks.contentTypeList(list, &count, &types, 0);
    }
}

int UiStart(EngineCallbackTable* block) {
    Engine& engine = TheEngine();
    EngineCallbacks callbacks{};
    {
        std::lock_guard guard(engine.m_lock);
        engine.Record("start");
        if (engine.m_running) return HostError::kBadState;
        engine.m_refusal = CheckStartBlock(block);
        int result = engine.m_refusal.empty() ? 0 : HostError::kBadArgument;
        result = engine.Answer("start", result);
        if (result != 0) return result;
        engine.m_block = *block;
        callbacks = block->callbacks;
    }
    // Where downloads wait for the helpers that take them; copies an earlier run left go.
    std::error_code ignored;
    const std::string temp = HostFolder(kQuillViewEngineTempFolder);
    if (!temp.empty()) {
        std::filesystem::create_directories(temp, ignored);
        EmptyTemporaryFolder(temp);
    }
    std::vector<uint8_t> settings(kSettingsSize);
    AskAtStart(callbacks, &settings);
    std::lock_guard guard(engine.m_lock);
    // The page process starts now, beside what the viewer does until it asks for a page.
    engine.m_process.Open();
    engine.m_process.SetFolder(engine.Folder());
    engine.m_process.Start();
    engine.m_settings = std::move(settings);
    engine.m_answers.clear();
    engine.m_busy = engine.m_loadBegun = false;
    if (!engine.StartThread()) return HostError::kNoMemory;
    if (!engine.StartPainter()) {
        engine.m_lock.unlock();
        engine.StopThread();
        engine.m_lock.lock();
        return HostError::kNoMemory;
    }
    engine.m_running = true;
    return 0;
}

int UiStop() {
    Engine& engine = TheEngine();
    {
        std::lock_guard guard(engine.m_lock);
        engine.Record("stop");
    }
    engine.StopThread();
    std::lock_guard guard(engine.m_lock);
    engine.m_block = EngineCallbackTable{};
    engine.m_answers.clear();
    engine.m_busy = engine.m_loadBegun = false;
    return engine.Answer("stop", 0);
}

int UiSetNetwork(int on) { return RecordAndAnswer("setNetwork(" + std::to_string(on) + ")", "setNetwork", 0); }

int UiOpenUrl(const char* address, const char* target, int flags) {
    Engine& engine = TheEngine();
    std::lock_guard guard(engine.m_lock);
    engine.Record("openUrl(" + Text(address) + ", " + Text(target) + ", " + std::to_string(flags) + ")");
    if (!engine.m_running) return HostError::kBadState;
    if (!address || !*address) return HostError::kBadArgument;
    int result = engine.Answer("openUrl", 0);
    if (result != 0) return result;
    engine.m_stoppedFirst.reset();  // a page asked for in its place
    std::string base;
    if (engine.m_current) {
        base = engine.m_current->Address();
        engine.Remember({base, engine.Shown(), engine.m_currentRequest.toggledDetails});
    }
    engine.QueueLoad(base, address);
    return 0;
}

// Once a frame on the main thread: shows a loaded page, tells the viewer when loading begins and
// ends (a busy change), and answers the helper requests made since the last frame.
int UiUpdate(int one, EngineWord, EngineWord, EngineWord) {
    Engine& engine = TheEngine();
    EngineCallbacks callbacks{};
    std::vector<uint32_t> busy;
    std::deque<std::pair<EngineWord, EngineWord>> answers;
    {
        std::lock_guard guard(engine.m_lock);
        engine.Record("update(" + std::to_string(one) + ")");
        if (!engine.m_running) return HostError::kBadState;
        if (engine.m_ready) {
            // The page shown before goes on the engine's thread: freeing a long page takes a while.
            if (engine.m_current) {
                engine.m_retired.push_back(std::move(engine.m_current));
                engine.m_wake.notify_all();
            }
            engine.m_current = std::move(engine.m_ready);
            engine.AbandonPaints();
            if (engine.m_readyRequest) engine.m_currentRequest = std::move(*engine.m_readyRequest);
            engine.m_readyRequest.reset();
            engine.m_stoppedFirst.reset();
            engine.m_focus = engine.m_readyView.focus;
            engine.m_scrollX = engine.m_readyView.scrollX;
            engine.m_scrollY = engine.m_readyView.scrollY;
            engine.m_painted = false;  // a view of the page before
            engine.Show(engine.m_readyFrame);
        } else if (engine.m_painted) {
            engine.m_painted = false;
            engine.Show(engine.m_paintedFrame);
        }
        // Every load gives one enter and, once nothing is in flight, one leave (both in one update
        // when it was quick).
        if (std::exchange(engine.m_loadBegun, false) && !engine.m_busy) {
            busy.push_back(kBusyLoadEnter);
            engine.m_busy = true;
        }
        if (engine.m_busy && engine.m_inFlight == 0) {
            busy.push_back(kBusyLoadLeave);
            engine.m_busy = false;
        }
        answers.swap(engine.m_answers);
        callbacks = engine.m_block.callbacks;
    }
    // Without the engine's lock: the viewer calls back into the engine from these. A change the
    // viewer did not count (a dialog of its own was up) is made again at a later update: a leave
    // lost so would leave the viewer busy for good once loads begin again.
    for (uint32_t code : busy) {
        if (!callbacks.message || callbacks.message(code) != kBusyNotTaken) continue;
        std::lock_guard guard(engine.m_lock);
        if (code == kBusyLoadLeave) {
            engine.m_busy = true;
        } else {
            engine.m_busy = false;
            engine.m_loadBegun = engine.m_loadBegun || engine.m_inFlight > 0;
        }
        break;  // nothing after a change not taken
    }
    for (const auto& [a, b] : answers)
        if (callbacks.engineAnswer) callbacks.engineAnswer(a, b);
    return 0;
}

uint32_t Word(uint32_t command, uint32_t argument) { return command << 24 | (argument & 0xFFFFFF); }

// One sprite of the front buffer at the draw buffer's origin, in a list of the engine's own
// written into its work area.
int UiDraw(void* drawArgument, int displayField) {
    Engine& engine = TheEngine();
    std::lock_guard guard(engine.m_lock);
    std::ostringstream call;
    call << "draw(" << (drawArgument ? "pair" : "null") << ", " << displayField << ")";
    engine.Record(call.str());
    if (!engine.m_running || engine.m_front < 0) return 0;
    const EngineCallbackTable& block = engine.m_block;
    struct SpriteVertex {
        uint16_t u, v;
        int16_t x, y, z;
    };
    constexpr size_t kListWords = 32;
    const size_t listBytes = kListWords * 4 + 2 * sizeof(SpriteVertex);
    auto work = reinterpret_cast<uintptr_t>(block.workArea);
    auto texture = reinterpret_cast<uintptr_t>(block.frameBuffers[engine.m_front]);
    if (!DeviceWindow::Contains(work, listBytes) || !DeviceWindow::Contains(texture, block.frameBufferSize))
        return HostError::kBadState;  // the engine cannot reach memory outside the window

    auto* words = reinterpret_cast<uint32_t*>(work);
    auto* vertices = reinterpret_cast<SpriteVertex*>(work + kListWords * 4);
    const auto width = int16_t(block.screenWidth), height = int16_t(block.screenHeight);
    vertices[0] = {0, 0, 0, 0, 0};
    vertices[1] = {uint16_t(width), uint16_t(height), width, height, 0};
    const auto textureAddress = uint32_t(texture & 0x0FFFFFFF);
    const auto vertexAddress = uint32_t(reinterpret_cast<uintptr_t>(vertices) & 0x0FFFFFFF);
    size_t n = 0;
    for (uint32_t off : {0x17u, 0x1Du, 0x1Fu, 0x21u, 0x22u, 0x23u, 0x24u, 0x27u, 0x28u}) words[n++] = Word(off, 0);
    words[n++] = Word(0x1E, 1);                                            // texturing
    words[n++] = Word(0xA0, textureAddress);
    words[n++] = Word(0xA8, ((textureAddress >> 8) & 0xF0000) | uint32_t(width));
    words[n++] = Word(0xB8, 9 | 9 << 8);                                   // 512 x 512
    words[n++] = Word(0xC2, 0);                                            // linear, one level
    words[n++] = Word(0xC3, 3);                                            // 8888
    words[n++] = Word(0xC6, 0);                                            // nearest
    words[n++] = Word(0xC7, 0x101);                                        // clamp
    words[n++] = Word(0xC9, 0x103);                                        // replace, with alpha
    words[n++] = Word(0x12, 0x800102);  // through mode, 16-bit texture coordinates and positions
    words[n++] = Word(0x10, (vertexAddress >> 8) & 0xF0000);
    words[n++] = Word(0x01, vertexAddress);
    words[n++] = Word(0x04, 6u << 16 | 2);                                 // one sprite
    words[n++] = Word(0x0F, 0);
    words[n++] = Word(0x0C, 0);
    int list = qorGeListEnQueue(words, nullptr, -1, nullptr);
    return list < 0 ? list : qorGeListSync(list, kGeSyncWait);
}

// A link "engine:<request>[?<number>]" asks the viewer for what a page of a browser asks for:
// "connect", "keyboard" (one text field), "auth", "message", "close", "bridge" (a view setting),
// "plugin" (an embedded object opened and called) and "method". Called on the thread that
// pressed the key (the viewer's main thread), without the engine's lock.
void RunCommand(const std::string& command, const EngineCallbacks& callbacks) {
    const size_t mark = command.find('?');
    const std::string name = command.substr(0, mark);
    const int number = mark == std::string::npos ? 0 : std::atoi(command.c_str() + mark + 1);
    int result = 0;
    if (name == "connect") {
        result = callbacks.connectRequest(number, 0, 0, 0);
    } else if (name == "keyboard") {
        void* field = Locked([](Engine& engine) {
            engine.m_field.fill(0);  // status 0: being edited
            return static_cast<void*>(engine.m_field.data());
        });
        result = callbacks.keyboardRequest(1, field, 0, 0, 0);
    } else if (name == "auth") {
        result = callbacks.authRequest();
    } else if (name == "message") {
        result = callbacks.message(uint32_t(number));
    } else if (name == "close") {
        result = callbacks.closeRequest(number);
    } else if (name == "bridge") {
        result = callbacks.bridgeSetting(1, number, 0);
    } else if (name == "plugin") {
        int id = 0;
        result = callbacks.pluginCallbackOpen(0, &id, 0, 0, 0);
        if (result == 0) result = callbacks.pluginCallbackCall(0, EngineWord(id), 0, 0, 0);
    } else if (name == "method") {
        result = callbacks.methodCallback(0, 1, 0, 0, 0);
    } else {
        return;
    }
    // Not built for a reader: a command's target may be as long as an address.
    if (g_keepCalls)
        Locked([&](Engine& engine) { engine.Record("asked(" + command + ") = " + std::to_string(result)); });
}

int UiKey(int code, int pressed, int repeat) {
    Engine& engine = TheEngine();
    EngineCallbacks callbacks{};
    bool askToClose = false;
    bool confirm = false;
    std::string command;
    {
        std::lock_guard guard(engine.m_lock);
        engine.Record("key(" + std::to_string(code) + ", " + std::to_string(pressed) + ", " +
                      std::to_string(repeat) + ")");
        // Back acts during a load as well, on the page being loaded, whether or not a page shows,
        // and asks again while the first page, stopped, waits for the answer.
        const bool back = code == QuillViewEngineControl::kKeyBack;
        const bool backDuringLoad = back && engine.Loading();
        if (!engine.m_running || !pressed ||
            (!engine.m_current && !backDuringLoad && !(back && engine.m_stoppedFirst)))
            return 0;
        switch (code) {
        case QuillViewEngineControl::kKeyDown:
        case QuillViewEngineControl::kKeyUp:
        case QuillViewEngineControl::kKeyLeft:
        case QuillViewEngineControl::kKeyRight: {
            const View before{engine.m_scrollX, engine.m_scrollY, engine.m_focus};
            if (code == QuillViewEngineControl::kKeyDown || code == QuillViewEngineControl::kKeyUp) {
                engine.Step(code == QuillViewEngineControl::kKeyDown ? 1 : -1);
            } else {
                engine.m_scrollX += code == QuillViewEngineControl::kKeyRight ? kScrollStepX : -kScrollStepX;
                engine.ClampScroll();
            }
            if (before.scrollX != engine.m_scrollX || before.scrollY != engine.m_scrollY || before.focus != engine.m_focus)
                engine.RequestPaint();
            break;
        }
        case QuillViewEngineControl::kKeyEnter:
            if (engine.m_focus >= 0 && !repeat && engine.m_current->Links()[size_t(engine.m_focus)].details >= 0) {
                // Toggled from the page shown: one pressed again before that page is back is
                // not counted twice.
                if (!engine.Loading()) engine.ToggleDetails(engine.m_current->Links()[size_t(engine.m_focus)].details);
            } else if (engine.m_focus >= 0 && !repeat &&
                       strncasecmp(engine.m_current->Links()[size_t(engine.m_focus)].target.c_str(), kCommandScheme,
                                   std::strlen(kCommandScheme)) == 0) {
                // No address: its target (as long as an address may be) is copied once, not resolved.
                command = engine.m_current->Links()[size_t(engine.m_focus)].target.substr(std::strlen(kCommandScheme));
                callbacks = engine.m_block.callbacks;
            } else if (engine.m_focus >= 0 && !repeat) {
                // The page's address goes into the history; its links resolve against its base.
                const std::string base = engine.m_current->Address();
                const std::string linkBase = engine.m_current->Base();
                // Beside a base written as a whole path outside the page folder, a relative link
                // names a path there too (refused, unless the folder holds that path).
                std::string target = engine.m_current->Links()[size_t(engine.m_focus)].target;
                if (engine.m_current->BaseOutside()) target = EngineAddress::WrittenWhole(linkBase, target);
                EngineAddress::Resolved resolved = EngineAddress::Resolve(linkBase, target, engine.Folder());
                const std::string fragment = EnginePage::Fragment(target);
                if (resolved.refusal == EngineAddress::Refusal::kNone && resolved.address == base &&
                    target.find('#') != std::string::npos) {
                    // A target on this page: scroll to it in place; back returns to where it was.
                    // A bare '#', or "#top" where no target has that name, is the page's top.
                    int y = fragment.empty() ? 0 : engine.m_current->TargetY(fragment);
                    if (y < 0 && strcasecmp(fragment.c_str(), "top") == 0) y = 0;
                    if (y >= 0) {
                        engine.Remember({base, engine.Shown(), engine.m_currentRequest.toggledDetails});
                        engine.m_scrollY = y;
                        engine.m_scrollX = 0;
                        engine.ClampScroll();
                        engine.RequestPaint();
                    }
                } else if (resolved.refusal == EngineAddress::Refusal::kNone && !PageKind::NamesPage(resolved.path)) {
                    // Told apart by its first bytes on the engine's thread: a page, or a file for a helper.
                    engine.m_queue.push_back(Request{base, resolved.address, nullptr, resolved.path, engine.Shown(), {},
                                                     false, resolved.written, true, {}});
                    ++engine.m_inFlight;
                    engine.m_loadBegun = true;
                    engine.AbandonFree();
                    engine.m_wake.notify_all();
                } else {
                    engine.Remember({base, engine.Shown(), engine.m_currentRequest.toggledDetails});
                    engine.QueueLoad(linkBase, target, {}, true);
                }
            }
            break;
        case QuillViewEngineControl::kKeyBack: {
            if (repeat) break;
            engine.AbandonFree();
            engine.AbandonPaints();
            // At once: the load stops, and back leaves the page it was loading. A link followed
            // from the page shown leaves that page in place.
            const Engine::Stopped stopped = backDuringLoad ? engine.AbandonLoads() : Engine::Stopped{};
            if (stopped.toShown) break;
            if (!engine.m_history.empty()) {
                const HistoryEntry previous = engine.m_history.back();
                engine.m_history.pop_back();
                // The page shown is the one to return to (a target jumped to from it, or a load
                // from it stopped): its view comes back in place.
                if (engine.m_current && previous.address == engine.m_current->Address()) {
                    const View view = Returned(*engine.m_current, previous.view, engine.m_block.screenWidth,
                                               engine.m_block.screenHeight);
                    engine.m_scrollX = view.scrollX;
                    engine.m_scrollY = view.scrollY;
                    engine.m_focus = view.focus;
                    engine.RequestPaint();
                } else {
                    engine.QueueLoad({}, previous.address, previous.view, false, previous.toggledDetails);
                }
            } else {
                // The first page stopped: whatever the answer, the reader is not left without a
                // page (see UiDialogResult).
                if (stopped.page) {
                    engine.m_stoppedFirst = stopped.page;
                    engine.m_stoppedFirst->keepsLeft = false;
                }
                askToClose = true;
                confirm = engine.m_confirmLeave;
                callbacks = engine.m_block.callbacks;
            }
            break;
        }
        default:
            break;
        }
    }
    // No history: the viewer decides whether to leave. Called without the engine's lock, as the
    // viewer calls back into the engine from it.
    if (askToClose && confirm && callbacks.message) callbacks.message(3);
    else if (askToClose && callbacks.closeRequest) callbacks.closeRequest(1);
    if (!command.empty()) RunCommand(command, callbacks);
    return 0;
}

int UiCursor(int x, int y) {
    return RecordAndAnswer("cursor(" + std::to_string(x) + ", " + std::to_string(y) + ")", "cursor", 0);
}

int UiDialogResult(int kind, EngineWord value, int flag) {
    const int result = RecordAndAnswer("dialogResult(" + std::to_string(kind) + ", " + std::to_string(value) +
                                           ", " + std::to_string(flag) + ")",
                                       "dialogResult", 0);
    // The leave question confirmed: ask to close, without the engine's lock (the viewer calls back).
    // Declined (or closed unanswered) after back stopped the first page: that page loads again,
    // where back asks again.
    EngineCallbacks callbacks{};
    const bool leave = Locked([&](Engine& engine) {
        callbacks = engine.m_block.callbacks;
        if (!engine.m_running || !engine.m_confirmLeave || kind != 3) return false;
        if (value == 0) {
            engine.m_stoppedFirst.reset();
            return true;
        }
        if (std::optional<Request> again = std::exchange(engine.m_stoppedFirst, std::nullopt))
            engine.QueueLoad(again->base, again->reference, again->returning, again->link);
        return false;
    });
    if (leave && callbacks.closeRequest) callbacks.closeRequest(1);
    return result;
}

int UiSetClosing(int closing) {
    return RecordAndAnswer("setClosing(" + std::to_string(closing) + ")", "setClosing", 0);
}

int UiAddBookmark(const char* first, const char* second, const char* empty, void* rowWord3) {
    return RecordAndAnswer("addBookmark(" + Text(first) + ", " + Text(second) + ", " + Text(empty) + ", " +
                               (rowWord3 ? "row" : "null") + ")",
                           "addBookmark", 0);
}

// Keeps the settings and has the viewer store them, where the next start reads them back.
int UiSaveSettings(const void* block) {
    Engine& engine = TheEngine();
    EngineCallbacks callbacks{};
    {
        std::lock_guard guard(engine.m_lock);
        uint32_t size = 0;
        if (block) std::memcpy(&size, block, sizeof size);
        engine.Record("saveSettings(" + std::to_string(size) + ")");
        if (size != kSettingsSize) return engine.Answer("saveSettings", -1);
        auto found = engine.m_results.find("saveSettings");
        if (found != engine.m_results.end()) return found->second;
        std::memcpy(engine.m_settings.data(), block, kSettingsSize);
        callbacks = engine.m_block.callbacks;
    }
    return callbacks.writeSettings ? callbacks.writeSettings(block) : 0;
}

EngineWord UiQuery(int query, EngineWord a, EngineWord b, EngineWord c) {
    return RecordAndAnswer("query(" + std::to_string(query) + ", " + std::to_string(a) + ", " + std::to_string(b) +
                               ", " + std::to_string(c) + ")",
                           "query", 0);
}

int UiHelperQuery(EngineWord* out, EngineWord a, EngineWord b, EngineWord c) {
    Engine& engine = TheEngine();
    std::lock_guard guard(engine.m_lock);
    engine.Record("helperQuery(" + std::to_string(a) + ", " + std::to_string(b) + ", " + std::to_string(c) + ")");
    if (out) *out = engine.Answer("helperQuery.value", 0);
    return engine.Answer("helperQuery", 0);
}

// Accepts a helper's request and answers it through the viewer's callback at the next update
// (the viewer marks the request outstanding only once this returns): (0, first word).
int UiHelperRequest(EngineWord a, EngineWord b, EngineWord c, EngineWord d) {
    Engine& engine = TheEngine();
    std::lock_guard guard(engine.m_lock);
    engine.Record("helperRequest(" + std::to_string(a) + ", " + std::to_string(b) + ", " + std::to_string(c) +
                  ", " + std::to_string(d) + ")");
    const int result = engine.Answer("helperRequest", engine.m_running ? 0 : HostError::kBadState);
    if (result == 0) engine.m_answers.emplace_back(0, a);
    return result;
}

int UiGetHeapUsePeak(int one, const EngineWord* nativeWords) {
    Engine& engine = TheEngine();
    std::lock_guard guard(engine.m_lock);
    engine.Record("getHeapUsePeak(" + std::to_string(one) + ")");
    if (nativeWords && nativeWords[5])
        *reinterpret_cast<EngineWord*>(nativeWords[5]) = engine.Answer("heapUsePeak", int(kEngineWorkAreaSize));
    return 0;
}

const QorQVUIModule kUiTable = {
    sizeof(QorQVUIModule), UiStart,      UiStop,         UiSetNetwork,   UiOpenUrl,    UiUpdate,
    UiDraw,                UiKey,        UiCursor,       UiDialogResult, UiSetClosing, UiAddBookmark,
    UiSaveSettings,        UiQuery,      UiHelperQuery,  UiHelperRequest, UiGetHeapUsePeak,
};

// --- qorQVAuth ---

int AuthOpen(void* context, const EngineWord*) {
    return RecordAndAnswer(std::string("auth.open(") + (context ? "context" : "null") + ")", "auth.open",
                           context ? 0 : -1);
}

int AuthSetProxy(void* context, const char* token) {
    const bool valid = context && token && std::strlen(token) == kProxyTokenLength;
    return RecordAndAnswer("auth.setProxy(" + Text(token) + ")", "auth.setProxy", valid ? 0 : kQVAuthProxyRefusedA);
}

int AuthClose(void* context) {
    return RecordAndAnswer(std::string("auth.close(") + (context ? "context" : "null") + ")", "auth.close",
                           context ? 0 : -1);
}

const QorQVAuthModule kAuthTable = {sizeof(QorQVAuthModule), AuthOpen, AuthSetProxy, AuthClose};

}  // namespace

extern "C" {

HOST_API int hux_module_start(size_t, void*) {
    // pixman builds its tables once a process and never frees them: unloaded with this module
    // and loaded again with the next, it would leave a set behind for every viewer session.
    dlopen("libpixman-1.so.0", RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    return ModuleService::PublishLibrary(kQorQVUILibrary, &kUiTable);
}

HOST_API int hux_module_stop(size_t, void*) {
    TheEngine().StopThread();  // an engine still running stops with its module
    ModuleService::WithdrawLibrary(kQorQVUILibrary, &kUiTable);
    return 0;
}

HOST_API int hux_engine_auth_start(size_t, void*) {
    return ModuleService::PublishLibrary(kQorQVAuthLibrary, &kAuthTable);
}

HOST_API int hux_engine_auth_stop(size_t, void*) {
    ModuleService::WithdrawLibrary(kQorQVAuthLibrary, &kAuthTable);
    return 0;
}

}  // extern "C"

namespace QuillViewEngineControl {

void SetPageFolder(const std::string& hostFolder) {
    Locked([&](Engine& engine) {
        engine.m_pageFolder = hostFolder;
        engine.m_process.SetFolder(engine.Folder());
    });
}

std::string PageFolder() {
    return Locked([](Engine& engine) { return engine.Folder(); });
}

void SetConfirmLeave(bool confirm) {
    Locked([&](Engine& engine) { engine.m_confirmLeave = confirm; });
}

void SetResult(const std::string& operation, int result) {
    Locked([&](Engine& engine) { engine.m_results[operation] = result; });
}

void KeepCalls(bool keep) {
    g_keepCalls = keep;
    if (!keep) Locked([](Engine& engine) { engine.m_calls = {}; });
}

std::vector<std::string> TakeCalls() {
    return Locked([](Engine& engine) { return std::exchange(engine.m_calls, {}); });
}

std::vector<uint8_t> Settings() {
    return Locked([](Engine& engine) { return engine.m_settings; });
}

void FinishKeyboardField(int32_t status) {
    Locked([&](Engine& engine) { std::memcpy(engine.m_field.data() + kFieldStatusOffset, &status, sizeof status); });
}

std::string StartRefusal() {
    return Locked([](Engine& engine) { return engine.m_refusal; });
}

EngineCallbackTable StartBlock() {
    return Locked([](Engine& engine) { return engine.m_block; });
}

bool Running() {
    return Locked([](Engine& engine) { return engine.m_running; });
}

int Callback(CallbackThread thread, const std::function<int(const EngineCallbacks&)>& call) {
    Engine& engine = TheEngine();
    std::unique_lock guard(engine.m_lock);
    // Once the loader is told to quit it may already have left: nothing posted would run.
    if (!engine.m_running || engine.m_quit) return kEngineLibraryAbsent;
    const EngineCallbacks callbacks = engine.m_block.callbacks;
    if (thread == CallbackThread::kCaller) {
        guard.unlock();
        return call(callbacks);
    }
    std::packaged_task<int()> task([&] { return call(callbacks); });
    std::future<int> result = task.get_future();
    engine.m_queue.push_back(Request{{}, {}, [&task] { task(); }, {}, {}, {}, false, {}, false, {}});
    engine.m_wake.notify_all();
    guard.unlock();
    try {
        return result.get();
    } catch (const std::future_error&) {
        return kEngineLibraryAbsent;  // dropped by a stop
    }
}

bool WaitForLoads(int limitMs) {
    Engine& engine = TheEngine();
    std::unique_lock guard(engine.m_lock);
    return engine.m_loaded.wait_for(guard, std::chrono::milliseconds(limitMs), [&] { return engine.Settled(); });
}

bool WaitForRest(int limitMs) {
    Engine& engine = TheEngine();
    std::unique_lock guard(engine.m_lock);
    return engine.m_loaded.wait_for(guard, std::chrono::milliseconds(limitMs), [&] {
        return engine.Settled() && engine.m_retired.empty() && !engine.m_paintingAhead && !engine.m_paintWanted;
    });
}

std::string Address() {
    return Locked([](Engine& engine) { return engine.m_current ? engine.m_current->Address() : std::string(); });
}

std::vector<std::string> History() {
    return Locked([](Engine& engine) {
        std::vector<std::string> addresses;
        for (const HistoryEntry& entry : engine.m_history) addresses.push_back(entry.address);
        return addresses;
    });
}

std::string PageError() {
    return Locked([](Engine& engine) { return engine.m_current ? engine.m_current->Error() : std::string(); });
}

int Links() {
    return Locked([](Engine& engine) { return engine.m_current ? int(engine.m_current->Links().size()) : 0; });
}

int FocusedLink() {
    return Locked([](Engine& engine) { return engine.m_focus; });
}

void KeepPaints(bool keep) {
    g_keepPaints = keep;
    if (!keep) Locked([](Engine& engine) { engine.m_lastPaint = {}; });
}

std::vector<PaintedBox> LastPaint() {
    return Locked([](Engine& engine) { return engine.m_lastPaint; });
}

uint64_t GlyphsDrawn() { return TheEngine().m_process.GlyphsDrawn(); }

uint64_t RefusedCalls() { return TheEngine().m_process.RefusedCalls(); }

int FrontBuffer() {
    return Locked([](Engine& engine) { return engine.m_front; });
}

void Reset() {
    Locked([](Engine& engine) {
        engine.m_results.clear();
        engine.m_calls.clear();
        engine.m_refusal.clear();
        engine.m_stallMs = 0;
        engine.m_loadTime = EngineBudget::kPageTime;
        engine.m_loadMemory = EngineBudget::kPageMemory;
        engine.m_failure = int(EngineBudget::Failure::kNone);
        engine.m_paintStallMs = 0;
    });
    KeepPaints(false);
    KeepCalls(false);
    TheEngine().m_process.Substitute({}, {});
    TheEngine().m_process.LimitNoProgress({});
}

void SubstitutePages(const std::string& executable, const std::vector<std::string>& arguments) {
    TheEngine().m_process.Substitute(executable, arguments);
}

void LimitNoProgress(int ms) { TheEngine().m_process.LimitNoProgress(std::chrono::milliseconds(std::max(ms, 0))); }

bool Stalled() { return TheEngine().m_process.Stalled(); }

void StallPaints(int ms) {
    Locked([&](Engine& engine) { engine.m_paintStallMs = std::max(ms, 0); });
}

int PagesProcess() { return TheEngine().m_process.Pid(); }

std::vector<PagesLife> PagesLives() { return TheEngine().m_process.Lives(); }

void CrashPages() { TheEngine().m_process.Crash(); }

int TryEscape(Escape escape, const std::string& path) { return TheEngine().m_process.Try(int(escape), path); }

int LeftBehind() {
    return Locked([](Engine& engine) { return engine.m_leftBehind; });
}

void FailLoads(LoadFailure failure) {
    const EngineBudget::Failure meets = failure == LoadFailure::kAllocation  ? EngineBudget::Failure::kAllocation
                                        : failure == LoadFailure::kException ? EngineBudget::Failure::kException
                                                                             : EngineBudget::Failure::kNone;
    Locked([&](Engine& engine) { engine.m_failure = int(meets); });
}

void LimitLoads(int ms, size_t bytes) {
    Locked([&](Engine& engine) {
        engine.m_loadTime = ms > 0 ? std::chrono::milliseconds(ms) : EngineBudget::kPageTime;
        engine.m_loadMemory = bytes > 0 ? bytes : EngineBudget::kPageMemory;
    });
}

void StallLoads(int ms, bool heedStop) {
    Locked([&](Engine& engine) {
        engine.m_stallMs = std::max(ms, 0);
        engine.m_stallHeedsStop = heedStop;
    });
}

}  // namespace QuillViewEngineControl

namespace {

// The page process starts, and reads what the first page would otherwise wait for (the font
// configuration, the default families).
void Prepare() { TheEngine().m_process.Start(); }

std::string PagesProblem() { return TheEngine().m_process.StartProblem(); }

}  // namespace

const QuillViewEngineControl::RunnerTable* hux_engine_runner_table() {
    using namespace QuillViewEngineControl;
    static const RunnerTable table = {sizeof(RunnerTable), Prepare,    SetPageFolder, SetConfirmLeave, FrontBuffer,
                                      Address,             StartBlock, StallLoads,    PagesProblem};
    return &table;
}
