/*
 * Gives a text label widget its line, glyph and width calls by passing them to the text primitive
 * inside its draw object. The calls look the primitive up again through Text, because the draw
 * object can change between them. When it is not a label draw object, calls with a result return
 * -1 or zero and the others do nothing.
 */
#include "hux/Label.h"

#include "graphics/SemaGuard.h"

namespace {

const char kTypeName[] = "PhLabelText";

}  // namespace

// Without a draw object the label makes a PhLabelTextDraw with no text, which in turn creates and
// owns its own PhTextPrim.
PhLabelText::PhLabelText(PhWidget* parent, PhDrawObject* drawObject)
    : PhWidget(parent, drawObject != nullptr ? drawObject : new PhLabelTextDraw(nullptr, nullptr)) {
    m_categories |= PhCategory::kState;
}

PhLabelText::~PhLabelText() = default;

const char* PhLabelText::StaticTypeName() { return kTypeName; }
bool PhLabelText::IsKindOf(const char* typeId) const {
    return typeId == kTypeName || PhWidget::IsKindOf(typeId);
}
const char* PhLabelText::GetTypeName() const { return kTypeName; }

// A caller may have replaced the draw object (SetDrawObject) with one of another kind.
PhTextPrim* PhLabelText::Text() const {
    PhLabelTextDraw* draw = PhLabelTextDraw::From(m_drawObject);
    return draw != nullptr ? draw->Text() : nullptr;
}

void PhLabelText::SetTextPrim(PhTextPrim* text) {
    if (PhLabelTextDraw* draw = PhLabelTextDraw::From(m_drawObject)) draw->SetTextPrim(text);
}

uint32_t PhLabelText::GetLineCount() const {
    const PhTextPrim* text = Text();
    return text != nullptr ? text->m_lineCount : 0;
}

// A missing text primitive and a null colour both give -1.
int PhLabelText::SetLineColor(uint32_t line, const Vector4* colour) {
    PhTextPrim* text = Text();
    return text != nullptr && colour != nullptr ? text->SetLineColor(line, colour) : -1;
}

void PhLabelText::SetLineVisible(uint32_t line, uint8_t visible) {
    if (PhTextPrim* text = Text()) text->SetLineVisible(line, visible);
}

int PhLabelText::ReleaseGlyphs() {
    PhTextPrim* text = Text();
    if (text == nullptr) return -1;
    text->ReleaseGlyphs();
    return 0;
}

void PhLabelText::ReleaseLineGlyphs(uint32_t line) {
    if (PhTextPrim* text = Text()) text->ReleaseLineGlyphs(line);
}

float PhLabelText::GetLineHeight() const {
    const PhTextPrim* text = Text();
    return text != nullptr ? text->m_lineHeight : 0.0f;
}

// PhList::MeasureContent compares this width with the label's box to find the width of the list's
// content.
float PhLabelText::GetTextWidth() const {
    const PhTextPrim* text = Text();
    return text != nullptr ? text->m_publishedWidth : 0.0f;
}

int PhLabelText::SetScrollX(float offset) {
    PhTextPrim* text = Text();
    return text != nullptr ? text->SetWidth(offset) : -1;
}

void PhLabelText::SetShadowRenderParam(RenderParam* param) {
    if (PhTextPrim* text = Text()) text->SetShadowRenderParam(param);
}

void PhLabelText::SetGlyphPool(MemoryPool* pool) {
    if (PhTextPrim* text = Text()) {
        // The pool is changed under the text's semaphore, so code holding that lock does not see
        // it change midway.
        GraphicsLock::Guard lock(text->m_semaphore);
        text->m_glyphPool = pool;
    }
}
