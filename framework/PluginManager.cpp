// The plug-in manager: loads and unloads plug-ins as jobs on job queue 0, each with its
// completion on the main thread, and keeps the framework's plug-in list.
//
// A plug-in is alive while it is listed or while an unload record holds it. Requests hold the
// framework lock, and the main thread holds it while completions destroy plug-ins, so a plug-in
// found listed under the lock stays alive until the lock is released.
#include <cstring>
#include <new>

#include "framework/PluginPages.h"
#include "hux/DebugPrint.h"
#include "hux/Framework.h"
#include "hux/Job.h"
#include "hux/PadInput.h"
#include "hux/Plugin.h"

namespace {

constexpr int kPluginQueue = 0;
constexpr int kDefaultJobPriority = 0;
constexpr int kDefaultStack = -1;

struct LoadRecord {
    Framework* framework;
    Plugin* plugin;
    PluginLoadParam* param;
    PluginLoadCallback callback;
};

struct UnloadRecord {
    Framework* framework;
    Plugin* plugin;
    String8 name;
    bool byName;  // look the name up again when the job runs
    bool exited;
    PluginUnloadCallback callback;
    bool started = true;  // exit only balances a start; a plug-in never listed skips it
};

void LockInput() {
    qorHuxPadLock();
    qorHuxRemoteLock();
}

void UnlockInput() {
    qorHuxPadUnlock();
    qorHuxRemoteUnlock();
}

int32_t IndexOf(PluginList& list, const Plugin* plugin) {
    for (int32_t i = 0; i < list.Count(); ++i)
        if (list[i] == plugin) return i;
    return -1;
}

bool IsListed(Framework* framework, const Plugin* plugin) {
    framework->PluginListLock().ReadLock();
    const bool listed = IndexOf(framework->Plugins(), plugin) >= 0;
    framework->PluginListLock().ReadUnlock();
    return listed;
}

Plugin* FindListed(Framework* framework, const char* name) {
    if (name == nullptr) return nullptr;
    Plugin* found = nullptr;
    framework->PluginListLock().ReadLock();
    PluginList& list = framework->Plugins();
    for (int32_t i = 0; i < list.Count() && found == nullptr; ++i)
        if (std::strcmp(list[i]->m_name.CStr(), name) == 0) found = list[i];
    framework->PluginListLock().ReadUnlock();
    return found;
}

// Takes a listed plug-in out of service; false, touching nothing, when it is not listed (a
// detached plug-in belongs to the unload that detached it). The caller holds the framework lock.
bool Detach(Framework* framework, Plugin* plugin) {
    if (!IsListed(framework, plugin)) return false;
    PluginCloseAllPages(plugin);
    plugin->StopAllSounds();
    framework->PluginListLock().WriteLock();
    const int32_t at = IndexOf(framework->Plugins(), plugin);
    if (at >= 0) framework->Plugins().Erase(at, at + 1);
    framework->PluginListLock().WriteUnlock();
    if (plugin->m_stop != nullptr) plugin->m_stop(plugin);
    return true;
}

// Exit runs off the main thread; then the script queue ends, with no lock held, so a script
// job waiting for the framework lock can finish.
void Exit(UnloadRecord* record) {
    if (record->exited || record->plugin == nullptr) return;
    record->exited = true;
    Plugin* plugin = record->plugin;
    if (record->started && plugin->m_exit != nullptr) plugin->m_exit(plugin);
    plugin->StopScriptQueue();
}

int UnloadRun(void* argument, QorHuxJob*);
void UnloadDone(int, void* argument, QorHuxJob*, int);

// A plug-in built but never listed goes the way of an unload: the main thread holds the
// framework lock here, so its script queue ends on a job thread and the completion destroys it.
// The completion also unlocks the input the load locked.
void Discard(Framework* framework, Plugin* plugin) {
    auto* record = new UnloadRecord{framework, plugin, String8(), false, false, nullptr, false};
    if (record != nullptr &&
        qorHuxPostJob(kPluginQueue, UnloadRun, record, kDefaultJobPriority, kDefaultStack, UnloadDone) != nullptr)
        return;
    // No job to be had: nothing else can end it.
    delete record;
    plugin->StopScriptQueue();
    delete plugin;
    UnlockInput();
}

int LoadRun(void* argument, QorHuxJob*) {
    auto* record = static_cast<LoadRecord*>(argument);
    record->plugin = new Plugin(record->framework, *record->param);
    return 0;
}

void LoadDone(int code, void* argument, QorHuxJob*, int) {
    auto* record = static_cast<LoadRecord*>(argument);
    Plugin* plugin = record->plugin;
    bool discarded = false;  // then the discard unlocks the input
    if (plugin != nullptr && code == kJobCompleted) {
        Framework* framework = record->framework;
        framework->PluginListLock().WriteLock();
        const bool listed = framework->Plugins().PushBack(plugin);
        framework->PluginListLock().WriteUnlock();
        if (listed) {
            plugin->Start();
            if (record->callback != nullptr) record->callback(plugin);
        } else {
            qorHuxPrintf("Error: plugin list full (%s).", plugin->m_name.CStr());
            Discard(framework, plugin);
            discarded = true;
        }
    } else if (plugin != nullptr) {
        // Built, but the job was dropped: only job-queue teardown drops it, with no lock held.
        plugin->StopScriptQueue();
        delete plugin;
    }
    delete record->param;
    delete record;
    if (!discarded) UnlockInput();
}

int DetachByName(void* argument) {
    auto* record = static_cast<UnloadRecord*>(argument);
    Plugin* plugin = FindListed(record->framework, record->name.CStr());
    if (plugin != nullptr && Detach(record->framework, plugin)) record->plugin = plugin;
    return 0;
}

int UnloadRun(void* argument, QorHuxJob*) {
    auto* record = static_cast<UnloadRecord*>(argument);
    // A load still running at the request may have listed the plug-in since.
    if (record->plugin == nullptr && record->byName) qorHuxGlobalSyncCall.Call(DetachByName, record);
    Exit(record);
    return 0;
}

void UnloadDone(int, void* argument, QorHuxJob*, int) {
    auto* record = static_cast<UnloadRecord*>(argument);
    if (record->plugin != nullptr) {
        Exit(record);  // a job dropped before it ran
        if (record->callback != nullptr) record->callback(record->plugin->m_name.CStr());
        delete record->plugin;
    }
    delete record;
    UnlockInput();
}

void Unload(Plugin* plugin, const char* name, PluginUnloadCallback callback) {
    Framework* framework = qorHuxGetFramework();
    if (framework == nullptr) return;
    qorHuxGlobalLock.Lock();
    const bool byName = plugin == nullptr && name != nullptr;
    if (byName) plugin = FindListed(framework, name);
    LockInput();
    if (plugin != nullptr && !Detach(framework, plugin)) plugin = nullptr;
    auto* record = new UnloadRecord{framework, plugin, String8(), byName && plugin == nullptr, false, callback};
    if (record != nullptr && byName) record->name.Assign(name);
    if (record == nullptr || qorHuxPostJob(kPluginQueue, UnloadRun, record, kDefaultJobPriority, kDefaultStack,
                                           UnloadDone) == nullptr) {
        // Nothing was queued: finish here rather than leave the plug-in half gone.
        qorHuxPrintf("Error: plugin unload could not be queued.");
        if (record != nullptr) {
            UnloadDone(kJobCompleted, record, nullptr, 0);
        } else {
            UnlockInput();
        }
    }
    qorHuxGlobalLock.Unlock();
}

}  // namespace

extern "C" {

void qorHuxLoadPlugin(const PluginLoadParam* param, PluginLoadCallback callback) {
    Framework* framework = qorHuxGetFramework();
    if (framework == nullptr || param == nullptr) return;
    qorHuxGlobalLock.Lock();
    LockInput();
    auto* copy = new PluginLoadParam(*param);
    auto* record = copy != nullptr ? new LoadRecord{framework, nullptr, copy, callback} : nullptr;
    if (record == nullptr ||
        qorHuxPostJob(kPluginQueue, LoadRun, record, kDefaultJobPriority, kDefaultStack, LoadDone) == nullptr) {
        qorHuxPrintf("Error: plugin load could not be queued.");
        delete record;
        delete copy;
        UnlockInput();
    }
    qorHuxGlobalLock.Unlock();
}

void qorHuxUnloadPlugin(Plugin* plugin, PluginUnloadCallback callback) { Unload(plugin, nullptr, callback); }

void qorHuxUnloadPluginByName(const char* name, PluginUnloadCallback callback) {
    Unload(nullptr, name, callback);
}

Plugin* qorHuxFindPlugin(const char* name) {
    Framework* framework = qorHuxGetFramework();
    return framework != nullptr ? FindListed(framework, name) : nullptr;
}

void qorHuxSetPluginsLanguage(int language) {
    Framework* framework = qorHuxGetFramework();
    if (framework == nullptr) return;
    framework->PluginListLock().ReadLock();
    PluginList& list = framework->Plugins();
    for (int32_t i = 0; i < list.Count(); ++i) list[i]->SetLanguage(language);
    framework->PluginListLock().ReadUnlock();
}

}  // extern "C"
