// One running animation of a plug-in: the actions of an animation entry played in order on one
// widget. A runner belongs to its plug-in's AnimMap entry; it is advanced by its widget's timer
// and never needs a thread. Every call is made under qorHuxGlobalLock.
#pragma once
#include <cstdint>

#include "hux/FrameworkMemory.h"
#include "hux/Handler.h"

class Plugin;
class PhWidget;
struct ResourceEntry;

struct AnimRunner : FrameworkAllocated {
    static constexpr uint32_t kTimerId = 12345;

    AnimRunner(Plugin* owner, PhWidget* target, ResourceEntry* anim)
        : plugin(owner), widget(target), animation(anim) {}

    static void Start(AnimRunner* runner);
    // Frees the runner, or marks it for its own Run to free when it is executing.
    static void Stop(AnimRunner* runner);
    static void Suspend(AnimRunner* runner);
    static void Resume(AnimRunner* runner);
    static void ReleaseInputLocks(AnimRunner* runner);
    static void Run(AnimRunner* runner);
    // The wait timer's callback. Its user word is the plug-in: the runner is looked up in its
    // map, so a timer that outlives a stopped runner (animations suspended) finds none.
    static int OnTimer(PhHandler* handler, AnimValue* value, uint32_t id, void* plugin);
    // The widget an animating action targets, or null.
    static PhWidget* ResolveTarget(AnimRunner* runner, const void* data);
    static uint32_t CurveToEasing(uint32_t curve);

    Plugin* plugin;
    PhWidget* widget;
    ResourceEntry* animation;
    ResourceEntry* current = nullptr;
    uint8_t finishRequested = 0;
    uint8_t running = 0;
    int32_t lockCount = 0;
    int32_t savedCount = 0;
    uint8_t suspended = 0;
    // Whether this runner's wait timer was started: one refused while the widget's animations
    // were suspended never runs, and the timer a stopped runner left then must not drive it.
    uint8_t timerArmed = 0;
};
