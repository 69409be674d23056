// Script classes of a plug-in's resources: Resource with its four tables, Texture, Page, Anim
// and Sound.
#include <cstring>

#include "framework/PageBuild.h"
#include "framework/ResourceFormat.h"
#include "framework/ScriptHost.h"
#include "hux/Page.h"
#include "hux/PageScript.h"
#include "hux/Plugin.h"
#include "hux/Widget.h"
#include "script/JsContextState.h"

namespace {

// Exposes a plug-in's resource container to script as a tree of host objects. NewResource builds
// the root and its tables; a property read on a table looks the name up among the table's child
// entries and wraps the hit. Page and Sound methods check the receiver's class, then act on its
// entry under qorHuxGlobalLock. Opening a page also draws on a widget budget in PluginScript:
// PageOpenMethod adds the page's cost to widgetCount, and RefundPage takes it off again. The
// prototypes must exist before the methods are installed.
const char16_t kResourceClass[] = u"Resource";
const char16_t kTextureTableClass[] = u"TextureTable";
const char16_t kTextureClass[] = u"Texture";
const char16_t kPageTableClass[] = u"PageTable";
const char16_t kPageClass[] = u"Page";
const char16_t kAnimTableClass[] = u"AnimTable";
const char16_t kAnimClass[] = u"Anim";
const char16_t kSoundTableClass[] = u"SoundTable";
const char16_t kSoundClass[] = u"Sound";
const char16_t kWidgetClass[] = u"Widget";

constexpr int32_t kWidgetLimit = 272;

// An object of one of these classes: identity by the class-name text's address.
class ResourceObject : public JsObject {
public:
    ResourceObject(JsContextRef* cx, Plugin* plugin, const char16_t* className, ResourceEntry* entry)
        : JsObject(cx), m_plugin(plugin), m_class(className), m_entry(entry) {}
    // Compares addresses, not text: a caller must pass the same constant the object was built
    // with, and an equal string in another array does not match.
    int IsClass(const char16_t* name) override { return name == m_class ? 1 : 0; }
    int IsInstanceOf(const char16_t* name) override { return name == m_class ? 1 : JsObject::IsInstanceOf(name); }
    const char16_t* GetClassName() override { return m_class; }

    Plugin* m_plugin;
    const char16_t* m_class;
    ResourceEntry* m_entry;  // a table's root, a page, anim or sound entry
};

// Gives the object its class prototype, then wraps it in a value. A failed allocation arrives as
// null and leaves as null, so callers can nest new inside the call.
JsValue* Make(Plugin* plugin, ResourceObject* object, int proto) {
    PluginScript* s = script::Of(plugin);
    if (object == nullptr) return nullptr;
    object->m_prototype.Set(s->prototypes[proto].Get());
    return JsContext::NewObjectValue(&s->context, object);
}

ResourceEntry* Table(Plugin* plugin, uint32_t type) {
    ResourceEntry* table = nullptr;
    // No container, or an error from GetTable, gives null. TableObject keeps that null and then
    // answers undefined for any name.
    if (plugin->m_container == nullptr || ResourceContainer::GetTable(plugin->m_container, type, &table) != 0)
        return nullptr;
    return table;
}

// The child of the table whose 8-bit name equals the atom's text unit by unit.
ResourceEntry* Lookup(Plugin* plugin, ResourceEntry* root, const JsAtom* atom) {
    for (ResourceEntry* child = FirstChild(root); child != nullptr; child = NextSibling(child)) {
        const char* name = ResourceContainer::GetEntryName(plugin->m_container, child);
        if (name == nullptr) continue;
        // Matches only when both texts end together. For the atom "ab" and the entry "abc" the
        // loop stops at i = 2 with name[2] = 'c', so the entry is passed over. The cast keeps
        // bytes from 0x80 up positive, so that they can equal 16-bit units of the same value.
        int32_t i = 0;
        while (i < atom->m_length && name[i] != 0 && static_cast<uint8_t>(name[i]) == atom->m_text[i]) ++i;
        if (i == atom->m_length && name[i] == 0) return child;
    }
    return nullptr;
}

class TableObject : public ResourceObject {
public:
    TableObject(JsContextRef* cx, Plugin* plugin, const char16_t* className, uint32_t type)
        : ResourceObject(cx, plugin, className, Table(plugin, type)) {}
    int GetProperty(JsAtom* atom, JsValueRef* out, JsContextRef* cx) override;
    int PutProperty(JsAtom*, JsValue*, int) override { return 1; }
    int DeleteProperty(JsAtom*, int) override { return 1; }
};

class EntryObject : public ResourceObject {
public:
    using ResourceObject::ResourceObject;
};

// Returns 1 when the name is an entry and 0 when not. A null out asks only whether the name
// exists, so nothing is wrapped then. The lookup does not fall back to JsObject, so inherited
// properties cannot be read through a table.
int TableObject::GetProperty(JsAtom* atom, JsValueRef* out, JsContextRef* cx) {
    ResourceEntry* hit = m_entry != nullptr ? Lookup(m_plugin, m_entry, atom) : nullptr;
    if (hit == nullptr) {
        if (out != nullptr) out->Set(JsContext::NewUndefined(cx));
        return 0;
    }
    if (out == nullptr) return 1;
    // The table's class constant picks the wrapper. Textures and pages go through the plug-in's
    // Wrap calls under the lock; an anim or sound gets a new object on each read, so two reads of
    // one name give distinct objects.
    if (m_class == kTextureTableClass) {
        CriticalScope hold(qorHuxGlobalLock);
        m_plugin->WrapTexture(hit, out);
    } else if (m_class == kPageTableClass) {
        CriticalScope hold(qorHuxGlobalLock);
        m_plugin->WrapPage(hit, out);
    } else if (m_class == kAnimTableClass) {
        out->Set(Make(m_plugin, new EntryObject(cx, m_plugin, kAnimClass, hit), script::kProtoAnim));
    } else {
        out->Set(Make(m_plugin, new EntryObject(cx, m_plugin, kSoundClass, hit), script::kProtoSound));
    }
    return 1;
}

class ResourceRoot : public ResourceObject {
public:
    // Each table finds its root entry here, once. A container given to the plug-in later would not
    // be seen by these tables.
    ResourceRoot(JsContextRef* cx, Plugin* plugin) : ResourceObject(cx, plugin, kResourceClass, nullptr) {
        m_tables[0].Set(Make(plugin, new TableObject(cx, plugin, kTextureTableClass, rco::kTypePictureTable),
                             script::kProtoTextureTable));
        m_tables[1].Set(
            Make(plugin, new TableObject(cx, plugin, kPageTableClass, rco::kTypePageTable), script::kProtoPageTable));
        m_tables[2].Set(
            Make(plugin, new TableObject(cx, plugin, kAnimTableClass, rco::kTypeAnimTable), script::kProtoAnimTable));
        m_tables[3].Set(Make(plugin, new TableObject(cx, plugin, kSoundTableClass, rco::kTypeSoundTable),
                             script::kProtoSoundTable));
    }
    // The table a name reads, or -1.
    int TableOf(const JsAtom* atom) const {
        PluginScript* s = script::Of(m_plugin);
        // The order must match m_tables: i indexes both, so names[2], the anim table's name, reads
        // m_tables[2]. Atoms are compared by pointer, which relies on one atom per text.
        const int names[4] = {script::kTextureTable, script::kPageTable, script::kAnimTable, script::kSoundTable};
        for (int i = 0; i < 4; ++i)
            if (s->names[names[i]] == atom) return i;
        return -1;
    }
    int GetProperty(JsAtom* atom, JsValueRef* out, JsContextRef* cx) override {
        const int table = TableOf(atom);
        if (table < 0) return JsObject::GetProperty(atom, out, cx);
        if (out != nullptr) out->Assign(&m_tables[table]);
        return 1;
    }
    // Claims success for the table names without storing anything, so script cannot replace a
    // table; other names become ordinary properties.
    int PutProperty(JsAtom* atom, JsValue* value, int flag) override {
        return TableOf(atom) >= 0 ? 1 : JsObject::PutProperty(atom, value, flag);
    }
    int DeleteProperty(JsAtom* atom, int flag) override {
        return TableOf(atom) >= 0 ? 1 : JsObject::DeleteProperty(atom, flag);
    }
    void ClearForTeardown() override {
        for (JsValueRef& table : m_tables) table.Clear();
        JsObject::ClearForTeardown();
    }
    JsValueRef m_tables[4];
};

class TextureObject : public ResourceObject {
public:
    TextureObject(JsContextRef* cx, Plugin* plugin, SurfaceRef texture)
        : ResourceObject(cx, plugin, kTextureClass, nullptr), m_texture(static_cast<SurfaceRef&&>(texture)) {}
    // Keeps a reference to the surface itself, so the surface lives at least as long as the
    // Texture object.
    SurfaceRef m_texture;
};

class PageObject : public ResourceObject {
public:
    using ResourceObject::ResourceObject;
    bool IsRoot(const JsAtom* atom) const { return script::Of(m_plugin)->names[script::kRoot] == atom; }
    int GetProperty(JsAtom* atom, JsValueRef* out, JsContextRef* cx) override {
        if (!IsRoot(atom)) return JsObject::GetProperty(atom, out, cx);
        if (out != nullptr) {
            CriticalScope hold(qorHuxGlobalLock);
            m_plugin->WrapWidget(m_entry, out);
        }
        return 1;
    }
    int PutProperty(JsAtom* atom, JsValue* value, int flag) override {
        return IsRoot(atom) ? 1 : JsObject::PutProperty(atom, value, flag);
    }
    int DeleteProperty(JsAtom* atom, int flag) override {
        return IsRoot(atom) ? 1 : JsObject::DeleteProperty(atom, flag);
    }
    // The page's price in the widget budget, counted at the first open and then kept; 0 means not
    // counted yet, which no real cost can equal because the formula gives at least 1.
    int32_t m_cost = 0;
};

// The cast is unchecked, so className must be the constant that goes with T: kPageClass for
// PageObject, kAnimClass or kSoundClass for EntryObject. Another class gives null, which the
// script methods turn into a TypeError.
template <class T>
T* This(JsValue* self, const char16_t* className) {
    return JsValue::IsClass(self, className) ? static_cast<T*>(self->m_object) : nullptr;
}

int CountEntry(ResourceEntry*, void* count) {
    ++*static_cast<int32_t*>(count);
    return 1;
}

// Opens the page unless it is open already, within the widget budget. Over budget it stores an
// Error and returns 0 without opening. Otherwise the result is the page itself, for chaining,
// whether or not PageOpen succeeded.
int PageOpenMethod(JsContextRef* cx, JsValue* self, int, int, JsValue**, JsValueRef* result) {
    auto* page = This<PageObject>(self, kPageClass);
    if (page == nullptr) return script::TypeError(cx, result, "Page.open()");
    Plugin* plugin = page->m_plugin;
    PluginScript* s = script::Of(plugin);
    {
        CriticalScope hold(qorHuxGlobalLock);
        if (AttachedObject(page->m_entry) == nullptr) {
            if (page->m_cost == 0) {
                int32_t entries = 0;
                plugin->ForEachEntry(page->m_entry, CountEntry, &entries);
                // With 10 visited entries the cost is 2 + 10 - 1 = 11.
                page->m_cost = 2 + entries - 1;  // descendants only
            }
            // At a cost of 11, a widgetCount of 261 gives 272 and passes, while 262 gives 273 and
            // is refused. The lock is held from this test to the charge, so that the total tested
            // is the total added to.
            if (s->widgetCount + page->m_cost > kWidgetLimit) {
                result->Set(JsContext::NewError(cx, kJsError, "number of widgets reached to limit."));
                return 0;
            }
            PageOpen(plugin, page->m_entry, 0, 0);
            // Charged only when the page opened; refunded on any close (RefundPage).
            if (AttachedObject(page->m_entry) != nullptr) {
                auto inserted = s->charged.Insert(reinterpret_cast<uintptr_t>(page->m_entry), page->m_cost);
                if (inserted.node != nullptr) {
                    // A charge still on record for this entry is taken off first, so a page counts
                    // once: with 40 in total and an old 11, the total goes to 29 and back to 40.
                    if (!inserted.inserted) s->widgetCount -= inserted.node->value;
                    inserted.node->value = page->m_cost;
                    s->widgetCount += page->m_cost;
                }
            }
        }
    }
    result->Set(self);
    return 1;
}

// Leaves widgetCount alone, as the refund belongs to RefundPage. A page that is not open is left
// as it is and still returned.
int PageCloseMethod(JsContextRef* cx, JsValue* self, int, int, JsValue**, JsValueRef* result) {
    auto* page = This<PageObject>(self, kPageClass);
    if (page == nullptr) return script::TypeError(cx, result, "Page.close()");
    {
        CriticalScope hold(qorHuxGlobalLock);
        if (AttachedObject(page->m_entry) != nullptr) PageClose(page->m_plugin, page->m_entry);
    }
    result->Set(self);
    return 1;
}

int PageActivateMethod(JsContextRef* cx, JsValue* self, int, int, JsValue**, JsValueRef* result) {
    auto* page = This<PageObject>(self, kPageClass);
    if (page == nullptr) return script::TypeError(cx, result, "Page.activate()");
    {
        CriticalScope hold(qorHuxGlobalLock);
        PageActivate(page->m_plugin, page->m_entry);
    }
    result->Set(self);
    return 1;
}

int AnimPlayMethod(JsContextRef* cx, JsValue* self, int, int argc, JsValue** argv, JsValueRef* result) {
    auto* anim = This<EntryObject>(self, kAnimClass);
    if (anim == nullptr) return script::TypeError(cx, result, "Anim.play()");
    if (argc > 0 && JsValue::IsObject(argv[0]) && JsValue::IsInstanceOf(argv[0], kWidgetClass)) {
        // The wrapper's entry: a Widget keeps it as its first field after the object.
        JsValueRef wrapper(argv[0]);
        CriticalScope hold(qorHuxGlobalLock);
        ResourceEntry* entry = script::EntryOfWrapper(wrapper.Get());
        if (PhWidget* widget = entry != nullptr ? script::WidgetOf(entry) : nullptr)
            anim->m_plugin->StartAnim(widget, anim->m_entry);
    }
    result->Set(self);
    return 1;
}

int SoundPlayMethod(JsContextRef* cx, JsValue* self, int, int, JsValue**, JsValueRef* result) {
    auto* sound = This<EntryObject>(self, kSoundClass);
    if (sound == nullptr) return script::TypeError(cx, result, "Sound.play()");
    {
        CriticalScope hold(qorHuxGlobalLock);
        sound->m_plugin->PlaySound(sound->m_entry);
    }
    result->Set(self);
    return 1;
}

int SoundStopMethod(JsContextRef* cx, JsValue* self, int, int, JsValue**, JsValueRef* result) {
    auto* sound = This<EntryObject>(self, kSoundClass);
    if (sound == nullptr) return script::TypeError(cx, result, "Sound.stop()");
    {
        CriticalScope hold(qorHuxGlobalLock);
        sound->m_plugin->StopSound(sound->m_entry);
    }
    result->Set(self);
    return 1;
}

// Each row gives the name, its length in UTF-16 units without the terminator, and the function;
// the row with a null name ends the table.
const JsMethodEntry kPageMethods[] = {
    {u"open", 4, PageOpenMethod, 0}, {u"close", 5, PageCloseMethod, 0}, {u"activate", 8, PageActivateMethod, 0},
    {nullptr, 0, nullptr, 0}};
const JsMethodEntry kAnimMethods[] = {{u"play", 4, AnimPlayMethod, 0}, {nullptr, 0, nullptr, 0}};
const JsMethodEntry kSoundMethods[] = {
    {u"play", 4, SoundPlayMethod, 0}, {u"stop", 4, SoundStopMethod, 0}, {nullptr, 0, nullptr, 0}};

}  // namespace

namespace script {

void InstallResourceMethods(Plugin* plugin) {
    PluginScript* s = Of(plugin);
    JsContext::DefineMethods(&s->context, s->prototypes[kProtoPage].Get(), kPageMethods);
    JsContext::DefineMethods(&s->context, s->prototypes[kProtoAnim].Get(), kAnimMethods);
    JsContext::DefineMethods(&s->context, s->prototypes[kProtoSound].Get(), kSoundMethods);
}

JsValue* NewResource(Plugin* plugin) {
    return Make(plugin, new ResourceRoot(&Of(plugin)->context, plugin), kProtoResource);
}

// Null when the plug-in has no texture for the image. On success the new object takes over the
// reference by move.
JsValue* NewTexture(Plugin* plugin, ResourceEntry* image) {
    SurfaceRef texture = plugin->GetTexture(image);
    if (!texture) return nullptr;
    return Make(plugin, new TextureObject(&Of(plugin)->context, plugin, static_cast<SurfaceRef&&>(texture)),
                kProtoTexture);
}

// An empty reference stands for anything that is not a Texture; ScriptWidget's texture property
// uses this to tell a clearing write from a setting one.
SurfaceRef TextureOf(JsValue* value) {
    if (!JsValue::IsClass(value, kTextureClass)) return SurfaceRef();
    return static_cast<TextureObject*>(value->m_object)->m_texture;
}

JsValue* NewPage(Plugin* plugin, ResourceEntry* page) {
    return Make(plugin, new PageObject(&Of(plugin)->context, plugin, kPageClass, page), kProtoPage);
}

// The counterpart of the charge in PageOpenMethod. A page without a charge changes nothing, so a
// second call for the same page has no effect: the first one erased the node.
void RefundPage(Plugin* plugin, ResourceEntry* page) {
    PluginScript* s = Of(plugin);
    if (s == nullptr) return;
    auto* node = s->charged.Find(reinterpret_cast<uintptr_t>(page));
    if (node == nullptr || node == s->charged.End()) return;
    s->widgetCount -= node->value;
    s->charged.Erase(node);
}

}  // namespace script

// A value that is not a Page gives 0, the same answer as a closed page.
int Page::IsOpen(JsValue* page) {
    auto* object = This<PageObject>(page, kPageClass);
    if (object == nullptr) return 0;
    CriticalScope hold(qorHuxGlobalLock);
    return AttachedObject(object->m_entry) != nullptr ? 1 : 0;
}
