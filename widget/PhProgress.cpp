/*
 * Keeps a target and a displayed value for each bar of a progress widget and shows the displayed
 * one as a fraction of the maximum. SetValue and AnimateValue act at once, and a running animation
 * calls Step, which moves the displayed value and passes the new ratio to the draw object.
 * RequestValue and RequestAnimateValue only store a request under a semaphore; Update collects the
 * requests and carries them out through the same two setters before the base update runs.
 */
#include "graphics/SemaGuard.h"
#include "hux/Progress.h"

namespace {

const char kTypeName[] = "PhProgress";
// Bar b animates under kBarAnimation + b.
constexpr uint32_t kBarAnimation = 0x1000009;

}  // namespace

PhProgress::PhProgress(PhWidget* parent, PhProgressDraw* drawObject)
    : PhProgress(parent, drawObject != nullptr ? drawObject : new PhProgressDraw(nullptr), 0) {}

// The unnamed int only tells this overload apart. By delegating here, the other constructor
// settles on one draw object first, so the base class and m_barDraw get the same pointer.
PhProgress::PhProgress(PhWidget* parent, PhProgressDraw* drawObject, int)
    : PhWidget(parent, drawObject), m_requestLock(GraphicsLock::Create()), m_barDraw(drawObject) {
    m_categories |= PhCategory::kState;
}

PhProgress::~PhProgress() {
    GraphicsLock::Delete(m_requestLock);
}

const char* PhProgress::StaticTypeName() { return kTypeName; }
// Type names are compared by address, not by text, so callers must pass the pointer from
// StaticTypeName().
bool PhProgress::IsKindOf(const char* typeId) const { return typeId == kTypeName || PhWidget::IsKindOf(typeId); }
const char* PhProgress::GetTypeName() const { return kTypeName; }

// Called from the destructor of PhProgressDraw. The comparison keeps the pointer when some other
// draw object is the one that dies.
void PhProgress::ForgetDraw(const PhProgressDraw* drawObject) {
    if (m_barDraw == drawObject) m_barDraw = nullptr;
}

// The widget's draw object may have been replaced by one of another type. Then this gives null and
// the callers skip their drawing step.
PhProgressDraw* PhProgress::Bars() const { return m_drawObject == m_barDraw ? m_barDraw : nullptr; }

float PhProgress::Clamp(float value) const {
    // Not-a-number counts as below the range, so the bar never leaves 0..maximum.
    if (!(value >= 0.0f)) return 0.0f;
    return value < m_max ? value : m_max;
}

void PhProgress::ShowRatio(int bar) {
    // SetMax refuses a maximum that is not above zero, so it cannot bring in a zero divisor. A
    // displayed 25 with a maximum of 100 gives 0.25.
    if (PhProgressDraw* draw = Bars()) draw->SetBarRatio(bar, m_bars[bar].displayed / m_max);
}

int PhProgress::SetMax(float maximum) {
    // Written as a negation so that not-a-number is refused too.
    if (!(maximum > 0.0f)) return -1;
    m_max = maximum;
    for (int bar = 0; bar < kBars; ++bar) {
        Bar& b = m_bars[bar];
        // Here the animation's goal itself is out of range, so the animation ends and the bar
        // jumps: with target 80 and displayed 20, a new maximum of 50 puts both at 50.
        if (b.target > maximum) {
            PhHandler::StopAnimation(kBarAnimation + bar);
            b.displayed = b.target = maximum;
        }
        // A bar animating down from above the new maximum would show past its track: its
        // displayed value and both ends of its animation stay within the maximum too.
        if (b.displayed > maximum) b.displayed = maximum;
        if (b.start > maximum) b.start = maximum;
        if (b.end > maximum) b.end = maximum;
    }
    // Bars that were not clipped need this as well, since their ratio depends on the maximum: 50
    // of 100 is 0.5, but 50 of 200 is 0.25.
    for (int bar = 0; bar < kBars; ++bar) ShowRatio(bar);
    return 0;
}

int PhProgress::SetValue(int bar, float value) {
    if (bar < 0 || bar >= kBars) return -1;
    // The base class version takes an animation id, while the member of the same name takes a bar
    // number. A running animation would overwrite the displayed value in its next Step.
    PhHandler::StopAnimation(kBarAnimation + bar);
    m_bars[bar].target = m_bars[bar].displayed = Clamp(value);
    ShowRatio(bar);
    return 0;
}

int PhProgress::AnimateValue(int bar, float value, float durationMs) {
    if (bar < 0 || bar >= kBars || !(durationMs >= 0.0f)) return -1;
    // Zero asks for the default duration, not for an immediate change; SetValue does that.
    if (durationMs == 0.0f) durationMs = m_defaultDurationMs;
    Bar& b = m_bars[bar];
    b.target = b.end = Clamp(value);
    // Starting from the displayed value lets a new animation take over from a running one without
    // a jump.
    b.start = b.displayed;
    StartAnimation(kBarAnimation + bar, AnimType::kLinear | AnimType::kOnce, Step, nullptr, durationMs, 0.0f);
    return 0;
}

int PhProgress::Step(PhHandler* handler, AnimValue* value, uint32_t id, void*) {
    // The subtraction is unsigned, so an id below kBarAnimation wraps to a huge number and the one
    // test below rejects it too.
    const uint32_t bar = id - kBarAnimation;
    if (bar >= kBars) return 0;
    auto* self = static_cast<PhProgress*>(handler);
    Bar& b = self->m_bars[bar];
    const float t = value->m_value;
    // From 20 to 60, t = 0.25 shows 30. At 1 or beyond the end value is taken as it is, so neither
    // rounding nor overshoot remains.
    b.displayed = t < 1.0f ? b.start + (b.end - b.start) * t : b.end;
    self->ShowRatio(static_cast<int>(bar));
    return 0;
}

// Reports the target, so during an animation the final value is returned already.
float PhProgress::GetValue(int bar) const { return bar < 0 || bar >= kBars ? 0.0f : m_bars[bar].target; }

int PhProgress::StopAnimation(int bar) {
    if (bar < 0 || bar >= kBars) return 0;
    return PhHandler::StopAnimation(kBarAnimation + bar);
}

int PhProgress::Post(int bar, RequestKind kind, float value, float durationMs) {
    if (bar < 0 || bar >= kBars) return -1;
    // Without its semaphore the widget cannot take requests from other threads safely.
    if (m_requestLock <= 0) return -1;
    GraphicsLock::Guard hold(m_requestLock);
    // There is one slot per bar, so a newer request replaces one that Update has not taken yet.
    // The value is clamped later, by the setter.
    m_requests[bar] = Request{kind, value, durationMs};
    return 0;
}

int PhProgress::RequestValue(int bar, float value) { return Post(bar, kSet, value, 0.0f); }

int PhProgress::RequestAnimateValue(int bar, float value, float durationMs) {
    // Refused here because Update ignores the result of AnimateValue, and the caller would not
    // learn of a bad duration.
    if (!(durationMs >= 0.0f)) return -1;
    return Post(bar, kAnimate, value, durationMs);
}

int PhProgress::Update() {
    if (m_requestLock > 0) {
        Request taken[kBars];
        {
            // The inner block releases the semaphore before the setters run, so a posting thread
            // waits for the copying only.
            GraphicsLock::Guard hold(m_requestLock);
            for (int bar = 0; bar < kBars; ++bar) {
                taken[bar] = m_requests[bar];
                m_requests[bar].kind = kNone;
            }
        }
        for (int bar = 0; bar < kBars; ++bar) {
            if (taken[bar].kind == kSet) SetValue(bar, taken[bar].value);
            if (taken[bar].kind == kAnimate) AnimateValue(bar, taken[bar].value, taken[bar].durationMs);
        }
    }
    return PhWidget::Update();
}

int PhProgress::SetShadowRenderParam(RenderParam* param) {
    if (PhProgressDraw* draw = Bars()) draw->SetShadowRenderParam(param);
    return 0;
}
