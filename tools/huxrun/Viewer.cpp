#include "Viewer.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <sys/resource.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cerrno>
#include <cstring>
#include <strings.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "EngineLink.h"
#include "Frames.h"
#include "Language.h"
#include "PageFile.h"
#include "hux/Framework.h"
#include "hux/MessageBox.h"
#include "hux/Plugin.h"
#include "hux/Thread.h"
#include "hux/Widget.h"
#include "huxhost/EngineLimits.h"
#include "huxhost/graphics/DisplayCapture.h"
#include "huxhost/kernel/FileService.h"
#include "huxhost/kernel/HostControl.h"
#include "huxhost/kernel/PageKind.h"
#include "huxhost/shell/QuillViewEngine.h"
#include "huxhost/shell/TzoCommonGui.h"
#include "quillview/QuillViewInterface.h"
#include "tools/huxsetup/DataFolder.h"
#include "tools/shell/Shell.h"

namespace Viewer {

namespace {

namespace fs = std::filesystem;

constexpr const char* kViewer = "quillview_plugin";
constexpr const char* kCookieModule = "http_storage.zmo";
constexpr uint32_t kViewerFlags = 12;
constexpr int kPictureSize = 96;
// Asked when back leaves the first page, by system language number (as Language::kCodes).
constexpr const char* kLeaveQuestion[] = {
    "\u30D3\u30E5\u30FC\u30A2\u3092\u7D42\u4E86\u3057\u307E\u3059\u304B\uFF1F",
    "Leave the viewer?",
    "Quitter le visualiseur ?",
    "\u00BFSalir del visor?",
    "Den Betrachter verlassen?",
    "Uscire dal visualizzatore?",
    "De viewer verlaten?",
    "Sair do visualizador?",
    "\u0412\u044B\u0439\u0442\u0438 \u0438\u0437 \u043F\u0440\u043E\u0441\u043C\u043E\u0442\u0440\u0430?",
    "\uBDF0\uC5B4\uB97C \uC885\uB8CC\uD560\uAE4C\uC694?",
    "\u8981\u96E2\u958B\u6AA2\u8996\u5668\u55CE\uFF1F",
    "\u8981\u9000\u51FA\u67E5\u770B\u5668\u5417\uFF1F",
};
static_assert(std::size(kLeaveQuestion) == Language::kCount);

constexpr float kBoxBacking[4] = {0.12f, 0.16f, 0.28f, 0.9f};

// The common GUI's message dialogs, shown as toolkit message boxes. The boxes and this map are
// touched under the framework lock, which the frame holds, so a dialog opened or closed from
// another thread waits for the frame instead of building widgets beside it.
std::map<int, MessageBox*> s_boxes;
// Set by the viewer's close callback, whichever thread calls it.
std::atomic<bool> s_closed = false;

void BoxAnswered(int32_t result, void* user) {
    const int handle = static_cast<int>(reinterpret_cast<intptr_t>(user));
    // The box closes itself after an answer; the owner's close must not close it again.
    s_boxes.erase(handle);
    TzoCommonGuiControl::Answer(handle, result);
}

void BoxGone(void* user) { s_boxes.erase(static_cast<int>(reinterpret_cast<intptr_t>(user))); }

void ShowMessage(void* scene, const TzoCommonGuiControl::Message& message) {
    qorHuxGlobalLock.Lock();
    const String16 text(message.text.c_str());
    void* user = reinterpret_cast<void*>(static_cast<intptr_t>(message.handle));
    MessageBox* box = MessageBox::Create(static_cast<PhScene*>(scene), &text, message.type, 0, BoxAnswered, nullptr,
                                         BoxGone, nullptr, 0.0f, user);
    if (box != nullptr) {
        // The runner has no skin for the box's planes: a dark backing so that its white text reads.
        MessageBox::SetBackgroundColor(box, kBoxBacking[0], kBoxBacking[1], kBoxBacking[2], kBoxBacking[3]);
        s_boxes[message.handle] = box;
    }
    qorHuxGlobalLock.Unlock();
}

void CloseMessage(int handle) {
    qorHuxGlobalLock.Lock();
    auto found = s_boxes.find(handle);
    if (found != s_boxes.end()) {
        MessageBox* box = found->second;
        s_boxes.erase(found);
        MessageBox::Close(box);
    }
    qorHuxGlobalLock.Unlock();
}

// The viewer's busy count, which the shell shows as its busy mark.
void ViewerBusy(int, int count, void*) { Shell::SetBusyCount(count); }

void ViewerClosed(int, void*) {
    s_closed = true;
    std::printf("viewer: asked to close\n");
}

const auto& kLanguages = Language::kCodes;

// A page of the user's own to open instead of the start page: its folder and address there.
std::string s_openFolder;
std::string s_openAddress;

fs::path PageFolder() {
    const std::string device = kQuillViewEnginePageFolder;
    const size_t colon = device.find(':');
    return fs::path(HostControl::DeviceFolder(device.substr(0, colon + 1))) / device.substr(colon + 2);
}

std::string StartPage(const char* language) {
    return std::string("<!DOCTYPE html>\n<html lang=\"") + language +
           "\"><head><title>Start</title>\n"
           "<style>body{background:#f4f1e8;color:#202020;margin:12px}h1{color:#2a4d7a;font-size:22px}"
           "img{float:right;margin-left:8px}td{border:1px solid #888;padding:2px 6px}</style></head>\n"
           "<body><img src=\"../pictures/quill.png\" width=\"96\" height=\"96\" alt=\"quill\">\n"
           "<h1>Start page</h1>\n"
           "<p>This page was written by huxrun. Up and down move between the links, enter follows one "
           "and back returns.</p>\n"
           "<table><tr><td>language</td><td>" +
           language +
           "</td></tr></table>\n"
           "<ul><li><a href=\"file:///links/link2.html\">Link 2</a></li>"
           "<li><a href=\"file:///links/link3.html\">Link 3</a></li>"
           "<li><a href=\"file:///links/link4.html\">Link 4</a></li></ul>\n</body></html>\n";
}

std::string LinkPage(int link) {
    const std::string number = std::to_string(link);
    return "<!DOCTYPE html>\n<html><head><title>Link " + number +
           "</title></head>\n<body style=\"background:#e8eef4\"><h1>Link " + number +
           "</h1>\n<p>A linked page.</p><p><a href=\"file:///start/en.html\">Start page</a></p></body></html>\n";
}

// Page files are written beneath the page folder's device as the registry is written: a new
// file renamed into place, no step of the path following a link out of the device's folder; a
// file that already holds the page is left alone.
bool WriteBytes(const std::string& devicePath, const void* bytes, size_t size) {
    const size_t slash = devicePath.rfind('/');
    return FileService::MakeFolders(devicePath.substr(0, slash).c_str()) == 0 &&
           FileService::ReplaceChanged(devicePath.c_str(), bytes, size) == 0;
}

bool WriteText(const std::string& devicePath, const std::string& text) {
    return WriteBytes(devicePath, text.data(), text.size());
}

// A quill on a disc, so that a person sees where the picture landed.
bool WritePicture(const std::string& devicePath, std::string* error) {
    std::vector<uint8_t> rgb(static_cast<size_t>(kPictureSize) * kPictureSize * 3);
    for (int y = 0; y < kPictureSize; ++y) {
        for (int x = 0; x < kPictureSize; ++x) {
            const int dx = x - kPictureSize / 2, dy = y - kPictureSize / 2;
            const bool disc = dx * dx + dy * dy < (kPictureSize / 2 - 2) * (kPictureSize / 2 - 2);
            const bool quill = disc && x + y > kPictureSize - 8 && x + y < kPictureSize + 8 && x > 20 && x < 76;
            uint8_t* pixel = &rgb[(static_cast<size_t>(y) * kPictureSize + x) * 3];
            pixel[0] = quill ? 250 : disc ? 60 : 244;
            pixel[1] = quill ? 250 : disc ? 110 : 241;
            pixel[2] = quill ? 250 : disc ? 170 : 232;
        }
    }
    std::vector<uint8_t> png;
    if (!DisplayCapture::EncodePng(rgb.data(), kPictureSize, kPictureSize, &png) ||
        !WriteBytes(devicePath, png.data(), png.size())) {
        const int cause = HostControl::LastFileError();
        *error = "cannot write " + devicePath + ": " + (cause != 0 ? std::strerror(cause) : "the write failed") +
                 DataFolder::DeviceWriteAdvice(cause, devicePath.substr(0, devicePath.rfind('/')));
        return false;
    }
    return true;
}

}  // namespace

std::vector<DataFolder::Owned> OwnedNames() {
    const std::string pages = kQuillViewEnginePageFolder;
    std::vector<std::string> folders = {pages.substr(0, pages.rfind('/')), pages, pages + "/start", pages + "/links",
                                        pages + "/pictures", "flash0:/kd"};
    std::vector<std::string> files = {pages + "/pictures/quill.png", std::string("flash0:/kd/") + kCookieModule};
    for (const char* language : kLanguages) files.push_back(pages + "/start/" + language + ".html");
    for (int link = 2; link <= 4; ++link) files.push_back(pages + "/links/link" + std::to_string(link) + ".html");
    std::vector<DataFolder::Owned> names = Shell::OwnedNames({kViewer});
    for (const std::string& folder : folders) names.push_back({DataFolder::HostPathOf(folder), folder, true});
    for (const std::string& file : files) names.push_back({DataFolder::HostPathOf(file), file, false});
    return names;
}

bool WriteStartPages() {
    const fs::path folder = PageFolder();
    const std::string device = kQuillViewEnginePageFolder;
    bool ok = true;
    for (const char* language : kLanguages)
        ok = ok && WriteText(device + "/start/" + language + ".html", StartPage(language));
    for (int link = 2; link <= 4; ++link)
        ok = ok && WriteText(device + "/links/link" + std::to_string(link) + ".html", LinkPage(link));
    std::string error;
    if (ok && !WritePicture(device + "/pictures/quill.png", &error)) {
        std::fprintf(stderr, "huxrun: %s\n", error.c_str());
        return false;
    }
    if (!ok) {
        const int cause = HostControl::LastFileError();
        std::fprintf(stderr, "huxrun: cannot write the start pages under %s: %s%s\n", folder.c_str(),
                     cause != 0 ? std::strerror(cause) : "the write failed",
                     DataFolder::DeviceWriteAdvice(cause, device + "/start").c_str());
    }
    else std::printf("start pages: %s\n", folder.c_str());
    return ok;
}

bool Install(const std::string& pluginDir) {
    std::string error;
    if (!Shell::InstallPlugin(pluginDir, kViewer, &error)) {
        std::fprintf(stderr, "huxrun: %s\n", error.c_str());
        return false;
    }
    return true;
}

bool Load(Framework* framework, const std::string& pluginDir) {
    const int number = framework->Language();
    const int language = number >= 0 && number < Language::kCount ? number : Language::kEnglish;
    const std::string start =
        !s_openAddress.empty() ? s_openAddress : std::string("file:///start/") + kLanguages[language] + ".html";
    Shell::Plugins::Load(kViewer, [&](PluginLoadParam& param) {
        param.callerName.Assign("huxrun");
        param.flags = kViewerFlags;
        param.params.Insert(String8("initial_url"), Variant(start.c_str()));
        param.params.Insert(String8("msg_browser_fin"), Variant(kLeaveQuestion[language]));
    });
    // The rest runs while the load does: the viewer reaches none of it before its first frame.
    const QuillViewEngineControl::RunnerTable* engine = EngineLink::Table();
    if (engine == nullptr) return false;
    if (!s_openFolder.empty()) engine->setPageFolder(s_openFolder);
    // For tests of what shows while a page loads: every load waits this long first, as a slow one.
    if (const char* stall = std::getenv("HUXRUN_STALL_LOADS_MS")) engine->stallLoads(std::atoi(stall), true);
    // Back on the first page asks before leaving, in a message box answered from the pad.
    s_closed = false;
    TzoCommonGuiControl::SetMessageHook(ShowMessage, CloseMessage);
    engine->setConfirmLeave(true);
    std::string error;
    if (!Shell::InstallFile((fs::path(pluginDir) / kCookieModule).string(), std::string("flash0:/kd/") + kCookieModule,
                            &error)) {
        std::fprintf(stderr, "huxrun: cannot install the cookie-storage module: %s\n", error.c_str());
        return false;
    }
    std::printf("viewer: loading %s with %s\n", kViewer, start.c_str());
    return true;
}

void Loaded() {
    Plugin* viewer = Shell::Plugins::Loaded(kViewer);
    const auto* table = viewer != nullptr ? static_cast<const QuillViewPluginInterface*>(
                                                viewer->GetInterface(kQuillViewInterfaceVersion))
                                          : nullptr;
    if (table != nullptr && table->setCloseCallback != nullptr) table->setCloseCallback(ViewerClosed, nullptr);
    if (table != nullptr && table->setBusyCallback != nullptr) table->setBusyCallback(ViewerBusy, nullptr);
}

bool Closed() { return s_closed; }

namespace {

std::string Encoded(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || std::strchr("-._~!$&'()*+,;=:@/", c)) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    }
    return out;
}

std::string Decoded(const std::string& text, bool* ok) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            *ok = false;
            return {};
        }
        out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        i += 2;
    }
    *ok = out.find('\0') == std::string::npos;
    return out;
}

}  // namespace

bool SetOpen(const std::string& pathOrAddress, std::string* error) {
    std::string path = pathOrAddress;
    std::string suffix;  // the address's query and fragment, kept for the page
    if (PageFile::IsRemoteAddress(path)) {
        *error = std::string(PageKind::kOnlyLocal) + ": " + pathOrAddress;
        return false;
    }
    // Scheme and host names are matched without regard to case ("FILE://LocalHost/...").
    if (path.size() >= 5 && strncasecmp(path.c_str(), "file:", 5) == 0) {
        std::string rest = path.substr(5);
        if (rest.compare(0, 2, "//") == 0) {
            const size_t slash = rest.find('/', 2);
            const std::string host = rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
            if (!host.empty() && strcasecmp(host.c_str(), "localhost") != 0) {
                *error = std::string(PageKind::kOnlyLocal) + ": " + pathOrAddress;
                return false;
            }
            rest = slash == std::string::npos ? "/" : rest.substr(slash);
        }
        const size_t cut = rest.find_first_of("?#");
        if (cut != std::string::npos) suffix = rest.substr(cut), rest = rest.substr(0, cut);
        bool ok = true;
        path = Decoded(rest, &ok);
        if (!ok) {
            *error = std::string(PageKind::kMalformed) + ": " + pathOrAddress;
            return false;
        }
    }
    if (!PageFile::Check(path, error)) return false;
    std::error_code ec;
    // The folder holding the file itself: a link to a page elsewhere opens it in its own folder.
    const fs::path file = fs::canonical(fs::absolute(path, ec), ec);
    if (ec || !fs::is_regular_file(file, ec)) {
        *error = std::string(PageKind::kNoSuchFile) + ": " + path;
        return false;
    }
    // A link opens as the file it leads to, under that file's name: judged by that name too.
    if (file.filename() != fs::path(path).filename() && !PageFile::Check(file.string(), error)) return false;
    s_openFolder = file.parent_path().string();
    s_openAddress = "file:///" + Encoded(file.filename().string()) + suffix;
    return true;
}

bool PageShown() {
    const QuillViewEngineControl::RunnerTable* engine = EngineLink::Table();
    return engine != nullptr && engine->frontBuffer() >= 0 && !engine->address().empty();
}

bool WriteEngineFrame(const std::string& path, std::string* error) {
    const QuillViewEngineControl::RunnerTable* engine = EngineLink::Table();
    if (engine == nullptr) {
        *error = "the browser engine is not open";
        return false;
    }
    const int front = engine->frontBuffer();
    const EngineCallbackTable block = engine->startBlock();
    if (front < 0 || block.size == 0 || block.frameBuffers[front] == nullptr) {
        *error = "the engine shows no page";
        return false;
    }
    std::vector<uint8_t> rgb;
    if (!DisplayCapture::ToRgb(block.frameBuffers[front], block.screenWidth, block.screenHeight, block.screenWidth,
                               block.pixelFormat, &rgb)) {
        *error = "the engine's frame buffer has a format the capture does not read";
        return false;
    }
    if (DisplayCapture::WritePng(path, rgb.data(), block.screenWidth, block.screenHeight, error)) return true;
    *error += DataFolder::WriteAdvice(errno, fs::path(path).parent_path().string());
    return false;
}

std::string PagesProblem() {
    const QuillViewEngineControl::RunnerTable* engine = EngineLink::Table();
    if (engine == nullptr ||
        engine->size < offsetof(QuillViewEngineControl::RunnerTable, pagesProblem) + sizeof engine->pagesProblem)
        return {};
    std::string problem = engine->pagesProblem();
    if (problem.empty()) return {};
    // The limits it starts with are this process's: the one it may have met.
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        problem += "; it starts within this run's address space of " + std::to_string(limit.rlim_cur >> 20) +
                   " MiB (ulimit -v " + std::to_string(limit.rlim_cur >> 10) +
                   "): raise the limit or lift it (ulimit -v unlimited)";
    else if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < 64)
        problem += "; it starts with this run's " + std::to_string(limit.rlim_cur) +
                   " open files at most (ulimit -n): raise the limit";
    return problem;
}

// The processor time of this process's children that are page processes, as the system counts it
// to the nanosecond: one held to a small quota runs a millisecond at a time, which the clock ticks
// of its stat file seldom catch.
std::chrono::nanoseconds PagesProcessorTime() {
    std::chrono::nanoseconds time{};
    std::error_code ec;
    for (auto task = fs::directory_iterator("/proc/self/task", ec); !ec && task != fs::directory_iterator();
         task.increment(ec)) {
        std::ifstream children(task->path() / "children");
        for (long child = 0; children >> child;) {
            std::ifstream statFile("/proc/" + std::to_string(child) + "/stat");
            const std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
            if (stat.find("(quillview_pages)") == std::string::npos) continue;
            clockid_t clock{};
            timespec used{};
            if (::clock_getcpuclockid(pid_t(child), &clock) == 0 && ::clock_gettime(clock, &used) == 0)
                time += std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
        }
    }
    return time;
}

bool PageWorking() {
    // The engine's promise: a page's load, its error page and their paints, each within the
    // page's processor time (larger in a sanitized build), in the process running (one killed for
    // its time is replaced by a new one, whose time starts anew: any change is work going on).
    constexpr auto kPageTime = 3 * EngineBudget::kPageTime;
    static std::chrono::nanoseconds s_last{};
    const std::chrono::nanoseconds time = PagesProcessorTime();
    const bool working = time != s_last && time < kPageTime;
    s_last = time;
    return working;
}

const Frames::ViewerHooks* Hooks() {
    static const Frames::ViewerHooks hooks = {
        Install,
        [](Framework* framework, const std::string& pluginDir) {
            return Load(framework, pluginDir) && (!s_openFolder.empty() || WriteStartPages());
        },
        Loaded, PageShown, Closed, WriteEngineFrame, PagesProblem, PageWorking};
    return &hooks;
}

}  // namespace Viewer
