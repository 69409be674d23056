/*
 * Turns key and focus events into a button's callbacks and runs its highlight. A key-down fires
 * the callbacks for enter, back or context. A focus move notes its direction first, so that a
 * focus-out arriving inside it can report up/down or left/right. Activation starts the highlight's
 * pulse, and focus-out hides the highlight and stops it.
 */
#include "hux/Button.h"

namespace {

// Type ids are compared by address, not by text, so callers must pass the pointer from
// StaticTypeName.
const char kTypeName[] = "PhButton";

constexpr uint32_t kKeyEnter = 0x1A;
constexpr uint32_t kKeyBack = 0x1B;
constexpr uint32_t kKeyContext = 0x1C;

constexpr uint8_t kMoveNone = 0;
constexpr uint8_t kMoveVertical = 1;
constexpr uint8_t kMoveHorizontal = 2;

constexpr int kParamVisible = 13;
constexpr int kParamOpacity = 20;
constexpr float kPulseMs = 600.0f;

int PulseStep(PhHandler* handler, AnimValue* value, uint32_t, void*) {
    // The cast relies on PulseStep being started only by PhButton::Activate.
    static_cast<PhWidget*>(handler)->SetElementParamFloat(PhButtonElement::kHighlight, kParamOpacity,
                                                          value->m_value);
    return 0;
}

}  // namespace

PhButton::PhButton(PhWidget* parent, PhDrawObject* drawObject)
    : PhWidget(parent, drawObject != nullptr ? drawObject : new PhButtonDraw(nullptr)) {
    m_categories |= PhCategory::kFocusable;
}

PhButton::~PhButton() = default;

const char* PhButton::StaticTypeName() { return kTypeName; }
bool PhButton::IsKindOf(const char* typeId) const { return typeId == kTypeName || PhWidget::IsKindOf(typeId); }
const char* PhButton::GetTypeName() const { return kTypeName; }

// A listener may destroy the button (or its page) between the two pushes: a destroyed
// handler fires nothing more, and its memory stays until the collection pass.
int PhButton::OnKeyEvent(PhEvent* event) {
    PhHandler::OnKeyEvent(event);
    if (event->Code() != PhEventCode::kKeyDown) return 1;
    // The key flags sit in the upper bits of the event parameter. An auto-repeated enter pushes
    // again, but without the sound.
    const bool repeat = ((event->m_parameter >> PhKeyParam::kFlagsShift) & PhKeyParam::kRepeatFlag) != 0;
    switch (event->Key()) {
    case kKeyEnter:
        if (!repeat) FireCallback(PhButtonCallback::kPushSound, event);
        FireCallback(PhButtonCallback::kPush, event);
        break;
    case kKeyBack:
        if (!repeat) FireCallback(PhButtonCallback::kCancelSound, event);
        break;
    case kKeyContext: FireCallback(PhButtonCallback::kContextMenu, event); break;
    default: break;
    }
    return 1;
}

int PhButton::OnFocusMove(PhEvent* event) {
    switch (event->Key()) {
    case 1:
    case 2: m_focusMoveKind = kMoveVertical; break;
    case 3:
    case 4: m_focusMoveKind = kMoveHorizontal; break;
    default: break;
    }
    // Focus leaving during the move reaches OnFocusOut while the kind is set.
    PhWidget::OnFocusMove(event);
    // Cleared so that a later focus loss without a move fires neither direction callback.
    m_focusMoveKind = kMoveNone;
    return 0;
}

int PhButton::OnFocusOut(PhEvent* event) {
    if (m_focusMoveKind == kMoveVertical) {
        FireCallback(PhButtonCallback::kFocusUpDown, event);
    } else if (m_focusMoveKind == kMoveHorizontal) {
        FireCallback(PhButtonCallback::kFocusLeftRight, event);
    }
    SetElementParamByte(PhButtonElement::kHighlight, kParamVisible, 0);
    StopAnimation(kPhButtonPulseAnim);
    return PhHandler::OnFocusOut(event);
}

int PhButton::Activate(PhEvent* event, int force) {
    SurfaceRef highlight;
    GetTexture(&highlight, PhButtonElement::kHighlight);
    // Without a highlight texture there is nothing to pulse, so neither the element's parameters
    // nor the animation are touched.
    if (highlight) {
        SetElementParamByte(PhButtonElement::kHighlight, kParamVisible, 1);
        // Starts from fully transparent, so no old opacity shows before the first step.
        SetElementParamFloat(PhButtonElement::kHighlight, kParamOpacity, 0.0f);
        StartAnimation(kPhButtonPulseAnim, AnimType::kLinear | AnimType::kForward, PulseStep, nullptr, kPulseMs, 0.0f);
    }
    return PhWidget::Activate(event, force);
}
