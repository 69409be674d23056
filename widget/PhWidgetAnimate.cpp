// Property animation, fades and timers. A property animation keeps its start and target in the
// handler's slot of the property and hands the slot to its step as user data; the step sets
// the property to the eased mix of the two every sub-frame.
#include <iterator>

#include "hux/Widget.h"

namespace {

// The texture rectangle: UV offset and scale as one vector parameter.
constexpr int kTextureRectParam = 23;

using Setter = void (*)(PhWidget* widget, const Vector4* value);
using Reader = void (*)(PhWidget* widget, Vector4* out);

struct Property {
    Setter set;
    Reader read;        // the start value
    PhAnimCallback step;
    bool stopsWhenSet;  // an immediate set stops a running animation of the property
};

// Start and target of the property: the slot indexed by the id's low bits.
Vector4* SlotOf(PhHandler* handler, uint32_t id) { return handler->m_animSlots[(id & 0xFFFF) - 1]; }

Vector4 Mix(const Vector4& start, const Vector4& target, float t) {
    Vector4 a;
    Vector4 b;
    Vector4::Scale(&a, &start, 1.0f - t);
    Vector4::Scale(&b, &target, t);
    return *Vector4::Add(&a, &a, &b);
}

Quaternion AsQuaternion(const Vector4& v) { return Quaternion{v.x, v.y, v.z, v.w}; }

template <Setter set>
int MixStep(PhHandler* handler, AnimValue* value, uint32_t, void* user) {
    const Vector4* slot = static_cast<const Vector4*>(user);
    const Vector4 mixed = Mix(slot[0], slot[1], value->m_value);
    set(static_cast<PhWidget*>(handler), &mixed);
    return 0;
}

int SlerpStep(PhHandler* handler, AnimValue* value, uint32_t, void* user) {
    const Vector4* slot = static_cast<const Vector4*>(user);
    const Quaternion start = AsQuaternion(slot[0]);
    const Quaternion target = AsQuaternion(slot[1]);
    Quaternion q;
    Quaternion::Normalize(&q, Quaternion::Slerp(&q, &start, &target, value->m_value));
    static_cast<PhWidget*>(handler)->SetRotationQuaternion(&q, nullptr);
    return 0;
}

void ApplyPosition(PhWidget* w, const Vector4* v) { w->SetPosition(v, nullptr); }
void ReadPosition(PhWidget* w, Vector4* out) { PhWidget::ConvertPosition(out, w, nullptr, nullptr); }
void ApplyColour(PhWidget* w, const Vector4* v) { w->SetColor(v); }
void ReadColour(PhWidget* w, Vector4* out) { *out = w->Colour(); }
void ApplyAlpha(PhWidget* w, const Vector4* v) { w->SetAlpha(1, v->x); }
void ReadAlpha(PhWidget* w, Vector4* out) { out->x = w->Alpha(); }
void ApplySize(PhWidget* w, const Vector4* v) { w->SetSize(v); }
void ReadSize(PhWidget* w, Vector4* out) { *out = w->Size(); }
void ApplyScale(PhWidget* w, const Vector4* v) { w->SetScale(v); }
void ReadScale(PhWidget* w, Vector4* out) { *out = w->Scale(); }
void ApplyEuler(PhWidget* w, const Vector4* v) { w->SetRotation(v, nullptr, 0); }
void ReadEuler(PhWidget* w, Vector4* out) { w->GetRotation(out, nullptr, nullptr, 0); }
void ApplyQuaternion(PhWidget* w, const Vector4* v) {
    const Quaternion q = AsQuaternion(*v);
    w->SetRotationQuaternion(&q, nullptr);
}
void ReadQuaternion(PhWidget* w, Vector4* out) {
    const Quaternion& q = w->Rotation();
    *out = Vector4{q.x, q.y, q.z, q.w};
}
void ApplyTextureRect(PhWidget* w, const Vector4* v) { w->SetParamVector(kTextureRectParam, v); }
void ReadTextureRect(PhWidget* w, Vector4* out) { w->GetParamVector(kTextureRectParam, out); }

// By id, from PhAnimId::kPosition on.
const Property kProperties[] = {
    {ApplyPosition, ReadPosition, MixStep<ApplyPosition>, true},
    {ApplyColour, ReadColour, MixStep<ApplyColour>, true},
    {ApplyAlpha, ReadAlpha, MixStep<ApplyAlpha>, true},
    {ApplySize, ReadSize, MixStep<ApplySize>, true},
    {ApplyScale, ReadScale, MixStep<ApplyScale>, true},
    {ApplyEuler, ReadEuler, MixStep<ApplyEuler>, true},
    {ApplyQuaternion, ReadQuaternion, SlerpStep, true},
    {ApplyTextureRect, ReadTextureRect, MixStep<ApplyTextureRect>, false},
};
static_assert(PhAnimId::kPosition + std::size(kProperties) - 1 == PhAnimId::kTextureRect);

// The flag a fade keeps in w of the alpha target.
uint8_t FadeFlag(const Vector4& target) { return static_cast<uint8_t>(static_cast<uint32_t>(target.w) & 0xFF); }

int FadeOutStep(PhHandler* handler, AnimValue* value, uint32_t id, void* user) {
    const uint8_t hideChildren = FadeFlag(static_cast<const Vector4*>(user)[1]);
    MixStep<ApplyAlpha>(handler, value, id, user);
    if (value->m_state != AnimState::kDone) return 0;
    PhWidget* widget = static_cast<PhWidget*>(handler);
    widget->m_visible = 0;
    if (hideChildren) widget->m_childrenVisible = 0;
    widget->InvalidateScene();
    return 0;
}

}  // namespace

int PhWidget::Animate(uint32_t id, uint32_t easing, const Vector4* target, float durationMs,
                      float delayMs) {
    if (id < PhAnimId::kPosition || id > PhAnimId::kTextureRect || target == nullptr) return -1;
    const Property& property = kProperties[id - PhAnimId::kPosition];
    // A copy: the target may lie in the slot, and a setter may animate this id again.
    const Vector4 value = *target;
    Vector4* slot = SlotOf(this, id);
    slot[1] = value;
    if (delayMs <= 0.0f && durationMs <= 0.0f) {
        property.set(this, &value);
        if (property.stopsWhenSet) StopAnimation(id);
        return 0;
    }
    property.read(this, &slot[0]);
    return StartAnimation(id, easing, property.step, slot, durationMs, delayMs);
}

int PhWidget::FadeIn(uint8_t alsoChildren, uint32_t easing, float durationMs) {
    m_visible = 1;
    if (alsoChildren) m_childrenVisible = 1;
    InvalidateScene();
    Vector4* slot = SlotOf(this, PhAnimId::kAlpha);
    slot[0].x = m_alpha;
    slot[1].x = 1.0f;
    slot[1].w = alsoChildren;
    return StartAnimation(PhAnimId::kAlpha, easing, MixStep<ApplyAlpha>, slot, durationMs, 0.0f);
}

int PhWidget::FadeOut(uint8_t hideChildren, uint32_t easing, float durationMs) {
    Vector4* slot = SlotOf(this, PhAnimId::kAlpha);
    slot[0].x = m_alpha;
    slot[1].x = 0.0f;
    slot[1].w = hideChildren;
    return StartAnimation(PhAnimId::kAlpha, easing, FadeOutStep, slot, durationMs, 0.0f);
}

int PhHandler::StartTimer(uint32_t id, PhAnimCallback fn, void* user, float durationMs) {
    return StartAnimation(id, AnimType::kLinear | AnimType::kOnce, fn, user, durationMs, 0.0f);
}

int PhHandler::StartLoopingTimer(uint32_t id, PhAnimCallback fn, void* user, float periodMs) {
    return StartAnimation(id, AnimType::kLinear | AnimType::kLoop, fn, user, periodMs, 0.0f);
}
