// Event references of resource data: parsing, binding to widget events and firing.
#include <cstring>

#include "framework/PageBuild.h"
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

// Focus target: the target entry's widget takes the focus.
int OnFocusRef(PhHandler*, PhEvent*, void* target) {
    if (auto* widget = static_cast<PhWidget*>(AttachedObject(static_cast<ResourceEntry*>(target))))
        widget->Activate(nullptr, 0);
    else
        qorHuxPrintf("Error: focus destination widget does'not exist.");
    return 0;
}

// Animation: started on the widget that received the event, by the plug-in the entry names.
int OnAnimRef(PhHandler* handler, PhEvent*, void* anim) {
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
            if (ResourceContainer::ResolveRef(plugin->m_container, static_cast<const ResourceRef*>(ref), &target) == 0)
                widget->SetCallback(eventId, OnFocusRef, target);
            return;
        case rco::ref::kAnim:
            if (ResourceContainer::ResolveRef(plugin->m_container, static_cast<const ResourceRef*>(ref), &target) == 0)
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
            if (ResourceContainer::ResolveRef(m_container, static_cast<const ResourceRef*>(ref), &target) != 0) return;
            if (auto* focus = static_cast<PhWidget*>(AttachedObject(target)))
                focus->Activate(nullptr, 0);
            else
                qorHuxPrintf("Error: focus destination widget does'not exist.\n");
            return;
        case rco::ref::kAnim:
            if (ResourceContainer::ResolveRef(m_container, static_cast<const ResourceRef*>(ref), &target) == 0)
                StartAnim(widget, target);
            return;
        default:
            return;
    }
}

int Plugin::ForEachEntry(ResourceEntry* entry, ResourceEntryVisitor visitor, void* user) {
    if (entry == nullptr || visitor == nullptr) return 1;
    // Iterative over the container's index, so a deep tree costs no stack.
    if (visitor(entry, user) == 0) return 0;
    ResourceEntry* at = nullptr;
    ResourceEntry::GetFirstChild(entry, &at);
    while (at != nullptr) {
        if (visitor(at, user) == 0) return 0;
        ResourceEntry* next = nullptr;
        if (ResourceEntry::GetFirstChild(at, &next) == 0) {
            at = next;
            continue;
        }
        while (at != entry) {
            if (ResourceEntry::GetNextSibling(at, &next) == 0) break;
            ResourceEntry::GetParent(at, &at);
            if (at == nullptr) return 1;
        }
        at = at == entry ? nullptr : next;
    }
    return 1;
}
