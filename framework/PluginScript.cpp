// The page script of a plug-in: set-up, main code, the execution queue, wrappers of widgets,
// textures and pages, script event references and teardown.
#include <cstring>

#include "framework/AnimRunner.h"
#include "framework/PageBuild.h"
#include "framework/ResourceFormat.h"
#include "framework/ScriptHost.h"
#include "hux/DebugPrint.h"
#include "hux/Page.h"
#include "hux/Plugin.h"
#include "hux/Widget.h"
#include "huxhost/Sanitizers.h"
#include "script/JsContextState.h"

namespace {

constexpr int kQueuePriority = 68;
// WrapWidget registers the destroy listener under this value and ReleaseScript clears it under the
// same one, so both must keep using it.
constexpr uint32_t kDestroyListener = 0x100003;

// The script thread's stack: every nesting level the engine allows at this build's cost per
// level, plus the deepest native path a script reaches (a page opened at the factory's depth
// bound, decoding its pictures). Sanitizers take many times the optimised cost.
#if HUX_SANITIZED
constexpr size_t kPerLevelCost = 16 * JsContextState::kHostStackPerNesting;
constexpr size_t kNativePath = 1024 * 1024;
#else
constexpr size_t kPerLevelCost = JsContextState::kHostStackPerNesting;
constexpr size_t kNativePath = 128 * 1024;
#endif
constexpr size_t kMinimumStack = 51200;
constexpr size_t kWantedStack = JsContextState::kMaxNesting * kPerLevelCost + kNativePath;
// The larger figure wins, so lowering kMaxNesting can never take the stack below kMinimumStack.
// The result is narrowed to int, so the sum has to stay within that range.
constexpr int kScriptStackSize = static_cast<int>(kWantedStack > kMinimumStack ? kWantedStack : kMinimumStack);

// SetupScript interns entry n as names[n], so the order must follow the name indices of namespace
// script. A missing entry would be a null pointer, and Length16 would read through it.
constexpr const char16_t* kNameTexts[script::kNameCount] = {
    u"visible",     u"parent",       u"children",    u"onInit",      u"onCancel",     u"texture",
    u"onPush",      u"onFocusIn",    u"onFocusOut",  u"onFocusLeft", u"onFocusRight", u"onFocusUp",
    u"onFocusDown", u"onActivate",   u"stringtable", u"texturetable", u"pagetable",   u"animtable",
    u"soundtable",  u"name",         u"root"};

int32_t Length16(const char16_t* text) {
    int32_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

// A missing key may come back as null or as End, so both are tested. The count is not raised: the
// caller has to Set the value into a reference of its own.
JsValue* Cached(ScriptObjectMap& map, const void* key) {
    auto* node = map.Find(reinterpret_cast<uintptr_t>(key));
    return node != nullptr && node != map.End() ? node->value : nullptr;
}

// Stores a new value with the map's count; false (value dropped) without memory.
bool Cache(ScriptObjectMap& map, const void* key, JsValue* value) {
    // The node goes in with a null value, so the count is raised only once there is a node to hold
    // it. Callers look the key up with Cached first, since overwriting a stored value would lose
    // its count.
    auto inserted = map.Insert(reinterpret_cast<uintptr_t>(key), nullptr);
    if (inserted.node == nullptr) return false;
    ++value->m_refCount;
    inserted.node->value = value;
    return true;
}

// Drops every value of a map; on the script thread, after the queue has ended.
void ReleaseAll(ScriptObjectMap& map) {
    // Each round starts again from Begin because Erase removes the node it is given. The value is
    // read before the erase and released once the map no longer refers to it.
    while (map.Count() > 0) {
        auto* node = map.Begin();
        JsValue* value = node->value;
        map.Erase(node);
        JsValue::Release(value);
    }
}

// Script event reference: (name copy, plug-in, widget entry).
void RunScriptEventJob(void* nameCopy, void* plugin, uint32_t, uint8_t run);

}  // namespace

namespace script {

PluginScript* Of(Plugin* plugin) { return plugin != nullptr ? plugin->m_script : nullptr; }

// Valid only after SetupScript has stored the plug-in as the context's user data.
Plugin* PluginOf(JsContextRef* cx) { return static_cast<Plugin*>(JsContext::GetUserData(cx)); }

PhWidget* WidgetOf(ResourceEntry* entry) { return static_cast<PhWidget*>(AttachedObject(entry)); }

int TypeError(JsContextRef* cx, JsValueRef* result, const char* method) {
    result->Set(JsContext::NewError(cx, kJsTypeError, method));
    return 0;
}

// Script functions and native functions are separate classes, so testing only one would turn away
// handlers of the other kind.
bool IsFunction(JsValue* value) {
    return JsValue::IsClass(value, JsScriptFunction::ClassName()) || JsValue::IsClass(value, JsNativeFunction::ClassName());
}

// The single argument is borrowed from the context's cached object and has to be handed back after
// the call. Whatever the handler returns is dropped with the local reference.
void CallHandler(JsContextRef* cx, JsValue* function, JsValue* self) {
    JsValueRef argument;
    JsContext::TakeCachedObject(&argument, cx);
    JsValue* argv[1] = {argument.Get()};
    JsValueRef result;
    JsContext::CallFunction(cx, function, self, 1, argv, &result);
    JsContext::ReturnCachedObject(cx, argument.Get());
}

JsValue* NewString8(JsContextRef* cx, const char* text) {
    const size_t length = std::strlen(text);
    JsString* s = JsString::Allocate(static_cast<int32_t>(length));
    if (s == nullptr) return nullptr;
    // Each byte becomes one character, with no UTF-8 decoding. The cast to uint8_t stops sign
    // extension where char is signed: byte 0xE9 stays 0x00E9 instead of turning into 0xFFE9.
    for (size_t i = 0; i < length; ++i) s->m_text[i] = static_cast<uint8_t>(text[i]);
    JsValue* value = JsContext::NewString(cx, s);
    JsString::Release(s);
    return value;
}

JsAtom* Intern8(JsContextRef* cx, const char* text) {
    char16_t wide[64];
    const size_t length = std::strlen(text);
    // The buffer must also hold the terminator, so 63 characters fit and 64 give null. The loop
    // below copies the terminator too, hence its <=.
    if (length >= sizeof wide / sizeof wide[0]) return nullptr;
    for (size_t i = 0; i <= length; ++i) wide[i] = static_cast<uint8_t>(text[i]);
    return JsContext::InternName(cx, wide, static_cast<int32_t>(length));
}

// The caller holds qorHuxGlobalLock, because OnWidgetDestroyed appends to the same list under it.
// The counts move along with the pointers and are not changed here.
void TakeReleases(PluginScript* s, Vector<JsValue*>& out) {
    if (s->releases.Count() == 0) return;
    for (JsValue* value : s->releases) out.PushBack(value);
    s->releases.Clear();
}

void DropReleases(Vector<JsValue*>& doomed) {
    for (JsValue* value : doomed) JsValue::Release(value);
}

// The list is emptied under the lock and the values are released after it is dropped, so the lock
// covers only the copying of pointers. Call it on the script thread, the one place where deferred
// counts may go.
void DrainReleases(Plugin* plugin) {
    PluginScript* s = Of(plugin);
    if (s == nullptr) return;
    Vector<JsValue*> doomed;
    qorHuxGlobalLock.Lock();
    TakeReleases(s, doomed);
    qorHuxGlobalLock.Unlock();
    DropReleases(doomed);
}

}  // namespace script

using script::Of;

int Plugin::SetupScript(const void* image, uint32_t size) {
    auto* s = new PluginScript;
    if (s == nullptr) return 0;
    // Failure shows only in an empty handle. m_script is still unset at this point, so a failed
    // set-up leaves the plug-in with no script state.
    JsContextState::CreateFromImage(&s->context, image, size);
    if (!s->context) {
        delete s;
        return 0;
    }
    // Stored before the Install calls below, which are given only the plug-in and reach the script
    // state through it.
    m_script = s;
    JsContextRef* cx = &s->context;
    JsContext::SetUserData(cx, this);
    s->cache = new ScriptWrapperCache;
    // All prototypes have to exist before the next loop links them and before methods are
    // installed.
    for (JsValueRef& proto : s->prototypes) proto.Set(JsContext::NewObject(cx));
    for (int p : {script::kProtoScene, script::kProtoPlane, script::kProtoButton})
        JsValue::SetPrototype(s->prototypes[p].Get(), s->prototypes[script::kProtoWidget].Get());
    for (int n = 0; n < script::kNameCount; ++n)
        s->names[n] = JsContext::InternName(cx, kNameTexts[n], Length16(kNameTexts[n]));
    // The standard globals go in first, then the plug-in's own methods and its "resource" and
    // "timer" globals.
    JsContext::InstallStandardGlobals(cx);
    script::InstallWidgetMethods(this);
    script::InstallResourceMethods(this);
    script::InstallTimerMethods(this);
    if (m_container != nullptr) JsContext::SetGlobal(cx, "resource", script::NewResource(this));
    // The plug-in keeps its own reference, so UpdateTimers still reaches this timer if the script
    // assigns something else to the global.
    s->timer.Set(script::NewTimer(this));
    JsContext::SetGlobal(cx, "timer", s->timer.Get());
    s->widgetCount = 0;
    return 1;
}

// Runs the main code on the calling thread while the queue slot is still empty, so events posted
// meanwhile are refused and cannot run alongside it. The queue is made whatever Run returns, and a
// second call keeps the existing one.
int Plugin::StartScript() {
    PluginScript* s = m_script;
    if (s == nullptr || !s->context) return -4;
    const int result = JsContext::Run(&s->context);
    script::DrainReleases(this);
    if (s->queue == nullptr) {
        auto* queue = new JsExecQueue(kQueuePriority, kScriptStackSize);
        // The queue is built before the lock is taken; only the store needs it, since
        // FireScriptRef posts through this slot under the same lock.
        CriticalScope hold(qorHuxGlobalLock);
        s->queue = queue;
    }
    return result;
}

void Plugin::StopScriptQueue() {
    PluginScript* s = m_script;
    if (s == nullptr) return;
    JsExecQueue* queue;
    {
        CriticalScope hold(qorHuxGlobalLock);
        queue = s->queue;
        s->queue = nullptr;  // posts from now on are refused
    }
    // Deleted outside the lock on purpose: a running job such as RunScriptEventJob takes that
    // lock, so waiting here for the thread while holding it would deadlock.
    if (queue != nullptr) JsExecQueue::Delete(&queue);
}

void Plugin::ReleaseScript() {
    PluginScript* s = m_script;
    if (s == nullptr) return;
    // The queue goes first so that no job can use the wrappers, names or prototypes while they are
    // taken down below.
    StopScriptQueue();
    // The thread has ended: this thread is the script thread now.
    script::DrainReleases(this);
    {
        CriticalScope hold(qorHuxGlobalLock);
        for (script::PendingBinding* binding : s->bindings) delete binding;
        s->bindings.Clear();
        // Wrappers of widgets still alive must not be unlinked later by their destroy listener.
        for (auto* node = s->cache->widgets.Begin(); node != s->cache->widgets.End();
             node = s->cache->widgets.Next(node)) {
            if (PhWidget* widget = script::WidgetOf(reinterpret_cast<ResourceEntry*>(node->key)))
                widget->SetCallback(kDestroyListener, nullptr, nullptr);
        }
        // From here on Of gives null, and calls such as WrapWidget and UpdateTimers return without
        // doing anything.
        m_script = nullptr;
    }
    // Wrappers, names, prototypes and the timer all belong to the context, so they are released
    // while it still exists.
    ReleaseAll(s->cache->widgets);
    ReleaseAll(s->cache->pages);
    ReleaseAll(s->cache->textures);
    delete s->cache;
    JsAtom::Release(s->contextMenuName);
    for (int n = script::kNameCount - 1; n >= 0; --n) JsAtom::Release(s->names[n]);
    for (int p = script::kProtoCount - 1; p >= 0; --p) s->prototypes[p].Clear();
    s->timer.Clear();
    delete s;  // the context handle goes last
}

// Looks only in the cache and never makes a wrapper. A null out turns the call into a plain test
// for presence.
int Plugin::FindWidgetWrapper(ResourceEntry* entry, JsValueRef* out) {
    PluginScript* s = m_script;
    if (s == nullptr) return 0;
    JsValue* value = Cached(s->cache->widgets, entry);
    if (value == nullptr) return 0;
    if (out != nullptr) out->Set(value);
    return 1;
}

void Plugin::WrapWidget(ResourceEntry* entry, JsValueRef* out) {
    PluginScript* s = m_script;
    if (s == nullptr) return;
    if (JsValue* cached = Cached(s->cache->widgets, entry)) {
        out->Set(cached);
        return;
    }
    PhWidget* widget = script::WidgetOf(entry);
    const int proto = widget != nullptr ? script::ProtoOf(widget) : -1;
    // An entry with no attached widget, or with a widget that has no prototype of its own, is
    // shown to the script as undefined.
    if (proto < 0) {
        out->Set(JsContext::NewUndefined(&s->context));
        return;
    }
    JsValue* value = script::NewWidgetWrapper(this, entry, proto);
    if (value == nullptr) return;
    out->Set(value);
    // The caller's reference is set before caching, so it stays usable when the cache has no
    // memory. The listener exists only to take the cache entry out again, so an uncached wrapper
    // needs none.
    if (Cache(s->cache->widgets, entry, value)) widget->SetCallback(kDestroyListener, &Plugin::OnWidgetDestroyed, this);
}

void Plugin::WrapTexture(ResourceEntry* image, JsValueRef* out) {
    PluginScript* s = m_script;
    if (s == nullptr) return;
    if (JsValue* cached = Cached(s->cache->textures, image)) {
        out->Set(cached);
        return;
    }
    JsValue* value = script::NewTexture(this, image);
    if (value == nullptr) {
        out->Set(JsContext::NewUndefined(&s->context));
        return;
    }
    out->Set(value);
    // Unlike WrapWidget this registers no destroy listener; the map's count holds the wrapper
    // until ReleaseScript empties the cache.
    Cache(s->cache->textures, image, value);
}

void Plugin::WrapPage(ResourceEntry* page, JsValueRef* out) {
    PluginScript* s = m_script;
    if (s == nullptr) return;
    if (JsValue* cached = Cached(s->cache->pages, page)) {
        out->Set(cached);
        return;
    }
    JsValue* value = script::NewPage(this, page);
    // On failure out keeps what the caller passed in, where WrapTexture would set it to undefined.
    if (value == nullptr) return;
    out->Set(value);
    Cache(s->cache->pages, page, value);
}

// Runs wherever the widget is destroyed, with the framework lock held: the wrapper leaves the
// cache here, its count waits for the script thread.
int Plugin::OnWidgetDestroyed(PhHandler* widget, PhEvent*, void* user) {
    auto* plugin = static_cast<Plugin*>(user);
    PluginScript* s = plugin->m_script;
    if (s == nullptr) return 0;
    // The framework lock is already held here, so it must allow the same thread to enter again.
    CriticalScope hold(qorHuxGlobalLock);
    // The widget's user word holds its resource entry, the same key under which WrapWidget cached
    // the wrapper.
    auto* entry = static_cast<ResourceEntry*>(static_cast<PhWidget*>(widget)->m_userWord);
    auto* node = s->cache->widgets.Find(reinterpret_cast<uintptr_t>(entry));
    if (node == nullptr || node == s->cache->widgets.End()) return 0;
    JsValue* value = node->value;
    // The key is an address: a node left behind would hand the old wrapper to a new entry placed
    // at the same address.
    s->cache->widgets.Erase(node);
    // The map's count passes to the list as it is, neither raised nor released, until
    // DrainReleases drops it.
    if (!s->releases.PushBack(value)) {
        // No room to defer: on the script thread the count can go now; elsewhere it stays.
        if (s->queue != nullptr && s->queue->OnQueueThread()) JsValue::Release(value);
    }
    return 0;
}

void Plugin::UpdateTimers(float elapsed) {
    PluginScript* s = m_script;
    if (s == nullptr || !s->timer.IsObject()) return;
    script::TickTimer(this, s->timer.Get(), elapsed);
}

namespace {

// The page scenes, anim runners and timer of a plug-in stopped or started; global lock held.
void HoldAnimations(Plugin* plugin, bool suspend) {
    // Pages with no attached scene have nothing to hold and are skipped.
    ForEachTableChild(plugin->m_container, rco::kTypePageTable, [suspend](ResourceEntry* page) {
        if (auto* scene = static_cast<PhWidget*>(AttachedObject(page)))
            suspend ? scene->SuspendAnimations(uint8_t{1}) : scene->ResumeAnimations(uint8_t{1});
    });
    if (PluginScript* s = plugin->m_script) script::EnableTimer(s->timer.Get(), !suspend);
    for (auto* node = plugin->m_anims.Begin(); node != nullptr && node != plugin->m_anims.End();
         node = plugin->m_anims.Next(node))
        suspend ? AnimRunner::Suspend(node->value) : AnimRunner::Resume(node->value);
}

}  // namespace

void Plugin::Suspend(PluginDestroyHook callback, uintptr_t user, uint8_t flag) {
    if (flag != 0) {
        CriticalScope hold(qorHuxGlobalLock);
        HoldAnimations(this, true);
    }
    // The callback runs even when flag is 0, and only after the lock has been dropped.
    if (callback != nullptr) callback(user);
}

void Plugin::Resume(uintptr_t, uintptr_t, uint8_t flag) {
    if (flag == 0) return;
    CriticalScope hold(qorHuxGlobalLock);
    HoldAnimations(this, false);
}

int Plugin::QueuePageCloseAll() {
    PluginScript* s = m_script;
    if (s == nullptr) return -1;
    CriticalScope hold(qorHuxGlobalLock);
    // Posted to the front, so the close overtakes events that are already waiting. The job owns
    // nothing, so a call with run 0 can simply return.
    return JsExecQueue::PostFront(
        &s->queue,
        [](void* plugin, void*, uint32_t, uint8_t run) {
            if (run == 0) return;
            script::DrainReleases(static_cast<Plugin*>(plugin));
            PageCloseAll(static_cast<Plugin*>(plugin));
        },
        this, nullptr, 0, 0);
}

namespace {

// Owns nameCopy and has to free it on each way out, including a call with run 0, which only cleans
// up.
void RunScriptEventJob(void* nameCopy, void* pluginWord, uint32_t, uint8_t run) {
    auto* name = static_cast<char*>(nameCopy);
    auto* plugin = static_cast<Plugin*>(pluginWord);
    PluginScript* s = Of(plugin);
    if (run == 0 || s == nullptr) {
        qorHuxFree(nameCopy);
        return;
    }
    script::DrainReleases(plugin);
    ResourceEntry* entry;
    // The entry sits right behind the terminator, at an offset that depends on the name and may be
    // unaligned, so it is copied out instead of read through a cast pointer.
    std::memcpy(&entry, name + std::strlen(name) + 1, sizeof entry);
    JsValueRef wrapper;
    // WrapWidget changes the widget map, which OnWidgetDestroyed edits under this lock from
    // whichever thread destroys a widget. It is released before the handler runs, so script code
    // does not hold it.
    qorHuxGlobalLock.Lock();
    plugin->WrapWidget(entry, &wrapper);
    qorHuxGlobalLock.Unlock();
    if (wrapper.Type() != kJsUndefined) {
        JsContextRef* cx = &s->context;
        JsValueRef function;
        // The handler is looked up by name when the job runs, not when it is posted; a name that
        // is no function by then is ignored.
        JsContext::GetGlobal(&function, cx, name);
        if (!script::IsFunction(function.Get())) {
            qorHuxFree(nameCopy);
            return;
        }
        script::CallHandler(cx, function.Get(), wrapper.Get());
    }
    qorHuxFree(nameCopy);
}

}  // namespace

// A script reference: the name and the widget's entry travel in one block the job frees.
void FireScriptRef(Plugin* plugin, PhWidget* widget, const String8& name) {
    PluginScript* s = Of(plugin);
    if (s == nullptr || widget == nullptr) return;
    const size_t length = static_cast<size_t>(name.Length());
    // Name, terminator, then the entry pointer: a name of 5 characters puts the pointer at offset
    // 6, and with 8-byte pointers the block takes 14 bytes.
    auto* block = static_cast<char*>(qorHuxMalloc(length + 1 + sizeof(void*)));
    if (block == nullptr) return;
    std::memcpy(block, name.CStr(), length + 1);
    ResourceEntry* entry = static_cast<ResourceEntry*>(widget->m_userWord);
    std::memcpy(block + length + 1, &entry, sizeof entry);
    // Posts hold the framework lock: the queue slot is cleared under it before the queue goes.
    // A refused job is never called: what it owns is freed here.
    CriticalScope hold(qorHuxGlobalLock);
    if (JsExecQueue::Post(&s->queue, &RunScriptEventJob, block, plugin, 0, 0) < 0) qorHuxFree(block);
}
