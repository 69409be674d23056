#include "framework/FrameworkPlugins.h"

#include "hux/Plugin.h"

namespace FrameworkPlugins {

// Script timers come with the script host.
void UpdateTimers(Plugin*, float) {}

void EndScript(Plugin* plugin) { plugin->StopScriptQueue(); }

void Shutdown(Plugin* plugin) {
    if (plugin->m_stop != nullptr) plugin->m_stop(plugin);
    if (plugin->m_exit != nullptr) plugin->m_exit(plugin);
    plugin->StopScriptQueue();
    delete plugin;
}

}  // namespace FrameworkPlugins
