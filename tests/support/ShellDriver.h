// Drives the framework the way the shell (huxrun) does, for programs that link libhux.so:
// constructs the Framework with the shell's parameters, shows the screen, installs and loads
// plug-ins as the shell does, and runs frames whose vertical-blank count the test gives.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "hux/Framework.h"

class Plugin;
struct PluginLoadParam;

class ShellDriver {
public:
    // Points the host at the test's data root and starts the framework with the shell's
    // parameters, or with the ones given.
    ShellDriver();
    explicit ShellDriver(const FrameworkInitParam& param);
    // Unloads the plug-ins it loaded, then destroys the framework.
    ~ShellDriver();
    ShellDriver(const ShellDriver&) = delete;
    ShellDriver& operator=(const ShellDriver&) = delete;

    Framework* Get() const { return m_framework; }
    bool ScreenShown() const { return m_screenShown; }

    // One frame standing for `vblanks` vertical blanks (clamped to 1-4 as the shell does).
    void Frame(uint64_t vblanks = 1);
    // Frames until done answers true, at most `limit`; done's last answer.
    bool FramesUntil(const std::function<bool()>& done, int limit = 600);

    // Copies NAME.zmo and NAME.rco from folder into flash0 as the shell does.
    static bool Install(const std::string& folder, const std::string& name, std::string* error = nullptr);
    // Loads an installed plug-in as the shell does and waits for it; null when it did not finish.
    Plugin* Load(const std::string& name, const std::function<void(PluginLoadParam&)>& adjust = nullptr);
    // Destroys the framework now (the destructor then only stops the clock).
    void Destroy();

private:
    Framework* m_framework = nullptr;
    bool m_screenShown = false;
};
