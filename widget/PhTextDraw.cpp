// The text box's draw objects: the plain one, owning one text primitive, and the ticker that
// scrolls a text wider than its box pass after pass.
#include "graphics/SemaGuard.h"
#include "hux/TextBox.h"
#include "text/PhTextPrim.h"
#include "widget/TickerSteps.h"

// The text primitive is given the address of m_params, so the two must stay together for as long
// as the primitive lives.
PhTextDraw::PhTextDraw(PhWidget* owner)
    : PhDrawObject(owner, DrawKind::kText), m_text(new PhTextPrim(&m_params, nullptr)) {}

// Released in the destructor body, which runs before the base class and its members are destroyed.
PhTextDraw::~PhTextDraw() { PhTextPrim::Release(m_text); }

// The kind tag makes the static cast valid. The ticker passes too, because it is built through
// this class's constructor and so carries the same kind.
PhTextDraw* PhTextDraw::From(PhDrawObject* draw) {
    return draw != nullptr && draw->Kind() == DrawKind::kText ? static_cast<PhTextDraw*>(draw) : nullptr;
}

int PhTextDraw::SetParamByte(int id, uint8_t value) {
    // The text is offered the parameter first. A result other than 0, or a missing text, passes it
    // on to the base class, whose result is then returned. The int, float and vector setters work
    // the same way.
    const int result = m_text != nullptr ? m_text->SetParamByte(id, value) : -1;
    return result != 0 ? PhDrawObject::DoSetParamByte(id, value) : 0;
}
int PhTextDraw::SetParamInt(int id, int32_t value) {
    const int result = m_text != nullptr ? m_text->SetParamInt(id, value) : -1;
    return result != 0 ? PhDrawObject::DoSetParamInt(id, value) : 0;
}
int PhTextDraw::SetParamFloat(int id, float value) {
    const int result = m_text != nullptr ? m_text->SetParamFloat(id, value) : -1;
    return result != 0 ? PhDrawObject::DoSetParamFloat(id, value) : 0;
}
int PhTextDraw::SetParamVector(int id, const Vector4* value) {
    // Tested first, so that neither the text nor the base class sees a null vector.
    if (value == nullptr) return -1;
    const int result = m_text != nullptr ? m_text->SetParamVector(id, value) : -1;
    return result != 0 ? PhDrawObject::DoSetParamVector(id, value) : 0;
}
int PhTextDraw::GetParamByte(int id, uint8_t* out) {
    // Unlike the setters, the getters ask the text alone and do not turn to the base class.
    return m_text != nullptr && out != nullptr ? m_text->GetParamByte(id, out) : -1;
}
int PhTextDraw::GetParamInt(int id, int32_t* out) {
    return m_text != nullptr && out != nullptr ? m_text->GetParamInt(id, out) : -1;
}
int PhTextDraw::GetParamFloat(int id, float* out) {
    return m_text != nullptr && out != nullptr ? m_text->GetParamFloat(id, out) : -1;
}
int PhTextDraw::GetParamVector(int id, Vector4* out) {
    return m_text != nullptr && out != nullptr ? m_text->GetParamVector(id, out) : -1;
}

int PhTextDraw::OnResize(const Vector4* size) {
    // Passes the box's new size on to the text. With no text or no size there is nothing to do,
    // and that counts as success.
    return m_text != nullptr && size != nullptr ? m_text->SetParamVector(TextParam::kSize, size) : 0;
}

int PhTextDraw::SetString(const String16& text, int element) {
    // There is only one string here, so any element other than 0 is refused.
    return element == 0 && m_text != nullptr ? m_text->SetString(&text) : -1;
}

int PhTextDraw::GetString(String16* out, int element) {
    if (element != 0 || m_text == nullptr || out == nullptr) return -1;
    // Hands out a copy; -1 also reports that the copy could not be made.
    return out->AssignFrom(m_text->m_text) ? 0 : -1;
}

// A missing text counts as ready, so that callers polling this do not wait for a layout that will
// never come.
int PhTextDraw::IsReady() { return m_text == nullptr || m_text->IsLayoutDone() ? 1 : 0; }

int PhTextDraw::Draw() {
    if (m_owner == nullptr || m_text == nullptr) return 0;
    Vector4 colour = m_owner->Colour();
    // Scales a local copy, so the owner's own colour keeps its value: a colour alpha of 0.5 with a
    // widget alpha of 0.5 draws at 0.25.
    colour.w *= m_owner->Alpha();
    return m_text->Draw(m_owner, &colour);
}

int PhTextDraw::SetFont(const FontSetStyle* style) {
    return m_text != nullptr && style != nullptr ? m_text->SetFont(style) : -1;
}

int PhTextDraw::SetCaret(uint32_t index) { return m_text != nullptr ? m_text->SetCaret(index) : -1; }
uint32_t PhTextDraw::GetCaret() const { return m_text != nullptr ? m_text->m_caret : 0; }
int PhTextDraw::MoveCaretLeft(uint32_t n) { return m_text != nullptr ? m_text->MoveCaretLeft(n) : -1; }
int PhTextDraw::MoveCaretRight(uint32_t n) { return m_text != nullptr ? m_text->MoveCaretRight(n) : -1; }
int PhTextDraw::MoveCaretUp(uint32_t n) {
    return m_text != nullptr ? static_cast<int>(m_text->MoveCaretUp(n)) : -1;
}
int PhTextDraw::MoveCaretDown(uint32_t n) {
    return m_text != nullptr ? static_cast<int>(m_text->MoveCaretDown(n)) : -1;
}
void PhTextDraw::SetCaretVisible(uint8_t visible) {
    if (m_text != nullptr) m_text->m_cursorShown = visible;
}
void PhTextDraw::ScrollToCaret() {
    if (m_text != nullptr) m_text->ScrollToCaret();
}

int PhTextDraw::InsertText(uint32_t position, const String16* text) {
    return m_text != nullptr && text != nullptr ? m_text->InsertText(position, text) : -1;
}
int PhTextDraw::InsertAtCaret(const String16* text) {
    return m_text != nullptr && text != nullptr ? m_text->InsertAtCaret(text) : -1;
}
int PhTextDraw::DeleteText(uint32_t position, uint32_t count) {
    return m_text != nullptr ? m_text->DeleteText(position, count) : -1;
}
int PhTextDraw::DeleteAtCaret(int32_t count) { return m_text != nullptr ? m_text->DeleteAtCaret(count) : -1; }
int PhTextDraw::ReplaceText(uint32_t position, uint32_t count, const String16* text) {
    return m_text != nullptr && text != nullptr ? m_text->ReplaceText(position, count, text) : -1;
}
int PhTextDraw::GetSubstring(String16* out, uint32_t position, uint32_t count) {
    return m_text != nullptr && out != nullptr ? m_text->GetSubstring(out, position, count) : -1;
}

uint32_t PhTextDraw::GetLength() const {
    return m_text != nullptr ? static_cast<uint32_t>(m_text->m_text.Length()) : 0;
}
uint32_t PhTextDraw::GetLineCount() const { return m_text != nullptr ? m_text->m_lineCount : 0; }
// A fraction is possible, as the value is a float, so a partly visible last line can count in
// part.
float PhTextDraw::GetVisibleLineCount() const { return m_text != nullptr ? m_text->m_visibleLines : 0.0f; }
float PhTextDraw::GetLineHeight() const { return m_text != nullptr ? m_text->m_lineHeight : 0.0f; }
float PhTextDraw::GetTextWidth() const { return m_text != nullptr ? m_text->m_publishedWidth : 0.0f; }
void PhTextDraw::SetScrollLine(float line) {
    if (m_text != nullptr) m_text->SetScrollLine(line);
}
float PhTextDraw::GetScrollLine() const { return m_text != nullptr ? m_text->m_firstLine : 0.0f; }
void PhTextDraw::SetScrollX(float offset) {
    if (m_text != nullptr) m_text->SetWidth(offset);
}
float PhTextDraw::GetScrollX() const { return m_text != nullptr ? m_text->m_scrollX : 0.0f; }
Font* PhTextDraw::GetFont(uint32_t slot) const {
    return m_text != nullptr ? m_text->m_style.fontSet.GetFont(slot) : nullptr;
}

int PhTextDraw::AddStyleRange(int32_t key, uint32_t start, uint32_t count) {
    return m_text != nullptr ? m_text->AddStyleRange(key, start, count) : 0;
}
int PhTextDraw::RemoveStyleRange(int32_t key, uint32_t start, uint32_t count) {
    return m_text != nullptr ? m_text->RemoveStyleRange(key, start, count) : 0;
}
void PhTextDraw::ClearStyleRanges() {
    if (m_text != nullptr) m_text->ClearStyleRanges();
}
void PhTextDraw::ReleaseGlyphs() {
    if (m_text != nullptr) m_text->ReleaseGlyphs();
}
void PhTextDraw::SetGlyphPool(MemoryPool* pool) {
    if (m_text == nullptr) return;
    // The semaphore is held while the pointer is swapped, so the pool does not change under
    // another holder that is working on this text. It lives inside the text, which is why the null
    // test comes first. The previous pool is not freed here.
    GraphicsLock::Guard lock(m_text->m_semaphore);
    m_text->m_glyphPool = pool;
}
void PhTextDraw::SetShadowRenderParam(RenderParam* param) {
    if (m_text != nullptr) m_text->SetShadowRenderParam(param);
}

// Ticker

namespace {

// The two animation ids the ticker uses on its owner: one waits to measure the text, the other
// scrolls it.
constexpr TickerSteps::Ids kTextTicker{PhTextAnim::kTickerCheck, PhTextAnim::kTickerPass};

}  // namespace

PhTextTickerDraw::PhTextTickerDraw(PhWidget* owner) : PhTextDraw(owner) {}

PhTextTickerDraw::~PhTextTickerDraw() {
    // Both timers carry this object as their user pointer, so they must be stopped before it goes,
    // or their next callback would use freed memory.
    if (m_owner != nullptr) TickerSteps::StopTimers(m_owner, kTextTicker);
}

int PhTextTickerDraw::SetString(const String16& text, int element) {
    // The ticker is restarted before the new string is set. That works because CheckOverflow waits
    // for the layout and so measures the new text. Without an owner the string is still set but
    // nothing scrolls.
    if (m_owner != nullptr && m_text != nullptr && element == 0) Start();
    return PhTextDraw::SetString(text, element);
}

void PhTextTickerDraw::Start() {
    if (m_owner == nullptr) return;
    // A restart stops both timers and returns to offset 0, but keeps the fit mode saved earlier.
    // Only a start from rest reads kClip, so a mode in force while the ticker runs is not taken
    // for the caller's.
    if (m_ticking) {
        m_owner->StopAnimation(PhTextAnim::kTickerCheck);
        m_owner->StopAnimation(PhTextAnim::kTickerPass);
        SetScrollX(0.0f);
    } else {
        GetParamInt(TextParam::kClip, &m_savedFitMode);
    }
    TickerSteps::StartCheck(m_owner, kTextTicker, CheckOverflow, this);
    m_ticking = 1;
}

void PhTextTickerDraw::Stop() {
    // Does nothing when the ticker is not running, so a fit mode that was not saved for this run
    // is not written back.
    if (!m_ticking) return;
    if (m_owner != nullptr) {
        m_owner->StopAnimation(PhTextAnim::kTickerCheck);
        m_owner->StopAnimation(PhTextAnim::kTickerPass);
    }
    // Puts back what the ticker may have changed: the text returns to its start and the clip
    // parameter to the value read by Start.
    SetScrollX(0.0f);
    SetParamInt(TextParam::kClip, m_savedFitMode);
    m_ticking = 0;
}

int PhTextTickerDraw::CheckOverflow(PhHandler* handler, AnimValue* value, uint32_t, void* user) {
    auto* draw = static_cast<PhTextTickerDraw*>(user);
    // Waits out the delay and then the layout, since a width read earlier could belong to the
    // previous text. Returning here leaves the timer running, so the check is repeated on its next
    // callback.
    if (value->m_state == AnimState::kDelay || draw->IsReady() == 0 || draw->m_text == nullptr) return 0;
    if (TickerSteps::Check(static_cast<PhWidget*>(handler), draw->m_text, kTextTicker, ScrollStep, draw)) {
        // With the flag cleared, Stop has no effect, and the next Start reads the fit mode afresh.
        draw->m_ticking = 0;
    }
    return 0;
}

int PhTextTickerDraw::ScrollStep(PhHandler* handler, AnimValue* value, uint32_t, void* user) {
    auto* draw = static_cast<PhTextTickerDraw*>(user);
    if (draw->m_text == nullptr) return 0;
    // Hands itself over as the callback, so that the step code can start a further pass with the
    // same function and draw object.
    TickerSteps::Step(static_cast<PhWidget*>(handler), draw->m_text, value, kTextTicker, ScrollStep, draw);
    return 0;
}
