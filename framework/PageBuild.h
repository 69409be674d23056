// Shared by the page calls, the widget factory and the animation calls.
#pragma once
#include <cstdint>

#include "framework/PluginInternal.h"
#include "hux/ResourceContainer.h"
#include "hux/Thread.h"

class PhWidget;
class Plugin;
struct ResourceEntry;

// Exported calls hold the framework lock for their scope; it is recursive, so they nest.
#define HUX_HOLD_FRAMEWORK_LOCK CriticalScope frameworkLockHold(qorHuxGlobalLock)

// Binds one event reference of a widget (or a page's scene) built from `entry`: a native
// function, a focus target or an animation. Empty and other references bind nothing; so do
// script references, which belong to the page script. `property` may be null.
void BindEventRef(Plugin* plugin, PhWidget* widget, ResourceEntry* entry, uint32_t eventId, const char* property,
                  const void* ref);
// Binds a sound event (class event | 0x100000) when the sound entry is set.
void BindSoundEvent(PhWidget* widget, uint32_t eventId, ResourceEntry* sound);
// The object attached to an entry (scene, widget, owning plug-in), or null.
void* AttachedObject(const ResourceEntry* entry);

// Neighbours in a container's tree; null when there is none.
inline ResourceEntry* FirstChild(const ResourceEntry* entry) {
    ResourceEntry* child = nullptr;
    ResourceEntry::GetFirstChild(entry, &child);
    return child;
}

inline ResourceEntry* NextSibling(const ResourceEntry* entry) {
    ResourceEntry* next = nullptr;
    ResourceEntry::GetNextSibling(entry, &next);
    return next;
}
