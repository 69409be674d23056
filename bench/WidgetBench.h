// Start-up shared by the widget benchmarks: the widget system as the framework starts it with TV
// output over all of VRAM, drawing into its own 480 x 272 buffers (every pixel drawn, as on the
// console), with the fonts converted from the system's installed and the font manager started
// before it (as the framework starts them), so that texts are laid out and drawn. The vertical
// blank comes at the display's rate. The benchmarks measure the process's CPU time, so the text
// layout thread's work counts and the wait for a flip does not.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "hux/Camera.h"
#include "huxhost/kernel/DeviceWindow.h"
#include "huxhost/graphics/Ge.h"
#include "huxhost/kernel/Interrupt.h"
#include "support/ConvertedFonts.h"
#include "support/TestEnv.h"
#include "text/FontMgr.h"
#include "widget/PhSystem.h"

// The framework's font arena.
constexpr uint32_t kWidgetBenchFontArena = 0x80000;

// False, with the benchmark marked skipped, when the fonts are missing or the widget system
// does not start.
inline bool StartWidgetBench(benchmark::State& state, uint32_t displayListBytes) {
    static std::string fontError;
    static const bool fonts = [] {
        TestEnv::DataRoot();  // a fresh data folder, removed at exit
        return convertedfonts::Install(&fontError);
    }();
    if (!fonts) {
        state.SkipWithError(fontError.c_str());
        return false;
    }
    DeviceWindow::EnsureMapped();
    qorGeEdramSetSize(static_cast<uint32_t>(DeviceWindow::kVramMaxSize));
    qorHuxSetVramRegion(DeviceWindow::kVramBase, qorGeEdramGetSize());
    if (qorHuxFontMgrInit(kWidgetBenchFontArena) == 0) {
        state.SkipWithError("the font manager did not start");
        return false;
    }
    InterruptService::StartVblankClock(InterruptService::kVblankHz);
    if (!qorHuxPhiInit(0, displayListBytes, 0x80000, 50)) {
        InterruptService::StopVblankClock();
        qorHuxFontMgrTerm();
        state.SkipWithError("widget system did not start");
        return false;
    }
    return true;
}

// Draws of glyph strips (4-bit textures) in one more frame, traced.
inline size_t TextDrawsInAFrame() {
    GeTrace::SetEnabled(true);
    GeTrace::Clear();
    qorHuxPhiUpdate(0, 1, 1.0f);
    qorHuxPhiPresent(0.0f);
    size_t text = 0;
    for (const GeTrace::Draw& draw : GeTrace::Draws())
        if ((draw.Register(0x1E) & 1) != 0 && (draw.Register(0xC3) & 7) == 4) ++text;
    GeTrace::Clear();
    return text;
}

// A page's scene seen through a camera placed as pages place it: one unit a pixel, the origin at
// the screen's centre; the camera to `cameraOut` when given.
inline PhScene* PageScene(PhCamera** cameraOut = nullptr) {
    auto* scene = new PhScene;
    auto* camera = new PhCamera(scene);
    const Vector4 eye{0.0f, 0.0f, 500.0f, 1.0f};
    camera->SetPosition(&eye, nullptr);
    camera->LookAtWidget(scene, nullptr, nullptr, nullptr);
    camera->SetPerspective(480.0f, 272.0f, 500.0f);
    if (cameraOut != nullptr) *cameraOut = camera;
    return scene;
}

inline void StopWidgetBench() {
    qorHuxPhiTerm();
    InterruptService::StopVblankClock();
    qorHuxFontMgrTerm();
}
