#include "Frames.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "AudioCapture.h"
#include "hux/DisplaySurface.h"
#include "hux/Gu.h"
#include "hux/Heap.h"
#include "hux/Surface.h"
#include "huxhost/DeviceWindow.h"
#include "huxhost/DisplayCapture.h"
#include "huxhost/Ge.h"
#include "huxhost/Interrupt.h"
#include "TextSetup.h"

extern "C" void qorHuxSetVramRegion(uintptr_t base, uint32_t size);

namespace Frames {

namespace {

constexpr int kScreenWidth = 480;
constexpr int kScreenHeight = 272;
constexpr int32_t kScreenFormat = 3;
constexpr int16_t kScreenBuffers = 2;
constexpr int32_t kNoDepth = 0;
constexpr int kListBytes = 256 * 1024;
// Colour and stencil: the screen has no depth buffer, and the one the library assumes after the
// frame buffer is VRAM that belongs to others.
constexpr int kClearScreen = 3;
constexpr int kScissorTest = 2;

// A different clear colour each frame, so consecutive pictures tell the frames apart.
uint32_t FrameColour(int frame) {
    static constexpr uint32_t kColours[] = {0xFF603010, 0xFF106030, 0xFF301060, 0xFF808080};
    return kColours[frame % 4];
}

// What the display-list library refused while building the frame, then a clean trace for
// the next one (the trace would otherwise grow every frame).
void ReportAndClearTrace(int frame) {
    for (const GeTrace::ListFault& fault : GeTrace::ListFaults()) {
        if (fault.kind == GeTrace::kListOverflow)
            std::fprintf(stderr, "huxrun: frame %d: display list 0x%08x full at %llu bytes\n", frame, fault.list,
                         static_cast<unsigned long long>(fault.detail));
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

int Run(const Options& options) {
    if (!options.framesDir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(options.framesDir, ec);
        if (ec) {
            std::fprintf(stderr, "huxrun: cannot create %s: %s\n", options.framesDir.c_str(),
                         ec.message().c_str());
            return 1;
        }
    }
    DeviceWindow::EnsureMapped();
    qorHuxSetVramRegion(DeviceWindow::kVramBase, qorGeEdramGetSize());
    qorHuxSetSurfaceOption(0, 1);
    void* list = qorHuxMemalign(64, kListBytes);
    if (list == nullptr) {
        std::fprintf(stderr, "huxrun: no memory for the display list\n");
        return 1;
    }
    qorGuInit();

    int status = 0;
    {
        SurfaceRef screen(new QorVblankSync(kScreenWidth, kScreenHeight, kScreenFormat,
                                            kScreenBuffers, kNoDepth));
        if (screen->Activate() != SurfaceResult::kOk) {
            std::fprintf(stderr, "huxrun: no VRAM for the screen's frame buffers\n");
            status = 1;
        }
        qorGuDisplay(1);
        std::optional<AudioCapture> audio;
        if (!options.audioFile.empty()) audio.emplace();
        InterruptService::StartVblankClock();
        for (int frame = 0; status == 0 && frame < options.count; ++frame) {
            TextSetup::Frame();
            qorGuStart(kGuContextImmediate, list, kListBytes);
            screen->BindRenderTarget();
            // The clear covers the scissor rectangle, so it must span the screen.
            qorGuScissor(0, 0, kScreenWidth, kScreenHeight);
            qorGuEnable(kScissorTest);
            screen->BeginFrame();
            qorGuClearColor(FrameColour(frame));
            qorGuClear(kClearScreen);
            qorGuFinish();
            qorGuSync(0, 0);
            ReportAndClearTrace(frame);
            screen->EndFrame();
            screen->Flip();
            if (audio) audio->Vblank();
            if (options.framesDir.empty()) continue;
            const std::string path = FramePath(options.framesDir, frame);
            std::string error;
            if (!DisplayCapture::WriteDisplayedFrame(path, &error)) {
                std::fprintf(stderr, "huxrun: frame %d: %s\n", frame, error.c_str());
                status = 1;
            }
        }
        InterruptService::StopVblankClock();
        std::string error;
        if (audio && status == 0 && !audio->WriteWav(options.audioFile, &error)) {
            std::fprintf(stderr, "huxrun: %s\n", error.c_str());
            status = 1;
        } else if (audio && status == 0) {
            std::printf("audio: %zu frames at 44,100 Hz written to %s\n", audio->Frames(), options.audioFile.c_str());
        }
    }
    if (status == 0) {
        std::printf("frames: %d drawn%s%s\n", options.count,
                    options.framesDir.empty() ? "" : ", written to ", options.framesDir.c_str());
    }
    qorHuxFree(list);
    return status;
}

}  // namespace Frames
