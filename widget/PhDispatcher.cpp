/*
 * Passes each event to one current child from a focus-ordered list and then to itself, except
 * where a capture mask withholds the event's category. DispatchEvent chooses a current child when
 * there is none, and SetCurrentChild tells the old and the new child of a change. Children are not
 * deleted here, but the capture timer is owned, and UpdateCapture has to be called repeatedly for
 * a timed mask to end.
 */
#include "hux/Handler.h"
#include "hux/Widget.h"
#include "widget/IndexOf.h"

namespace {

const char kTypeName[] = "PhDispatcher";
constexpr uint32_t kCategoryBits = 0xFFF0;


}  // namespace

PhDispatcher::PhDispatcher() : PhHandler(0) {}

PhDispatcher::~PhDispatcher() { delete m_captureFade; }

const char* PhDispatcher::StaticTypeName() { return kTypeName; }
bool PhDispatcher::IsKindOf(const char* typeId) const {
    return typeId == kTypeName || PhHandler::IsKindOf(typeId);
}
const char* PhDispatcher::GetTypeName() const { return kTypeName; }
PhDispatcher* PhDispatcher::GetOwnerDispatcher() { return nullptr; }

int PhDispatcher::DispatchEvent(PhEvent* event) {
    if (event == nullptr) return -1;
    if (m_currentChild == nullptr) SetCurrentChild(FindFocusable(nullptr, 0));
    const bool withheld = (event->m_code & m_captureMask & kCategoryBits) != 0;
    int childResult = 0;
    if (m_currentChild != nullptr && !(m_state & PhHandlerState::kFocused) &&
        !(withheld && (m_captureMask & PhCapture::kBlock))) {
        childResult = m_currentChild->DispatchEvent(event);
    }
    // An event that is not withheld is handled here even after the child saw it, and the child's
    // result is dropped. A withheld one gets no further than the child, and with kBlock set it
    // reaches neither, giving 0.
    if (!withheld) return HandleEvent(event);
    return childResult;
}

int PhDispatcher::SetCurrentChild(PhWidget* child) {
    if (child == nullptr || IndexOf(m_focusOrder, child) < 0) return 0;
    if (child == m_currentChild) return 1;
    PhEvent event(PhEventCode::kStopsBeingCurrent, PhEventBits::kInput, 0, 0, 0, 0, 0);
    if (m_currentChild != nullptr) m_currentChild->HandleEvent(&event);
    m_currentChild = child;
    // The whole word is rewritten because a listener of the old child may have left the event
    // consumed, and HandleEvent ignores a consumed event.
    event.m_code = PhEventBits::kInput | PhEventBits::kPending | PhEventCode::kBecomesCurrent;
    child->HandleEvent(&event);
    return 1;
}

PhWidget* PhDispatcher::FindFocusable(PhWidget* from, int direction) {
    const int32_t count = m_focusOrder.Count();
    if (count == 0) return nullptr;
    auto eligible = [direction](PhWidget* w) {
        return !w->IsDestroyed() &&
               ((w->m_categories & PhCategory::kFocus) || w->FindFocusable(nullptr, direction) != nullptr);
    };
    if (from == nullptr) {
        for (int32_t i = 0; i < count; ++i) {
            if (eligible(m_focusOrder[i])) return m_focusOrder[i];
        }
        return nullptr;
    }
    const int32_t start = IndexOf(m_focusOrder, from);
    if (start < 0) return nullptr;
    const bool forward = direction == 2 || direction == 4;
    for (int32_t step = 1; step < count; ++step) {
        // Adding count keeps the backward index from going negative: with 4 children and start 0,
        // step 1 gives (0 - 1 + 4) % 4 = 3.
        const int32_t i = forward ? (start + step) % count : (start - step + count) % count;
        if (eligible(m_focusOrder[i])) return m_focusOrder[i];
    }
    return from;
}

uint32_t PhDispatcher::SetCaptureMask(uint32_t categories, uint8_t block, float fadeMs) {
    delete m_captureFade;
    m_captureFade = nullptr;
    if (fadeMs > 0.0f) {
        m_captureFade = new AnimValue;
        if (m_captureFade != nullptr) {
            m_captureFade->m_state = AnimState::kDelay;
            m_captureFade->Init(AnimType::kLinear, fadeMs, 0.0f);
        }
    }
    const uint32_t previous = m_captureMask;
    // The mask applies in full at once; the timer only decides when UpdateCapture clears it.
    // Without a timer it stays until the next call. The returned mask includes kBlock, so passing
    // it back as categories restores blocking too.
    m_captureMask = categories | (block ? PhCapture::kBlock : 0);
    return previous;
}

int PhDispatcher::UpdateCapture() {
    if (m_captureFade == nullptr) return 0;
    m_captureFade->Advance(1.0f);
    if (m_captureFade->m_state == AnimState::kDone) {
        m_captureMask = 0;
        delete m_captureFade;
        m_captureFade = nullptr;
    }
    return 0;
}

void PhDispatcher::AddFocusChild(PhWidget* child) { m_focusOrder.PushBack(child); }

int PhDispatcher::RemoveFocusChild(PhWidget* child) {
    const int32_t i = IndexOf(m_focusOrder, child);
    return i < 0 ? 0 : RemoveFocusChildAt(i);
}

int PhDispatcher::RemoveFocusChildAt(int32_t i) {
    if (i < 0 || i >= m_focusOrder.Count()) return 0;
    // The next DispatchEvent then chooses a new current child.
    if (m_focusOrder[i] == m_currentChild) m_currentChild = nullptr;
    m_focusOrder.Erase(i, i + 1);
    return 1;
}

PhWidget* PhDispatcher::GetFocusChild(int32_t i) const {
    return i < 0 || i >= m_focusOrder.Count() ? nullptr : m_focusOrder[i];
}
