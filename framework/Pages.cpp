// Pages: open, close, activate and the draw list of their scenes.
#include "framework/PageBuild.h"
#include "framework/ScriptHost.h"
#include "hux/Camera.h"
#include "hux/DebugPrint.h"
#include "hux/Framework.h"
#include "hux/Page.h"
#include "hux/Plugin.h"
#include "hux/ResourceContainer.h"
#include "hux/Widget.h"
#include "framework/ResourceFormat.h"
#include "framework/ResourceIndex.h"
#include "widget/PhSystem.h"

namespace {

constexpr uint32_t kCancel = 0x80001;
constexpr uint32_t kContextMenu = 0x80002;
constexpr uint32_t kActivate = 0x80003;
// The camera's distance from the scene. Its position and both perspective calls use it, so a later
// change of view size keeps the same distance.
constexpr float kViewDistance = 500.0f;

ResourceEntry* PageTable(Plugin* plugin) {
    ResourceEntry* table = nullptr;
    if (plugin->m_container != nullptr) ResourceContainer::GetTable(plugin->m_container, rco::kTypePageTable, &table);
    return table;
}

void SetAttached(ResourceEntry* entry, void* object) {
    if (void** slot = ResourceEntry::GetAttachedObject(entry)) *slot = object;
}

// True tells the caller to return: pages can't be opened, closed, activated or inactivated until
// the plug-in is initialised.
bool Initialising(Plugin* plugin, const char* call) {
    if (plugin->m_initialised) return false;
    qorHuxPrintf("Error: Can't %s while initializing.", call);
    return true;
}

// Minus the page's index among the page table's children.
int32_t PageOrder(Plugin* plugin, const ResourceEntry* page) {
    // The third page of the table gets -2, so of two pages with equal priority the earlier one has
    // the greater order and comes first in the draw list.
    int32_t index = 0;
    for (ResourceEntry* e = FirstChild(PageTable(plugin)); e != nullptr && e != page; e = NextSibling(e)) ++index;
    return -index;
}

DrawList* DrawListOf(Plugin* plugin) {
    return plugin->m_framework != nullptr ? &plugin->m_framework->GetDrawList() : nullptr;
}

// Moves a page's scene in front of another among the root's children (and the plane list);
// with none, to the end, where an appended draw-list entry's scene belongs. (Moving "in front
// of nothing" would put it first, against the draw list's order.)
void MoveInFront(PhScene* scene, PhScene* before) {
    PhWidget* root = PhSystem::GetRootWidget();
    if (root == nullptr) return;
    if (before != nullptr) root->MoveChild(scene, before, PhMove::kToFront);
    else root->MoveChild(scene, nullptr, 0);
}

void InsertInDrawList(Plugin* plugin, PhScene* scene, ResourceEntry* page) {
    DrawList* list = DrawListOf(plugin);
    if (list == nullptr) return;
    const DrawListEntry added{plugin, scene, plugin->m_drawPriority, PageOrder(plugin, page)};
    int32_t at = 0;
    // The list runs from high to low priority and, within one priority, from high to low order.
    // With (5, 0), (5, -2), (3, 0) listed, a new (5, -1) stops at the second entry and goes in
    // before it. An equal entry doesn't stop the search, so the new one lands behind it.
    for (; at < list->Count(); ++at) {
        const DrawListEntry& e = (*list)[at];
        if (e.priority < added.priority || (e.priority == added.priority && e.order < added.order)) break;
    }
    if (at < list->Count()) {
        MoveInFront(scene, (*list)[at].scene);
        list->Insert(at, added);
    } else {
        list->PushBack(added);
    }
}

void RemoveFromDrawList(Plugin* plugin, PhScene* scene) {
    DrawList* list = DrawListOf(plugin);
    if (list == nullptr) return;
    for (int32_t i = 0; i < list->Count(); ++i) {
        if ((*list)[i].scene == scene) {
            list->Erase(i, i + 1);
            return;
        }
    }
}

int ClearAttached(ResourceEntry* entry, void*) {
    SetAttached(entry, nullptr);
    return 1;
}

// The page counts as still open while its entry holds this scene; closing it clears the entry, and
// reopening attaches a new scene.
struct InitWalk {
    ResourceEntry* page;
    PhScene* scene;
};

// Sends init to each built widget; stops once an init handler has closed the page.
int SendInit(ResourceEntry* entry, void* user) {
    auto* walk = static_cast<InitWalk*>(user);
    if (AttachedObject(walk->page) != walk->scene) return 0;
    if (auto* widget = static_cast<PhWidget*>(AttachedObject(entry))) {
        PhEvent init(PhEventCode::kInit, widget);
        PhSystem::DispatchEvent(&init);
    }
    return AttachedObject(walk->page) == walk->scene ? 1 : 0;
}

// The page's record when it lies whole in the image, else null.
const uint8_t* PageRecord(ResourceEntry* page) {
    // PageOpen reads event references at fixed offsets without further checks, so the whole page
    // layout has to fit in the record.
    const ByteReader record = ResourceRecord(page);
    return record.Contains(0, rco::RecordLayoutOf(rco::kTypePage)->size) ? record.Data() : nullptr;
}

}  // namespace

void* AttachedObject(const ResourceEntry* entry) {
    void** slot = ResourceEntry::GetAttachedObject(entry);
    return slot != nullptr ? *slot : nullptr;
}

// Page calls.

void PageOpen(Plugin* plugin, ResourceEntry* page, uint32_t layerBits, uint32_t coverBits) {
    // A page that is already open is left as it is, without a message. Otherwise the scene is
    // attached, the page's events bound, the camera added, the widgets built and the draw list
    // updated before init goes out, so init handlers meet a complete page.
    HUX_HOLD_FRAMEWORK_LOCK;
    if (plugin == nullptr || Initialising(plugin, "PageOpen") || page == nullptr) return;
    if (AttachedObject(page) != nullptr) return;
    if (ResourceEntry::GetType(page) != rco::kTypePage) {
        qorHuxPrintf("Error: not a page.");
        return;
    }
    const uint8_t* record = PageRecord(page);
    if (record == nullptr) return;
    auto* scene = new PhScene();
    if (scene == nullptr) return;
    // From here the page reads as open; SendInit and PageClose both rely on this attachment.
    SetAttached(page, scene);
    scene->m_layerMask = layerBits;
    scene->m_coverMask = coverBits;
    scene->m_userWord = page;
    BindEventRef(plugin, scene, page, rco::event::kInit, "onInit", record + rco::page::kOnInit);
    BindEventRef(plugin, scene, page, kCancel, "onCancel", record + rco::page::kOnCancel);
    BindEventRef(plugin, scene, page, kContextMenu, nullptr, record + rco::page::kOnContextMenu);
    BindEventRef(plugin, scene, page, kActivate, "onActivate", record + rco::page::kOnActivate);
    if (const char* name = ResourceContainer::GetEntryName(plugin->m_container, page); name != nullptr && *name != '\0')
        scene->m_name = String8(name);

    // Without memory for the camera the page still opens, and SetPageViewSize allows for a missing
    // one. The view is 480 by 272 until that call changes it.
    if (auto* camera = new PhCamera(scene)) {
        const Vector4 position = {0.0f, 0.0f, kViewDistance, 1.0f};
        camera->SetPosition(&position, nullptr);
        camera->StopAnimation(PhAnimId::kPosition);
        camera->LookAtWidget(scene, nullptr, nullptr, nullptr);
        camera->SetPerspective(480.0f, 272.0f, kViewDistance);
        camera->Target()->m_clearColour = {0.0f, 0.0f, 0.0f, 1.0f};
    }
    for (ResourceEntry* child = FirstChild(page); child != nullptr; child = NextSibling(child))
        plugin->BuildWidget(child, scene);
    // Listed before init is sent, so a handler that closes the page finds the entry to remove.
    InsertInDrawList(plugin, scene, page);

    // Init handlers run page code: one may close this page (and the walk stops) or reopen it.
    InitWalk walk{page, scene};
    plugin->ForEachEntry(page, SendInit, &walk);
    // If a handler closed the page there is nothing to report; if one reopened it, the inner
    // PageOpen has already called the hook.
    if (AttachedObject(page) != scene) return;
    if (plugin->m_pageOpenHook != nullptr) plugin->m_pageOpenHook(plugin, page);
}

void PageOpenByName(Plugin* plugin, const char* name, uint32_t layerBits, uint32_t coverBits) {
    HUX_HOLD_FRAMEWORK_LOCK;
    if (plugin == nullptr) return;
    // The lock taken above covers both the lookup and the opening. An unknown name does nothing.
    if (ResourceEntry* page = plugin->FindPage(name)) PageOpen(plugin, page, layerBits, coverBits);
}

void PageClose(Plugin* plugin, ResourceEntry* page) {
    HUX_HOLD_FRAMEWORK_LOCK;
    if (plugin == nullptr || Initialising(plugin, "PageClose")) return;
    auto* scene = static_cast<PhScene*>(AttachedObject(page));
    // Widget entries have attached objects as well, so the scene pointer is used only once the
    // type proves to be a page.
    if (scene == nullptr || ResourceEntry::GetType(page) != rco::kTypePage) return;
    // Taken out before Destroy, so the draw list doesn't keep a pointer to a destroyed scene.
    RemoveFromDrawList(plugin, scene);
    // The page reads as closed before its widgets' destroy listeners run: one that reopens or
    // closes the page meets a consistent state, and nothing below is cleared after them.
    plugin->ForEachEntry(page, ClearAttached, nullptr);
    scene->Destroy();
    // A destroy listener may have reopened and activated the page. A scene attached again means
    // that m_activePage has to stay.
    if (plugin->m_activePage == page && AttachedObject(page) == nullptr) plugin->m_activePage = nullptr;
    script::RefundPage(plugin, page);
    if (plugin->m_pageCloseHook != nullptr) plugin->m_pageCloseHook(plugin, page);
}

void PageCloseByName(Plugin* plugin, const char* name) {
    HUX_HOLD_FRAMEWORK_LOCK;
    if (plugin == nullptr) return;
    if (ResourceEntry* page = plugin->FindPage(name)) PageClose(plugin, page);
}

void PageCloseAll(Plugin* plugin) {
    HUX_HOLD_FRAMEWORK_LOCK;
    if (plugin == nullptr) return;
    // PageClose leaves the entry in the table, so its sibling can still be read afterwards, and it
    // passes over pages that are not open.
    for (ResourceEntry* page = FirstChild(PageTable(plugin)); page != nullptr; page = NextSibling(page))
        PageClose(plugin, page);
}

void PageActivate(Plugin* plugin, ResourceEntry* page) {
    HUX_HOLD_FRAMEWORK_LOCK;
    if (plugin == nullptr || Initialising(plugin, "PageActivate")) return;
    auto* scene = plugin->GetPageScene(page);
    // A null entry, or one that is not a page, also ends here with the same message.
    if (scene == nullptr) {
        qorHuxPrintf("Error: Can't PageActivate while page is closed.");
        return;
    }
    scene->Activate(nullptr, 0);
    plugin->m_activePage = page;
    if (plugin->m_pageActivateHook != nullptr) plugin->m_pageActivateHook(plugin, page);
}

void PageActivateByName(Plugin* plugin, const char* name) {
    HUX_HOLD_FRAMEWORK_LOCK;
    if (plugin == nullptr) return;
    if (ResourceEntry* page = plugin->FindPage(name)) PageActivate(plugin, page);
}

void PageInactivate(Plugin* plugin, ResourceEntry* page) {
    HUX_HOLD_FRAMEWORK_LOCK;
    if (plugin == nullptr || Initialising(plugin, "PageInactivate")) return;
    auto* scene = plugin->GetPageScene(page);
    if (scene == nullptr) {
        qorHuxPrintf("Error: Can't PageInactivate while page is closed.");
        return;
    }
    // A failed deactivation leaves m_activePage alone, so the page stays recorded as active.
    if (scene->Deactivate(1) < 0) {
        qorHuxPrintf("Error: PageInactivate failed");
        return;
    }
    if (plugin->m_activePage == page) plugin->m_activePage = nullptr;
}

void PageInactivateByName(Plugin* plugin, const char* name) {
    HUX_HOLD_FRAMEWORK_LOCK;
    if (plugin == nullptr) return;
    if (ResourceEntry* page = plugin->FindPage(name)) PageInactivate(plugin, page);
}

// Queries.

ResourceEntry* Plugin::FindPage(const char* name) {
    HUX_HOLD_FRAMEWORK_LOCK;
    ResourceEntry* page = nullptr;
    if (m_container == nullptr || name == nullptr) return nullptr;
    ResourceContainer::FindPage(m_container, name, &page);
    return page != nullptr && ResourceEntry::GetType(page) == rco::kTypePage ? page : nullptr;
}

PhScene* Plugin::GetPageScene(ResourceEntry* page) {
    HUX_HOLD_FRAMEWORK_LOCK;
    if (page == nullptr || ResourceEntry::GetType(page) != rco::kTypePage) return nullptr;
    return static_cast<PhScene*>(AttachedObject(page));
}

PhScene* Plugin::GetPageSceneByName(const char* name) {
    HUX_HOLD_FRAMEWORK_LOCK;
    ResourceEntry* page = FindPage(name);
    return page != nullptr ? GetPageScene(page) : nullptr;
}

void Plugin::SetPageViewSize(ResourceEntry* page, int32_t width, int32_t height) {
    HUX_HOLD_FRAMEWORK_LOCK;
    PhScene* scene = GetPageScene(page);
    if (scene == nullptr) return;  // a closed page has no camera to change
    // Only the projection changes; the camera stays where PageOpen put it.
    if (PhCamera* camera = scene->GetCamera(0))
        camera->SetPerspective(static_cast<float>(width), static_cast<float>(height), kViewDistance);
}

void Plugin::SetPageViewSizeByName(const char* name, int32_t width, int32_t height) {
    HUX_HOLD_FRAMEWORK_LOCK;
    if (ResourceEntry* page = FindPage(name)) SetPageViewSize(page, width, height);
}

ResourceEntry* Plugin::GetFirstOpenPage() {
    HUX_HOLD_FRAMEWORK_LOCK;
    // First in the order of the page table, not of opening. Having no open page is reported here,
    // while GetLastOpenPage just returns null.
    for (ResourceEntry* page = FirstChild(PageTable(this)); page != nullptr; page = NextSibling(page))
        if (AttachedObject(page) != nullptr) return page;
    qorHuxPrintf("Error: view has no opened pages.");
    return nullptr;
}

ResourceEntry* Plugin::GetLastOpenPage() {
    HUX_HOLD_FRAMEWORK_LOCK;
    ResourceEntry* page = nullptr;
    ResourceEntry::GetLastChild(PageTable(this), &page);
    for (; page != nullptr; ResourceEntry::GetPrevSibling(page, &page))
        if (AttachedObject(page) != nullptr) return page;
    return nullptr;
}

void Plugin::ForEachPage(PluginPageVisitor visitor, void* user) {
    HUX_HOLD_FRAMEWORK_LOCK;
    if (visitor == nullptr) return;
    // Closed pages are visited too, and the framework lock is held while the visitor runs. A
    // visitor returning 0 ends the walk.
    for (ResourceEntry* page = FirstChild(PageTable(this)); page != nullptr; page = NextSibling(page))
        if (visitor(this, page, user) == 0) return;
}

void Plugin::SetDrawPriority(int32_t priority) {
    HUX_HOLD_FRAMEWORK_LOCK;
    m_drawPriority = priority;
    DrawList* list = DrawListOf(this);
    if (list == nullptr) return;
    // Copies of this plug-in's entries take the new priority, the old entries are erased, and the
    // copies go back in as one block. They keep their relative order, which is already the right
    // one within a single priority. Pages opened later pick up m_drawPriority in InsertInDrawList.
    Vector<DrawListEntry> taken;
    for (const DrawListEntry& e : *list) {
        if (e.plugin != this) continue;
        if (!taken.PushBack(e)) return;  // no memory: the list stays as it was
        taken[taken.Count() - 1].priority = priority;
    }
    // Runs backwards, so an erase shifts only entries already looked at.
    for (int32_t i = list->Count() - 1; i >= 0; --i)
        if ((*list)[i].plugin == this) list->Erase(i, i + 1);
    // Finds the first entry of lower priority. With 7, 5, 3 left and a new priority of 5, at
    // becomes 2, so the block goes behind another plug-in's entries of equal priority.
    int32_t at = 0;
    while (at < list->Count() && (*list)[at].priority >= priority) ++at;
    PhScene* before = at < list->Count() ? (*list)[at].scene : nullptr;
    // Each scene goes in front of the same one, or to the end, so moving them in list order keeps
    // the scene order in step with the draw list.
    for (const DrawListEntry& e : taken) MoveInFront(e.scene, before);
    list->InsertRange(at, taken.begin(), taken.end());
}
