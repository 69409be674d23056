/*
 * Implements the text box widget, which hands text, caret, scroll, font and style calls to its
 * PhTextDraw and keeps an optional scroll bar in step. When the draw object is of another kind,
 * each forwarding call returns a fallback value or does nothing. Calls that may change the layout
 * only set m_linesChanged or m_pageChanged; Update passes the new figures to the bar once the
 * layout is done. Boxes with a bar also form one global list, through which a bar that goes away
 * is unlinked from each box using it.
 */
#include <algorithm>

#include "hux/Scroll.h"
#include "hux/TextBox.h"

namespace {

// The address of this array is the type's identity: IsKindOf compares pointers, so an equal string
// stored elsewhere does not match.
const char kTypeName[] = "PhText";

// The boxes that have a scroll bar linked, so that a bar going away can unlink itself.
PhText* g_linkedBoxes = nullptr;

}  // namespace

PhText::PhText(PhWidget* parent, PhDrawObject* drawObject)
    : PhWidget(parent, drawObject != nullptr ? drawObject : new PhTextDraw(nullptr)) {
    m_categories |= PhCategory::kState;
}

// Without this the global list would keep a pointer to a box that is gone.
PhText::~PhText() { Unlink(); }

const char* PhText::StaticTypeName() { return kTypeName; }
bool PhText::IsKindOf(const char* typeId) const { return typeId == kTypeName || PhWidget::IsKindOf(typeId); }
const char* PhText::GetTypeName() const { return kTypeName; }

// A caller may have replaced the draw object (SetDrawObject) with one of another kind.
PhTextDraw* PhText::TextDraw() const { return PhTextDraw::From(m_drawObject); }

// A box is in the list exactly while m_scrollBar is set. Unlinking first keeps it from being
// entered twice and clears its neighbours, so it can go in at the head with no previous box.
void PhText::Link(PhScroll* scroll) {
    Unlink();
    m_scrollBar = scroll;
    if (scroll == nullptr) return;
    m_nextLinked = g_linkedBoxes;
    if (g_linkedBoxes != nullptr) g_linkedBoxes->m_prevLinked = this;
    g_linkedBoxes = this;
}

void PhText::Unlink() {
    if (m_scrollBar == nullptr) return;
    // No previous box means this one is the head, so the global pointer moves on instead. With the
    // list C, B, A, unlinking B makes C point to A and A point back to C.
    if (m_prevLinked != nullptr) m_prevLinked->m_nextLinked = m_nextLinked;
    else g_linkedBoxes = m_nextLinked;
    if (m_nextLinked != nullptr) m_nextLinked->m_prevLinked = m_prevLinked;
    m_prevLinked = m_nextLinked = nullptr;
    m_scrollBar = nullptr;
}

void PhText::ForgetScrollBar(const PhScroll* scroll) {
    for (PhText* box = g_linkedBoxes; box != nullptr;) {
        // Read before Unlink, which clears the box's own links. The walk goes on after a match
        // because several boxes may share one bar.
        PhText* next = box->m_nextLinked;
        if (box->m_scrollBar == scroll) box->Unlink();
        box = next;
    }
}

void PhText::SetScrollBar(PhScroll* scroll) {
    // Passing the bar that is already linked does not relink it, but still refreshes its figures
    // below.
    if (scroll != m_scrollBar) Link(scroll);
    if (scroll == nullptr) return;
    PhTextDraw* draw = TextDraw();
    scroll->SetPosition(draw != nullptr ? draw->GetScrollLine() : 0.0f);
    if (m_linesChanged) return;  // Update hands the total over once the layout is done
    // A page change still pending is left to Update, which waits for the layout.
    if (!m_pageChanged) SyncPageSize();
    scroll->SetTotal(static_cast<float>(GetLineCount()));
}

void PhText::SyncPageSize() {
    if (m_scrollBar == nullptr) return;
    // The page is never larger than the text: 3 lines in a box with room for 8.5 give a page of 3,
    // and 20 lines give 8.5.
    m_scrollBar->SetPageSize(std::min(static_cast<float>(GetLineCount()), GetVisibleLineCount()));
}

int PhText::Update() {
    const int result = PhWidget::Update();
    // Until the layout is ready the flags stay set, so the hand-over is tried again on the next
    // Update and stale line counts do not reach the bar.
    if (m_scrollBar == nullptr || m_drawObject == nullptr || m_drawObject->IsReady() == 0) return result;
    if (m_linesChanged) {
        m_scrollBar->SetTotal(static_cast<float>(GetLineCount()));
        m_linesChanged = 0;
    }
    if (m_pageChanged) {
        SyncPageSize();
        m_pageChanged = 0;
    }
    return result;
}

int PhText::SetParamByte(int id, uint8_t value) {
    // Set for any id and whatever the base call returns. A needless mark costs only one repeated
    // SetTotal.
    m_linesChanged = 1;
    return PhWidget::SetParamByte(id, value);
}
int PhText::SetParamInt(int id, int32_t value) {
    m_linesChanged = 1;
    return PhWidget::SetParamInt(id, value);
}
int PhText::SetParamFloat(int id, float value) {
    // Float and vector parameters mark the page as well, since a change of size or line height
    // alters how many lines fit.
    m_linesChanged = m_pageChanged = 1;
    return PhWidget::SetParamFloat(id, value);
}
int PhText::SetParamVector(int id, const Vector4* value) {
    m_linesChanged = m_pageChanged = 1;
    return PhWidget::SetParamVector(id, value);
}
int PhText::SetString(const String16& text, int element) {
    m_linesChanged = 1;
    return PhWidget::SetString(text, element);
}

int PhText::SetSizeXYZ(float width, float height, float depth) {
    const Vector4 size{width, height, depth, 1.0f};
    const int result = SetSize(&size);
    // A size animation still running would otherwise overwrite the new size on its next step.
    StopAnimation(PhAnimId::kSize);
    m_linesChanged = m_pageChanged = 1;
    return result;
}

int PhText::SetSizeVector(const Vector4* size) {
    // A null size returns before the flags or a running size animation are touched.
    if (size == nullptr) return -1;
    m_linesChanged = m_pageChanged = 1;
    const int result = SetSize(size);
    StopAnimation(PhAnimId::kSize);
    return result;
}

int PhText::Animate(uint32_t id, uint32_t easing, const Vector4* target, float durationMs, float delayMs) {
    // Ids below kScrollX belong to the base widget, kScrollX is handled here, and anything above
    // it is refused.
    if (id < PhTextAnim::kScrollX) return PhWidget::Animate(id, easing, target, durationMs, delayMs);
    if (id > PhTextAnim::kScrollX || target == nullptr) return -1;
    // With no duration and no delay the offset is set at once. The running scroll is stopped first
    // so that it cannot move the text away again.
    if (durationMs == 0.0f && delayMs == 0.0f) {
        StopAnimation(PhTextAnim::kScrollX);
        SetScrollX(target->x);
        return 0;
    }
    PhTextDraw* draw = TextDraw();
    if (draw == nullptr) return -1;
    // The start offset is taken now, even when a delay follows. Going from 10 to 50 stores a start
    // of 10 and a delta of 40, so an animation value of 0.25 puts the text at 20.
    m_scrollStart = draw->GetScrollX();
    m_scrollDelta = target->x - m_scrollStart;
    StartAnimation(PhTextAnim::kScrollX, easing, OnScrollXAnimation, this, durationMs, delayMs);
    return 0;
}

int PhText::OnScrollXAnimation(PhHandler* handler, AnimValue* value, uint32_t, void*) {
    // The cast holds because this callback is only started by Animate, on the box itself.
    auto* box = static_cast<PhText*>(handler);
    box->SetScrollX(box->m_scrollStart + box->m_scrollDelta * value->m_value);
    return 0;
}

// The text operations: the edits mark the line count as due for the scroll bar.

int PhText::SetCaret(uint32_t index) {
    PhTextDraw* draw = TextDraw();
    return draw != nullptr ? draw->SetCaret(index) : -1;
}
uint32_t PhText::GetCaret() const {
    const PhTextDraw* draw = TextDraw();
    return draw != nullptr ? draw->GetCaret() : 0;
}
int PhText::MoveCaretLeft(uint32_t n) {
    PhTextDraw* draw = TextDraw();
    return draw != nullptr ? draw->MoveCaretLeft(n) : -1;
}
int PhText::MoveCaretRight(uint32_t n) {
    PhTextDraw* draw = TextDraw();
    return draw != nullptr ? draw->MoveCaretRight(n) : -1;
}
int PhText::MoveCaretUp(uint32_t n) {
    PhTextDraw* draw = TextDraw();
    return draw != nullptr ? draw->MoveCaretUp(n) : -1;
}
int PhText::MoveCaretDown(uint32_t n) {
    PhTextDraw* draw = TextDraw();
    return draw != nullptr ? draw->MoveCaretDown(n) : -1;
}
void PhText::SetCaretVisible(uint8_t visible) {
    if (PhTextDraw* draw = TextDraw()) draw->SetCaretVisible(visible);
}
void PhText::ScrollToCaret() {
    PhTextDraw* draw = TextDraw();
    if (draw == nullptr) return;
    draw->ScrollToCaret();
    // The line is read back because the draw object decides how far to scroll.
    if (m_scrollBar != nullptr) m_scrollBar->SetPosition(draw->GetScrollLine());
}

int PhText::InsertText(uint32_t position, const String16* text) {
    PhTextDraw* draw = TextDraw();
    if (draw == nullptr) return -1;
    // Marked only once there is a text to edit. The new line count is not known yet and reaches
    // the bar through Update.
    m_linesChanged = 1;
    return draw->InsertText(position, text);
}
int PhText::InsertAtCaret(const String16* text) {
    PhTextDraw* draw = TextDraw();
    if (draw == nullptr) return -1;
    m_linesChanged = 1;
    return draw->InsertAtCaret(text);
}
int PhText::DeleteText(uint32_t position, uint32_t count) {
    PhTextDraw* draw = TextDraw();
    if (draw == nullptr) return -1;
    m_linesChanged = 1;
    return draw->DeleteText(position, count);
}
int PhText::DeleteAtCaret(int32_t count) {
    PhTextDraw* draw = TextDraw();
    if (draw == nullptr) return -1;
    m_linesChanged = 1;
    return draw->DeleteAtCaret(count);
}
int PhText::ReplaceText(uint32_t position, uint32_t count, const String16* text) {
    PhTextDraw* draw = TextDraw();
    if (draw == nullptr) return -1;
    m_linesChanged = 1;
    return draw->ReplaceText(position, count, text);
}
int PhText::GetSubstring(String16* out, uint32_t position, uint32_t count) {
    PhTextDraw* draw = TextDraw();
    return draw != nullptr ? draw->GetSubstring(out, position, count) : -1;
}

uint32_t PhText::GetLength() const {
    const PhTextDraw* draw = TextDraw();
    return draw != nullptr ? draw->GetLength() : 0;
}
uint32_t PhText::GetLineCount() const {
    const PhTextDraw* draw = TextDraw();
    return draw != nullptr ? draw->GetLineCount() : 0;
}
float PhText::GetVisibleLineCount() const {
    const PhTextDraw* draw = TextDraw();
    return draw != nullptr ? draw->GetVisibleLineCount() : 0.0f;
}
float PhText::GetLineHeight() const {
    const PhTextDraw* draw = TextDraw();
    return draw != nullptr ? draw->GetLineHeight() : 0.0f;
}
float PhText::GetTextWidth() const {
    const PhTextDraw* draw = TextDraw();
    return draw != nullptr ? draw->GetTextWidth() : 0.0f;
}

void PhText::SetScrollLine(float line) {
    if (PhTextDraw* draw = TextDraw()) draw->SetScrollLine(line);
    if (m_scrollBar != nullptr) m_scrollBar->SetPosition(line);
}
float PhText::GetScrollLine() const {
    const PhTextDraw* draw = TextDraw();
    return draw != nullptr ? draw->GetScrollLine() : 0.0f;
}
void PhText::SetScrollX(float offset) {
    // The scroll bar is not told, because it follows the line position and not the sideways
    // offset.
    if (PhTextDraw* draw = TextDraw()) draw->SetScrollX(offset);
}
float PhText::GetScrollX() const {
    const PhTextDraw* draw = TextDraw();
    return draw != nullptr ? draw->GetScrollX() : 0.0f;
}

int PhText::SetFont(const FontSetStyle* style) {
    PhTextDraw* draw = TextDraw();
    if (draw == nullptr) return -1;
    // A new font can change both the wrapping and the line height, so the total and the page are
    // both due.
    m_linesChanged = m_pageChanged = 1;
    return draw->SetFont(style);
}
Font* PhText::GetFont(uint32_t slot) const {
    const PhTextDraw* draw = TextDraw();
    return draw != nullptr ? draw->GetFont(slot) : nullptr;
}

int PhText::AddStyleRange(int32_t key, uint32_t start, uint32_t count) {
    PhTextDraw* draw = TextDraw();
    // Without a text draw object the two range calls return 0, unlike the edits, which return -1.
    return draw != nullptr ? draw->AddStyleRange(key, start, count) : 0;
}
int PhText::RemoveStyleRange(int32_t key, uint32_t start, uint32_t count) {
    PhTextDraw* draw = TextDraw();
    return draw != nullptr ? draw->RemoveStyleRange(key, start, count) : 0;
}
void PhText::ClearStyleRanges() {
    if (PhTextDraw* draw = TextDraw()) draw->ClearStyleRanges();
}
void PhText::ReleaseGlyphs() {
    if (PhTextDraw* draw = TextDraw()) draw->ReleaseGlyphs();
}
void PhText::SetGlyphPool(MemoryPool* pool) {
    if (PhTextDraw* draw = TextDraw()) draw->SetGlyphPool(pool);
}
void PhText::SetShadowRenderParam(RenderParam* param) {
    if (PhTextDraw* draw = TextDraw()) draw->SetShadowRenderParam(param);
}
