/*
 * Builds a Framework over the test's data root and device window and steps it with Shell::Frame.
 * Waiting is done by running frames: a load or unload started here is watched from frame to frame
 * until Shell::Plugins reports it finished. The vertical-blank clock starts before the framework
 * and stops after it is gone.
 */
#include "support/ShellDriver.h"

#include "huxhost/kernel/DeviceWindow.h"
#include "huxhost/kernel/Interrupt.h"
#include "support/TestEnv.h"
#include "tools/shell/Shell.h"

namespace {
// Flips and the shutdown wait for a vertical blank; a fast clock lets them return at once.
// The frames' own vertical-blank counts come from the test, not from this clock.
constexpr double kShellVblankHz = 2000.0;
}  // namespace

ShellDriver::ShellDriver() : ShellDriver(Shell::InitParam()) {}

ShellDriver::ShellDriver(const FrameworkInitParam& param) {
    TestEnv::DataRoot();
    DeviceWindow::EnsureMapped();
    InterruptService::StartVblankClock(kShellVblankHz);
    m_framework = new Framework(param);
    m_screenShown = Shell::ShowScreen();
}

ShellDriver::~ShellDriver() {
    Destroy();
    InterruptService::StopVblankClock();
}

void ShellDriver::Destroy() {
    if (m_framework == nullptr) return;
    // Unloading may still be pending after UnloadAll returns, so frames run until none is left;
    // they need the framework, which is why this comes before the delete.
    if (Shell::Plugins::UnloadAll() > 0) FramesUntil([] { return Shell::Plugins::UnloadsPending() == 0; });
    Shell::EndMessageLabels();
    Shell::EndBusyMark();
    delete m_framework;
    m_framework = nullptr;
    Shell::Plugins::Reset();
}

void ShellDriver::Frame(uint64_t vblanks) { Shell::Frame(m_framework, vblanks); }

bool ShellDriver::FramesUntil(const std::function<bool()>& done, int limit) {
    // done is asked before each frame, so a condition that already holds costs no frame.
    for (int i = 0; i < limit && !done(); ++i) Frame();
    return done();
}

bool ShellDriver::Install(const std::string& folder, const std::string& name, std::string* error) {
    std::string ignored;
    TestEnv::DataRoot();
    return Shell::InstallPlugin(folder, name, error != nullptr ? error : &ignored);
}

Plugin* ShellDriver::Load(const std::string& name, const std::function<void(PluginLoadParam&)>& adjust) {
    Shell::Plugins::Load(name, adjust);
    FramesUntil([&] { return Shell::Plugins::Loaded(name) != nullptr; });
    return Shell::Plugins::Loaded(name);
}
