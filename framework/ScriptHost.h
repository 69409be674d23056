// The page script of a plug-in: its script block, the wrapper caches and the script classes
// of widgets, resources and timers.
//
// Threads: a context is only touched by the thread that runs script (the loading thread before
// the execution queue exists, the queue's thread while it runs, the destroying thread after the
// join). Other threads reach the script block only under qorHuxGlobalLock, to unlink wrappers
// from the caches (their counts wait on the release list for the script thread) and to post.
#pragma once
#include <cstdint>

#include "hux/String.h"
#include "hux/Vector.h"
#include "hux/JsContext.h"
#include "hux/JsExecQueue.h"
#include "hux/Map.h"
#include "hux/Surface.h"

class PhWidget;
class Plugin;
struct ResourceEntry;

struct JsHeapAllocator {
    static void* Allocate(size_t bytes) { return JsHeap::Alloc(bytes); }
    static void Free(void* block) { JsHeap::Free(block); }
};

// Native object address -> script value; holds one count on each value. Changed only under
// qorHuxGlobalLock.
using ScriptObjectMap = Map<uintptr_t, JsValue*, JsHeapAllocator>;

struct ScriptWrapperCache {
    ScriptObjectMap textures;
    ScriptObjectMap pages;
    ScriptObjectMap widgets;
};

namespace script {

enum Proto : int {
    kProtoWidget, kProtoScene, kProtoPlane, kProtoButton, kProtoResource, kProtoTextureTable, kProtoTexture,
    kProtoPageTable, kProtoPage, kProtoAnimTable, kProtoAnim, kProtoSoundTable, kProtoSound, kProtoIntervalId,
    kProtoTimer, kProtoCount
};

enum Name : int {
    kVisible, kParent, kChildren, kOnInit, kOnCancel, kTexture, kOnPush, kOnFocusIn, kOnFocusOut, kOnFocusLeft,
    kOnFocusRight, kOnFocusUp, kOnFocusDown, kOnActivate, kStringTable, kTextureTable, kPageTable, kAnimTable,
    kSoundTable, kName, kRoot, kNameCount
};

// A "script:" reference of a page being opened on another thread, bound by a job.
struct PendingBinding {
    ResourceEntry* entry;
    int32_t name;      // the property's Name
    String8 function;  // the global's name
};

}  // namespace script

struct PluginScript {
    JsContextRef context;
    JsValueRef timer;
    JsExecQueue* queue = nullptr;
    int32_t widgetCount = 0;
    JsValueRef prototypes[script::kProtoCount];
    JsAtom* names[script::kNameCount] = {};
    JsAtom* contextMenuName = nullptr;
    ScriptWrapperCache* cache = nullptr;

    // Guarded by qorHuxGlobalLock: wrapper counts unlinked off the script thread, and bindings
    // waiting for the bind job (posted when the list becomes non-empty).
    Vector<JsValue*> releases;
    Vector<script::PendingBinding*> bindings;
    // Pages Page.open charged to the widget count, with their cost; refunded on any close.
    Map<uintptr_t, int32_t> charged;
};

namespace script {

PluginScript* Of(Plugin* plugin);
// The plug-in whose context this is (its user data).
Plugin* PluginOf(JsContextRef* cx);
// Drops the counts of the release list; on the script thread.
void DrainReleases(Plugin* plugin);
// The same in two steps, so that a job takes the lock once: the list moved out (lock held),
// then its counts dropped (lock released).
void TakeReleases(PluginScript* s, Vector<JsValue*>& out);
void DropReleases(Vector<JsValue*>& doomed);
// The widget attached to an entry, or null; the caller holds qorHuxGlobalLock.
PhWidget* WidgetOf(ResourceEntry* entry);
// Sets a TypeError named after the method ("Page.open()") as the result; 0.
int TypeError(JsContextRef* cx, JsValueRef* result, const char* method);
// Script or native function values: the only ones handlers and intervals call.
bool IsFunction(JsValue* value);
// Calls a handler with `self` as this and the context's cached event object as its argument.
void CallHandler(JsContextRef* cx, JsValue* function, JsValue* self);
// A new string value of 8-bit text (each byte one unit).
JsValue* NewString8(JsContextRef* cx, const char* text);
// An atom of 8-bit text with one count for the caller; null when memory runs out.
JsAtom* Intern8(JsContextRef* cx, const char* text);

// Class set-up, per family: method tables on the prototypes.
void InstallWidgetMethods(Plugin* plugin);
void InstallResourceMethods(Plugin* plugin);
void InstallTimerMethods(Plugin* plugin);
// Objects made by the host.
JsValue* NewWidgetWrapper(Plugin* plugin, ResourceEntry* entry, int proto);
JsValue* NewTexture(Plugin* plugin, ResourceEntry* image);
JsValue* NewPage(Plugin* plugin, ResourceEntry* page);
JsValue* NewResource(Plugin* plugin);
JsValue* NewTimer(Plugin* plugin);
// Timer tick and the timer's enabled byte.
void TickTimer(Plugin* plugin, JsValue* timer, float elapsed);
void EnableTimer(JsValue* timer, bool enabled);
// The texture of a Texture value; empty for anything else.
SurfaceRef TextureOf(JsValue* value);
// The script class of a widget (kProtoWidget for a Group), or -1 for none.
int ProtoOf(PhWidget* widget);
// Refunds what Page.open charged for a page that is closing (global lock held).
void RefundPage(Plugin* plugin, ResourceEntry* page);

}  // namespace script

// Binds a "script:" reference of a page being built (framework lock held).
void BindScriptRef(Plugin* plugin, PhWidget* widget, ResourceEntry* entry, const char* property,
                   const String8& function);
// Posts a "script:" reference fired for a widget.
void FireScriptRef(Plugin* plugin, PhWidget* widget, const String8& name);

namespace script {
// The widget entry a widget wrapper holds, or null for another value.
ResourceEntry* EntryOfWrapper(JsValue* value);
}  // namespace script
