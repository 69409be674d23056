// The smallest plug-in the shell loads: its module publishes the plug-in interface from its start.
#include <cstddef>

#include "hux/Module.h"
#include "hux/Plugin.h"
#include "hux/PluginAllocation.h"

namespace {
void Nothing(Plugin*) {}
const PluginModuleInterface kInterface = {Nothing, Nothing, Nothing, Nothing};
}  // namespace

extern "C" __attribute__((visibility("default"))) int hux_module_start(size_t argSize, void* argBlock) {
    if (argSize != sizeof(QorHuxModuleHandle*) || argBlock == nullptr) return 1;
    QorHuxModuleHandle* handle = *static_cast<QorHuxModuleHandle**>(argBlock);
    return qorHuxSetModuleInterface(handle, 1, &kInterface) == 0 ? 0 : 1;
}
