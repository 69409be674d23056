/*
 * Holds the state of a scroll bar: total length, page size, the target position and the position
 * displayed at the moment. Setters correct the values first, then push ratios to the draw object
 * and switch the arrows. An animated move sets the target at once and lets Step bring the
 * displayed position after it. The draw object may be replaced while the bar lives, so it is
 * reached through Thumb, which can return null.
 */
#include "hux/Scroll.h"
#include "hux/TextBox.h"

namespace {

const char kTypeName[] = "PhScroll";
constexpr uint32_t kPositionAnimation = 0x1000009;
constexpr int kOpacityParam = 20;
// Arrow elements of the draw object: each arrow with its shadow.
constexpr int kStartArrows[] = {6, 7};
constexpr int kEndArrows[] = {8, 9};

}  // namespace

PhScroll::PhScroll(PhWidget* parent, PhScrollDraw* drawObject)
    : PhScroll(parent, drawObject != nullptr ? drawObject : new PhScrollDraw(nullptr), 0) {}

// The unused int selects this overload, so that one pointer, given or newly made, reaches both the
// base class and m_thumbDraw.
PhScroll::PhScroll(PhWidget* parent, PhScrollDraw* drawObject, int)
    : PhWidget(parent, drawObject), m_thumbDraw(drawObject) {
    m_categories |= PhCategory::kState;
}

PhScroll::~PhScroll() { PhText::ForgetScrollBar(this); }

const char* PhScroll::StaticTypeName() { return kTypeName; }
bool PhScroll::IsKindOf(const char* typeId) const { return typeId == kTypeName || PhWidget::IsKindOf(typeId); }
const char* PhScroll::GetTypeName() const { return kTypeName; }

void PhScroll::ForgetDraw(const PhScrollDraw* drawObject) {
    if (m_thumbDraw == drawObject) m_thumbDraw = nullptr;
}

// Null once another draw object has been installed; position and size are then still tracked but
// not shown.
PhScrollDraw* PhScroll::Thumb() const { return m_drawObject == m_thumbDraw ? m_thumbDraw : nullptr; }

float PhScroll::Clamp(float position) const {
    // Not-a-number counts as below the range.
    if (!(position >= 0.0f)) return 0.0f;
    // The last valid position leaves one full page: total 100 and page 20 turn 95 into 80.
    const float end = m_total - m_pageSize;
    return position < end ? position : end;
}

void PhScroll::ShowPosition() {
    if (PhScrollDraw* draw = Thumb()) draw->SetThumbPosition(m_displayed / m_total);
}

void PhScroll::ShowSize() {
    if (PhScrollDraw* draw = Thumb()) draw->SetThumbSize(m_pageSize / m_total);
}

void PhScroll::UpdateArrows() {
    // Arrows follow the target, not the displayed position, so they switch when an animation
    // starts rather than when it ends.
    const float start = m_target > 0.0f ? 1.0f : 0.0f;
    const float end = m_target < m_total - m_pageSize ? 1.0f : 0.0f;
    for (int element : kStartArrows) SetElementParamFloat(element, kOpacityParam, start);
    for (int element : kEndArrows) SetElementParamFloat(element, kOpacityParam, end);
}

void PhScroll::KeepWithin(float end) {
    // An animation running down from beyond the new end would show the thumb past its track.
    if (m_displayed > end) m_displayed = end;
    if (m_start > end) m_start = end;
    if (m_end > end) m_end = end;
}

int PhScroll::ChangeRange(float* field, float* other, float value) {
    if (!(value > 0.0f)) return -1;
    *field = value;
    float end = m_total - m_pageSize;
    // With total 100, page 20 and target 70, a new total of 60 gives end 40, and the bar jumps
    // there. A new total of 10 gives -10, so the page shrinks to 10 and the position becomes 0.
    if (end < m_target) {
        PhHandler::StopAnimation(kPositionAnimation);
        // The page never exceeds the total: whichever did not change follows.
        if (end < 0.0f) {
            *other = value;
            end = 0.0f;
        }
        m_target = m_displayed = end;
    } else {
        // The target still fits, so a running animation goes on, only with its values capped.
        KeepWithin(end);
    }
    ShowPosition();
    ShowSize();
    UpdateArrows();
    return 0;
}

int PhScroll::SetTotal(float total) { return ChangeRange(&m_total, &m_pageSize, total); }

int PhScroll::SetPageSize(float pageSize) { return ChangeRange(&m_pageSize, &m_total, pageSize); }

int PhScroll::SetPosition(float position) {
    PhHandler::StopAnimation(kPositionAnimation);
    m_displayed = m_target = Clamp(position);
    ShowPosition();
    UpdateArrows();
    return 0;
}

int PhScroll::AnimatePosition(uint32_t easing, float position, float durationMs) {
    if (!(durationMs >= 0.0f)) return -1;
    if (durationMs == 0.0f) durationMs = m_defaultDurationMs;
    m_target = m_end = Clamp(position);
    // Starting from what is displayed keeps the thumb from jumping when a move interrupts another.
    m_start = m_displayed;
    StartAnimation(kPositionAnimation, easing, Step, nullptr, durationMs, 0.0f);
    UpdateArrows();
    return 0;
}

int PhScroll::Step(PhHandler* handler, AnimValue* value, uint32_t, void*) {
    auto* self = static_cast<PhScroll*>(handler);
    const float v = value->m_value;
    // At 1 and beyond the end value is taken directly, so rounding cannot leave the thumb short of
    // it.
    self->m_displayed = v < 1.0f ? self->m_start + (self->m_end - self->m_start) * v : self->m_end;
    self->ShowPosition();
    return 0;
}

int PhScroll::SetShadowRenderParam(RenderParam* param) {
    if (PhScrollDraw* draw = Thumb()) draw->SetShadowRenderParam(param);
    return 0;
}
