#include "support/FrameDriver.h"

#include <gtest/gtest.h>

#include "hux/Surface.h"
#include "huxhost/input/Ctrl.h"
#include "huxhost/kernel/DeviceWindow.h"
#include "huxhost/graphics/Ge.h"
#include "huxhost/kernel/Interrupt.h"
#include "huxhost/shell/TzoBridge.h"
#include "widget/PadInput.h"
#include "widget/PhEventQueue.h"
#include "widget/PhSystem.h"

namespace {

// Flips and the shutdown wait for a vertical blank; a fast clock lets them return at once.
constexpr double kDriverVblankHz = 2000.0;

}  // namespace

FrameDriver::FrameDriver() : FrameDriver(Options{}) {}

FrameDriver::FrameDriver(const Options& options) : m_options(options) {
    // As the framework's start-up on a console with TV output: all 4 MB of VRAM, handed to the
    // VRAM heap before the widget system puts its display surface there. The engine then draws
    // into that surface, never into VRAM the heap counts as free (it keeps its free list there),
    // and the TV modes' larger surfaces fit once the old one is gone.
    DeviceWindow::EnsureMapped();
    qorGeEdramSetSize(static_cast<uint32_t>(DeviceWindow::kVramMaxSize));
    qorHuxSetVramRegion(DeviceWindow::kVramBase, qorGeEdramGetSize());
    InputSource::Reset();
    CtrlControl::Reset();
    TzoBridgeControl::Reset();
    m_started = qorHuxPhiInit(options.mode, options.displayListSize, options.textHeapSize, options.textOption);
    EXPECT_TRUE(m_started) << "the widget system did not start";
    qorHuxPadInit();
    qorHuxRemoteInit();
    InterruptService::StartVblankClock(kDriverVblankHz);
}

FrameDriver::~FrameDriver() {
    qorHuxPadTerm();
    qorHuxRemoteTerm();
    qorHuxPhiTerm();
    InterruptService::StopVblankClock();
    InputSource::Reset();
}

bool FrameDriver::Script(const std::string& text, std::string* error) {
    InputScript::Script script;
    InputScript::Error parseError;
    if (!InputScript::Parse(text.data(), text.size(), &script, &parseError)) {
        if (error != nullptr) *error = parseError.message;
        return false;
    }
    InputSource::Load(script);
    return true;
}

void FrameDriver::Push(const InputScript::Sample& sample, uint32_t frames) { InputSource::Push(sample, frames); }

void FrameDriver::Frame() {
    ++m_frames;
    InputSource::NextFrame();
    PhEventQueue& queue = PhSystem::EventQueue();
    const int32_t before = queue.Count();
    int gate = -1;
    const float frames = m_options.frameStep * static_cast<float>(m_options.subFrames);
    qorHuxPadUpdate(&gate, frames);
    qorHuxRemoteUpdate(&gate, frames);
    for (int32_t i = before; i < queue.Count(); ++i) {
        PhEvent event;
        queue.GetAt(&event, i);
        m_posted.push_back(Posted{m_frames, event.Code(), event.m_parameter, event.m_payload[0], event.m_payload[1]});
    }
    for (int sub = 0; sub < m_options.subFrames; ++sub) qorHuxPhiUpdate(sub, m_options.subFrames, m_options.frameStep);
    qorHuxPhiPresent(0.0f);
}

void FrameDriver::Frames(int count) {
    for (int i = 0; i < count; ++i) Frame();
}

std::vector<FrameDriver::Posted> FrameDriver::TakePosted() {
    std::vector<Posted> taken;
    taken.swap(m_posted);
    return taken;
}
