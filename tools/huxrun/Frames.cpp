#include "Frames.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "AudioCapture.h"
#include "hux/DisplaySurface.h"
#include "hux/Gu.h"
#include "hux/Handler.h"
#include "hux/Surface.h"
#include "hux/Widget.h"
#include "huxhost/DeviceWindow.h"
#include "huxhost/DisplayCapture.h"
#include "huxhost/Ge.h"
#include "huxhost/InputScript.h"
#include "huxhost/Interrupt.h"
#include "widget/PadInput.h"
#include "widget/PhSystem.h"

extern "C" void qorHuxSetVramRegion(uintptr_t base, uint32_t size);

namespace Frames {

namespace {

// The framework's defaults: LCD mode, a 64 KiB display list, a 512 KiB "Text" heap and the
// text layout thread at priority 50.
constexpr int32_t kModeLcd = 0;
constexpr int32_t kDisplayListBytes = 0x10000;
constexpr int32_t kTextHeapBytes = 0x80000;
constexpr int32_t kTextOption = 50;
constexpr int32_t kSubFrames = 1;
constexpr float kFrameStep = 1.0f;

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
    auto* scene = new PhScene();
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

std::string FramePath(const std::string& dir, int frame) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%04d.png", frame);
    return (std::filesystem::path(dir) / name).string();
}

}  // namespace

bool LoadInput(const std::string& path, Options* options) {
    InputScript::Error error;
    options->hasInput = InputScript::ParseFile(path, &options->input, &error);
    if (!options->hasInput) std::fprintf(stderr, "huxrun: %s: %s\n", path.c_str(), error.message.c_str());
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
            std::fprintf(stderr, "huxrun: cannot create %s: %s\n", options.framesDir.c_str(),
                         ec.message().c_str());
            return 1;
        }
    }
    // What the framework's start-up does before the widget system: VRAM for the surfaces.
    DeviceWindow::EnsureMapped();
    qorHuxSetVramRegion(DeviceWindow::kVramBase, qorGeEdramGetSize());
    qorHuxSetSurfaceOption(0, 1);
    InterruptService::StartVblankClock();
    if (!qorHuxPhiInit(kModeLcd, kDisplayListBytes, kTextHeapBytes, kTextOption)) {
        std::fprintf(stderr, "huxrun: the widget system did not start (no memory for its display list, "
                             "text heap or screen)\n");
        InterruptService::StopVblankClock();
        return 1;
    }
    // The shell shows the screen the widget system made.
    SurfaceRef* screen = qorHuxPhiGetMainSurface();
    if (screen == nullptr || !*screen || (*screen)->Activate() != SurfaceResult::kOk) {
        std::fprintf(stderr, "huxrun: no VRAM for the screen's frame buffers\n");
        qorHuxPhiTerm();
        InterruptService::StopVblankClock();
        return 1;
    }
    qorGuDisplay(1);
    qorHuxPadInit();
    qorHuxRemoteInit();
    if (options.logEvents) ActivateLoggingScene();

    std::optional<AudioCapture> audio;
    if (!options.audioFile.empty()) audio.emplace();
    int status = 0;
    for (int frame = 0; status == 0 && frame < count; ++frame) {
        s_frame = frame;
        InputSource::NextFrame();
        int gate = -1;
        qorHuxPadUpdate(&gate, kFrameStep * kSubFrames);
        qorHuxRemoteUpdate(&gate, kFrameStep * kSubFrames);
        for (int sub = 0; sub < kSubFrames; ++sub) qorHuxPhiUpdate(sub, kSubFrames, kFrameStep);
        ReportAndClearTrace(frame);
        qorHuxPhiPresent(0.0f);
        if (audio) audio->Vblank();
        if (options.framesDir.empty()) continue;
        const std::string path = FramePath(options.framesDir, frame);
        std::string error;
        if (!DisplayCapture::WriteDisplayedFrame(path, &error)) {
            std::fprintf(stderr, "huxrun: frame %d: %s\n", frame, error.c_str());
            status = 1;
        }
    }
    qorHuxPadTerm();
    qorHuxRemoteTerm();
    qorHuxPhiTerm();
    InterruptService::StopVblankClock();
    InputSource::Reset();
    std::string error;
    if (audio && status == 0 && !audio->WriteWav(options.audioFile, &error)) {
        std::fprintf(stderr, "huxrun: %s\n", error.c_str());
        status = 1;
    } else if (audio && status == 0) {
        std::printf("audio: %zu frames at 44,100 Hz written to %s\n", audio->Frames(), options.audioFile.c_str());
    }
    if (status == 0) {
        std::printf("frames: %d drawn%s%s\n", count, options.framesDir.empty() ? "" : ", written to ",
                    options.framesDir.c_str());
    }
    return status;
}

}  // namespace Frames
