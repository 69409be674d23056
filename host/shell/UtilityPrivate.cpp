/*
 * Loads and unloads modules by name and logs each attempt with its result. A load checks its
 * arguments, then a scripted failure, then whether the name is already loaded; after that
 * ModuleService makes an empty module or loads the engine file. Successful loads stay in s_loaded
 * until their unload succeeds. s_lock covers this state and stays held across the ModuleService
 * calls, so nothing they run on the same thread may enter here again.
 */
#include "huxhost/shell/UtilityPrivate.h"

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>

#include "kernel/ModuleServiceInternal.h"
#include "huxhost/shell/QuillViewEngine.h"

namespace {

constexpr int kPartitionShared = 2;
constexpr int kPartitionEngine = 5;
constexpr const char* kEngineFileName = "quillview_engine.zmo";
constexpr const char* kAuthStartEntry = "hux_engine_auth_start";
constexpr const char* kAuthStopEntry = "hux_engine_auth_stop";

const char* const kEmptyModules[] = {"pageweave", "mm_motion", "libfetch", "libtrim", "libfont_qv"};

struct Loaded {
    int id;
    std::string name;
};

std::mutex s_lock;
std::vector<Loaded> s_loaded;
std::vector<UtilityPrivateControl::Call> s_calls;
std::string s_enginePath;
std::optional<std::pair<std::string, int>> s_failLoad;
std::optional<int> s_failUnload;

// Expects the engine beside the binary that contains this code, whose path dladdr reports:
// /opt/app/libhost.so gives /opt/app/quillview_engine.zmo. If the lookup fails, the bare file name
// is returned.
std::string DefaultEnginePath() {
    Dl_info info{};
    if (!::dladdr(reinterpret_cast<void*>(&qorUtility_privateLoadModule), &info) || !info.dli_fname)
        return kEngineFileName;
    return (std::filesystem::path(info.dli_fname).parent_path() / kEngineFileName).string();
}

bool IsEmptyModule(const std::string& name) {
    return std::find(std::begin(kEmptyModules), std::end(kEmptyModules), name) != std::end(kEmptyModules);
}

// Needs s_lock held by the caller. Handing the result back lets each exit log and return the same
// value.
int Record(bool load, const std::string& name, int id, int partition, int result) {
    s_calls.push_back({load, name, id, partition, result});
    return result;
}

}  // namespace

extern "C" {

int qorUtility_privateLoadModule(const char* name, const ModuleService::LoadOption* option) {
    std::lock_guard guard(s_lock);
    std::string text = name ? name : "";
    int partition = option ? option->textPartition : 0;
    // The size must match the structure exactly and the partition must be 2 or 5. A null name is
    // logged as empty text and a null option as partition 0.
    if (!name || !option || option->size != sizeof(ModuleService::LoadOption) ||
        (partition != kPartitionShared && partition != kPartitionEngine))
        return Record(true, text, 0, partition, HostError::kBadArgument);
    // An empty scripted name matches whichever load comes next. The failure is used once, and a
    // load with bad arguments does not use it up.
    if (s_failLoad && (s_failLoad->first.empty() || s_failLoad->first == text)) {
        int result = s_failLoad->second;
        s_failLoad.reset();
        return Record(true, text, 0, partition, result);
    }
    for (const Loaded& loaded : s_loaded)
        if (loaded.name == text) return Record(true, text, 0, partition, HostError::kBadState);

    // Stays the result for a name that is neither in the empty list nor one of the engine's two.
    int id = HostError::kNotFound;
    if (IsEmptyModule(text)) {
        id = ModuleService::AddEmptyModule();
    } else if (text == kEngineUiModuleName || text == kEngineAuthModuleName) {
        std::string path = s_enginePath.empty() ? DefaultEnginePath() : s_enginePath;
        bool ui = text == kEngineUiModuleName;
        // Both engine names load the same file and differ only in the start and stop entries
        // passed along.
        id = ModuleService::LoadHostModule(path, ui ? "hux_module_start" : kAuthStartEntry,
                                           ui ? "hux_module_stop" : kAuthStopEntry);
    }
    // Positive values are module ids. Anything else is a failure: it is logged as the result with
    // id 0, and the name can be tried again.
    if (id > 0) s_loaded.push_back({id, text});
    return Record(true, text, id > 0 ? id : 0, partition, id);
}

int qorUtility_privateUnloadModule(int id) {
    std::lock_guard guard(s_lock);
    auto found = std::find_if(s_loaded.begin(), s_loaded.end(),
                              [id](const Loaded& loaded) { return loaded.id == id; });
    if (found == s_loaded.end()) return Record(false, "", id, 0, HostError::kNotFound);
    // Copied now because erasing the entry below would leave found dangling before the call is
    // logged.
    std::string name = found->name;
    // Used up only by an unload of a loaded id. The module stays loaded, so a retry can succeed.
    if (s_failUnload) {
        int result = *s_failUnload;
        s_failUnload.reset();
        return Record(false, name, id, 0, result);
    }
    int result = ModuleService::UnloadModule(id);
    // After a failed unload the entry remains, so loading that name again still gives kBadState.
    if (result == 0) s_loaded.erase(found);
    return Record(false, name, id, 0, result);
}

}  // extern "C"

namespace UtilityPrivateControl {

void SetEngineModulePath(const std::string& hostPath) {
    std::lock_guard guard(s_lock);
    // An empty path brings back the default location.
    s_enginePath = hostPath;
}

std::string EngineModulePath() {
    std::lock_guard guard(s_lock);
    return s_enginePath.empty() ? DefaultEnginePath() : s_enginePath;
}

void FailNextLoad(const std::string& name, int result) {
    std::lock_guard guard(s_lock);
    // One failure is pending at a time; a new one replaces it.
    s_failLoad = std::make_pair(name, result);
}

void FailNextUnload(int result) {
    std::lock_guard guard(s_lock);
    s_failUnload = result;
}

std::vector<Call> TakeCalls() {
    std::lock_guard guard(s_lock);
    std::vector<Call> calls;
    calls.swap(s_calls);
    return calls;
}

std::vector<std::string> LoadedModules() {
    std::lock_guard guard(s_lock);
    std::vector<std::string> names;
    for (const Loaded& loaded : s_loaded) names.push_back(loaded.name);
    return names;
}

// Clears the log and the pending failures. s_loaded stays because no module is unloaded here, and
// the engine path is kept too.
void Reset() {
    std::lock_guard guard(s_lock);
    s_calls.clear();
    s_failLoad.reset();
    s_failUnload.reset();
}

}  // namespace UtilityPrivateControl
