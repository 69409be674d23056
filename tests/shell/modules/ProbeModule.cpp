// A plug-in module that publishes interface version 1 from its start and forwards each entry to
// the test's record.
#include <cstddef>

#include "Probe.h"
#include "hux/Module.h"
#include "hux/Plugin.h"
#include "hux/PluginAllocation.h"

namespace {

// The record's address travels as an integer parameter and is looked up again at each entry, so
// the record must outlive the plug-in's last callback.
ProbeRecord* RecordOf(Plugin* plugin) {
    return reinterpret_cast<ProbeRecord*>(plugin->GetParam("probe").GetInt());
}

void Create(Plugin* plugin) {
    // A null record or a null member makes the entry do nothing, so a test fills in just the
    // callbacks it needs.
    if (ProbeRecord* r = RecordOf(plugin); r != nullptr && r->create != nullptr) r->create(plugin);
}
void Start(Plugin* plugin) {
    if (ProbeRecord* r = RecordOf(plugin); r != nullptr && r->start != nullptr) r->start(plugin);
}
void Stop(Plugin* plugin) {
    if (ProbeRecord* r = RecordOf(plugin); r != nullptr && r->stop != nullptr) r->stop(plugin);
}
void Exit(Plugin* plugin) {
    if (ProbeRecord* r = RecordOf(plugin); r != nullptr && r->exit != nullptr) r->exit(plugin);
}

const PluginModuleInterface kInterface = {Create, Start, Stop, Exit};

}  // namespace

extern "C" __attribute__((visibility("default"))) int hux_module_start(size_t argSize, void* argBlock) {
    // The argument block holds a pointer to the handle, hence the pointer-size check and the
    // dereference below. The result of the registration becomes the result of the start.
    if (argSize != sizeof(QorHuxModuleHandle*) || argBlock == nullptr) return -1;
    return qorHuxSetModuleInterface(*static_cast<QorHuxModuleHandle**>(argBlock), 1, &kInterface);
}

extern "C" __attribute__((visibility("default"))) int hux_module_stop(size_t, void*) { return 0; }
