// Event references of resource data: parsing, binding to widget events and firing.
#include <cstring>

#include "framework/PageBuild.h"
#include "framework/ResourceIndex.h"
#include "framework/ResourceFormat.h"
#include "framework/ScriptHost.h"
#include "hux/DebugPrint.h"
#include "hux/Plugin.h"
#include "hux/ResourceContainer.h"
#include "hux/Widget.h"

namespace {

constexpr int kNative = 1;
constexpr int kScript = 2;

uint16_t RefType(const void* ref) {
    const auto* b = static_cast<const uint8_t*>(ref);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

// References fire others (a focus change runs the new widget's focus events, an animation
// fires its actions' references, a native may move the focus) all on one thread; two that
// name each other would recurse for ever. One depth for every kind bounds such a chain.
constexpr int32_t kMaxRefDepth = 16;
thread_local int32_t t_refDepth = 0;

class RefNesting {
public:
    RefNesting() : m_entered(t_refDepth < kMaxRefDepth) {
        if (m_entered)
            ++t_refDepth;
        else
            qorHuxPrintf("Error: event references nested too deep.\n");
    }
    ~RefNesting() {
        if (m_entered) --t_refDepth;
    }
    RefNesting(const RefNesting&) = delete;
    RefNesting& operator=(const RefNesting&) = delete;
    bool Entered() const { return m_entered; }

private:
    bool m_entered;
};

void ActivateFocusTarget(ResourceEntry* target) {
    if (auto* widget = static_cast<PhWidget*>(AttachedObject(target)))
        widget->Activate(nullptr, 0);
    else
        qorHuxPrintf("Error: focus destination widget does'not exist.\n");
}

// A focus reference needs a widget's entry, an animation reference an animation of the
// table: what else is attached to other entries (pictures, models) is no widget and no
// plug-in. Such a reference is reported and does nothing.
bool IsFocusTarget(ResourceEntry* target) {
    if (ResourceIsWidgetEntry(target)) return true;
    qorHuxPrintf("Error: focus reference names no widget.\n");
    return false;
}

bool IsAnimation(ResourceEntry* target) {
    if (ResourceIsTableChild(target, rco::kTypeAnimTable)) return true;
    qorHuxPrintf("Error: animation reference names no animation.\n");
    return false;
}

// Focus target: the target entry's widget takes the focus.
int OnFocusRef(PhHandler*, PhEvent*, void* target) {
    RefNesting nesting;
    if (nesting.Entered()) ActivateFocusTarget(static_cast<ResourceEntry*>(target));
    return 0;
}

// Animation: started on the widget that received the event, by the plug-in the entry names.
int OnAnimRef(PhHandler* handler, PhEvent*, void* anim) {
    RefNesting nesting;
    if (!nesting.Entered()) return 0;
    auto* entry = static_cast<ResourceEntry*>(anim);
    if (auto* plugin = static_cast<Plugin*>(AttachedObject(entry)))
        plugin->StartAnim(static_cast<PhWidget*>(handler), entry);
    return 0;
}

int OnSoundRef(PhHandler*, PhEvent*, void* sound) {
    auto* entry = static_cast<ResourceEntry*>(sound);
    if (auto* plugin = static_cast<Plugin*>(AttachedObject(entry))) plugin->PlaySound(entry);
    return 0;
}

const char* EventText(Plugin* plugin, const void* ref) {
    const void* text = nullptr;
    ResourceContainer::GetRefData(plugin->m_container, static_cast<const ResourceRef*>(ref), &text);
    return static_cast<const char*>(text);
}

}  // namespace

void BindEventRef(Plugin* plugin, PhWidget* widget, ResourceEntry* entry, uint32_t eventId, const char* property,
                  const void* ref) {
    if (ref == nullptr || widget == nullptr) return;
    ResourceEntry* target = nullptr;
    switch (RefType(ref)) {
        case rco::ref::kEventText: {
            const char* text = EventText(plugin, ref);
            if (text == nullptr) return;
            String8 first, name;
            const int kind = plugin->ParseEventRef(text, &first, &name);
            if (kind == kNative) {
                if (PhCallback fn = plugin->FindNativeFunction(name.CStr())) widget->SetCallback(eventId, fn, entry);
            } else if (kind == kScript) {
                // One on an event without a property name would reach no script: it binds nothing.
                BindScriptRef(plugin, widget, entry, property, name);
            }
            return;
        }
        case rco::ref::kWidget:
            if (ResourceContainer::ResolveRef(plugin->m_container, static_cast<const ResourceRef*>(ref), &target) == 0 &&
                IsFocusTarget(target))
                widget->SetCallback(eventId, OnFocusRef, target);
            return;
        case rco::ref::kAnim:
            if (ResourceContainer::ResolveRef(plugin->m_container, static_cast<const ResourceRef*>(ref), &target) == 0 &&
                IsAnimation(target))
                widget->SetCallback(eventId, OnAnimRef, target);
            return;
        default:
            return;
    }
}

void BindSoundEvent(PhWidget* widget, uint32_t eventId, ResourceEntry* sound) {
    if (sound != nullptr) widget->SetCallback(eventId | rco::event::kSoundBit, OnSoundRef, sound);
}

int Plugin::ParseEventRef(const char* text, String8* first, String8* name) {
    if (text == nullptr) return 0;
    if (text[0] == 'n' && std::strncmp(text, "native:", 7) == 0) {
        const char* rest = text + 7;
        if (*rest != '/') return -1;
        if (name != nullptr) name->Assign(rest + 1);
        return kNative;
    }
    if (text[0] == 's' && std::strncmp(text, "script:", 7) == 0) {
        const char* rest = text + 7;
        if (*rest != '/') return -1;
        const char* slash = std::strchr(rest + 1, '/');
        if (slash == nullptr) return -1;
        if (first != nullptr) first->AssignN(rest + 1, static_cast<int32_t>(slash - rest - 1));
        if (name != nullptr) name->Assign(slash + 1);
        return kScript;
    }
    return 0;
}

PhCallback Plugin::FindNativeFunction(const char* name) {
    const NativeFunctionEntry* row = name != nullptr ? FindNativeEntry(name) : nullptr;
    if (row == nullptr) {
        qorHuxPrintf("Error: native function %s not found.\n", name != nullptr ? name : "");
        return nullptr;
    }
    return row->function;
}

void Plugin::FireEventRef(PhWidget* widget, const void* ref) {
    if (ref == nullptr) return;
    RefNesting nesting;
    if (!nesting.Entered()) return;
    ResourceEntry* target = nullptr;
    switch (RefType(ref)) {
        case rco::ref::kEventText: {
            const char* text = EventText(this, ref);
            if (text == nullptr) return;
            String8 first, name;
            const int kind = ParseEventRef(text, &first, &name);
            if (kind == kNative) {
                if (PhCallback fn = FindNativeFunction(name.CStr())) {
                    PhEvent none;  // natives read their event: they get an empty one
                    fn(widget, &none, nullptr);
                }
            } else if (kind == kScript) {
                FireScriptRef(this, widget, name);
            }
            return;
        }
        case rco::ref::kWidget:
            if (ResourceContainer::ResolveRef(m_container, static_cast<const ResourceRef*>(ref), &target) == 0 &&
                IsFocusTarget(target))
                ActivateFocusTarget(target);
            return;
        case rco::ref::kAnim:
            if (ResourceContainer::ResolveRef(m_container, static_cast<const ResourceRef*>(ref), &target) == 0 &&
                IsAnimation(target))
                StartAnim(widget, target);
            return;
        default:
            return;
    }
}

int Plugin::ForEachEntry(ResourceEntry* entry, ResourceEntryVisitor visitor, void* user) {
    if (entry == nullptr || visitor == nullptr) return 1;
    // Over the container's index alone: a file's parent link that disagrees with its tree
    // must not end the walk early.
    return ResourceWalk(entry, visitor, user);
}
