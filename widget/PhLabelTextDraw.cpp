// The label's draw objects: the plain one, and the ticker that scrolls a text wider than its
// box pass after pass.
#include <cmath>

#include "hux/Label.h"
#include "text/PhTextPrim.h"

namespace {

constexpr float kCheckPeriodMs = 1000.0f;
constexpr float kCheckDelayMs = 800.0f;
constexpr float kMsPerPixel = 16.666666f;  // one pixel a frame
constexpr float kFirstPassDelayMs = 400.0f;
constexpr float kNextPassDelayMs = 1600.0f;
constexpr float kFadeInMs = 400.0f;
constexpr float kFadeInDelayMs = 400.0f;

}  // namespace

PhLabelTextDraw::PhLabelTextDraw(PhTextPrim* text, PhWidget* owner)
    : PhDrawObject(owner), m_ownsText(text == nullptr ? 1 : 0), m_text(text) {
    if (m_text == nullptr) m_text = new PhTextPrim(&m_params, nullptr);
}

PhLabelTextDraw::~PhLabelTextDraw() {
    if (m_ownsText) PhTextPrim::Release(m_text);
}

// Every draw object is made inside the framework, with its type information.
PhLabelTextDraw* PhLabelTextDraw::From(PhDrawObject* draw) { return dynamic_cast<PhLabelTextDraw*>(draw); }

void PhLabelTextDraw::SetTextPrim(PhTextPrim* text) {
    if (text == nullptr || text == m_text) return;
    if (m_ownsText) PhTextPrim::Release(m_text);
    m_ownsText = 0;
    m_text = text;
}

int PhLabelTextDraw::SetParamByte(int id, uint8_t value) { return m_text->SetParamByte(id, value); }
int PhLabelTextDraw::SetParamInt(int id, int32_t value) { return m_text->SetParamInt(id, value); }
int PhLabelTextDraw::SetParamFloat(int id, float value) { return m_text->SetParamFloat(id, value); }
int PhLabelTextDraw::SetParamVector(int id, const Vector4* value) {
    return value != nullptr ? m_text->SetParamVector(id, value) : -1;
}
int PhLabelTextDraw::GetParamByte(int id, uint8_t* out) { return m_text->GetParamByte(id, out); }
int PhLabelTextDraw::GetParamInt(int id, int32_t* out) { return m_text->GetParamInt(id, out); }
int PhLabelTextDraw::GetParamFloat(int id, float* out) { return m_text->GetParamFloat(id, out); }
int PhLabelTextDraw::GetParamVector(int id, Vector4* out) {
    return out != nullptr ? m_text->GetParamVector(id, out) : -1;
}

int PhLabelTextDraw::OnResize(const Vector4* size) { return SetParamVector(TextParam::kSize, size); }

int PhLabelTextDraw::SetString(const String16& text, int) { return m_text->SetString(&text); }

int PhLabelTextDraw::GetString(String16* out, int) { return out->AssignFrom(m_text->m_text) ? 0 : -1; }

int PhLabelTextDraw::IsReady() { return m_text->IsLayoutDone() ? 1 : 0; }

int PhLabelTextDraw::Draw() {
    if (m_owner == nullptr || m_text->m_text.Length() == 0) return 0;
    Vector4 colour = m_owner->Colour();
    colour.w *= m_owner->Alpha();
    return m_text->Draw(m_owner, &colour);
}

// Ticker

PhLabelTickerDraw::PhLabelTickerDraw(PhTextPrim* text, PhWidget* owner) : PhLabelTextDraw(text, owner) {}

PhLabelTickerDraw::~PhLabelTickerDraw() {
    if (m_owner == nullptr) return;
    // The check and the pass hold this object as their user word; they go with it even while
    // the owner's animations are suspended (a suspended stop would keep them).
    const uint32_t suspended = m_owner->m_state & PhHandlerState::kAnimationsSuspended;
    m_owner->m_state &= ~PhHandlerState::kAnimationsSuspended;
    m_owner->StopAnimation(PhTickerAnim::kCheck);
    m_owner->StopAnimation(PhTickerAnim::kPass);
    m_owner->m_state |= suspended;
}

int PhLabelTickerDraw::SetString(const String16& text, int element) {
    if (m_owner != nullptr && text.Length() != 0) {
        m_owner->StartAnimation(PhTickerAnim::kCheck, AnimType::kLoop, CheckOverflow, this, kCheckPeriodMs,
                                kCheckDelayMs);
    }
    return PhLabelTextDraw::SetString(text, element);
}

int PhLabelTickerDraw::CheckOverflow(PhHandler* handler, AnimValue* value, uint32_t, void* user) {
    auto* owner = static_cast<PhWidget*>(handler);
    auto* draw = static_cast<PhLabelTickerDraw*>(user);
    if (value->m_state == AnimState::kDelay || draw->IsReady() == 0) return 0;
    PhTextPrim* text = draw->m_text;
    Vector4 box;
    text->GetParamVector(TextParam::kSize, &box);
    const float width = text->m_publishedWidth;
    if (width <= box.x) {
        owner->StopAnimation(PhTickerAnim::kCheck);
        return 0;
    }
    Vector4 shadowOffset;
    text->GetParamVector(TextParam::kShadowOffset, &shadowOffset);
    if (shadowOffset.x != 0.0f) {
        shadowOffset.x = 0.0f;
        text->SetParamVector(TextParam::kShadowOffset, &shadowOffset);
    }
    int32_t clip = 0;
    text->GetParamInt(TextParam::kClip, &clip);
    if (clip != 0) {
        text->SetParamInt(TextParam::kClip, 0);
        return 0;  // the next check starts the pass
    }
    owner->StartAnimation(PhTickerAnim::kPass, AnimType::kLinear, ScrollStep, draw, width * kMsPerPixel,
                          kFirstPassDelayMs);
    owner->StopAnimation(PhTickerAnim::kCheck);
    return 0;
}

int PhLabelTickerDraw::ScrollStep(PhHandler* handler, AnimValue* value, uint32_t, void* user) {
    auto* owner = static_cast<PhWidget*>(handler);
    auto* draw = static_cast<PhLabelTickerDraw*>(user);
    PhTextPrim* text = draw->m_text;
    const float width = text->m_publishedWidth;
    const float scrolled = value->m_value * width;
    if (scrolled < width) {
        text->SetWidth(std::floor(scrolled));
        return 0;
    }
    text->SetWidth(0.0f);
    // The next pass starts before the owner's colour setter runs: an override of it may replace
    // this draw object, whose destructor then stops the pass again.
    owner->StartAnimation(PhTickerAnim::kPass, AnimType::kLinear, ScrollStep, draw, width * kMsPerPixel,
                          kNextPassDelayMs);
    const Vector4 colour = owner->Colour();
    const Vector4 clear{colour.x, colour.y, colour.z, 0.0f};
    owner->SetColor(&clear);
    owner->Animate(PhAnimId::kColour, AnimType::kLinear, &colour, kFadeInMs, kFadeInDelayMs);
    return 0;
}
