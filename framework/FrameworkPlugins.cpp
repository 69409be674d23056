#include "framework/FrameworkPlugins.h"

namespace FrameworkPlugins {
void UpdateTimers(Plugin*, float) {}
void EndScript(Plugin*) {}
void Shutdown(Plugin*) {}
}  // namespace FrameworkPlugins
