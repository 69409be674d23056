#include "Frames.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>

#include "AudioCapture.h"
#include "hux/Framework.h"
#include "hux/Handler.h"
#include "hux/Heap.h"
#include "hux/Plugin.h"
#include "hux/Widget.h"
#include "huxhost/kernel/DeviceWindow.h"
#include "huxhost/kernel/HostFile.h"
#include "huxhost/graphics/Display.h"
#include "huxhost/graphics/DisplayCapture.h"
#include "huxhost/graphics/Ge.h"
#include "huxhost/input/InputScript.h"
#include "huxhost/kernel/Interrupt.h"
#include "tools/huxsetup/DataFolder.h"
#include "tools/shell/Shell.h"

namespace Frames {

namespace {

// Frames a plug-in load or unload may take (about ten seconds at the display's rate).
constexpr int kLoadFrameLimit = 600;
// Frames the viewer's first page may take to show: the engine gives a page 20 s of processor time
// before its error page shows, and a loaded machine stretches that (about 45 seconds). Past it the
// run waits on, a few seconds at a time, while the page's processes go on working within their
// time (a busy machine gives them a share of a processor), up to ten times as long.
constexpr int kPageFrameLimit = 2700;
constexpr int kPageFramesMore = 270;
constexpr int kPageFrameCap = 10 * kPageFrameLimit;
// Frames drawn after the viewer's page shows: the draw that follows reaches the display.
constexpr int kFramesAfterPage = 2;

// What the logged scene prints.
struct LoggedCallback {
    uint32_t id;
    const char* name;
};
constexpr LoggedCallback kLoggedCallbacks[] = {
    {PhCallbackId::kKeyDown, "key down"},           {PhCallbackId::kKeyUp, "key up"},
    {PhCallbackId::kAnalogMoved, "analog moved"},   {PhCallbackId::kAnalogCentred, "analog centred"},
    {PhSceneCallback::kCancel, "cancel"},           {PhSceneCallback::kContextMenu, "context menu"},
};

int s_frame = 0;

int LogCallback(PhHandler*, PhEvent* event, void* user) {
    const auto* logged = static_cast<const LoggedCallback*>(user);
    const uint32_t parameter = event->m_parameter;
    if (event->Code() == PhEventCode::kAnalogMoved) {
        std::printf("frame %d: %s x %d y %d\n", s_frame, logged->name, event->m_payload[0], event->m_payload[1]);
    } else if (event->Code() == PhEventCode::kAnalogCentred) {
        std::printf("frame %d: %s\n", s_frame, logged->name);
    } else {
        std::printf("frame %d: %s key 0x%02x flags 0x%02x device %u\n", s_frame, logged->name,
                    parameter & PhKeyParam::kKeyMask, (parameter >> PhKeyParam::kFlagsShift) & 0xFF,
                    (parameter >> PhKeyParam::kDeviceShift) & 0xF);
    }
    std::fflush(stdout);
    return 0;
}

// A page that takes the focus and prints its input callbacks; quiet listeners, so its own
// handling goes on as without them.
void ActivateLoggingScene() {
    // Made in framework memory, as the framework frees it with the widget tree.
    void* block = qorHuxMalloc(sizeof(PhScene));
    if (block == nullptr) return;
    auto* scene = new (block) PhScene();
    scene->m_categories |= PhCategory::kAnalog;
    for (const LoggedCallback& logged : kLoggedCallbacks)
        scene->SetCallback(logged.id | PhCallbackId::kQuietA, LogCallback, const_cast<LoggedCallback*>(&logged));
    scene->Activate(nullptr, 1);
}

// What the display-list library refused while building the frame, then a clean trace for
// the next one (the trace would otherwise grow every frame).
void ReportAndClearTrace(int frame) {
    for (const GeTrace::ListFault& fault : GeTrace::ListFaults()) {
        if (fault.kind == GeTrace::kListOverflow)
            std::fprintf(stderr, "huxrun: frame %d: display list 0x%08x full at %llu bytes\n", frame, fault.list,
                         static_cast<unsigned long long>(fault.detail));
        else if (fault.kind == GeTrace::kListClosed)
            std::fprintf(stderr, "huxrun: frame %d: display list 0x%08x written after its finish\n", frame, fault.list);
        else
            std::fprintf(stderr, "huxrun: frame %d: display list 0x%08x refused address 0x%llx\n", frame,
                         fault.list, static_cast<unsigned long long>(fault.detail));
    }
    GeTrace::Clear();
}

// The names a run writes in its frames folder: frame-NNNN.png (four digits or more) and engine.png.
bool IsFrameName(std::string_view name) {
    if (name == "engine.png") return true;
    if (!name.starts_with("frame-") || !name.ends_with(".png")) return false;
    const std::string_view digits = name.substr(6, name.size() - 10);
    return digits.size() >= 4 && digits.find_first_not_of("0123456789") == std::string_view::npos;
}

// Removes what an earlier run wrote in the frames folder, only files of the run's own names;
// false after saying what could not be removed.
bool RemoveEarlierFrames(const std::string& dir) {
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code kind;
        if (!IsFrameName(name) || it->symlink_status(kind).type() == std::filesystem::file_type::directory) continue;
        if (::unlink(it->path().c_str()) != 0 && errno != ENOENT) {
            const int error = errno;
            std::fprintf(stderr, "huxrun: cannot remove %s, which an earlier run wrote: %s%s\n", it->path().c_str(),
                         std::strerror(error), DataFolder::WriteAdvice(error, dir, DataFolder::Place::kFrames).c_str());
            return false;
        }
    }
    if (ec) {
        std::fprintf(stderr, "huxrun: cannot read the frames folder %s: %s%s\n", dir.c_str(), ec.message().c_str(),
                     DataFolder::WriteAdvice(ec.value(), dir, DataFolder::Place::kFrames).c_str());
        return false;
    }
    return true;
}

std::string FramePath(const std::string& dir, int frame) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%04d.png", frame);
    return (std::filesystem::path(dir) / name).string();
}

// Frames (not written) until done answers true or the limit passes; its last answer.
template <class Done>
bool RunUntil(Framework* framework, uint64_t* lastVblank, Done done) {
    for (int frame = 0; frame < kLoadFrameLimit && !done(); ++frame) {
        const uint64_t now = DisplayControl::GetState().vblankCount;
        Shell::Frame(framework, now - *lastVblank);
        *lastVblank = now;
        GeTrace::Clear();
    }
    return done();
}

// Loads every plug-in asked for and waits for their loads; false after saying which failed.
bool LoadPlugins(Framework* framework, const Options& options, uint64_t* lastVblank) {
    for (const std::string& name : options.plugins) {
        std::string error;
        if (!Shell::InstallPlugin(options.pluginDir, name, &error)) {
            std::fprintf(stderr, "huxrun: %s\n", error.c_str());
            return false;
        }
        Shell::Plugins::Load(name);
    }
    RunUntil(framework, lastVblank, [] { return !Shell::Plugins::Pending(); });
    bool ok = true;
    for (const std::string& name : options.plugins) {
        Plugin* plugin = Shell::Plugins::Loaded(name);
        if (!Shell::Plugins::Complete(plugin)) {
            std::fprintf(stderr, "huxrun: plug-in %s %s%s\n", name.c_str(),
                         plugin == nullptr ? "did not finish loading" : "failed to load (container or module)",
                         Shell::ModuleLoadProblem().c_str());
            ok = false;
        } else {
            std::printf("plug-in: %s loaded\n", name.c_str());
        }
    }
    return ok;
}

}  // namespace

bool LoadInput(const std::string& path, Options* options) {
    InputScript::Error error;
    options->hasInput = InputScript::ParseFile(path, &options->input, &error);
    // A file that cannot be opened or read is named in the message with its cause; a script that
    // does not parse is named before its line.
    if (!options->hasInput && error.cause != 0) std::fprintf(stderr, "huxrun: %s\n", error.message.c_str());
    else if (!options->hasInput) std::fprintf(stderr, "huxrun: %s: %s\n", path.c_str(), error.message.c_str());
    return options->hasInput;
}

int Run(const Options& options) {
    int count = options.count;
    InputSource::Reset();
    if (options.hasInput) {
        InputSource::Load(options.input);
        const uint64_t frames = options.input.totalFrames;
        if (!options.countGiven) count = frames < kMaxReplayFrames ? static_cast<int>(frames) : kMaxReplayFrames;
    }
    if (!options.framesDir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(options.framesDir, ec);
        if (ec) {
            std::fprintf(stderr, "huxrun: cannot create %s: %s%s\n", options.framesDir.c_str(),
                         ec.message().c_str(),
                         DataFolder::WriteAdvice(ec.value(), DataFolder::NearestThere(options.framesDir),
                                                 DataFolder::Place::kFrames)
                             .c_str());
            return 1;
        }
        // Frames a killed run left half written, and those an earlier run left whole: mixed with
        // this run's, its last frame would not be this run's.
        HostFile::RemoveLeftovers(options.framesDir, IsFrameName);
        if (!RemoveEarlierFrames(options.framesDir)) return 1;
    }
    // The viewer's files go in while the engine's libraries load: the frame clock waits for that
    // load anyway (no thread is created while a library is being mapped), and the frames that
    // follow then have less to do before the first vertical blank.
    if (options.viewer != nullptr && !options.viewer->install(options.pluginDir)) return 1;
    DeviceWindow::EnsureMapped();
    InterruptService::StartVblankClock();
    auto* framework = new Framework(Shell::InitParam(options.language));
    if (options.language >= 0) Shell::SetLanguage(framework, options.language);
    else Shell::SetMessageLanguage(framework->Language());
    int status = 0;
    if (!Shell::ShowScreen()) {
        std::fprintf(stderr, "huxrun: the widget system did not start or has no VRAM for the screen\n");
        status = 1;
    }
    if (status == 0 && options.logEvents) ActivateLoggingScene();
    uint64_t lastVblank = DisplayControl::GetState().vblankCount;
    if (status == 0 && !LoadPlugins(framework, options, &lastVblank)) status = 1;
    // The viewer alone decides when its run ends unless a count or a script does.
    bool untilPage = false;
    if (status == 0 && options.viewer != nullptr) {
        if (!options.viewer->start(framework, options.pluginDir)) {
            // A load the start queued before failing ends as any other: loaded, then unloaded.
            RunUntil(framework, &lastVblank, [] { return !Shell::Plugins::Pending(); });
            status = 1;
        } else if (!RunUntil(framework, &lastVblank, [] { return !Shell::Plugins::Pending(); }) ||
                   !Shell::Plugins::Complete(Shell::Plugins::Loaded("quillview_plugin"))) {
            std::fprintf(stderr, "huxrun: the viewer did not load%s\n", Shell::ModuleLoadProblem().c_str());
            status = 1;
        } else {
            options.viewer->loaded();
        }
        untilPage = !options.countGiven && !options.hasInput;
        if (untilPage) count = kPageFrameLimit;
    }
    int afterPage = -1;  // frames still to draw once the page shows
    bool pageShown = false;

    std::optional<AudioCapture> audio;
    if (!options.audioFile.empty()) audio.emplace();
    for (int frame = 0; status == 0 && frame < count; ++frame) {
        // A page process that cannot start shows no page however long the run waits: said at once.
        if (untilPage && !pageShown) {
            if (const std::string problem = options.viewer->pagesProblem(); !problem.empty()) {
                std::fprintf(stderr, "huxrun: the viewer can show no page: %s\n", problem.c_str());
                status = 1;
                break;
            }
        }
        if (untilPage && !pageShown && frame + 1 == count && count < kPageFrameCap && options.viewer->pageWorking())
            count += kPageFramesMore;
        if (afterPage >= 0 && afterPage-- == 0) {
            count = frame;
            break;
        }
        if (options.viewer != nullptr && options.viewer->closed()) {
            std::printf("viewer: closed at frame %d\n", frame);
            count = frame;
            break;
        }
        s_frame = frame;
        InputSource::NextFrame();
        const uint64_t now = DisplayControl::GetState().vblankCount;
        Shell::Frame(framework, now - lastVblank);
        lastVblank = now;
        ReportAndClearTrace(frame);
        if (audio) audio->Vblank();
        if (!options.framesDir.empty()) {
            const std::string path = FramePath(options.framesDir, frame);
            std::string error;
            if (!DisplayCapture::WriteDisplayedFrame(path, &error)) {
                const int cause = errno;
                std::fprintf(stderr, "huxrun: frame %d: %s%s\n", frame, error.c_str(),
                             DataFolder::WriteAdvice(cause, options.framesDir, DataFolder::Place::kFrames).c_str());
                status = 1;
            }
        }
        // The engine shows a page in a frame's update, and that frame draws it: the number said is
        // that of the first frame (frame-NNNN.png) that shows the page, in every run of the viewer.
        if (status == 0 && options.viewer != nullptr && !pageShown && options.viewer->pageShown()) {
            pageShown = true;
            if (untilPage) afterPage = kFramesAfterPage;
            // Said at once: a caller timing the start waits for this line.
            std::printf("viewer: page shown at frame %d\n", frame);
            std::fflush(stdout);
        }
        if (options.afterFrame && !options.afterFrame(frame)) {
            count = frame + 1;
            break;
        }
    }
    if (untilPage && !pageShown && status == 0 && !options.viewer->closed()) {
        std::fprintf(stderr, "huxrun: the viewer showed no page within %d frames\n", count);
        status = 1;
    }
    // What the engine drew, beside the frames, while the viewer is still loaded.
    if (options.viewer != nullptr && status == 0 && !options.framesDir.empty() && !options.viewer->closed() &&
        options.viewer->pageShown()) {
        std::string engineError;
        const std::string path = (std::filesystem::path(options.framesDir) / "engine.png").string();
        if (!options.viewer->writeEngineFrame(path, &engineError)) std::fprintf(stderr, "huxrun: %s\n", engineError.c_str());
    }
    // The sound is written, and the audio handed back to real time, before the framework ends:
    // the wave library's mixer would otherwise wait for frames that never come.
    std::string error;
    if (audio && status == 0 && !audio->WriteWav(options.audioFile, &error)) {
        std::fprintf(stderr, "huxrun: %s\n", error.c_str());
        status = 1;
    } else if (audio && status == 0) {
        std::printf("audio: %zu frames at 44,100 Hz written to %s\n", audio->Frames(), options.audioFile.c_str());
    }
    audio.reset();
    if (Shell::Plugins::UnloadAll() > 0 &&
        !RunUntil(framework, &lastVblank, [] { return Shell::Plugins::UnloadsPending() == 0; })) {
        std::fprintf(stderr, "huxrun: a plug-in did not finish unloading\n");
        status = 1;
    }
    Shell::EndMessageLabels();
    Shell::EndBusyMark();
    delete framework;
    Shell::Plugins::Reset();
    InterruptService::StopVblankClock();
    InputSource::Reset();
    if (status == 0) {
        std::printf("frames: %d drawn%s%s\n", count, options.framesDir.empty() ? "" : ", written to ",
                    options.framesDir.c_str());
    }
    return status;
}

}  // namespace Frames
