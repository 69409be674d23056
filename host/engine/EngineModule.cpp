// The browser engine stand-in's module: its entries publish the engine's libraries, its
// operations drive one engine (a page loader thread, the page shown, its frame buffers).
#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <utility>

#include "EngineAddress.h"
#include "EngineControl.h"
#include "EnginePage.h"
#include "huxhost/DeviceWindow.h"
#include "huxhost/FileService.h"
#include "huxhost/Ge.h"
#include "huxhost/HostControl.h"
#include "huxhost/ModuleService.h"

using QuillViewEngineControl::PaintedBox;

namespace {

constexpr size_t kMaxCalls = 8192;   // the record keeps the first calls of a long run
constexpr int kScrollStep = 24;      // pixels up or down scroll when no link lies that way
constexpr int kFocusMargin = 8;
constexpr size_t kSettingsSize = 960;
constexpr size_t kProxyTokenLength = 40;
constexpr size_t kMaxDownloadBytes = 16 * 1024 * 1024;
constexpr size_t kMaxExtension = 15;

// The host folder of a device path; empty when its device has none.
std::string HostFolder(const std::string& devicePath) {
    size_t colon = devicePath.find(':');
    std::string root = HostControl::DeviceFolder(devicePath.substr(0, colon + 1));
    return root.empty() ? std::string() : root + devicePath.substr(colon + 1);
}

struct Request {
    std::string base;
    std::string reference;
    std::function<void()> call;  // set: a callback to run on the engine's thread instead
    std::string downloadPath;    // set: a file to hand to a helper instead of a page to load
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

bool IsPage(const std::string& path) {
    std::string extension = Extension(path);
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    return extension == "html" || extension == "htm";
}

// Writes the bytes as a new file (no file of that name may exist) through the file service,
// so that no step of the path, the temporary folder itself included, may lead out of the
// device's folder.
bool WriteNew(const std::string& devicePath, const std::vector<char>& bytes) {
    const int fd = FileService::Open(devicePath.c_str(),
                                     FileService::kOpenWrite | FileService::kOpenCreate | FileService::kOpenExclusive,
                                     0600);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const uint32_t chunk = uint32_t(std::min<size_t>(bytes.size() - done, size_t{1} << 20));
        const int wrote = FileService::Write(fd, bytes.data() + done, chunk);
        if (wrote <= 0) break;
        done += size_t(wrote);
    }
    const bool complete = FileService::Close(fd) == 0 && done == bytes.size();
    if (!complete) FileService::Remove(devicePath.c_str());
    return complete;
}

// Copies a file of the page folder into the temporary folder under the name given, then asks
// the viewer which type it is and which helper takes it, and starts that helper's session on the
// copy. Returns why it could not ("" when a session started). Called on the engine's thread
// without its lock: the callbacks may call back into the engine.
std::string Download(const std::string& folder, const std::string& path, const std::string& name,
                     const EngineCallbacks& callbacks) {
    std::vector<char> bytes;
    EngineAddress::Refusal refusal = EngineAddress::Read(folder, path, kMaxDownloadBytes, &bytes);
    if (refusal != EngineAddress::Refusal::kNone) return EngineAddress::RefusalText(refusal);
    const std::string extension = Extension(path);
    const std::string leaf = extension.empty() ? name : name + "." + extension;
    const std::string source = std::string(kQuillViewEngineTempFolder) + "/" + leaf;
    if (!WriteNew(source, bytes)) return "could not be saved";

    // A local file carries no MIME type: the viewer goes by the extension.
    int type = 0;
    const char* saveFolder = nullptr;
    callbacks.classifyContent(extension.c_str(), "", &type, &saveFolder, 0);
    const char* found = nullptr;
    int keepSource = 0;
    std::string helper;
    if (callbacks.findHelper(extension.c_str(), "", &found, &keepSource) == 0 && found) helper = found;
    int started = helper.empty() ? -1 : callbacks.startHelperSession(helper.c_str(), "", source.c_str(), 0, 0, 0);
    if (started == 0) return {};
    // Nobody took the copy (the viewer may have removed it already).
    FileService::Remove(source.c_str());
    return helper.empty() ? "no helper takes this file" : "the helper did not start";
}

std::string Text(const char* text) { return text ? "\"" + std::string(text) + "\"" : "null"; }

class Engine {
public:
    ~Engine() { StopThread(); }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_loaded;
    // Guarded by m_lock.
    bool m_running = false;
    EngineCallbackTable m_block{};
    std::deque<Request> m_queue;
    bool m_quit = false;
    int m_inFlight = 0;
    std::unique_ptr<EnginePage::Page> m_ready;
    std::unique_ptr<EnginePage::Page> m_current;
    std::vector<std::string> m_history;
    int m_focus = -1;
    int m_scrollY = 0;
    bool m_dirty = false;
    int m_front = -1;
    std::vector<PaintedBox> m_lastPaint;
    std::vector<std::string> m_calls;
    std::map<std::string, int> m_results;
    std::string m_refusal;
    std::string m_pageFolder;
    pthread_t m_thread{};
    bool m_threadStarted = false;
    int m_downloads = 0;  // names the copies in the temporary folder
    bool m_confirmLeave = false;

    void Record(const std::string& call) {
        if (m_calls.size() < kMaxCalls) m_calls.push_back(call);
    }

    int Answer(const std::string& operation, int fallback) const {
        auto found = m_results.find(operation);
        return found == m_results.end() ? fallback : found->second;
    }

    std::string Folder() const { return m_pageFolder.empty() ? HostFolder(kQuillViewEnginePageFolder) : m_pageFolder; }

    void QueueLoad(const std::string& base, const std::string& reference) {
        m_queue.push_back(Request{base, reference, nullptr, {}});
        ++m_inFlight;
        m_wake.notify_all();
    }

    static void* ThreadMain(void* self) {
        static_cast<Engine*>(self)->Loader();
        return nullptr;
    }

    void Loader() {
        std::unique_lock guard(m_lock);
        for (;;) {
            m_wake.wait(guard, [this] { return m_quit || !m_queue.empty(); });
            if (m_queue.empty()) return;  // quit with nothing left
            Request request = std::move(m_queue.front());
            m_queue.pop_front();
            if (request.call) {
                guard.unlock();
                request.call();
                guard.lock();
                continue;
            }
            if (m_quit) {  // a load asked for before the stop is dropped
                --m_inFlight;
                m_loaded.notify_all();
                continue;
            }
            const std::string folder = Folder();
            const int width = m_block.screenWidth, height = m_block.screenHeight;
            std::unique_ptr<EnginePage::Page> page;
            if (!request.downloadPath.empty()) {
                const EngineCallbacks callbacks = m_block.callbacks;
                const std::string name = "download" + std::to_string(++m_downloads);
                guard.unlock();
                const std::string why = Download(folder, request.downloadPath, name, callbacks);
                // The page stays; a download that failed shows why, and back returns to the page.
                if (!why.empty()) page = EnginePage::ErrorPage(folder, request.reference, why, width, height);
                guard.lock();
                if (page) m_history.push_back(request.base);
            } else {
                guard.unlock();
                page = EnginePage::Load(folder, request.base, request.reference, width, height);
                guard.lock();
            }
            if (page) m_ready = std::move(page);
            --m_inFlight;
            m_loaded.notify_all();
        }
    }

    bool StartThread() {
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, EnginePage::kLoaderStackBytes);
        m_quit = false;
        m_threadStarted = pthread_create(&m_thread, &attributes, ThreadMain, this) == 0;
        pthread_attr_destroy(&attributes);
        return m_threadStarted;
    }

    // Called without m_lock.
    void StopThread() {
        {
            std::lock_guard guard(m_lock);
            if (!m_threadStarted) return;
            m_quit = true;
            m_wake.notify_all();
        }
        pthread_join(m_thread, nullptr);
        std::lock_guard guard(m_lock);
        m_threadStarted = false;
        m_running = false;
        m_ready.reset();
        m_current.reset();
        m_history.clear();
        m_lastPaint.clear();
        m_focus = -1;
        m_front = -1;
    }

    // Keeps the focused link on screen.
    void ScrollToFocus() {
        const int height = m_block.screenHeight;
        if (m_focus >= 0) {
            const litehtml::position& box = m_current->Links()[size_t(m_focus)].box;
            if (box.top() < m_scrollY) m_scrollY = box.top() - kFocusMargin;
            if (box.bottom() > m_scrollY + height) m_scrollY = box.bottom() - height + kFocusMargin;
        }
        m_scrollY = std::clamp(m_scrollY, 0, std::max(0, m_current->Height() - height));
    }

    void Paint() {
        const int back = m_front < 0 ? 0 : 1 - m_front;
        auto* pixels = static_cast<uint32_t*>(m_block.frameBuffers[back]);
        std::vector<PaintedBox> boxes;
        m_current->Paint(pixels, m_block.screenWidth, m_block.screenHeight, m_scrollY, m_focus, &boxes);
        m_front = back;
        m_lastPaint = std::move(boxes);
        m_dirty = false;
    }
};

Engine& TheEngine() {
    static Engine engine;
    return engine;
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

int UiStart(EngineCallbackTable* block) {
    Engine& engine = TheEngine();
    std::lock_guard guard(engine.m_lock);
    engine.Record("start");
    if (engine.m_running) return HostError::kBadState;
    engine.m_refusal = CheckStartBlock(block);
    int result = engine.m_refusal.empty() ? 0 : HostError::kBadArgument;
    result = engine.Answer("start", result);
    if (result != 0) return result;
    engine.m_block = *block;
    // Where downloads wait for the helpers that take them.
    std::error_code ignored;
    const std::string temp = HostFolder(kQuillViewEngineTempFolder);
    if (!temp.empty()) std::filesystem::create_directories(temp, ignored);
    if (!engine.StartThread()) return HostError::kNoMemory;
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
    std::string base;
    if (engine.m_current) {
        base = engine.m_current->Address();
        engine.m_history.push_back(base);
    }
    engine.QueueLoad(base, address);
    return 0;
}

int UiUpdate(int one, EngineWord, EngineWord, EngineWord) {
    Engine& engine = TheEngine();
    std::lock_guard guard(engine.m_lock);
    engine.Record("update(" + std::to_string(one) + ")");
    if (!engine.m_running) return HostError::kBadState;
    if (engine.m_ready) {
        engine.m_current = std::move(engine.m_ready);
        engine.m_focus = -1;
        engine.m_scrollY = 0;
        engine.m_dirty = true;
    }
    if (engine.m_dirty && engine.m_current) engine.Paint();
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

int UiKey(int code, int pressed, int repeat) {
    Engine& engine = TheEngine();
    EngineCallbacks callbacks{};
    bool askToClose = false;
    bool confirm = false;
    {
        std::lock_guard guard(engine.m_lock);
        engine.Record("key(" + std::to_string(code) + ", " + std::to_string(pressed) + ", " +
                      std::to_string(repeat) + ")");
        if (!engine.m_running || !pressed || !engine.m_current) return 0;
        const int links = int(engine.m_current->Links().size());
        switch (code) {
        case QuillViewEngineControl::kKeyDown:
            if (engine.m_focus + 1 < links) ++engine.m_focus;
            else engine.m_scrollY += kScrollStep;
            engine.ScrollToFocus();
            engine.m_dirty = true;
            break;
        case QuillViewEngineControl::kKeyUp:
            if (engine.m_focus > 0) --engine.m_focus;
            else engine.m_scrollY -= kScrollStep;
            engine.ScrollToFocus();
            engine.m_dirty = true;
            break;
        case QuillViewEngineControl::kKeyEnter:
            if (engine.m_focus >= 0 && !repeat) {
                const std::string base = engine.m_current->Address();
                const std::string& target = engine.m_current->Links()[size_t(engine.m_focus)].target;
                EngineAddress::Resolved resolved = EngineAddress::Resolve(base, target);
                if (resolved.refusal == EngineAddress::Refusal::kNone && !IsPage(resolved.path)) {
                    engine.m_queue.push_back(Request{base, resolved.address, nullptr, resolved.path});
                    ++engine.m_inFlight;
                    engine.m_wake.notify_all();
                } else {
                    engine.m_history.push_back(base);
                    engine.QueueLoad(base, target);
                }
            }
            break;
        case QuillViewEngineControl::kKeyBack:
            if (repeat) break;
            if (!engine.m_history.empty()) {
                std::string previous = engine.m_history.back();
                engine.m_history.pop_back();
                engine.QueueLoad({}, previous);
            } else {
                askToClose = true;
                confirm = engine.m_confirmLeave;
                callbacks = engine.m_block.callbacks;
            }
            break;
        default:
            break;
        }
    }
    // No history: the viewer decides whether to leave. Called without the engine's lock, as the
    // viewer calls back into the engine from it.
    if (askToClose && confirm && callbacks.message) callbacks.message(3);
    else if (askToClose && callbacks.closeRequest) callbacks.closeRequest(1);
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
    EngineCallbacks callbacks{};
    const bool leave = Locked([&](Engine& engine) {
        callbacks = engine.m_block.callbacks;
        return engine.m_running && engine.m_confirmLeave && kind == 3 && value == 0;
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

int UiSaveSettings(const void* block) {
    Engine& engine = TheEngine();
    std::lock_guard guard(engine.m_lock);
    uint32_t size = 0;
    if (block) std::memcpy(&size, block, sizeof size);
    engine.Record("saveSettings(" + std::to_string(size) + ")");
    return engine.Answer("saveSettings", size == kSettingsSize ? 0 : -1);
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

int UiHelperRequest(EngineWord a, EngineWord b, EngineWord c, EngineWord d) {
    return RecordAndAnswer("helperRequest(" + std::to_string(a) + ", " + std::to_string(b) + ", " +
                               std::to_string(c) + ", " + std::to_string(d) + ")",
                           "helperRequest", 0);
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

HOST_API int hux_module_start(size_t, void*) { return ModuleService::PublishLibrary(kQorQVUILibrary, &kUiTable); }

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
    Locked([&](Engine& engine) { engine.m_pageFolder = hostFolder; });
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

std::vector<std::string> TakeCalls() {
    return Locked([](Engine& engine) { return std::exchange(engine.m_calls, {}); });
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
    engine.m_queue.push_back(Request{{}, {}, [&task] { task(); }, {}});
    engine.m_wake.notify_all();
    guard.unlock();
    return result.get();
}

bool WaitForLoads(int limitMs) {
    Engine& engine = TheEngine();
    std::unique_lock guard(engine.m_lock);
    return engine.m_loaded.wait_for(guard, std::chrono::milliseconds(limitMs),
                                    [&] { return engine.m_inFlight == 0; });
}

std::string Address() {
    return Locked([](Engine& engine) { return engine.m_current ? engine.m_current->Address() : std::string(); });
}

std::vector<std::string> History() {
    return Locked([](Engine& engine) { return engine.m_history; });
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

std::vector<PaintedBox> LastPaint() {
    return Locked([](Engine& engine) { return engine.m_lastPaint; });
}

int FrontBuffer() {
    return Locked([](Engine& engine) { return engine.m_front; });
}

void Reset() {
    Locked([](Engine& engine) {
        engine.m_results.clear();
        engine.m_calls.clear();
        engine.m_refusal.clear();
    });
}

}  // namespace QuillViewEngineControl
