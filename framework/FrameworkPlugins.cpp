#include "framework/FrameworkPlugins.h"

#include "hux/Plugin.h"

namespace FrameworkPlugins {

// Plug-in timers are the page script's timer.
void UpdateTimers(Plugin* plugin, float elapsed) { plugin->UpdateTimers(elapsed); }

void EndScript(Plugin* plugin) { plugin->StopScriptQueue(); }

void Shutdown(Plugin* plugin) {
    if (plugin->m_stop != nullptr) plugin->m_stop(plugin);
    if (plugin->m_exit != nullptr) plugin->m_exit(plugin);
    delete plugin;
}

}  // namespace FrameworkPlugins
