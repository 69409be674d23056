// The label's draw objects: the plain one, and the ticker that scrolls a text wider than its
// box pass after pass.
#include "hux/Label.h"
#include "text/PhTextPrim.h"
#include "widget/TickerSteps.h"

// Ownership is settled by the argument: a text passed in stays the caller's, and null makes the
// object create one on m_params and own it.
PhLabelTextDraw::PhLabelTextDraw(PhTextPrim* text, PhWidget* owner)
    : PhDrawObject(owner, DrawKind::kLabelText), m_ownsText(text == nullptr ? 1 : 0), m_text(text) {
    if (m_text == nullptr) m_text = new PhTextPrim(&m_params, nullptr);
}

PhLabelTextDraw::~PhLabelTextDraw() {
    if (m_ownsText) PhTextPrim::Release(m_text);
}

// The cast rests on the kind tag that the PhLabelTextDraw constructor sets. A PhLabelTickerDraw
// goes through that constructor and is accepted too; null or another kind gives null.
PhLabelTextDraw* PhLabelTextDraw::From(PhDrawObject* draw) {
    return draw != nullptr && draw->Kind() == DrawKind::kLabelText ? static_cast<PhLabelTextDraw*>(draw) : nullptr;
}

void PhLabelTextDraw::SetTextPrim(PhTextPrim* text) {
    // Setting the present text again must stop here, or an owned text would be released and then
    // kept in use.
    if (text == nullptr || text == m_text) return;
    if (m_ownsText) PhTextPrim::Release(m_text);
    // The new text belongs to the caller, so the destructor will not release it. It has to stay
    // valid for as long as this object uses it.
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

// Going through SetParamVector keeps its null test for the size.
int PhLabelTextDraw::OnResize(const Vector4* size) { return SetParamVector(TextParam::kSize, size); }

int PhLabelTextDraw::SetString(const String16& text, int) { return m_text->SetString(&text); }

int PhLabelTextDraw::GetString(String16* out, int) { return out->AssignFrom(m_text->m_text) ? 0 : -1; }

// Ready means that the layout of the text is done; the ticker waits for this before it compares
// widths.
int PhLabelTextDraw::IsReady() { return m_text->IsLayoutDone() ? 1 : 0; }

int PhLabelTextDraw::Draw() {
    if (m_owner == nullptr || m_text->m_text.Length() == 0) return 0;
    Vector4 colour = m_owner->Colour();
    colour.w *= m_owner->Alpha();
    return m_text->Draw(m_owner, &colour);
}

// Ticker

namespace {

constexpr TickerSteps::Ids kLabelTicker{PhTickerAnim::kCheck, PhTickerAnim::kPass};

}  // namespace

PhLabelTickerDraw::PhLabelTickerDraw(PhTextPrim* text, PhWidget* owner) : PhLabelTextDraw(text, owner) {}

PhLabelTickerDraw::~PhLabelTickerDraw() {
    // The timers carry this object as their user pointer, so they are stopped before it goes away.
    if (m_owner != nullptr) TickerSteps::StopTimers(m_owner, kLabelTicker);
}

int PhLabelTickerDraw::SetString(const String16& text, int element) {
    // The check may start before the new text is set, because CheckOverflow does nothing until the
    // layout is done. An empty text starts no check.
    if (m_owner != nullptr && text.Length() != 0) TickerSteps::StartCheck(m_owner, kLabelTicker, CheckOverflow, this);
    return PhLabelTextDraw::SetString(text, element);
}

int PhLabelTickerDraw::CheckOverflow(PhHandler* handler, AnimValue* value, uint32_t, void* user) {
    auto* draw = static_cast<PhLabelTickerDraw*>(user);
    // During the delay or before the layout is done there is no usable width, so this call leaves
    // without deciding anything.
    if (value->m_state == AnimState::kDelay || draw->IsReady() == 0) return 0;
    TickerSteps::Check(static_cast<PhWidget*>(handler), draw->m_text, kLabelTicker, ScrollStep, draw);
    return 0;
}

int PhLabelTickerDraw::ScrollStep(PhHandler* handler, AnimValue* value, uint32_t, void* user) {
    auto* draw = static_cast<PhLabelTickerDraw*>(user);
    // The function passes itself along, so that TickerSteps has the callback at hand for a further
    // pass.
    TickerSteps::Step(static_cast<PhWidget*>(handler), draw->m_text, value, kLabelTicker, ScrollStep, draw);
    return 0;
}
