// Helper sessions and the library helpers call back through.
#include "quillview/QuillViewHelperSessions.h"

#include <atomic>
#include <cstring>
#include <utility>

#include "hux/Heap.h"
#include "hux/Page.h"
#include "hux/PadInput.h"
#include "hux/Plugin.h"
#include "huxhost/kernel/FileService.h"
#include "huxhost/kernel/ModuleService.h"
#include "huxhost/kernel/ThreadService.h"
#include "quillview/QuillViewContent.h"
#include "quillview/QuillView.h"
#include "quillview/QuillViewDialogs.h"
#include "quillview/QuillViewNatives.h"
#include "quillview/QuillViewSettings.h"

namespace {

// Runs helper plug-ins for the engine, one session at a time in a single slot.
// QuillViewStartHelperSession fills the slot and starts or loads the plug-in,
// QuillViewHelperRunning marks it running and calls the helper's start, QuillViewEndSession marks
// it closing, and QuillViewHelperGone empties it and hands on the finish arguments. The slot and
// its index variables are shared between threads under an event flag used as a lock, and the
// helper's own functions are called after that lock is released. Helpers reach the session through
// the function table published at the end.
struct SessionSlot {
    const HelperRecord* helper;
    // SessionSlot{} resets a slot, so kSessionIdle has to be the zero value.
    int state;
    Plugin* plugin;
    // The ops are called only when this is 1; other versions are stored but not used.
    int opsVersion;
    const HelperOps* ops;
    char type[kSessionTypeSize];
    char source[kSessionSourceSize];
    // The helper's own word from its engine request, handed back to it with the answer.
    uintptr_t requestValue;
    HelperDataCallback dataCallback;
    uintptr_t dataArgument;
};

// Set means free: taking the lock clears the bit and releasing sets it. The idle bit lives in the
// same flag, so each change must leave the other bit alone.
constexpr uint32_t kLockBit = 0x1;
constexpr uint32_t kIdleBit = 0x100;  // << slot index
constexpr int kSlot = 0;

SessionSlot s_slot;
// The slot being started, from QuillViewStartHelperSession until QuillViewHelperRunning. Ops can
// be registered only in that time.
int s_current = -1;
// The slot whose end waits for QuillViewHelperGone, or -1.
int s_closing = -1;
// The slot with an engine request not yet answered, or -1; it allows one request at a time.
int s_outstanding = -1;
// Read by the control thread while exit deletes it: a wait on a deleted flag ends.
std::atomic<int> s_lock{0};
// While 0, new sessions are refused with -4; a session already under way goes on.
int s_accepting = 0;
// A helper's plug-in load asked for (or about to be) whose completion has not come: a session
// ended meanwhile is unloaded by that completion, as the plug-in is not listed before it.
bool s_loadPending = false;
HelperSessionInfo s_info;
int s_errorCode = 0;
// The finish row found by the last FinishWithArgs, and the argument block (one a run).
struct FinishRow {
    // Ends with a null pointer, which is where ListHolds stops.
    const char* const* mimeTypes;
    void (*handler)(int count, const char* const* strings);
};
const char* const kPdlMimes[] = {"application/x-vel-pdl", nullptr};
void PdlHandler(int count, const char* const* strings) { QuillViewPdlHandler(count, strings); }
const FinishRow kFinishRows[] = {{kPdlMimes, PdlHandler}};
const FinishRow* s_finishRow = nullptr;
uintptr_t* s_argumentBlock = nullptr;
String8 s_saveFolder, s_saveFile, s_authName;

constexpr const char* kDefaultAuthName = "Auto-HTTP-Auth/1.0";
constexpr const char* kCallerName = "quillview_plugin";
constexpr uint32_t kHelperModuleOption = 5;

// Waits for the free bit and clears it in one step. It is not recursive: a thread that holds it
// and calls a function here that locks would wait for itself. Without a flag, before set-up or
// after shut-down, it does nothing.
void Lock() {
    if (const int lock = s_lock; lock > 0)
        ThreadService::WaitEventFlag(lock, kLockBit, ThreadService::kEventWaitClear, nullptr, nullptr);
}
void Unlock() {
    if (const int lock = s_lock; lock > 0) ThreadService::SetEventFlag(lock, kLockBit);
}
void SetIdle(bool idle) {
    const int lock = s_lock;
    if (lock <= 0) return;
    if (idle) ThreadService::SetEventFlag(lock, kIdleBit << kSlot);
    else ThreadService::ClearEventFlag(lock, ~(kIdleBit << kSlot));
}

bool ListHolds(const char* const* list, const char* text) {
    if (!list || !text) return false;
    for (; *list; ++list)
        if (std::strcmp(*list, text) == 0) return true;
    return false;
}

void CopyText(char* out, const char* text, size_t size) {
    // Zero-filling and copying at most size - 1 characters keeps the text terminated: with size 8,
    // a text of 10 characters keeps 7. A null text gives an empty one.
    std::memset(out, 0, size);
    if (text) std::strncpy(out, text, size - 1);
}

// Removes the source of a keep-source-0 row, only when it is the engine's own temporary file.
void RemoveSource(const HelperRecord* row, const char* source) {
    if (row && row->keepSource == 0 && QuillViewIsTemporaryFile(source)) FileService::Remove(source);
}

int StartDirect(const HelperRecord* row) {
    auto* description = static_cast<const HelperDirectDescription*>(row->description);
    if (!description || !description->start) return -1;
    Plugin* plugin = description->pluginName ? qorHuxFindPlugin(description->pluginName) : nullptr;
    qorHuxPadLock();
    // The pad lock and this cleared bit last until QuillViewHelperRunning, which undoes both.
    ThreadService::ClearEventFlag(qv->prepareUnloadFlag, ~PrepareUnload::kHelper);
    description->start(description->argument);
    // Nothing is loaded, so no completion will come; the step that marks the session running is
    // called directly. The start above runs while s_current is still set, so the helper can
    // register its ops there.
    QuillViewHelperRunning(plugin);
    return 0;
}

int LoadHelper(const HelperRecord* row) {
    if (row->kind != HelperRecord::kLoadPlugin) return 0;  // waits for the helper to register itself
    auto* description = static_cast<const HelperModuleDescription*>(row->description);
    if (!description || !description->modulePath) return -1;
    // A module that is not there cannot load: the engine hears it now, not a silent nothing later.
    FileService::FileStatus status;
    const int found = FileService::GetStatus(description->modulePath, &status);
    if (found < 0) return found;
    PluginLoadParam param;
    param.name.Assign(row->name);
    param.callerName.Assign(kCallerName);
    param.resourcePath.Assign(description->resourcePath);
    param.modulePath.Assign(description->modulePath);
    param.drawPriority = static_cast<int32_t>(description->drawPriority);
    param.interfaceVersion = static_cast<int32_t>(description->interfaceVersion);
    param.moduleOption = kHelperModuleOption;
    param.flags = PluginLoadParam::kDefaultFlags;
    qorHuxPadLock();
    ThreadService::ClearEventFlag(qv->prepareUnloadFlag, ~PrepareUnload::kHelper);
    // The load finishes later through QuillViewHelperRunning; 0 from here means only that it was
    // asked for.
    qorHuxLoadPlugin(&param, QuillViewHelperRunning);
    return 0;
}

// The argument block: size, count + 1, the string pointers, then the strings.
void BuildArguments(int count, const char* const* strings) {
    // A block already held is kept, so the first arguments count until QuillViewFreeHelperArgs.
    if (s_argumentBlock || count < 0 || (count > 0 && !strings)) return;
    // With 8-byte words, the strings "ab" and null need 16 bytes of header, 16 of pointers and 3 +
    // 1 of text, 36 in all; a null string is stored as an empty one.
    size_t total = 2 * sizeof(uintptr_t) + sizeof(uintptr_t) * static_cast<size_t>(count);
    for (int i = 0; i < count; ++i) total += (strings[i] ? std::strlen(strings[i]) : 0) + 1;
    auto* block = static_cast<uintptr_t*>(qorHuxMalloc(total));
    if (!block) return;
    block[0] = total;
    block[1] = static_cast<uintptr_t>(count) + 1;
    // The text begins right after the last pointer, at byte 32 in that example, so one free
    // releases everything.
    char* text = reinterpret_cast<char*>(block + 2 + count);
    for (int i = 0; i < count; ++i) {
        const char* s = strings[i] ? strings[i] : "";
        size_t length = std::strlen(s) + 1;
        std::memcpy(text, s, length);
        block[2 + i] = reinterpret_cast<uintptr_t>(text);
        text += length;
    }
    s_argumentBlock = block;
}

// Ends the session without waiting for the plug-in to go (exit).
void EndAtOnce() {
    Lock();
    s_outstanding = -1;
    s_current = -1;
    const int state = s_slot.state;
    const HelperRecord* row = s_slot.helper;
    Plugin* plugin = s_slot.plugin;
    const HelperOps* ops = s_slot.opsVersion == 1 ? s_slot.ops : nullptr;
    char source[kSessionSourceSize];
    // The slot is reset before the file is removed, so the path is copied while the lock is held.
    std::memcpy(source, s_slot.source, sizeof source);
    if (state == kSessionStarting || state == kSessionRunning || state == kSessionClosing) {
        s_slot = SessionSlot{};
        s_closing = -1;
    }
    s_loadPending = false;
    Unlock();
    if (state == kSessionIdle) return;
    // Called with the lock free, as the helper may call back into library functions that take it.
    if (state == kSessionRunning && ops && ops->stop) ops->stop(kSlot, 0, 0);
    // The unload job runs after this module's exit: no callback may aim back into it.
    if (row && row->kind == HelperRecord::kLoadPlugin) {
        if (plugin) qorHuxUnloadPlugin(plugin, nullptr);
        else qorHuxUnloadPluginByName(row->name, nullptr);
    }
    RemoveSource(row, source);
    QuillViewBusyLeave(BusyCode::kHelper);
    // Releases a thread waiting in QuillViewWaitSessionIdle.
    SetIdle(true);
}

}  // namespace

bool QuillViewIsTemporaryFile(const char* path) {
    if (!path) return false;
    const size_t folderLength = std::strlen(kQuillViewEngineTempFolder);
    // The slash test keeps out folders that merely begin with the same name: for a folder F, Fx/a
    // fails here while F/a goes on.
    if (std::strncmp(path, kQuillViewEngineTempFolder, folderLength) != 0 || path[folderLength] != '/') return false;
    const char* leaf = path + folderLength + 1;
    // Only a file directly in the folder counts: an empty name, a deeper path and the two dot
    // names are refused, since a true answer lets RemoveSource delete the path.
    if (!*leaf || std::strchr(leaf, '/') || std::strcmp(leaf, ".") == 0 || std::strcmp(leaf, "..") == 0)
        return false;
    FileService::FileStatus status;
    if (FileService::GetStatus(path, &status) != 0) return false;
    constexpr uint32_t kRegular = 0x2000;
    return (status.mode & kRegular) != 0;
}

// Takes the text after the last dot of the last path segment: "//h/a.b/c.tar.gz?v=1.2" gives "gz".
// With no address, no path or no dot, out is an empty string. The size must be at least 1.
void QuillViewDownloadExtension(const char* address, char* out, size_t size) {
    out[0] = '\0';
    if (!address) return;
    // A dot or slash in the query or fragment must not count, so the search ends here.
    const size_t end = std::strcspn(address, "?#");
    // The path begins after the scheme's "//" and the host; its last segment after the last "/".
    size_t start = 0;
    const char* authority = std::strstr(address, "//");
    if (authority && static_cast<size_t>(authority - address) < end) {
        start = static_cast<size_t>(authority - address) + 2;
        const size_t host = std::strcspn(address + start, "/");
        // Without this, the last part of a bare host name would be taken for an extension.
        if (start + host >= end) return;  // no path at all
    }
    for (size_t i = start; i < end; ++i)
        if (address[i] == '/') start = i + 1;
    size_t dot = end;
    for (size_t i = start; i < end; ++i)
        if (address[i] == '.') dot = i;
    if (dot == end) return;
    size_t length = end - dot - 1;
    // Too long an extension is cut to leave room for the terminator.
    if (length >= size) length = size - 1;
    std::memcpy(out, address + dot + 1, length);
    out[length] = '\0';
}

void QuillViewHelperSetUp(Plugin* plugin) {
    QuillViewNoteMainThread();
    HelperTable& table = QuillViewHelperTable();
    table.Clear();
    if (plugin) {
        // The host's rows go in before the defaults, and the loop below then registers both kinds.
        auto rows = reinterpret_cast<const HelperRecord*>(plugin->GetParam("addhelper").GetInt());
        int count = static_cast<int>(plugin->GetParam("addhelpernum").GetInt());
        if (rows && count > 0) table.AddRows(rows, count);
    }
    if (s_lock <= 0)
        s_lock = ThreadService::CreateEventFlag("QorUtilityQuillViewHelper", ThreadService::kEventFlagMultipleWaiters,
                                                kLockBit | (kIdleBit << kSlot), nullptr);
    table.AppendDefaults();
    for (int i = 0; i < table.Count(); ++i) {
        const HelperRecord* row = table.Row(i);
        // The row's address comes back to QuillViewHelperNative as rowWord and is read there, so a
        // row must stay in place while its native is registered.
        QuillViewRegisterNative(kExtPluginMime, row->method, QuillViewHelperNative, reinterpret_cast<EngineWord>(row), 0);
    }
    Lock();
    // Last, so no session can start before the table is filled and the natives are registered.
    s_accepting = 1;
    Unlock();
}

const HelperRecord* QuillViewAddHelperRow(const HelperRecord& row) {
    // A row that could not be stored is not registered either, and the caller gets null.
    const HelperRecord* stored = QuillViewHelperTable().AddRow(row);
    if (stored)
        QuillViewRegisterNative(kExtPluginMime, stored->method, QuillViewHelperNative,
                                reinterpret_cast<EngineWord>(stored), 0);
    return stored;
}

void QuillViewSetAccepting(int value) {
    Lock();
    s_accepting = value;
    Unlock();
}

void QuillViewHelperShutDown() {
    // Refusing new sessions comes first, or one could start between the end of the current one and
    // the deletion of the flag.
    QuillViewSetAccepting(0);
    EndAtOnce();
    QuillViewFreeHelperArgs();
    // The variable is zeroed before the flag is deleted, so later calls of Lock and Unlock find no
    // flag and pass.
    if (const int lock = s_lock.exchange(0); lock > 0) ThreadService::DeleteEventFlag(lock);
}

void QuillViewHelperEmptyTable() {
    QuillViewHelperTable().Clear();
}

void QuillViewWaitSessionIdle() {
    if (const int lock = s_lock; lock > 0)
        ThreadService::WaitEventFlag(lock, kIdleBit << kSlot, ThreadService::kEventWaitAnd, nullptr, nullptr);
}

void QuillViewFreeHelperArgs() {
    qorHuxFree(s_argumentBlock);
    s_argumentBlock = nullptr;
    // Forgotten with the block, so a later QuillViewHelperGone does not run a handler.
    s_finishRow = nullptr;
}

// Returns 0 once the start is under way, -1 for an unknown name, -4 when sessions are refused or
// one exists, or the failure of the start itself. On each failure a temporary source goes through
// RemoveSource, as no session will do it later.
int QuillViewStartHelperSession(const char* name, const char* type, const char* source, EngineWord w4,
                                EngineWord w5, EngineWord w6) {
    Lock();
    const HelperRecord* row = QuillViewHelperTable().FindByName(name);
    int result = 0;
    if (!row) result = -1;
    else if (!s_accepting || s_current >= 0 || s_slot.state != kSessionIdle) result = -4;
    if (result != 0) {
        Unlock();
        RemoveSource(row, source);
        return result;
    }
    s_info.words[0] = static_cast<uintptr_t>(w4);
    // The last two words change places: words[1] takes w6 and words[2] takes w5.
    s_info.words[1] = static_cast<uintptr_t>(w6);
    s_info.words[2] = static_cast<uintptr_t>(w5);
    s_current = kSlot;
    s_slot = SessionSlot{};
    s_slot.helper = row;
    s_slot.state = kSessionStarting;
    CopyText(s_slot.type, type, sizeof s_slot.type);
    CopyText(s_slot.source, source, sizeof s_slot.source);
    // Cleared under the lock together with the new state, so a waiter cannot see idle beside a
    // session that has begun.
    SetIdle(false);
    // Set before the load is asked for, because its completion may arrive before LoadHelper
    // returns.
    s_loadPending = row->kind == HelperRecord::kLoadPlugin;
    Unlock();
    // Outside the lock, since a direct start runs QuillViewHelperRunning, which takes it.
    result = row->kind == HelperRecord::kRunningPlugin ? StartDirect(row) : LoadHelper(row);
    if (result == 0) return 0;
    Lock();
    // Only this start's session: one ended meanwhile is idle already or being taken down.
    if (s_slot.helper == row && (s_slot.state == kSessionStarting || s_slot.state == kSessionClosing)) {
        // A closing session is reset here too: QuillViewEndSession left its end to the load's
        // completion, and a failed load has none.
        s_slot = SessionSlot{};
        s_current = -1;
        s_closing = -1;
        SetIdle(true);
    }
    s_loadPending = false;
    Unlock();
    RemoveSource(row, source);
    return result;
}

void QuillViewHelperRunning(Plugin* plugin) {
    Lock();
    const bool loaded = std::exchange(s_loadPending, false);
    if (loaded && s_slot.state == kSessionClosing && s_closing >= 0 && !s_slot.plugin && plugin) {
        // Ended while its load was under way: what came up goes again, and the session ends now.
        // The unload reports to nobody: it may complete after this module has gone (an exit
        // queued behind it).
        s_current = -1;
        Unlock();
        // Gives back the pad lock and the unload bit taken when the load was asked for, as this
        // path returns before the common end.
        qorHuxPadUnlock();
        ThreadService::SetEventFlag(qv->prepareUnloadFlag, PrepareUnload::kHelper);
        QuillViewBusyEnter(BusyCode::kHelper);  // HelperGone leaves it
        qorHuxUnloadPlugin(plugin, nullptr);
        // Called by hand because the unload has no callback; s_closing is still set, so it empties
        // the slot.
        QuillViewHelperGone(nullptr);
        return;
    }
    if (s_current >= 0) {
        s_current = -1;
        // A session ended in the meantime is no longer starting and must not be turned back into a
        // running one.
        if (s_slot.state == kSessionStarting) {
            s_slot.state = kSessionRunning;
            s_slot.plugin = plugin;
            const HelperOps* ops = s_slot.opsVersion == 1 ? s_slot.ops : nullptr;
            // Mode 2 goes to rows with keepSource 1 and to viewers that only download; otherwise
            // it is 1.
            const int mode = (s_slot.helper && s_slot.helper->keepSource == 1) || DownloadOnly() ? 2 : 1;
            // These pointers aim into the slot, so they read as empty texts once it is reset.
            s_info.type = s_slot.type;
            s_info.source = s_slot.source;
            s_info.mode = mode;
            char source[kSessionSourceSize];
            // The start runs after Unlock, when the slot may be reset, so it gets its own copy of
            // the path.
            std::memcpy(source, s_slot.source, sizeof source);
            Unlock();
            // Taken from the engine while the helper runs; QuillViewHelperGone gives it back.
            qv->engineInput = 0;
            if (ops && ops->start) ops->start(kSlot, &s_info, 0, source, mode);
        } else {
            Unlock();
        }
    } else {
        Unlock();
    }
    qorHuxPadUnlock();
    ThreadService::SetEventFlag(qv->prepareUnloadFlag, PrepareUnload::kHelper);
    QuillViewBusyEnter(BusyCode::kHelper);
}

int QuillViewEndSession(int flag) {
    Lock();
    if (flag != 0) {
        Unlock();
        return 0;
    }
    // An answer that comes after the end finds nothing outstanding and is dropped.
    if (s_outstanding == kSlot) s_outstanding = -1;
    const int state = s_slot.state;
    // Only the first end acts: a session already closing or idle is left alone, so the plug-in is
    // not unloaded twice.
    if (state != kSessionStarting && state != kSessionRunning) {
        Unlock();
        return 0;
    }
    s_slot.state = kSessionClosing;
    s_closing = kSlot;
    const HelperRecord* row = s_slot.helper;
    Plugin* plugin = s_slot.plugin;
    const HelperOps* ops = s_slot.opsVersion == 1 ? s_slot.ops : nullptr;
    const bool loadPending = s_loadPending && !plugin;
    Unlock();
    // A session still starting never had its ops->start called, so it gets no stop.
    if (state == kSessionRunning && ops && ops->stop) ops->stop(kSlot, 0, 0);
    if (qv->engineState.load() == EngineState::kPageUp && qv->plugin)
        PageActivateByName(qv->plugin, "page_quillview");
    if (!row) return 0;
    if (row->kind == HelperRecord::kLoadPlugin) {
        if (loadPending) return 0;  // the load's completion unloads it
        if (plugin) qorHuxUnloadPlugin(plugin, QuillViewHelperGone);
        else qorHuxUnloadPluginByName(row->name, QuillViewHelperGone);
    } else if (row->kind == HelperRecord::kRunningPlugin) {
        // This kind was not loaded here and stays loaded, so the last step is called directly.
        QuillViewHelperGone(row->name);
    }
    return 0;
}

// Finishes the session after an unload, or directly when there is nothing to unload. The slot is
// emptied only if a close is under way, so a call after EndAtOnce does not touch it.
void QuillViewHelperGone(const char*) {
    QuillViewBusyLeave(BusyCode::kHelper);
    Lock();
    if (s_closing >= 0) {
        char source[kSessionSourceSize];
        std::memcpy(source, s_slot.source, sizeof source);
        const HelperRecord* row = s_slot.helper;
        s_slot = SessionSlot{};
        RemoveSource(row, source);
        SetIdle(true);
        s_closing = -1;
        // A session ended before its plug-in came up leaves nothing being started.
        if (s_current == kSlot) s_current = -1;
        QuillViewReleaseKey();
        qv->engineInput = 1;
    }
    // Read under the lock but used after it, so the handler is free to call functions that lock.
    const FinishRow* finish = s_finishRow;
    uintptr_t* block = s_argumentBlock;
    Unlock();
    if (finish && block)
        finish->handler(static_cast<int>(block[1]), reinterpret_cast<const char* const*>(block + 2));
    if (DownloadOnly()) {
        // In a viewer that only downloads, the helper's finish code decides: 0 asks for the exit,
        // while another value shows message 900 and is then cleared.
        if (s_errorCode != 0) {
            QuillViewShowMessage(900);
            s_errorCode = 0;
        } else {
            QuillViewPostRequest(Request::kExit);
        }
    }
}

int QuillViewEngineAnswer(EngineWord a, EngineWord b) {
    Lock();
    if (s_outstanding < 0) {
        Unlock();
        return 0;
    }
    // Cleared before the helper is called, so it can make its next request from inside the answer.
    s_outstanding = -1;
    const int version = s_slot.opsVersion;
    const HelperOps* ops = s_slot.ops;
    const uintptr_t value = s_slot.requestValue;
    Unlock();
    if (version != 1) return 1;
    if (!ops || !ops->answer) return 0;
    return ops->answer(kSlot, static_cast<uintptr_t>(a), static_cast<uintptr_t>(b), value, &s_slot, ops);
}

int QuillViewHelperNative(EngineWord w, int count, const char* const* texts, EngineWord rowWord, int* kind,
                          EngineWord* value, EngineWord more1, EngineWord more2, EngineWord more3) {
    auto* row = reinterpret_cast<const HelperRecord*>(rowWord);
    Lock();
    // Rows are compared by name: two default rows share one method, and its slot holds the later.
    const bool mine = row && s_slot.helper && s_slot.state == kSessionRunning && s_slot.dataCallback &&
                      std::strcmp(row->name, s_slot.helper->name) == 0;
    const HelperDataCallback callback = s_slot.dataCallback;
    const uintptr_t argument = s_slot.dataArgument;
    Unlock();
    // Calls reach the helper only while its own session runs and it has set a data callback.
    if (!mine) return -1;
    return callback(static_cast<uintptr_t>(w), count, texts, argument, kind, value, static_cast<uintptr_t>(more1),
                    static_cast<uintptr_t>(more2), static_cast<uintptr_t>(more3));
}

void QuillViewStartDownloadSession() {
    Plugin* plugin = qv->plugin;
    if (!plugin) return;
    String8 address = plugin->GetParam("download_url").GetString();
    char extension[kSessionTypeSize];
    QuillViewDownloadExtension(address.Data(), extension, sizeof extension);
    String8 appHeader = plugin->GetParam("http_app_header").GetString();
    // Static strings own the folder and file names, because s_info keeps only pointers that the
    // helper reads after this function has returned.
    s_saveFolder = plugin->GetParam("save_folder").GetString();
    s_saveFile = plugin->GetParam("save_file").GetString();
    s_info.headers = QuillViewBuildHeaders(qv->hostKind != 0, appHeader.Data());
    s_info.saveFolder = s_saveFolder.Data();
    s_info.saveFile = s_saveFile.Data();
    s_info.flags = plugin->GetParam("flag").GetInt();
    s_info.words[0] = s_info.words[1] = s_info.words[2] = 0;
    const char* name = nullptr;
    // Without a helper for the extension no session starts.
    if (QuillViewFindHelper(extension, "", &name, nullptr) != 0) return;
    QuillViewStartHelperSession(name, "", address.Data(), 0, 0, 0);
}

int QuillViewHelperArgsHeld() { return s_argumentBlock != nullptr; }

const char* QuillViewHelperFirstArg() {
    // The second word holds count + 1, so a value above 1 means there is at least one string.
    return s_argumentBlock && s_argumentBlock[1] > 1 ? reinterpret_cast<const char*>(s_argumentBlock[2]) : nullptr;
}

int QuillViewHelperErrorCode() { return s_errorCode; }

int QuillViewSessionState() { return s_slot.state; }
const HelperRecord* QuillViewSessionHelper() { return s_slot.helper; }

// The library.

int qorQuillViewHelperFinishWithArgs(int flag, const char* mime, int count, const char* const* strings) {
    // Cleared first, so a type without a row leaves no handler from an earlier finish.
    s_finishRow = nullptr;
    for (const FinishRow& row : kFinishRows)
        if (ListHolds(row.mimeTypes, mime)) s_finishRow = &row;
    // Built before the end, because for a helper that was already running QuillViewEndSession
    // reaches QuillViewHelperGone, and with it the handler, before it returns.
    if (s_finishRow) BuildArguments(count, strings);
    return QuillViewEndSession(flag);
}

int qorQuillViewHelperFinish(int flag, int code) {
    // Stored before the end, as QuillViewHelperGone reads it and may run inside the call below.
    s_errorCode = code;
    return QuillViewEndSession(flag);
}

int qorQuillViewHelperRegisterOps(int version, const HelperOps* ops) {
    Lock();
    int result = -1;
    // Accepted only while a start is under way; later calls get -1, even from inside ops->start.
    // The pointer is kept, so the table must stay valid until the session is over.
    if (s_current >= 0) {
        s_slot.opsVersion = version;
        s_slot.ops = ops;
        result = 0;
    }
    Unlock();
    return result;
}

int qorQuillViewHelperRequestEngine(int flag, uintptr_t w1, uintptr_t w2, uintptr_t w3, uintptr_t w4,
                                    uintptr_t value) {
    Lock();
    int result;
    if (s_outstanding >= 0) result = kHelperBusy;
    else if (flag != 0) result = kHelperRefusedFlag;
    else if (s_slot.state != kSessionRunning) result = kHelperBusy;
    else {
        // The lock stays held over this call, so an answer from another thread waits until the
        // request value and s_outstanding are stored.
        result = qorQVUIHelperRequest(static_cast<EngineWord>(w1), static_cast<EngineWord>(w2),
                                      static_cast<EngineWord>(w3), static_cast<EngineWord>(w4));
        if (result == 0) {
            s_slot.requestValue = value;
            s_outstanding = kSlot;
        }
    }
    Unlock();
    return result;
}

int qorQuillViewHelperQueryEngine(uintptr_t, intptr_t* out, uintptr_t w1, uintptr_t w2, uintptr_t w3) {
    // Here the engine is not asked: the helper gets -1 as the value and 0 as the result.
    if (DownloadOnly()) {
        if (out) *out = -1;
        return 0;
    }
    return qorQVUIHelperQuery(out, static_cast<EngineWord>(w1), static_cast<EngineWord>(w2),
                              static_cast<EngineWord>(w3));
}

int qorQuillViewHelperOpenUrl(uintptr_t, const char* url, const char* target) {
    return qorQVUIOpenUrl(url, target, 0);
}

int qorQuillViewHelperSetDataCallback(int flag, HelperDataCallback function, uintptr_t argument) {
    if (flag != 0) return kHelperRefusedFlag;
    Lock();
    // Each new session begins with an empty slot, so a helper has to set this again every time.
    s_slot.dataCallback = function;
    s_slot.dataArgument = argument;
    Unlock();
    return 0;
}

const char* qorQuillViewHelperGetName(int flag) {
    if (flag != 0) return nullptr;
    Lock();
    // Returns the row's method, not its name, and null when the slot is idle.
    const char* name = s_slot.state != kSessionIdle && s_slot.helper ? s_slot.helper->method : nullptr;
    Unlock();
    return name;
}

int qorQuillViewHelperSetEngineLock(int value) {
    // Only the low byte counts and its lowest bit is flipped: 1 gives 0, while 0 and 0x100 give 1.
    qv->engineInput = (value & 0xff) ^ 1;
    return 0;
}

int qorQuillViewHelperGetAuthInfo(HelperAuthInfo* record) {
    if (!record) return 0;
    Plugin* plugin = qv->plugin;
    record->count = plugin ? plugin->GetParam("num_auth_info").GetInt() : 0;
    record->info = plugin ? plugin->GetParam("auth_info").GetInt() : 0;
    // Kept in a static string because the record receives only a pointer; the next call replaces
    // the text.
    s_authName = plugin ? plugin->GetParam("auth_name").GetString() : String8();
    record->name = s_authName.Length() ? s_authName.Data() : kDefaultAuthName;
    return 0;
}

namespace {
// Filled by position, so the order must match the fields of QuillViewHelperLibrary.
const QuillViewHelperLibrary kLibrary = {
    qorQuillViewHelperFinishWithArgs, qorQuillViewHelperFinish,         qorQuillViewHelperRegisterOps,
    qorQuillViewHelperRequestEngine,  qorQuillViewHelperQueryEngine,    qorQuillViewHelperOpenUrl,
    qorQuillViewHelperSetDataCallback, qorQuillViewHelperGetName,       qorQuillViewHelperSetEngineLock,
    qorQuillViewHelperGetAuthInfo,
};
}  // namespace

void QuillViewPublishHelperLibrary(bool publish) {
    if (publish) ModuleService::PublishLibrary(kQuillViewHelperLibraryName, &kLibrary);
    else ModuleService::WithdrawLibrary(kQuillViewHelperLibraryName, &kLibrary);
}
