/*
 * Plays the actions of an animation entry one after another, in sibling order. Start points the
 * runner at the first action and Run works through the list until a wait action, which stores the
 * next action, starts a timer and returns; OnTimer later enters Run again from there. The running
 * flag is set while Run executes, so a Stop that arrives from inside an action only leaves a
 * request and Run does the freeing. Input locks taken by actions are counted per runner, so that
 * suspending or freeing it gives back exactly those.
 */
#include "framework/AnimRunner.h"

#include "framework/PageBuild.h"

#include "framework/ResourceFormat.h"
#include "framework/ResourceIndex.h"
#include "hux/DebugPrint.h"
#include "hux/PadInput.h"
#include "hux/Plugin.h"
#include "hux/ResourceContainer.h"
#include "hux/Widget.h"
#include "runtime/ByteReader.h"

namespace {

// Copies the bits instead of converting the number: the word 0x3F800000 becomes 1.0f, not
// 1065353216.0f.
float FloatAt(const ByteReader& r, uint32_t at) {
    uint32_t bits = 0;
    r.U32At(at, &bits);
    float v;
    static_assert(sizeof v == sizeof bits);
    __builtin_memcpy(&v, &bits, sizeof v);
    return v;
}

// The locks go first, since the count of what to give back is lost with the runner.
void Free(AnimRunner* runner) {
    AnimRunner::ReleaseInputLocks(runner);
    delete runner;
}

// Animating actions: the property id and how many of x, y, z, w the target takes.
struct Animating {
    uint16_t type;
    uint32_t id;
    int components;
};
constexpr Animating kAnimating[] = {
    {rco::kTypeActionPosition, PhAnimId::kPosition, 3}, {rco::kTypeActionColour, PhAnimId::kColour, 4},
    {rco::kTypeActionRotation, PhAnimId::kRotation, 3}, {rco::kTypeActionScale, PhAnimId::kScale, 3},
    {rco::kTypeActionAlpha, PhAnimId::kAlpha, 1},       {rco::kTypeActionCrop, PhAnimId::kTextureRect, 4},
};

}  // namespace

// Curves 1 and 2 trade places, 0, 3 and 4 map to themselves, and anything from 5 up is reported
// and becomes 0.
uint32_t AnimRunner::CurveToEasing(uint32_t curve) {
    static constexpr uint32_t kEasing[] = {0, 2, 1, 3, 4};
    if (curve < 5) return kEasing[curve];
    qorHuxPrintf("unknown animation function type. - %d", static_cast<int>(curve));
    return 0;
}

// Run frees the runner when it reaches the end of the list, so with no wait action, or no actions,
// the pointer is already dead when this returns.
void AnimRunner::Start(AnimRunner* runner) {
    runner->current = FirstChild(runner->animation);
    Run(runner);
}

void AnimRunner::Stop(AnimRunner* runner) {
    // While the widget's animations are suspended this removes nothing; the timer then finds
    // no runner in the map when it fires (OnTimer), so freeing here is safe either way.
    runner->widget->StopAnimation(kTimerId);
    // Run still has this runner in use further up the stack. It checks the request once the
    // current action returns.
    if (runner->running) {
        runner->finishRequested = 1;
        return;
    }
    Free(runner);
}

void AnimRunner::Suspend(AnimRunner* runner) {
    // A second call would overwrite savedCount with the lockCount already brought down to 0, and
    // Resume would then take no locks back.
    if (runner->suspended) return;
    runner->suspended = 1;
    runner->savedCount = runner->lockCount;
    for (; runner->lockCount > 0; --runner->lockCount) qorHuxPadUnlock();
}

void AnimRunner::Resume(AnimRunner* runner) {
    if (!runner->suspended) return;
    runner->suspended = 0;
    // With two locks held before Suspend, lockCount goes back to 2 and the loop locks twice while
    // counting savedCount down to 0.
    runner->lockCount = runner->savedCount;
    for (; runner->savedCount > 0; --runner->savedCount) qorHuxPadLock();
}

void AnimRunner::ReleaseInputLocks(AnimRunner* runner) {
    for (; runner->lockCount > 0; --runner->lockCount) qorHuxPadUnlock();
}

PhWidget* AnimRunner::ResolveTarget(AnimRunner* runner, const void* data) {
    ResourceEntry* entry = nullptr;
    ResourceContainer::ResolveRef(runner->plugin->m_container, static_cast<const ResourceRef*>(data), &entry);
    // A reference that leads to no entry means the runner's own widget; null is returned only for
    // a target that was named but cannot be used.
    if (entry == nullptr) return runner->widget;
    // What other entries hold (pictures, models, the plug-in) is no widget.
    if (!ResourceIsWidgetEntry(entry)) {
        qorHuxPrintf("animation target is not a widget.\n");
        return nullptr;
    }
    PhWidget* target = runner->plugin->GetWidget(entry);
    if (target == nullptr) qorHuxPrintf("animation tartget widget doesn't exist.\n");
    return target;
}

int AnimRunner::OnTimer(PhHandler* handler, AnimValue*, uint32_t, void* plugin) {
    auto* owner = static_cast<Plugin*>(plugin);
    auto node = owner->m_anims.Find(static_cast<PhWidget*>(handler));
    if (node == nullptr || node == owner->m_anims.End()) return 0;
    AnimRunner* runner = node->value;
    if (runner->running || !runner->timerArmed) return 0;
    // Cleared before Run, because Run may arm the timer again for a later wait or free the runner.
    runner->timerArmed = 0;
    Run(runner);
    return 0;
}

void AnimRunner::Run(AnimRunner* runner) {
    runner->running = 1;
    while (runner->current != nullptr) {
        ResourceEntry* action = runner->current;
        const uint16_t type = ResourceEntry::GetType(action);
        const rco::RecordLayout* layout = rco::RecordLayoutOf(type);
        const ByteReader record = ResourceRecord(action);
        // An action whose record does not lie whole in the image is skipped like an unknown one.
        const bool whole = layout != nullptr && record.Contains(0, layout->size);
        const Animating* animating = nullptr;
        for (const Animating& a : kAnimating)
            if (a.type == type) animating = &a;
        // The test of whole comes first because it also covers a null layout, which the next
        // operand dereferences. An animation entry shares the table's high byte but is no action
        // itself.
        if (!whole || (layout->type & 0xFF00) != rco::kTypeAnimTable || type == rco::kTypeAnim) {
            qorHuxPrintf("unknown action type.\n");
        } else if (animating != nullptr) {
            if (PhWidget* target = ResolveTarget(runner, record.Data() + rco::action::kTarget)) {
                uint32_t curve = 0;
                record.U32At(rco::action::kCurve, &curve);
                Vector4 to = {0, 0, 0, 1.0f};
                float* c = &to.x;
                // Targets with three components keep the 1.0 in w, and alpha fills x alone.
                for (int i = 0; i < animating->components; ++i) c[i] = FloatAt(record, rco::action::kVector + 4 * i);
                // Run goes straight on to the next action after this, so animating actions in a
                // row start together unless a wait stands between them.
                target->Animate(animating->id, CurveToEasing(curve), &to, FloatAt(record, rco::action::kDuration), 0.0f);
            }
        } else if (type == rco::kTypeActionWait) {
            runner->timerArmed =
                runner->widget->StartTimer(kTimerId, OnTimer, runner->plugin, FloatAt(record, rco::action::kWaitTime)) == 0;
            // Moved past the wait before returning, otherwise the timer would start the same wait
            // again.
            runner->current = NextSibling(action);
            runner->running = 0;
            return;
        } else if (type == rco::kTypeActionFire) {
            // The event may start animations that fire again: FireEventRef bounds the nesting.
            runner->plugin->FireEventRef(runner->widget, reinterpret_cast<const ResourceRef*>(record.Data()));
        } else if (type == rco::kTypeActionLock) {
            if (!runner->suspended) {
                qorHuxPadLock();
                ++runner->lockCount;
            }
        } else if (type == rco::kTypeActionUnlock) {
            // An unlock without a matching lock from this runner is ignored, so it cannot release
            // a lock held elsewhere.
            if (runner->lockCount > 0) {
                qorHuxPadUnlock();
                --runner->lockCount;
            }
        }
        // The action may have led to Stop for this runner. Nothing may read it after Free, so this
        // returns without advancing.
        if (runner->finishRequested) {
            Free(runner);
            return;
        }
        runner->current = NextSibling(action);
    }
    // Takes this runner out of the map (marking it, since it runs); a runner the map never
    // held is freed all the same.
    runner->plugin->StopAnim(runner->widget);
    Free(runner);
}
