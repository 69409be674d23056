// PhHandler, the root of the widget classes: name, state word, accepted event categories, the
// routing of an event to one operation per category, listeners by callback id with the rules
// that decide when an event is consumed, and the running animations the widget system pumps
// once per sub-frame. PhDispatcher adds the routing of input down to the current child, the
// focus order of its children and the capture mask that withholds categories for a while.
//
// Listeners and animation callbacks may add, remove, fire, destroy and restart on the same
// handler while it walks them: records are marked and purged later, and a record whose
// callback is running is freed only once the callback has returned.
#pragma once
#include <cstdint>

#include "hux/AnimValue.h"
#include "hux/Event.h"
#include "hux/Export.h"
#include "hux/List.h"
#include "hux/String.h"
#include "hux/Vector.h"
#include "hux/VectorMath.h"

class PhHandler;
class PhWidget;

using PhCallback = int (*)(PhHandler* handler, PhEvent* event, void* user);
using PhAnimCallback = int (*)(PhHandler* handler, AnimValue* value, uint32_t id, void* user);

namespace PhHandlerState {
constexpr uint32_t kFocused = 0x10;
constexpr uint32_t kCurrent = 0x100;
constexpr uint32_t kDrawNotReady = 0x1000;
constexpr uint32_t kAnimationsSuspended = 0x10000;
}  // namespace PhHandlerState

// Event categories (bits 4-10 of a code) a handler accepts.
namespace PhCategory {
constexpr uint32_t kKey = 0x10;
constexpr uint32_t kAnalog = 0x20;
constexpr uint32_t kCategory40 = 0x40;
constexpr uint32_t kFocus = 0x80;
constexpr uint32_t kState = 0x100;
constexpr uint32_t kNotify = 0x200;
constexpr uint32_t kSystem = 0x400;
constexpr uint32_t kFocusable = 0x590;
}  // namespace PhCategory

// Callback id classes (bits 16-20) and the generic ids the base classes fire.
namespace PhCallbackId {
constexpr uint32_t kKeyClass = 0x10000;
constexpr uint32_t kStateClass = 0x20000;
constexpr uint32_t kWidgetClass = 0x80000;
constexpr uint32_t kSystemClass = 0x100000;
constexpr uint32_t kQuietA = 0x100000;  // id | quiet: called, never consumes
constexpr uint32_t kQuietB = 0x200000;
constexpr uint32_t kKeyDown = 0x10001;
constexpr uint32_t kKeyUp = 0x10002;
constexpr uint32_t kAnalogMoved = 0x10006;
constexpr uint32_t kAnalogCentred = 0x10007;
constexpr uint32_t kCategory40 = 0x1000B;
constexpr uint32_t kSystemEvent = 0x20000;
constexpr uint32_t kFocusIn = 0x20001;
constexpr uint32_t kFocusOut = 0x20002;
constexpr uint32_t kFocusUp = 0x20003;  // down, left, right follow
constexpr uint32_t kFocusOther = 0x20007;
constexpr uint32_t kBecameCurrent = 0x20008;
constexpr uint32_t kStoppedCurrent = 0x20009;
constexpr uint32_t kInit = 0x2000A;
constexpr uint32_t kDestroyed = 0x2000B;
constexpr uint32_t kShown = 0x2000C;
constexpr uint32_t kHidden = 0x2000D;
constexpr uint32_t kNotification = 0x2000E;
constexpr uint32_t kDestroyAll = 0x100000;
}  // namespace PhCallbackId

// Animation ids: bit 0x1000000 is called back every sub-frame, other ids (timers) once done.
namespace PhAnimId {
constexpr uint32_t kEverySubFrame = 0x1000000;
constexpr uint32_t kPosition = 0x1000001;
constexpr uint32_t kColour = 0x1000002;
constexpr uint32_t kAlpha = 0x1000003;
constexpr uint32_t kSize = 0x1000004;
constexpr uint32_t kScale = 0x1000005;
constexpr uint32_t kRotation = 0x1000006;
constexpr uint32_t kRotationOther = 0x1000007;  // stored and looked up as kRotation
constexpr uint32_t kTextureRect = 0x1000008;
// The first id a draw object animates itself (PhDrawObject::AnimateParam).
constexpr uint32_t kFirstDrawObjectId = 0x1000009;
}  // namespace PhAnimId

class PhHandler {
public:
    struct Listener {
        uint32_t id;
        PhCallback fn;
        void* user;
        uint8_t removed;
    };
    struct Animation {
        uint32_t id;
        AnimValue value;
        PhAnimCallback fn;
        void* user;
        uint8_t removed;  // stopped while its callback ran; freed after it returns
    };

    explicit PhHandler(uint32_t categories);
    PhHandler(const PhHandler&) = delete;
    PhHandler& operator=(const PhHandler&) = delete;

    static const char* StaticTypeName();
    virtual bool IsKindOf(const char* typeId) const;
    virtual const char* GetTypeName() const;
    virtual ~PhHandler();
    virtual int Destroy();
    virtual int DispatchEvent(PhEvent* event);
    HUX_EXPORT virtual int HandleEvent(PhEvent* event);
    HUX_EXPORT virtual int OnKeyEvent(PhEvent* event);
    HUX_EXPORT virtual int OnAnalogEvent(PhEvent* event);
    HUX_EXPORT virtual int OnCategory40Event(PhEvent* event);
    HUX_EXPORT virtual int OnFocusEvent(PhEvent* event);
    virtual int OnFocusMove(PhEvent* event);
    HUX_EXPORT virtual int OnFocusOut(PhEvent* event);
    virtual int OnFocusIn(PhEvent* event);
    HUX_EXPORT virtual int OnStateEvent(PhEvent* event);
    HUX_EXPORT virtual int OnNotifyEvent(PhEvent* event);
    HUX_EXPORT virtual int OnSystemEvent(PhEvent* event);

    // Listeners. SetCallback: 1 when a live listener of the id was replaced, 0 when none was
    // (also for a null fn, which only removes), -1 for an id without class.
    HUX_EXPORT int SetCallback(uint32_t id, PhCallback fn, void* user);
    HUX_EXPORT int HasCallback(uint32_t id) const;
    // 0 after calling the listeners; -1 destroyed or no class; -5 for a handler that is no widget.
    HUX_EXPORT int FireCallback(uint32_t id, PhEvent* event);
    HUX_EXPORT int SetSystemCallback(PhCallback fn, void* user);
    void PurgeRemovedCallbacks();
    int FireDestroyCallbacks();

    // Animations. Durations and delays in milliseconds.
    HUX_EXPORT int StartAnimation(uint32_t id, uint32_t typeWord, PhAnimCallback fn, void* user,
                                  float durationMs, float delayMs);
    HUX_EXPORT int StopAnimation(uint32_t id);
    // A callback after durationMs (every sub-frame for ids with PhAnimId::kEverySubFrame);
    // the looping form restarts after each period until stopped. -1 when suspended.
    HUX_EXPORT int StartTimer(uint32_t id, PhAnimCallback fn, void* user, float durationMs);
    HUX_EXPORT int StartLoopingTimer(uint32_t id, PhAnimCallback fn, void* user, float periodMs);
    HUX_EXPORT int IsAnimating(uint32_t id) const;
    HUX_EXPORT int SuspendAnimations();
    HUX_EXPORT int ResumeAnimations();
    int AddAnimation(uint32_t id, const AnimValue& value, PhAnimCallback fn, void* user);
    int AdvanceAnimations();
    int RunAnimationCallbacks();

    bool IsDestroyed() const { return m_destroyed != 0; }
    const String8& Name() const { return m_name; }
    // Listener records of the id's class (null for an id without class).
    const Vector<Listener>* ListenersOf(uint32_t id) const;
    int32_t AnimationCount() const { return m_liveAnimations; }

    String8 m_name;
    uint32_t m_state = 0;
    uint32_t m_categories;
    uint8_t m_destroyed = 0;
    // Depth of FireCallback walks in progress; listeners added meanwhile wait in m_pending.
    int32_t m_dispatching = 0;
    Vector4 m_animSlots[8][2] = {};  // start and target of the property animations

protected:
    Vector<Listener>* ClassVector(uint32_t id);
    int FireAndPassOn(PhEvent* event, const uint32_t (&codes)[2], const uint32_t (&ids)[2]);
    // Ends one listener walk; the outermost moves the pending records to their vectors.
    void EndWalk();
    void LeaveRunningList();
    void EraseAnimation(List<Animation>::Node* node);

    Vector<Listener> m_keyListeners;
    Vector<Listener> m_stateListeners;
    Vector<Listener> m_classListeners;
    Vector<Listener> m_systemListeners;
    Vector<Listener> m_pending;
    List<Animation> m_animations;
    List<Animation>::Node* m_animCursor = nullptr;
    // The record whose callback is running, kept allocated until it returns.
    List<Animation>::Node* m_calling = nullptr;
    int32_t m_liveAnimations = 0;
};

class PhDispatcher : public PhHandler {
public:
    PhDispatcher();
    static const char* StaticTypeName();
    bool IsKindOf(const char* typeId) const override;
    const char* GetTypeName() const override;
    ~PhDispatcher() override;
    HUX_EXPORT int DispatchEvent(PhEvent* event) override;
    virtual PhDispatcher* GetOwnerDispatcher();

    int SetCurrentChild(PhWidget* child);
    PhWidget* FindFocusable(PhWidget* from, int direction);
    // Withholds categories from this dispatcher's own handling (and with block from its
    // current child too), until set again or, with a fade in milliseconds, until it has run.
    HUX_EXPORT uint32_t SetCaptureMask(uint32_t categories, uint8_t block, float fadeMs);
    int UpdateCapture();
    void AddFocusChild(PhWidget* child);
    int RemoveFocusChild(PhWidget* child);
    int RemoveFocusChildAt(int32_t i);
    PhWidget* GetFocusChild(int32_t i) const;
    int32_t GetFocusChildCount() const { return m_focusOrder.Count(); }
    PhWidget* CurrentChild() const { return m_currentChild; }
    uint32_t CaptureMask() const { return m_captureMask; }

protected:
    PhWidget* m_currentChild = nullptr;
    Vector<PhWidget*> m_focusOrder;
    uint32_t m_captureMask = 0;
    AnimValue* m_captureFade = nullptr;
};

namespace PhCapture {
constexpr uint32_t kBlock = 0x10000;
}
