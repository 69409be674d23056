// Plug-ins: a module of the shell with its resource container, pages and page script, loaded
// and unloaded as jobs by the plug-in manager. A `Plugin` owns everything a loaded plug-in holds;
// it is made on a job thread, listed and started on the main thread, and destroyed there.
#pragma once
#include <cstdint>

#include "hux/Export.h"
#include "hux/Handler.h"
#include "hux/Map.h"
#include "hux/Module.h"
#include "hux/String.h"
#include "hux/Surface.h"
#include "hux/Thread.h"

class Framework;
class MemoryPool;
class PhModel;
class PhScene;
class JsValueRef;
class PhWidget;
class Plugin;
class ResourceContainer;
struct AnimRunner;
struct GmoModel;
struct ResourceEntry;

// A typed parameter value. The integer is pointer-sized: parameters carry addresses.
class Variant {
public:
    enum Type : int32_t { kInt = 0, kFloat = 1, kString = 2 };

    Variant() = default;
    explicit Variant(intptr_t value) : type(kInt) { number.integer = value; }
    explicit Variant(float value) : type(kFloat) { number.real = value; }
    explicit Variant(const char* value) : type(kString), text(value) {}

    // The integer; a float truncated toward zero; 0 for a string.
    HUX_EXPORT intptr_t GetInt() const;
    // The float; an integer converted; 0.0 for a string.
    HUX_EXPORT float GetFloat() const;
    // A copy of the text of a string; empty otherwise.
    HUX_EXPORT String8 GetString() const;

    int32_t type = kInt;
    union {
        intptr_t integer;
        float real;
    } number = {0};
    String8 text;
};

using PluginParamMap = Map<String8, Variant>;
using PluginCallback = void (*)(Plugin* plugin);
using PluginDestroyHook = void (*)(uintptr_t data);
using PluginPageHook = void (*)(Plugin* plugin, ResourceEntry* page);
// Page walks: return 0 to stop.
using PluginPageVisitor = int (*)(Plugin* plugin, ResourceEntry* page, void* user);
using ResourceEntryVisitor = int (*)(ResourceEntry* entry, void* user);

// What to load. The framework copies it at once; the caller may free it on return.
struct PluginLoadParam {
    // Flag bits.
    static constexpr uint32_t kOpenFirstPage = 1u << 0;
    static constexpr uint32_t kActivateFirstPage = 1u << 1;
    static constexpr uint32_t kCacheTextures = 1u << 2;  // with bit 3 too: build them all at load
    static constexpr uint32_t kBuildTextures = 1u << 3;
    static constexpr uint32_t kDefaultFlags = kCacheTextures | kBuildTextures;

    HUX_EXPORT PluginLoadParam();
    HUX_EXPORT PluginLoadParam(const PluginLoadParam& source);
    PluginLoadParam& operator=(const PluginLoadParam&) = delete;

    String8 name;
    String8 callerName;
    PluginCallback create;
    PluginCallback start;
    PluginCallback stop;
    PluginCallback exit;
    String8 resourcePath;
    const void* resourceImage;  // a container image in memory, used in place
    int32_t drawPriority;
    uint32_t poolSize;          // bytes of an own memory pool; 0 for none
    MemoryPool* sharedPool;
    PluginParamMap params;
    String8 modulePath;
    int32_t interfaceVersion;
    uint32_t moduleOption;
    uint32_t flags;
    PluginDestroyHook destroyHook;
    uintptr_t destroyHookData;
};

// Version 1 of the interface table a plug-in module publishes.
struct PluginModuleInterface {
    PluginCallback create;
    PluginCallback start;
    PluginCallback stop;
    PluginCallback exit;
};

// One row of a plug-in's native function table; a row with a null name ends the table.
struct NativeFunctionEntry {
    const char* name;
    PhCallback function;
    void* user;
};

using NativeFunctionMap = Map<String8, int32_t>;
using AnimMap = Map<PhWidget*, AnimRunner*>;

// The page script of a plug-in: context, execution queue and the rest.
struct PluginScript;

class Plugin {
public:
    static constexpr int kDefaultTextureCount = 12;
    static constexpr int kDefaultSoundCount = 22;

    Plugin(Framework* framework, const PluginLoadParam& param);  // runs on a job thread
    ~Plugin();                                                   // runs on the main thread
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // Opens the first page when asked, then calls start; on the main thread.
    void Start();

    // The page script: set up from the container's main script (1, or 0 without a context),
    // its main code run, its execution queue stopped and its thread joined (before destruction,
    // without the framework lock; again is harmless), and the rest released.
    int SetupScript(const void* image, uint32_t size);
    int StartScript();
    void StopScriptQueue();
    void ReleaseScript();
    // Script wrappers (the framework lock held): a widget's (Scene, Button, Plane or Group;
    // undefined for other classes), a texture's and a page's, one per object while it lives.
    void WrapWidget(ResourceEntry* entry, JsValueRef* out);
    int FindWidgetWrapper(ResourceEntry* entry, JsValueRef* out);  // 1 when cached
    void WrapTexture(ResourceEntry* image, JsValueRef* out);
    void WrapPage(ResourceEntry* page, JsValueRef* out);
    static int OnWidgetDestroyed(PhHandler* widget, PhEvent* event, void* plugin);
    // The script timer, once a sub-frame (elapsed frames).
    void UpdateTimers(float elapsed);
    // Closes every page as a job at the front of the script queue; -1 without a queue.
    HUX_EXPORT int QueuePageCloseAll();
    // With flag 1 the page animations, anim runners and script timer stop (Resume with flag 1
    // restarts them); Suspend then calls back (when not null) in every case. The script queue
    // has its own suspend.
    HUX_EXPORT void Suspend(PluginDestroyHook callback, uintptr_t user, uint8_t flag);
    HUX_EXPORT void Resume(uintptr_t, uintptr_t, uint8_t flag);

    // A copy of the named parameter, or an integer 0.
    HUX_EXPORT Variant GetParam(const char* name) const;

    // Resources.
    void SetLanguage(int language);  // negative: the framework's language
    HUX_EXPORT const void* GetString(const char* name);
    HUX_EXPORT SurfaceRef GetTexture(ResourceEntry* entry);
    HUX_EXPORT SurfaceRef GetTextureByName(const char* name);
    GmoModel* GetModel(ResourceEntry* entry);
    HUX_EXPORT GmoModel* GetModelByName(const char* name);
    HUX_EXPORT ResourceEntry* FindSound(const char* name);
    int PlaySound(ResourceEntry* entry);
    HUX_EXPORT int PlaySoundByName(const char* name);
    void StopSound(ResourceEntry* entry);
    void StopSoundByName(const char* name);
    HUX_EXPORT void StopAllSounds();
    HUX_EXPORT PhWidget* GetWidget(ResourceEntry* entry);
    HUX_EXPORT PhWidget* FindWidgetByName(const char* name);
    HUX_EXPORT void SetNativeFunctionTable(const NativeFunctionEntry* table);
    // The current table's row of that name, or null.
    const NativeFunctionEntry* FindNativeEntry(const char* name) const;
    HUX_EXPORT const void* GetInterface(int32_t version);
    HUX_EXPORT void SetInterface(int32_t version, const void* table);

    // Pages (PageOpen and the other page calls are in hux/Page.h). Exported calls take
    // qorHuxGlobalLock themselves.
    HUX_EXPORT ResourceEntry* FindPage(const char* name);
    HUX_EXPORT PhScene* GetPageScene(ResourceEntry* page);
    HUX_EXPORT PhScene* GetPageSceneByName(const char* name);
    HUX_EXPORT void SetPageViewSize(ResourceEntry* page, int32_t width, int32_t height);
    HUX_EXPORT void SetPageViewSizeByName(const char* name, int32_t width, int32_t height);
    HUX_EXPORT ResourceEntry* GetFirstOpenPage();
    HUX_EXPORT ResourceEntry* GetLastOpenPage();
    HUX_EXPORT void ForEachPage(PluginPageVisitor visitor, void* user);
    HUX_EXPORT void SetDrawPriority(int32_t priority);
    // The widget factory: builds an entry below a page, and its children where its class
    // takes them. References that give nothing leave the element as it was (or its default).
    void BuildWidget(ResourceEntry* entry, PhWidget* parent);
    void SetWidgetTexture(PhWidget* widget, int element, const void* ref, const SurfaceRef* fallback);
    void SetWidgetText(PhWidget* widget, int element, const void* ref);
    void SetWidgetModel(PhModel* widget, const void* ref);
    // Event references: 1 "native:", 2 "script:", 0 another text, -1 malformed.
    int ParseEventRef(const char* text, String8* first, String8* name);
    PhCallback FindNativeFunction(const char* name);
    // Fires an event reference (event text, focus target or animation) for a widget.
    void FireEventRef(PhWidget* widget, const void* ref);
    // Pre-order walk of an entry's subtree: 1 when complete, 0 when the visitor stopped it.
    int ForEachEntry(ResourceEntry* entry, ResourceEntryVisitor visitor, void* user);
    // Animations: at most one runner per widget.
    void StartAnim(PhWidget* widget, ResourceEntry* anim);
    HUX_EXPORT void StartAnimByName(PhWidget* widget, const char* name);
    HUX_EXPORT void StopAnim(PhWidget* widget);
    static int OnAnimWidgetGone(PhHandler* widget, PhEvent* event, void* plugin);

    uint8_t m_initialised = 0;
    String8 m_name;
    String8 m_callerName;
    PluginCallback m_create;
    PluginCallback m_start;
    PluginCallback m_stop;
    PluginCallback m_exit;
    QorHuxModuleHandle* m_module = nullptr;  // the module's handle cell
    const NativeFunctionEntry* m_nativeTable = nullptr;
    int32_t m_nativeRowCount = 0;
    NativeFunctionMap m_nativeNames;
    InterfaceMap m_interfaces;
    AnimMap m_anims;
    ResourceContainer* m_container = nullptr;
    void* m_pictureBlock = nullptr;
    void* m_modelBlock = nullptr;
    void* m_soundBlock = nullptr;
    SurfaceRef m_defaultTextures[kDefaultTextureCount];
    ResourceEntry* m_defaultSounds[kDefaultSoundCount] = {};
    PluginScript* m_script = nullptr;
    void* m_poolMemory = nullptr;
    MemoryPool* m_pool = nullptr;
    PluginParamMap m_params;
    uint32_t m_flags;
    PluginDestroyHook m_destroyHook;
    uintptr_t m_destroyHookData;
    ResourceEntry* m_activePage = nullptr;
    int32_t m_drawPriority;
    uint8_t m_soundEnabled = 1;
    PluginPageHook m_pageOpenHook = nullptr;
    PluginPageHook m_pageActivateHook = nullptr;
    PluginPageHook m_pageCloseHook = nullptr;
    const void* m_image;

    Framework* m_framework;
    // Serialises the container's file, the caches filled from it and the native and interface
    // maps: the job, main and script threads all reach them.
    QorCriticalSection m_lock;
};

using PluginLoadCallback = void (*)(Plugin* plugin);
using PluginUnloadCallback = void (*)(const char* name);

extern "C" {
// Queues the load; the callback runs on the main thread once the plug-in is listed and started.
HUX_EXPORT void qorHuxLoadPlugin(const PluginLoadParam* param, PluginLoadCallback callback);
// Detach the plug-in and queue its unload; the callback runs on the main thread right before
// the plug-in is destroyed.
HUX_EXPORT void qorHuxUnloadPlugin(Plugin* plugin, PluginUnloadCallback callback);
HUX_EXPORT void qorHuxUnloadPluginByName(const char* name, PluginUnloadCallback callback);
// The first listed plug-in of that name, or null.
HUX_EXPORT Plugin* qorHuxFindPlugin(const char* name);
HUX_EXPORT void qorHuxSetPluginsLanguage(int language);
}
