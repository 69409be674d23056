// Shared by the page calls, the widget factory and the animation calls.
#pragma once
#include <cstdint>

#include "hux/Thread.h"

class PhWidget;
class Plugin;
struct ResourceEntry;

// Holds the framework lock for a scope; it is recursive, so exported calls nest freely.
class GlobalLockHold {
public:
    GlobalLockHold() { qorHuxGlobalLock.Lock(); }
    ~GlobalLockHold() { qorHuxGlobalLock.Unlock(); }
    GlobalLockHold(const GlobalLockHold&) = delete;
    GlobalLockHold& operator=(const GlobalLockHold&) = delete;
};

// Binds one event reference of a widget (or a page's scene) built from `entry`: a native
// function, a focus target or an animation. Empty and other references bind nothing; so do
// script references, which belong to the page script. `property` may be null.
void BindEventRef(Plugin* plugin, PhWidget* widget, ResourceEntry* entry, uint32_t eventId, const char* property,
                  const void* ref);
// Binds a sound event (class event | 0x100000) when the sound entry is set.
void BindSoundEvent(PhWidget* widget, uint32_t eventId, ResourceEntry* sound);
// The object attached to an entry (scene, widget, owning plug-in), or null.
void* AttachedObject(const ResourceEntry* entry);
