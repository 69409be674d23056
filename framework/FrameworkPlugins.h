// What the framework object asks of the plug-ins it lists.
#pragma once

class Plugin;

namespace FrameworkPlugins {
// Runs the plug-in's script timers for one sub-frame; on the main thread under the list's read lock.
void UpdateTimers(Plugin* plugin, float elapsed);
// Ends the plug-in's script execution queue and joins its thread; called with no lock held.
void EndScript(Plugin* plugin);
// Teardown at the framework's end: stop, exit, then destroy and free the plug-in.
void Shutdown(Plugin* plugin);
}  // namespace FrameworkPlugins
