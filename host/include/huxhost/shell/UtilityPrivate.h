// qorUtility_private: loads the browser engine's modules by name and unloads them by id. The
// stand-in knows the engine's seven module names: "quillview_ui" and "qvauth_r" load the engine
// stand-in (its interface and authentication modules), the other five are empty modules whose
// start and stop do nothing. Ids are the module service's, so callers start and stop them there.
// Every call is recorded; the control surface makes a load or an unload fail.
#pragma once
#include <string>
#include <vector>

#include "huxhost/HostApi.h"
#include "huxhost/kernel/ModuleService.h"

extern "C" {
// option: {size 20, partition 5 or 2, ...}. Returns a module id (above 0) or a negative error.
HOST_API int qorUtility_privateLoadModule(const char* name, const ModuleService::LoadOption* option);
// Unloads a module this library loaded (stopped first). Returns 0 or a negative error.
HOST_API int qorUtility_privateUnloadModule(int id);
}

namespace UtilityPrivateControl {

struct Call {
    bool load;         // a load, or an unload
    std::string name;  // the module's name (for an unload, the name it was loaded by)
    int id;            // the id loaded or unloaded
    int partition;     // the option block's partition (loads)
    int result;
};

// The file the two engine modules load from; by default "quillview_engine.zmo" beside
// libhuxhost.so.
HOST_API void SetEngineModulePath(const std::string& hostPath);
HOST_API std::string EngineModulePath();
// The next load of `name` (any name when empty) returns `result` instead of loading.
HOST_API void FailNextLoad(const std::string& name, int result);
// The next unload returns `result` and leaves the module loaded.
HOST_API void FailNextUnload(int result);
// The calls in order; Take empties the record.
HOST_API std::vector<Call> TakeCalls();
// Names of the modules loaded now, in load order.
HOST_API std::vector<std::string> LoadedModules();
// Forgets failures and records (loaded modules stay).
HOST_API void Reset();

}  // namespace UtilityPrivateControl
