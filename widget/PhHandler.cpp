/*
 * Routes events by category to handler methods, which fire registered listeners, and runs each
 * handler's timed animations. HandleEvent settles the event's state, FireCallback walks the
 * listener vector for an id, and the pump drives every handler on the running list. Listeners and
 * animation callbacks may change the very collections being walked, so removals are flagged or
 * cursors moved, and additions wait or go where the walk will not meet them. Destroy only sets a
 * flag that stops further callbacks; the object must outlive any call in progress, as the walks
 * read its members afterwards.
 */
#include "hux/Handler.h"

#include "hux/Widget.h"
#include "widget/PhSystem.h"

using namespace PhEventBits;

namespace {

const char kTypeName[] = "PhHandler";

// Handlers with at least one running animation, in the order they got their first one. The
// pump's cursor is the entry after the one being called, so a handler may leave during its
// own call.
List<PhHandler*>& RunningList() {
    // A local static is built on first use, so a handler created during static initialisation can
    // already join the list.
    static List<PhHandler*> list;
    return list;
}
// Null outside the pump. LeaveRunningList moves it on when the entry it points to is erased.
List<PhHandler*>::Node* s_runningCursor = nullptr;

// A quiet listener is registered under the plain id plus a quiet bit; it is called with the plain
// id's listeners but has no say in whether the event is consumed.
bool IsQuietOf(uint32_t recordId, uint32_t id) {
    return recordId == (id | PhCallbackId::kQuietA) || recordId == (id | PhCallbackId::kQuietB);
}

// Both rotation ids share one key, so starting either replaces the other.
uint32_t AnimationKey(uint32_t id) {
    return id == PhAnimId::kRotationOther ? PhAnimId::kRotation : id;
}

PhEvent InputEvent(uint32_t code) { return PhEvent(code, kInput, 0, 0, 0, 0, 0); }

}  // namespace

PhHandler::PhHandler(uint32_t categories) : m_categories(categories) {}

PhHandler::~PhHandler() {
    // The running list holds bare pointers, so the pump would otherwise call a deleted handler.
    if (m_liveAnimations > 0) LeaveRunningList();
    m_animations.Clear();
}

const char* PhHandler::StaticTypeName() { return kTypeName; }
// Type ids are compared by address, not by text, so callers must pass the pointer that
// StaticTypeName returns.
bool PhHandler::IsKindOf(const char* typeId) const { return typeId == kTypeName; }
const char* PhHandler::GetTypeName() const { return kTypeName; }

int PhHandler::Destroy() {
    m_destroyed = 1;
    return 1;
}

int PhHandler::DispatchEvent(PhEvent* event) { return HandleEvent(event); }

int PhHandler::HandleEvent(PhEvent* event) {
    if (event == nullptr) return -1;
    if (event->Is(kConsumed)) return 0;
    int result;
    // The switch works on the bits shared by the code and m_categories, so a category this handler
    // does not take falls to the default and gives -1.
    switch (event->Code() & m_categories) {
    case PhCategory::kKey: result = OnKeyEvent(event); break;
    case PhCategory::kAnalog: result = OnAnalogEvent(event); break;
    case PhCategory::kCategory40: result = OnCategory40Event(event); break;
    case PhCategory::kFocus: result = OnFocusEvent(event); break;
    case PhCategory::kState: result = OnStateEvent(event); break;
    case PhCategory::kNotify: result = OnNotifyEvent(event); break;
    case PhCategory::kSystem: result = OnSystemEvent(event); break;
    default: result = -1; break;
    }
    // Only an event still pending is consumed here, even when the result is -1. One that a handler
    // method marked passed on keeps that state.
    if (event->Is(kPending)) event->SetState(kConsumed);
    return result;
}

// Input handling fires the id of the code, if any, and passes a pending event on, so that the
// widget's default handling does not consume it.
int PhHandler::FireAndPassOn(PhEvent* event, const uint32_t (&codes)[2], const uint32_t (&ids)[2]) {
    for (int i = 0; i < 2; ++i) {
        if (event->Code() == codes[i]) FireCallback(ids[i], event);
    }
    // If a listener has already consumed the event it is no longer pending, and so it is not
    // passed on.
    if (event->Is(kPending)) event->SetState(kPassedOn);
    return 1;
}

int PhHandler::OnKeyEvent(PhEvent* event) {
    return FireAndPassOn(event, {PhEventCode::kKeyDown, PhEventCode::kKeyUp},
                         {PhCallbackId::kKeyDown, PhCallbackId::kKeyUp});
}

int PhHandler::OnAnalogEvent(PhEvent* event) {
    return FireAndPassOn(event, {PhEventCode::kAnalogMoved, PhEventCode::kAnalogCentred},
                         {PhCallbackId::kAnalogMoved, PhCallbackId::kAnalogCentred});
}

int PhHandler::OnCategory40Event(PhEvent* event) {
    FireCallback(PhCallbackId::kCategory40, event);
    if (event->Is(kPending)) event->SetState(kPassedOn);
    return 1;
}

int PhHandler::OnFocusEvent(PhEvent* event) {
    switch (event->Code()) {
    case PhEventCode::kFocusIn: OnFocusIn(event); return 1;
    case PhEventCode::kFocusOut: OnFocusOut(event); return 1;
    case PhEventCode::kFocusMove: OnFocusMove(event); return 1;
    default: return -1;
    }
}

int PhHandler::OnFocusMove(PhEvent* event) {
    const uint32_t direction = event->Key();
    // The four direction ids must be consecutive: direction 3 gives kFocusUp + 2, while 0 or 5
    // gives kFocusOther.
    const uint32_t id = direction >= 1 && direction <= 4 ? PhCallbackId::kFocusUp + direction - 1
                                                         : PhCallbackId::kFocusOther;
    FireCallback(id, event);
    event->SetState(kConsumed);
    return 1;
}

int PhHandler::OnFocusOut(PhEvent* event) {
    event->SetState(kConsumed);
    if (!(m_state & PhHandlerState::kFocused)) return 0;
    if (!IsKindOf(PhWidget::StaticTypeName()) || PhSystem::ClearFocusHandler(this, 0) < 0) return -1;
    // The system has already let go of this handler when the listeners run, but kFocused is still
    // set and is cleared only after them.
    FireCallback(PhCallbackId::kFocusOut, event);
    m_state &= ~PhHandlerState::kFocused;
    return 1;
}

int PhHandler::OnFocusIn(PhEvent* event) {
    event->SetState(kConsumed);
    PhHandler* focused = PhSystem::GetFocusHandler();
    // If the system names this handler but kFocused is not set, the call goes on: the focus-out
    // sent to itself returns 0 and focus is then taken normally.
    if (focused == this && (m_state & PhHandlerState::kFocused)) return 0;
    if (focused != nullptr) {
        PhEvent out = InputEvent(PhEventCode::kFocusOut);
        // The old holder gives up focus before this one takes it. If it refuses with a negative
        // result, nothing here has changed except that the event is consumed.
        if (focused->HandleEvent(&out) < 0) return -1;
    }
    // The old handler's focus-out listeners may have destroyed this one.
    if (m_destroyed) return -1;
    if (IsKindOf(PhWidget::StaticTypeName())) PhSystem::SetFocusHandler(this);
    m_state |= PhHandlerState::kFocused;
    FireCallback(PhCallbackId::kFocusIn, event);
    return 1;
}

int PhHandler::OnStateEvent(PhEvent* event) {
    switch (event->Code()) {
    case PhEventCode::kBecomesCurrent:
        // The flag makes the listeners hear only real changes; a repeated event fires nothing. It
        // is set before firing, so they already see the new state.
        if (!(m_state & PhHandlerState::kCurrent)) {
            m_state |= PhHandlerState::kCurrent;
            FireCallback(PhCallbackId::kBecameCurrent, event);
        }
        break;
    case PhEventCode::kStopsBeingCurrent:
        if (m_state & PhHandlerState::kCurrent) {
            m_state &= ~PhHandlerState::kCurrent;
            FireCallback(PhCallbackId::kStoppedCurrent, event);
        }
        break;
    case PhEventCode::kInit: FireCallback(PhCallbackId::kInit, event); break;
    case PhEventCode::kDestroyed: FireCallback(PhCallbackId::kDestroyed, event); break;
    default: break;
    }
    if (event->Is(kPending)) event->SetState(kConsumed);
    return 1;
}

int PhHandler::OnNotifyEvent(PhEvent* event) {
    FireCallback(PhCallbackId::kNotification, event);
    if (event->Is(kPending)) event->SetState(kConsumed);
    return 1;
}

int PhHandler::OnSystemEvent(PhEvent* event) {
    FireCallback(PhCallbackId::kSystemEvent, event);
    if (event->Is(kPending)) event->SetState(kConsumed);
    return 1;
}

// ---- listeners

Vector<PhHandler::Listener>* PhHandler::ClassVector(uint32_t id) {
    // The first class bit found decides, so the order of these tests matters for an id with
    // several. An id with none has no vector, and setting or firing it gives -1.
    if (id & PhCallbackId::kKeyClass) return &m_keyListeners;
    if (id & PhCallbackId::kStateClass) return &m_stateListeners;
    if (id & PhCallbackId::kWidgetClass) return &m_classListeners;
    if (id & PhCallbackId::kSystemClass) return &m_systemListeners;
    return nullptr;
}

const Vector<PhHandler::Listener>* PhHandler::ListenersOf(uint32_t id) const {
    return const_cast<PhHandler*>(this)->ClassVector(id);
}

// Registers one listener per id. The result is 1 when a listener in the class vector was replaced,
// 0 when the id was new there or fn is null, and -1 for an id without a class.
int PhHandler::SetCallback(uint32_t id, PhCallback fn, void* user) {
    Vector<Listener>* listeners = ClassVector(id);
    if (listeners == nullptr) return -1;
    int replaced = 0;
    for (Listener& record : *listeners) {
        if (record.id == id && !record.removed) {
            // The record is only flagged, because erasing it would shift the indices of a walk in
            // progress. PurgeRemovedCallbacks drops it later.
            record.removed = 1;
            replaced = 1;
            break;
        }
    }
    // A listener added earlier in the same walk is replaced as well.
    for (Listener& record : m_pending) {
        if (record.id == id && !record.removed) record.removed = 1;
    }
    if (fn == nullptr) return 0;
    // While a walk runs, its vector must not move: new records wait until it has ended.
    Vector<Listener>& target = m_dispatching > 0 ? m_pending : *listeners;
    target.PushBack(Listener{id, fn, user, 0});
    return replaced;
}

int PhHandler::HasCallback(uint32_t id) const {
    const Vector<Listener>* listeners = ListenersOf(id);
    if (listeners == nullptr) return 0;
    for (const Listener& record : *listeners) {
        if (record.id == id) return 1;
    }
    return 0;
}

int PhHandler::SetSystemCallback(PhCallback fn, void* user) {
    return SetCallback(PhCallbackId::kDestroyAll, fn, user);
}

int PhHandler::FireCallback(uint32_t id, PhEvent* event) {
    if (m_destroyed) return -1;
    if (!IsKindOf(PhWidget::StaticTypeName())) return -5;
    Vector<Listener>* listeners = ClassVector(id);
    if (listeners == nullptr) return -1;
    PhEvent empty;
    // Listeners are thus given an event even when the caller has none; its final state is then
    // discarded.
    if (event == nullptr) event = &empty;
    // Walks nest (a listener may fire again on this handler): each walk covers the records
    // there were when it began, by index, and pending records join once the outermost ends.
    ++m_dispatching;
    const int32_t count = listeners->Count();
    for (int32_t i = 0; i < count && !m_destroyed; ++i) {
        // The record is read only when the walk reaches it, so a listener removed by an earlier
        // one in the same walk is not called.
        const Listener record = (*listeners)[i];
        const bool exact = record.id == id;
        if (!exact && !IsQuietOf(record.id, id)) continue;
        // Each listener gets its own copy, so what it changes reaches neither the next listener
        // nor the caller. Only the state is looked at afterwards.
        PhEvent copy = *event;
        if (!record.removed && record.fn != nullptr) record.fn(this, &copy, record.user);
        // An exact listener has to mark its copy passed on to keep the event from being consumed.
        if (exact && !copy.Is(kPassedOn)) event->SetState(kConsumed);
    }
    EndWalk();
    return 0;
}

void PhHandler::EndWalk() {
    // Only the outermost walk merges the pending records, since an inner one would grow a vector
    // that an outer walk is still indexing.
    if (--m_dispatching > 0) return;
    for (const Listener& record : m_pending) {
        Vector<Listener>* home = ClassVector(record.id);
        if (home != nullptr && !record.removed) home->PushBack(record);
    }
    m_pending.Clear();
}

int PhHandler::FireDestroyCallbacks() {
    // This has to run before Destroy, whose flag makes it return at once.
    if (m_destroyed) return -1;
    ++m_dispatching;
    const int32_t count = m_systemListeners.Count();
    // All system listeners are called whatever their id, each with a fresh event, so none can
    // consume it for the next.
    for (int32_t i = 0; i < count && !m_destroyed; ++i) {
        const Listener record = m_systemListeners[i];
        if (record.removed || record.fn == nullptr) continue;
        PhEvent event = InputEvent(PhEventCode::kDestroyed);
        record.fn(this, &event, record.user);
    }
    EndWalk();
    return 0;
}

void PhHandler::PurgeRemovedCallbacks() {
    if (m_dispatching > 0) return;  // a walk holds indices into the vectors
    for (Vector<Listener>* listeners :
         {&m_keyListeners, &m_stateListeners, &m_classListeners, &m_systemListeners}) {
        int32_t kept = 0;
        const int32_t count = listeners->Count();
        for (int32_t i = 0; i < count; ++i) {
            if ((*listeners)[i].removed) continue;
            // Kept records slide down over the flagged ones in order. With the middle one of three
            // flagged, the third moves to index 1 and Erase(2, 3) trims the tail.
            if (kept != i) (*listeners)[kept] = (*listeners)[i];
            ++kept;
        }
        listeners->Erase(kept, count);
    }
}

// ---- animations

int PhHandler::StartAnimation(uint32_t id, uint32_t typeWord, PhAnimCallback fn, void* user,
                              float durationMs, float delayMs) {
    AnimValue value;
    value.m_state = AnimState::kDelay;
    value.Init(typeWord, durationMs, delayMs);
    return AddAnimation(id, value, fn, user);
}

int PhHandler::AddAnimation(uint32_t id, const AnimValue& value, PhAnimCallback fn, void* user) {
    // While suspended, a start is refused and whatever was under the id stays.
    if (m_state & PhHandlerState::kAnimationsSuspended) return -1;
    id = AnimationKey(id);
    // Stopping first keeps at most one live record per id. If adding then fails, the older
    // animation is already gone.
    StopAnimation(id);
    // New records go to the front, behind any walk under way, so an animation started from a
    // callback is not reached by that same walk.
    if (!m_animations.PushFront(Animation{id, value, fn, user, 0})) return -1;
    if (++m_liveAnimations == 1 && !RunningList().PushBack(this)) {
        // Without a place in the pump the record would never run: give it up.
        m_animations.Erase(m_animations.First());
        m_liveAnimations = 0;
        return -1;
    }
    return 0;
}

int PhHandler::StopAnimation(uint32_t id) {
    // Suspension freezes the set: a stop returns 0 and the animation is still there after
    // ResumeAnimations.
    if (m_state & PhHandlerState::kAnimationsSuspended) return 0;
    id = AnimationKey(id);
    List<Animation>::Node* node = m_animations.First();
    // First gives null for a list that has no nodes to walk, so this check comes before the loop.
    if (node == nullptr) return 0;
    for (; node != m_animations.End(); node = node->next) {
        if (node->value.id == id && !node->value.removed) break;
    }
    if (node == m_animations.End()) return 0;
    if (node == m_calling) {
        node->value.removed = 1;  // its callback still holds the interpolator
    } else {
        EraseAnimation(node);
    }
    // The count covers live records only, so a flagged record still in the list does not keep the
    // handler in the pump.
    if (--m_liveAnimations == 0) LeaveRunningList();
    return 1;
}

void PhHandler::EraseAnimation(List<Animation>::Node* node) {
    if (node == m_animCursor) m_animCursor = node->prev;
    m_animations.Erase(node);
}

int PhHandler::IsAnimating(uint32_t id) const {
    id = AnimationKey(id);
    List<Animation>::Node* node = m_animations.First();
    if (node == nullptr) return 0;
    for (; node != m_animations.End(); node = node->next) {
        // A finished animation still counts until the next AdvanceAnimations erases it, and so
        // does a suspended one.
        if (node->value.id == id && !node->value.removed) return 1;
    }
    return 0;
}

int PhHandler::SuspendAnimations() {
    if (m_state & PhHandlerState::kAnimationsSuspended) return 1;
    // The handler keeps its place on the running list; the pump still calls it, but both passes
    // return without touching its records.
    m_state |= PhHandlerState::kAnimationsSuspended;
    return 0;
}

int PhHandler::ResumeAnimations() {
    if (!(m_state & PhHandlerState::kAnimationsSuspended)) return 1;
    m_state &= ~PhHandlerState::kAnimationsSuspended;
    return 0;
}

void PhHandler::LeaveRunningList() {
    List<PhHandler*>& running = RunningList();
    List<PhHandler*>::Node* node = running.First();
    if (node == nullptr) return;
    for (; node != running.End(); node = node->next) {
        if (node->value != this) continue;
        // The pump reads the cursor after each call, so it must not be left pointing at the node
        // about to be erased.
        if (node == s_runningCursor) s_runningCursor = node->next;
        running.Erase(node);
        return;
    }
}

int PhHandler::AdvanceAnimations() {
    if (m_destroyed) return -1;
    if (m_state & PhHandlerState::kAnimationsSuspended) return 1;
    List<Animation>::Node* node = m_animations.First();
    if (node == nullptr) return 0;
    while (node != m_animations.End()) {
        // The next node is read first because EraseAnimation may free this one.
        List<Animation>::Node* next = node->next;
        Animation& record = node->value;
        if (!record.removed) {
            // A finished animation without mode bits is erased one pump late. The pump that brings
            // it to kDone still has to run its callback in the second pass; the following pump
            // removes it here. Types with mode bits go on being advanced.
            if (record.value.m_state == AnimState::kDone && (record.value.m_type & AnimType::kModeMask) == 0) {
                EraseAnimation(node);
                if (--m_liveAnimations == 0) LeaveRunningList();
            } else {
                record.value.Advance(1.0f);
            }
        }
        node = next;
    }
    return 0;
}

int PhHandler::RunAnimationCallbacks() {
    if (m_destroyed) return -1;
    if (m_state & PhHandlerState::kAnimationsSuspended) return 1;
    List<Animation>::Node* node = m_animations.First();
    if (node == nullptr) return 0;
    // A callback may start this walk again on the same handler, so the record being called is
    // saved and put back after each callback.
    List<Animation>::Node* const outer = m_calling;
    while (node != m_animations.End() && !m_destroyed) {
        Animation& record = node->value;
        if (!record.removed && record.fn != nullptr &&
            ((record.id & PhAnimId::kEverySubFrame) || record.value.m_state == AnimState::kDone)) {
            m_calling = node;
            m_animCursor = node;
            record.fn(this, &record.value, record.id, record.user);
            m_calling = outer;
        }
        // The record under the walk stays linked through its callback, so its next is
        // current even when the callback removed the records around it.
        List<Animation>::Node* next = node->next;
        // A record that an enclosing walk is still calling is left for that walk to erase, since
        // its callback has not returned yet.
        if (node->value.removed && node != outer) EraseAnimation(node);
        node = next;
    }
    m_animCursor = nullptr;
    return 0;
}

// Animation callbacks must not call this function: the cursor is shared, and an inner run would
// leave it null for the outer loop.
void qorHuxPhiPumpAnimations() {
    List<PhHandler*>& running = RunningList();
    if (running.First() == nullptr) return;
    // Every interpolator advances before any animation callback runs.
    for (bool advance : {true, false}) {
        for (List<PhHandler*>::Node* node = running.First(); node != running.End();) {
            s_runningCursor = node->next;
            if (advance) {
                node->value->AdvanceAnimations();
            } else {
                node->value->RunAnimationCallbacks();
            }
            // The node may have been erased during the call, so the way on is the cursor and not
            // node->next.
            node = s_runningCursor;
        }
    }
    s_runningCursor = nullptr;
}
