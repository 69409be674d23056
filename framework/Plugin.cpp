// The plug-in object: built on a job thread from its load parameters, started and destroyed on
// the main thread.
#include "hux/Plugin.h"

#include "framework/PluginInternal.h"
#include "framework/PluginPages.h"
#include "framework/ResourceFormat.h"
#include "models/GmoModel.h"
#include "hux/DebugPrint.h"
#include "hux/Framework.h"
#include "hux/Heap.h"
#include "hux/MemoryPool.h"
#include "hux/Module.h"
#include "hux/ResourceContainer.h"

namespace {

// Builds a plug-in by choosing a memory pool, opening the resource container, preloading from it,
// loading an optional module, then calling the create callback and starting the script. Start
// opens the first page before the start callback runs. The destructor undoes this in a fixed
// order: script queue, pages, voices, cached textures and models, container, own pool, script, and
// the module last. The slots attached to the container's entries are the shared state: GetTexture
// and GetModel fill them, and the destructor empties them.
constexpr uint32_t kPoolAlignment = 16;

// Fetches a section of an on-demand container into *block, between the system's load hooks.
void ReadBlock(ResourceContainer* container, uint32_t tableType, void** block) {
    SystemLoadScope scope;
    uint32_t size;
    // A failed read leaves the block null. Fetch then reads pictures and models entry by entry,
    // while PlaySound plays nothing.
    if (ResourceContainer::ReadBlock(container, tableType, block, &size) != ResourceResult::kOk) *block = nullptr;
}

}  // namespace

// A step that fails here does not stop construction: it leaves its member null or unchanged, and
// later code tests for that.
Plugin::Plugin(Framework* framework, const PluginLoadParam& param)
    : m_create(param.create),
      m_start(param.start),
      m_stop(param.stop),
      m_exit(param.exit),
      m_params(param.params),
      m_flags(param.flags),
      m_destroyHook(param.destroyHook),
      m_destroyHookData(param.destroyHookData),
      m_drawPriority(param.drawPriority),
      m_image(param.resourceImage),
      m_framework(framework) {
    m_name.AssignFrom(param.name);
    m_callerName.AssignFrom(param.callerName);
    const int language = framework != nullptr ? framework->Language() : 0;

    // Memory pool: an own one, else the one to share, else the framework's.
    if (param.poolSize != 0) {
        // If poolSize is non-zero but the memory or the pool object cannot be had, m_pool is still
        // null and the choice falls through to the shared pool, then to the framework's.
        m_poolMemory = qorHuxMemalign(kPoolAlignment, param.poolSize);
        if (m_poolMemory != nullptr) m_pool = new MemoryPool(m_poolMemory, param.poolSize, m_name.CStr());
        // Clearing m_poolMemory matters beyond this point: the destructor takes a non-null value
        // to mean that m_pool is the plug-in's own.
        if (m_pool == nullptr) {
            qorHuxFree(m_poolMemory);
            m_poolMemory = nullptr;
        }
    }
    if (m_pool == nullptr) m_pool = param.sharedPool;
    if (m_pool == nullptr && framework != nullptr) m_pool = framework->Pool();

    // Container: the plug-in goes on without one when it does not open.
    if (m_image != nullptr) {
        const int result = ResourceContainer::OpenImage(m_image, language, &m_container);
        if (result != ResourceResult::kOk) qorHuxPrintf("Error: resource Data load failed (ret=%d).", result);
    } else if (param.resourcePath.Length() != 0) {
        int result;
        {
            SystemLoadScope scope;
            result = ResourceContainer::Open(param.resourcePath.CStr(), kResourceOnDemand, 0, language,
                                             &m_container, nullptr);
        }
        if (result != ResourceResult::kOk)
            qorHuxPrintf("Error: resource load failed (file=%s, ret=%d).", param.resourcePath.CStr(), result);
    }

    // Only a container opened from a path needs its data fetched; with an image, Fetch and
    // PlaySound go to the container directly.
    if (m_container != nullptr && m_image == nullptr) {
        ReadBlock(m_container, rco::kTypeSoundTable, &m_soundBlock);
        ReadBlock(m_container, rco::kTypeModelTable, &m_modelBlock);
        // GetModel leaves each loaded model in its entry's slot, so the packed table can be freed
        // right after. The sound block stays until the destructor, because PlaySound has no other
        // source for a container opened from a path.
        ForEachTableChild(m_container, rco::kTypeModelTable, [this](ResourceEntry* entry) { GetModel(entry); });
        ResourceContainer::FreeBlock(m_modelBlock);
        m_modelBlock = nullptr;
        // Every bit of kDefaultFlags has to be set, not just one of them. Only then are all
        // pictures decoded now and the file closed.
        if ((m_flags & PluginLoadParam::kDefaultFlags) == PluginLoadParam::kDefaultFlags) {
            ReadBlock(m_container, rco::kTypePictureTable, &m_pictureBlock);
            // The cache keeps its own reference; the one made for this call goes here.
            ForEachTableChild(m_container, rco::kTypePictureTable,
                              [this](ResourceEntry* entry) { GetTexture(entry); });
            ResourceContainer::FreeBlock(m_pictureBlock);
            m_pictureBlock = nullptr;
            SystemLoadScope scope;
            ResourceContainer::CloseFile(m_container);
        }
    }
    // Sounds and animations name their plug-in, whichever way the container came.
    for (const uint32_t table : {uint32_t{rco::kTypeSoundTable}, uint32_t{rco::kTypeAnimTable}}) {
        // With no container the loop does nothing, so no check is needed here.
        ForEachTableChild(m_container, table, [this](ResourceEntry* entry) {
            void** slot = ResourceEntry::GetAttachedObject(entry);
            if (slot != nullptr) *slot = this;
        });
    }

    bool scripted = false;
    if (m_container != nullptr) {
        const void* script;
        uint32_t size;
        // The script is only set up at this point. StartScript waits until the create callback has
        // returned, so the script starts after whatever that callback prepares.
        if (ResourceContainer::GetMainScript(m_container, &script, &size) == ResourceResult::kOk)
            scripted = SetupScript(script, size) == 1;
    }

    if (param.modulePath.Length() != 0) {
        // Without a cell there is nothing the loader could write the module into.
        m_module = static_cast<QorHuxModuleHandle*>(qorHuxMalloc(sizeof(QorHuxModuleHandle)));
        if (m_module == nullptr) {
            qorHuxPrintf("Error: load module failed (file=%s, option=0x%x).", param.modulePath.CStr(),
                         param.moduleOption);
        } else {
            *m_module = nullptr;
            qorHuxLoadModule(m_module, param.modulePath.CStr(), 0, param.moduleOption, 0, nullptr);
            // Without this option the callbacks from the load parameters stay. With it, the
            // module's table replaces all four, null members included, which is why each is tested
            // before it is called.
            if ((param.moduleOption & ModuleOption::kStartWithHandle) != 0) {
                const auto* table =
                    static_cast<const PluginModuleInterface*>(qorHuxGetModuleInterface(m_module, param.interfaceVersion));
                // When the module has no table for this version, the callbacks given in the load
                // parameters remain in force.
                if (table != nullptr) {
                    m_create = table->create;
                    m_start = table->start;
                    m_stop = table->stop;
                    m_exit = table->exit;
                } else {
                    qorHuxPrintf("Error: set interface failed (file=%s, version=%d).", param.modulePath.CStr(),
                                 param.interfaceVersion);
                }
            }
        }
    }

    if (m_create != nullptr) m_create(this);
    if (scripted) StartScript();
    m_initialised = 1;
}

void Plugin::Start() {
    if (m_container != nullptr && (m_flags & PluginLoadParam::kOpenFirstPage) != 0) {
        ResourceEntry* page;
        // A container can report success and still have no first page, so the pointer is tested as
        // well.
        if (ResourceContainer::GetFirstPage(m_container, &page) == ResourceResult::kOk && page != nullptr)
            PluginOpenFirstPage(this, page, (m_flags & PluginLoadParam::kActivateFirstPage) != 0);
    }
    // The start callback runs after the page step, so it can already look up the first page's
    // widgets.
    if (m_start != nullptr) m_start(this);
}

Plugin::~Plugin() {
    // Normally stopped by the unload job already; nothing below may run beside a script job.
    StopScriptQueue();
    if (m_container != nullptr) {
        // Pages go first, while the textures, models and sounds that their widgets may use still
        // exist.
        PluginCloseAllPages(this);
        // A stopped voice fades out over its data: cut it before the data goes.
        if (m_framework != nullptr)
            ForEachTableChild(m_container, rco::kTypeSoundTable,
                              [this](ResourceEntry* entry) { m_framework->CutSound(entry); });
        // Cached textures were created with m_pool, so they are dropped before the pool is deleted
        // further down.
        ForEachTableChild(m_container, rco::kTypePictureTable, [](ResourceEntry* entry) {
            void** slot = ResourceEntry::GetAttachedObject(entry);
            if (slot == nullptr || *slot == nullptr) return;
            auto* texture = static_cast<Surface*>(*slot);
            *slot = nullptr;
            // This gives up the cache's reference. A count of 1 falls to 0 and the texture is
            // deleted; a count of 2 falls to 1 and the other holder keeps it.
            if (--texture->m_refCount <= 0) delete texture;
        });
        ForEachTableChild(m_container, rco::kTypeModelTable, [](ResourceEntry* entry) {
            void** slot = ResourceEntry::GetAttachedObject(entry);
            if (slot == nullptr || *slot == nullptr) return;
            auto* model = static_cast<GmoModel*>(*slot);
            *slot = nullptr;
            qorGmoModelRelease(model);
        });
        // The framework's voices were given pointers into this block, so it may only be freed
        // after the CutSound pass above.
        ResourceContainer::FreeBlock(m_soundBlock);
        m_soundBlock = nullptr;
        // The closing call has to match the way the container was opened.
        const int result =
            m_image != nullptr ? ResourceContainer::CloseImage(m_container) : ResourceContainer::Close(m_container);
        if (result != ResourceResult::kOk) qorHuxPrintf("Error: resource unload failed (ret=%d).", result);
        m_container = nullptr;
    }
    // Non-null only for an own pool; a shared pool or the framework's is left alone. The pool
    // object goes before the memory it manages.
    if (m_poolMemory != nullptr) {
        delete m_pool;
        qorHuxFree(m_poolMemory);
    }
    m_pool = nullptr;
    ReleaseScript();
    if (m_destroyHook != nullptr) m_destroyHook(m_destroyHookData);
    // The module is unloaded last because the callbacks taken from its table point into its code.
    // The cell that holds its handle is freed after the unload call has used it.
    if (m_module != nullptr) {
        qorHuxUnloadModule(m_module);
        qorHuxFree(m_module);
        m_module = nullptr;
    }
}

// A null or unknown name gives a default Variant, so a caller cannot tell a missing parameter from
// one stored with that value.
Variant Plugin::GetParam(const char* name) const {
    if (name == nullptr) return Variant();
    const String8 key(name);
    const auto* node = m_params.Find(key);
    if (node == nullptr || node == m_params.End()) return Variant();
    return node->value;
}
