/*
 * Holds the text, style, caret and style ranges of a text primitive and turns changes to them into
 * layout requests. A setter writes under m_semaphore and, if layout depends on the value, passes a
 * stage to the lines and raises kRequest; the layout pass itself runs elsewhere. Helpers such as
 * Splice, OnTextEdited, MarkLines and those ending in Locked take no lock and rely on the caller
 * for it. An edit splices the string, moves the caret, shifts lines and ranges, then looks up the
 * caret's line. Moves by lines change only the line number and set kCaretByLines, which blocks
 * edits by position while it is set.
 */
#include "text/PhTextPrim.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/SemaGuard.h"
#include "hux/Heap.h"
#include "hux/TextBlink.h"
#include "text/FontMgr.h"
#include "text/ImageFont.h"
#include "text/LineStrips.h"
#include "text/TextLayoutThread.h"
#include "text/TextLine.h"

namespace {

constexpr float kDefaultPoints = 14.0f;
// Line positions and counts stay below this (exact in a float, and in every integer they are
// cast to); a line pitch of zero or less shows every line.
constexpr float kLineBound = 16777216.0f;

// Within [0, kLineBound]; not a number is 0.
float BoundedLines(float lines) { return lines >= 0.0f ? std::min(lines, kLineBound) : 0.0f; }

using Lock = GraphicsLock::Guard;

void ResetBlink() { qorHuxTextBlinkCounter = 0; }

Vector4 Clamped(const Vector4& v) {
    auto unit = [](float c) { return std::clamp(c, 0.0f, 1.0f); };
    return {unit(v.x), unit(v.y), unit(v.z), unit(v.w)};
}

// The x component lands in the lowest byte and w in the highest. Clamping first keeps each
// component within its 8 bits, and fractions are cut off: {1, 0.5, 0, 1} packs to 0xFF007FFF.
uint32_t PackColour(const Vector4& v) {
    const Vector4 c = Clamped(v);
    auto byte = [](float f) { return static_cast<uint32_t>(f * 255.0f); };
    return byte(c.x) | byte(c.y) << 8 | byte(c.z) << 16 | byte(c.w) << 24;
}

// Stores value into field; true when it changed.
template <class T>
bool Store(T& field, T value) {
    // Not a number compares unequal even to itself, so storing it counts as a change each time.
    if (field == value) return false;
    field = value;
    return true;
}

}  // namespace

MemoryPool* TextGlyphPool(const PhTextPrim* prim) {
    return prim->m_glyphPool != nullptr ? prim->m_glyphPool : qorHuxTextPool;
}

TextStyle::TextStyle(float points)
    : pairSpacing{0.0f, 0.0f, 0.0f, 0.0f},
      lineSpacing(0.0f),
      wrap(0),
      clip(0),
      breakRules(1),
      hAlign(0),
      topColor{1.0f, 1.0f, 1.0f, 1.0f},
      bottomColor{1.0f, 1.0f, 1.0f, 1.0f},
      editMode(0),
      highlightColor{0.0f, 0.5f, 0.7f, 1.0f},
      underlineColor{1.0f, 1.0f, 1.0f, 1.0f},
      shadow(1),
      shadowOffset{2.0f, -2.5f, 0.0f, 1.0f},
      shadowColor{0.45f, 0.45f, 0.45f, 1.0f},
      marks(0) {
    fontSet.Init();
    fontSet.SetSize(points);
}

// Members are initialised in the order the class declares them, whatever the order here. The line
// height reads m_style, so m_style has to be declared before it.
PhTextPrim::PhTextPrim(RenderParam* param, RenderParam* shadowParam)
    : PhPrim(param),
      m_shadowRenderParam(shadowParam != nullptr ? shadowParam : qorHuxGetDefaultRenderParam()),
      m_style(kDefaultPoints),
      m_lineHeight(m_style.fontSet.GetPixelSize()),
      m_semaphore(GraphicsLock::Create()) {
    UpdateVisibleLines();
}

PhTextPrim::~PhTextPrim() {
    qorHuxImageFontReleaseOwner(this);
    {
        // The inner block ends the guard before the semaphore is deleted below; otherwise the
        // guard would release a semaphore that no longer exists.
        Lock lock(m_semaphore);
        // The list stores raw pointers to heap ranges, so the ranges are freed before the nodes
        // are cleared.
        for (auto* node = m_styleRanges.First(); node != m_styleRanges.End(); node = node->next) {
            qorHuxFree(node->value);
        }
        m_styleRanges.Clear();
    }
    GraphicsLock::Delete(m_semaphore);
    m_lines.Destroy();
    m_style.fontSet.ReleaseAll();
}

// The delete mark is set before the layout thread is asked to withdraw the primitive. Without a
// thread, or when Withdraw returns nonzero, it is deleted at once; on zero it stays alive with the
// mark set. The caller must not use the pointer afterwards in either case.
void PhTextPrim::Release(PhTextPrim* prim) {
    if (prim == nullptr) return;
    prim->m_deleteMark.store(1, std::memory_order_release);
    if (qorHuxTextLayoutThread == nullptr || qorHuxTextLayoutThread->Withdraw(prim) != 0) delete prim;
}

// Parameters

int PhTextPrim::GetParamByte(int id, uint8_t* value) {
    switch (id) {
    case TextParam::kVisible: *value = m_visible; return 0;
    case TextParam::kWrap: *value = m_style.wrap; return 0;
    case TextParam::kBreakRules: *value = m_style.breakRules; return 0;
    case TextParam::kEditMode: *value = m_style.editMode; return 0;
    case TextParam::kShadow: *value = m_style.shadow; return 0;
    case TextParam::kNoImageGlyphs: *value = m_noImageGlyphs; return 0;
    default: return -1;
    }
}

int PhTextPrim::GetParamInt(int id, int32_t* value) {
    switch (id) {
    // m_align packs two settings, the anchor in bits 0 to 15 and the auto-size byte in bits 16 to
    // 23. A value of 0x00020005 reads as anchor 5 and auto-size 2.
    case TextParam::kAnchor: *value = static_cast<int32_t>(m_align & 0xFFFF); return 0;
    case TextParam::kAutoSize: *value = static_cast<int32_t>(m_align >> 16 & 0xFF); return 0;
    case TextParam::kClip: *value = m_style.clip; return 0;
    case TextParam::kHAlign: *value = m_style.hAlign; return 0;
    case TextParam::kMarks: *value = static_cast<int32_t>(m_style.marks); return 0;
    default: return -1;
    }
}

int PhTextPrim::GetParamFloat(int id, float* value) {
    // The pair spacing ids are consecutive, so the distance from the first one is the array index.
    // Spacings are kept in pixels and converted to points here, the reverse of SetParamFloat.
    if (id >= TextParam::kPairSpacingFirst && id <= TextParam::kPairSpacingLast) {
        *value = qorHuxFontMgrPixelToPointH(m_style.pairSpacing[id - TextParam::kPairSpacingFirst]);
        return 0;
    }
    switch (id) {
    case TextParam::kOpacity: *value = m_opacity; return 0;
    case TextParam::kFontSize: *value = m_style.fontSet.size; return 0;
    case TextParam::kLineSpacing: *value = qorHuxFontMgrPixelToPointV(m_style.lineSpacing); return 0;
    case TextParam::kUserValue: *value = static_cast<float>(m_userValue); return 0;
    default: return -1;
    }
}

int PhTextPrim::GetParamVector(int id, Vector4* value) {
    switch (id) {
    case TextParam::kPosition: *value = m_position; return 0;
    case TextParam::kSize: *value = m_size; return 0;
    case TextParam::kTopColor: *value = m_style.topColor; return 0;
    case TextParam::kBottomColor: *value = m_style.bottomColor; return 0;
    case TextParam::kHighlightColor: *value = m_style.highlightColor; return 0;
    case TextParam::kUnderlineColor: *value = m_style.underlineColor; return 0;
    case TextParam::kShadowOffset: *value = m_style.shadowOffset; return 0;
    case TextParam::kShadowColor: *value = m_style.shadowColor; return 0;
    default: return -1;
    }
}

// Setters write under the semaphore: a pass copies what it reads under it (TakePassInputs).
int PhTextPrim::SetParamByte(int id, uint8_t value) {
    Lock lock(m_semaphore);
    switch (id) {
    case TextParam::kVisible: m_visible = value; return 0;
    case TextParam::kWrap:
        // The stage says how far back the lines must go: kBreak for values that can move line
        // breaks, kRender for those that alter only the strips. Storing an equal value requests
        // nothing.
        if (Store(m_style.wrap, value)) RequestLayoutLocked(TextStage::kBreak);
        return 0;
    case TextParam::kBreakRules:
        if (Store(m_style.breakRules, value)) RequestLayoutLocked(TextStage::kBreak);
        return 0;
    case TextParam::kEditMode: m_style.editMode = value; return 0;
    case TextParam::kShadow:
        if (Store(m_style.shadow, value)) RequestLayoutLocked(TextStage::kRender);
        return 0;
    case TextParam::kNoImageGlyphs: m_noImageGlyphs = value; return 0;
    default: return -1;
    }
}

int PhTextPrim::SetParamInt(int id, int32_t value) {
    Lock lock(m_semaphore);
    const auto bits = static_cast<uint32_t>(value);
    switch (id) {
    case TextParam::kAnchor:
        // The anchor is the low half; the auto-size byte above it is not the caller's to set here.
        m_align = (m_align & 0xFFFF0000u) | (bits & 0xFFFFu);
        return 0;
    case TextParam::kAutoSize:
        // The mask clears only bits 16 to 23, so the anchor survives: 0x00010005 with value 2
        // becomes 0x00020005.
        m_align = (m_align & 0xFF00FFFFu) | (bits & 0xFFu) << 16;
        RequestLayoutLocked(TextStage::kBreak);
        return 0;
    case TextParam::kClip:
        // Any nonzero value is stored as 1, so going from 1 to 5 is no change and causes no new
        // render.
        if (Store<uint8_t>(m_style.clip, value != 0 ? 1 : 0)) RequestLayoutLocked(TextStage::kRender);
        return 0;
    case TextParam::kHAlign:
        // The unsigned comparison also rejects negative values, since -1 becomes the largest
        // uint32_t.
        if (bits > 2) return -1;
        if (Store(m_style.hAlign, value)) RequestLayoutLocked(TextStage::kBreak);
        return 0;
    case TextParam::kMarks:
        if (Store(m_style.marks, bits)) RequestLayoutLocked(TextStage::kBreak);
        return 0;
    // Only the low 16 bits are kept, as a signed number, so 40000 reads back as -25536.
    case TextParam::kUserValue: m_userValue = static_cast<int16_t>(bits & 0xFFFF); return 0;
    default: return -1;
    }
}

int PhTextPrim::SetParamFloat(int id, float value) {
    Lock lock(m_semaphore);
    if (id >= TextParam::kPairSpacingFirst && id <= TextParam::kPairSpacingLast) {
        // The comparison is made in pixels, after conversion, because that is the unit the field
        // holds.
        if (Store(m_style.pairSpacing[id - TextParam::kPairSpacingFirst], qorHuxFontMgrPointToPixelH(value))) {
            RequestLayoutLocked(TextStage::kBreak);
        }
        return 0;
    }
    switch (id) {
    case TextParam::kOpacity: m_opacity = value; return 0;
    case TextParam::kFontSize:
        if (m_style.fontSet.size != value) {
            // The order matters: the line height comes from the resized font set, and
            // UpdateVisibleLines divides by a pitch built from that height.
            m_style.fontSet.SetSize(value);
            m_lineHeight = m_style.fontSet.GetPixelSize();
            UpdateVisibleLines();
            RequestLayoutLocked(TextStage::kBreak);
        }
        return 0;
    case TextParam::kLineSpacing:
        if (Store(m_style.lineSpacing, qorHuxFontMgrPointToPixelV(value))) {
            UpdateVisibleLines();
            // Spacing moves lines apart without changing their breaks or glyphs, so placing them
            // again is enough.
            RequestLayoutLocked(TextStage::kPlace);
        }
        return 0;
    default: return -1;
    }
}

int PhTextPrim::SetParamVector(int id, const Vector4* value) {
    Lock lock(m_semaphore);
    switch (id) {
    case TextParam::kPosition: m_position = *value; return 0;
    case TextParam::kSize: {
        // Only width and height decide whether lines are broken again; a change in z or w alone is
        // stored without a request.
        const bool resized = m_size.x != value->x || m_size.y != value->y;
        m_size = *value;
        UpdateVisibleLines();
        if (resized) RequestLayoutLocked(TextStage::kBreak);
        return 0;
    }
    case TextParam::kTopColor: m_style.topColor = Clamped(*value); return 0;
    case TextParam::kBottomColor: m_style.bottomColor = Clamped(*value); return 0;
    case TextParam::kHighlightColor: m_style.highlightColor = Clamped(*value); return 0;
    case TextParam::kUnderlineColor: m_style.underlineColor = Clamped(*value); return 0;
    case TextParam::kCursorColor: m_cursorColor = PackColour(*value); return 0;
    // An offset is not a colour and can be negative, as the default y of -2.5 is, so it is stored
    // unclamped.
    case TextParam::kShadowOffset: m_style.shadowOffset = *value; return 0;
    case TextParam::kShadowColor: m_style.shadowColor = Clamped(*value); return 0;
    default: return -1;
    }
}

int PhTextPrim::SetFont(const FontSetStyle* style) {
    // Null leaves the current font in place and still returns 0.
    if (style == nullptr) return 0;
    Lock lock(m_semaphore);
    m_style.fontSet.SetStyle(*style);
    m_lineHeight = m_style.fontSet.GetPixelSize();
    UpdateVisibleLines();
    RequestLayoutLocked(TextStage::kBreak);
    return 0;
}

void PhTextPrim::SetShadowRenderParam(RenderParam* param) {
    m_shadowRenderParam = param != nullptr ? param : qorHuxGetDefaultRenderParam();
}

// Text

int PhTextPrim::SetString(const String16* text) {
    // A null text is treated as an empty string, so it clears the primitive.
    const String16 empty;
    const String16& source = text != nullptr ? *text : empty;
    Lock lock(m_semaphore);
    const int32_t length = source.Length();
    const bool same = length == m_text.Length() &&
                      std::memcmp(source.Data(), m_text.Data(), static_cast<size_t>(length) * sizeof(char16_t)) == 0;
    if (!same) {
        // On failure the method returns before the caret, the flags or the ranges are touched.
        if (!m_text.AssignFrom(source)) return 0;
        m_caret = 0;
        m_flags.fetch_and(~TextFlag::kCaretByLines);
        RequestLayoutLocked(TextStage::kBreak);
    }
    // Ranges are dropped even when the text is unchanged, so a caller has to add its highlights
    // again after each successful SetString.
    ClearStyleRangesLocked();
    return 0;
}

int PhTextPrim::GetSubstring(String16* out, uint32_t pos, uint32_t n) {
    Lock lock(m_semaphore);
    const auto length = static_cast<uint32_t>(m_text.Length());
    String16 result;
    // Comparing n with length - pos avoids a sum that could wrap. With length 10, pos 8 and n 5,
    // two units are copied; a pos at or past the end gives an empty string.
    if (pos < length) result.Append(m_text.Data() + pos, static_cast<int32_t>(std::min(n, length - pos)));
    *out = std::move(result);
    return 0;
}

char16_t PhTextPrim::CharAt(uint32_t index) const {
    Lock lock(m_semaphore);
    return UnitAt(index);
}

// Replaces the removed units at pos with text, or just removes them when text is null. The result
// is assembled separately and moved in only when complete, so a failed append leaves m_text as it
// was. The caller must ensure pos + removed does not exceed the length, or the size of the tail
// would wrap. For "abcdef", pos 2, removed 3 and text "X" give "abXf".
bool PhTextPrim::Splice(uint32_t pos, uint32_t removed, const String16* text) {
    const char16_t* units = m_text.Data();
    const auto length = static_cast<uint32_t>(m_text.Length());
    String16 result;
    if (!result.Append(units, static_cast<int32_t>(pos)) ||
        (text != nullptr && !result.Append(text->Data(), text->Length())) ||
        !result.Append(units + pos + removed, static_cast<int32_t>(length - pos - removed))) {
        return false;
    }
    m_text = std::move(result);
    return true;
}

int PhTextPrim::InsertText(uint32_t pos, const String16* text) {
    // After a move by lines m_caret still holds the old position, so the edit is refused with -2
    // until the flag is cleared.
    if ((m_flags.load() & TextFlag::kCaretByLines) != 0) return -2;
    Lock lock(m_semaphore);
    if (pos > static_cast<uint32_t>(m_text.Length())) return -1;
    const uint32_t n = text != nullptr ? static_cast<uint32_t>(text->Length()) : 0;
    if (n == 0) return 0;
    if (!Splice(pos, 0, text)) return -1;
    // A caret exactly at pos moves too, so it ends up behind the inserted text.
    if (m_caret >= pos) m_caret += n;
    OnTextEdited(pos, pos + n, static_cast<int32_t>(n));
    UpdateCaretLineLocked();
    return 0;
}

int PhTextPrim::DeleteText(uint32_t pos, uint32_t n) {
    if ((m_flags.load() & TextFlag::kCaretByLines) != 0) return -2;
    Lock lock(m_semaphore);
    const auto length = static_cast<uint32_t>(m_text.Length());
    if (pos >= length) return -1;
    n = std::min(n, length - pos);
    if (n == 0) return 0;
    if (!Splice(pos, n, nullptr)) return -1;
    // A caret inside the deleted span drops to its start, and one behind it moves back by n. With
    // pos 4 and n 3, caret 6 becomes 4 and caret 9 becomes 6.
    if (m_caret > pos) m_caret = m_caret <= pos + n ? pos : m_caret - n;
    OnTextEdited(pos, pos + n, -static_cast<int32_t>(n));
    UpdateCaretLineLocked();
    return 0;
}

int PhTextPrim::ReplaceText(uint32_t pos, uint32_t n, const String16* text) {
    if ((m_flags.load() & TextFlag::kCaretByLines) != 0) return -2;
    Lock lock(m_semaphore);
    const auto length = static_cast<uint32_t>(m_text.Length());
    if (pos > length) return -1;
    // Here pos may equal the length, unlike in DeleteText; n then becomes 0 and the call appends.
    n = std::min(n, length - pos);
    const uint32_t m = text != nullptr ? static_cast<uint32_t>(text->Length()) : 0;
    if (!Splice(pos, n, text)) return -1;
    // A caret within the replaced span goes to the end of the new text, and one behind it moves by
    // the difference. With pos 4, n 3 and m 5, caret 5 becomes 9 and caret 10 becomes 12.
    if (m_caret >= pos) m_caret = m_caret <= pos + n ? pos + m : m_caret + m - n;
    OnTextEdited(pos, pos + std::max(n, m), static_cast<int32_t>(m) - static_cast<int32_t>(n));
    UpdateCaretLineLocked();
    return 0;
}

int PhTextPrim::InsertAtCaret(const String16* text) { return InsertText(m_caret, text); }

int PhTextPrim::DeleteAtCaret(int32_t n) {
    if (n > 0) return DeleteText(m_caret, static_cast<uint32_t>(n));
    // A negative n deletes backwards, at most to the start of the text: caret 3 and n -5 delete
    // units 0 to 2. Negating in 64 bits keeps the smallest int32_t from overflowing.
    const auto before = static_cast<uint32_t>(std::min<int64_t>(-static_cast<int64_t>(n), m_caret));
    if (before == 0) return (m_flags.load() & TextFlag::kCaretByLines) != 0 ? -2 : 0;
    return DeleteText(m_caret - before, before);
}

// Shifts positions after start by delta, never below start.
static uint32_t Shifted(uint32_t value, uint32_t start, int32_t delta) {
    // With start 10 and delta -4, position 20 becomes 16, 12 stops at 10, and 10 or less stays.
    if (value <= start) return value;
    return static_cast<uint32_t>(std::max<int64_t>(start, static_cast<int64_t>(value) + delta));
}

void PhTextPrim::OnTextEdited(uint32_t start, uint32_t /*end*/, int32_t delta) {
    ResetBlink();
    // With an auto-size setting every line is broken again. Otherwise the walk runs from the last
    // line towards the first and stops at the line whose ShiftForEdit reports true.
    if ((m_align >> 16 & 0xFF) != 0) {
        RequestLayoutLocked(TextStage::kBreak);
    } else {
        for (uint32_t i = std::min(m_lineCount, m_lines.count); i-- > 0;) {
            if (m_lines.Line(i).ShiftForEdit(start, delta)) {
                // Under wrapping the line above is included, since a shortened first word may now
                // fit there.
                if (m_style.wrap != 0 && i > 0) m_lines.Line(i - 1).ShiftForEdit(start, delta);
                break;
            }
        }
        m_flags.fetch_or(TextFlag::kRequest);
    }
    for (auto* node = m_styleRanges.First(); node != m_styleRanges.End();) {
        StyleRange* range = node->value;
        range->start = Shifted(range->start, start, delta);
        range->end = Shifted(range->end, start, delta);
        // A range whose text was wholly deleted collapses: 11 to 13 with start 10 and delta -4
        // becomes 10 to 10, and is freed here.
        if (range->start == range->end) {
            qorHuxFree(range);
            node = m_styleRanges.Erase(node);
        } else {
            node = node->next;
        }
    }
}

// Layout requests

void PhTextPrim::RequestLayout(int32_t stage) {
    Lock lock(m_semaphore);
    RequestLayoutLocked(stage);
}

void PhTextPrim::RequestLayoutLocked(int32_t stage) {
    // Line blocks hold four lines each, so this bound keeps the index within allocated blocks even
    // if m_lineCount is larger.
    for (uint32_t i = 0, n = std::min(m_lineCount, m_lines.blockCount * 4); i < n; ++i) {
        m_lines.Line(i).LowerStage(stage);
    }
    m_flags.fetch_or(TextFlag::kRequest);
}

// Computes how many lines fit from the first shown one, as a fraction. It must run again after any
// change to the height, line height, spacing or first line.
void PhTextPrim::UpdateVisibleLines() {
    const float whole = std::floor(m_firstLine);
    const float pitch = m_lineHeight + m_style.lineSpacing;
    // Written as a negated comparison so that a height that is not a number also ends up as zero
    // lines.
    if (!(m_lineHeight > 0.0f)) {
        m_visibleLines = 0.0f;
    } else if (!(pitch > 0.0f)) {
        m_visibleLines = kLineBound;
    } else {
        // Spacing is added once because the last line needs none below it: height 95, lines of 20
        // and spacing 5 give 100 / 25 = 4. A first line of 2.5 adds the hidden half line, 10, and
        // gives 4.4.
        m_visibleLines =
            BoundedLines((m_size.y + m_style.lineSpacing + m_lineHeight * (m_firstLine - whole)) / pitch);
    }
}

int PhTextPrim::SetLineColor(uint32_t line, const Vector4* color) {
    Lock lock(m_semaphore);
    // A text of n units has at most n + 1 lines: a line past that can never show, and growing
    // the table to an owner's arbitrary index would exhaust memory.
    if (line > std::max<uint32_t>(static_cast<uint32_t>(m_text.Length()), m_lineCount)) return -1;
    if (line >= m_lines.count && !m_lines.Resize(this, line + 1)) return -1;
    m_lines.Line(line).color = *color;
    return 0;
}

void PhTextPrim::SetLineVisible(uint32_t line, uint8_t visible) {
    Lock lock(m_semaphore);
    if (line >= m_lines.count) return;
    TextLine& entry = m_lines.Line(line);
    // Only a change from hidden to shown raises a request; hiding just stores the flag.
    if (visible != 0 && entry.visible == 0) m_flags.fetch_or(TextFlag::kRequest);
    entry.visible = visible;
}

void PhTextPrim::SetScrollLine(float first) {
    first = BoundedLines(first);
    Lock lock(m_semaphore);
    // Scrolling by lines only changes which lines are counted as shown, so no layout is requested
    // here.
    if (Store(m_firstLine, first)) UpdateVisibleLines();
}

int PhTextPrim::SetWidth(float x) {
    Lock lock(m_semaphore);
    // The value kept is the horizontal scroll, the one LineStrips::Place takes. Wrapped or clipped
    // text is rendered again for it, other text is only placed again. While a layout is
    // unfinished, only kScrollChanged is set.
    if (!Store(m_scrollX, x)) return 0;
    if (IsLayoutDone()) {
        RequestLayoutLocked(m_style.wrap != 0 || m_style.clip != 0 ? TextStage::kRender : TextStage::kPlace);
    } else {
        m_flags.fetch_or(TextFlag::kScrollChanged);
    }
    return 0;
}

// Caret

void PhTextPrim::UpdateCaretLine() {
    Lock lock(m_semaphore);
    UpdateCaretLineLocked();
}

void PhTextPrim::UpdateCaretLineLocked() {
    // While the caret is moved by lines, m_caretLine is the valid value and m_caret is stale, so a
    // lookup by position would undo the move.
    if ((m_flags.load() & TextFlag::kCaretByLines) != 0) return;
    const uint32_t count = std::min(m_lineCount, m_lines.blockCount * 4);
    // The last line is the default because each line covers start up to, but not including, next;
    // a caret at the end of the text can match none of them.
    m_caretLine = count > 0 ? count - 1 : 0;
    for (uint32_t i = 0; i < count; ++i) {
        const TextLine& line = m_lines.Line(i);
        if (line.start <= m_caret && m_caret < line.next) {
            m_caretLine = i;
            break;
        }
    }
    if (m_caretLine < count) m_lines.Line(m_caretLine).CaretX(m_caret, &m_caretX);
}

int PhTextPrim::SetCaret(uint32_t pos) {
    Lock lock(m_semaphore);
    if (pos > static_cast<uint32_t>(m_text.Length())) return -1;
    // An equal position is not enough to skip the update while kCaretByLines is set, because the
    // caret's line has then moved away from m_caret.
    if (pos != m_caret || (m_flags.load() & TextFlag::kCaretByLines) != 0) {
        m_caret = pos;
        m_flags.fetch_and(~TextFlag::kCaretByLines);
        UpdateCaretLineLocked();
    }
    ResetBlink();
    return 0;
}

int PhTextPrim::MoveCaretLeft(uint32_t n) {
    if ((m_flags.load() & TextFlag::kCaretByLines) != 0) return -2;
    if (n == 0) return 0;
    Lock lock(m_semaphore);
    // The return value is the distance really moved: caret 2 and n 5 give 2.
    const uint32_t moved = std::min(n, m_caret);
    m_caret -= moved;
    UpdateCaretLineLocked();
    ResetBlink();
    return static_cast<int>(moved);
}

int PhTextPrim::MoveCaretRight(uint32_t n) {
    if ((m_flags.load() & TextFlag::kCaretByLines) != 0) return -2;
    if (n == 0) return 0;
    Lock lock(m_semaphore);
    // The inner min keeps the subtraction from wrapping if the caret were past the end. Length 10,
    // caret 8 and n 5 move it by 2.
    const uint32_t moved = std::min(n, static_cast<uint32_t>(m_text.Length()) - std::min(m_caret, static_cast<uint32_t>(m_text.Length())));
    m_caret += moved;
    UpdateCaretLineLocked();
    ResetBlink();
    return static_cast<int>(moved);
}

// After a move by lines that ran into the first or last line: the caret sits at the text's
// start or end, and the pass brings its line and x up to date.
void PhTextPrim::AfterLineMove() {
    ResetBlink();
    m_flags.fetch_or(TextFlag::kRequest);
}

uint32_t PhTextPrim::MoveCaretUp(uint32_t n) {
    Lock lock(m_semaphore);
    if (m_caretLine < n) {
        const uint32_t moved = m_caretLine;
        m_caret = 0;
        UpdateCaretLineLocked();
        if (moved != 0) AfterLineMove();
        return moved;
    }
    if (n == 0) return 0;
    // Only the line number changes. m_caret and m_caretX keep their values, and the two flags
    // leave the new position to the layout pass.
    m_caretLine -= n;
    ResetBlink();
    m_flags.fetch_or(TextFlag::kRequest | TextFlag::kCaretByLines);
    return n;
}

uint32_t PhTextPrim::MoveCaretDown(uint32_t n) {
    Lock lock(m_semaphore);
    // The sum is taken in 64 bits so a huge n cannot wrap and look like a valid line.
    if (static_cast<uint64_t>(m_caretLine) + n >= m_lineCount) {
        const uint32_t old = m_caretLine;
        m_caret = static_cast<uint32_t>(m_text.Length());
        UpdateCaretLineLocked();
        const uint32_t moved = m_lineCount > old ? m_lineCount - old - 1 : 0;
        if (moved != 0) AfterLineMove();
        return moved;
    }
    if (n == 0) return 0;
    m_caretLine += n;
    ResetBlink();
    m_flags.fetch_or(TextFlag::kRequest | TextFlag::kCaretByLines);
    return n;
}

void PhTextPrim::ScrollToCaret() {
    // Line numbers are not final before the layout is done, so the request is recorded in flags.
    if (!IsLayoutDone()) {
        m_flags.fetch_or(TextFlag::kHandOver | TextFlag::kScrollToCaret);
        return;
    }
    const auto line = static_cast<float>(m_caretLine);
    if (line < m_firstLine) {
        SetScrollLine(line);
    } else if (m_firstLine + m_visibleLines <= line) {
        SetScrollLine(line - std::ceil(m_visibleLines) + 1.0f);
    }
}

// Glyph memory

void PhTextPrim::ReleaseLineGlyphs(uint32_t line) {
    if (qorHuxTextLayoutThread != nullptr) {
        // Withdrawn before the semaphore is taken, since a layout pass takes the same semaphore to
        // copy its inputs.
        qorHuxTextLayoutThread->Withdraw(this);
        m_flags.fetch_or(TextFlag::kHandOver);
    }
    Lock lock(m_semaphore);
    if (line < LinesWithStrips()) m_lines.Line(line).DropStrips(0);
}

// Lines that may hold strips: those of the table and, until the next result is applied, the
// drawn lines a pass has already cut from it.
uint32_t PhTextPrim::LinesWithStrips() const {
    // With 3 lines in the table, 6 still drawn and 2 blocks, this gives 6.
    return std::min(std::max(m_lines.count, m_lineCount), m_lines.blockCount * 4);
}

void PhTextPrim::ReleaseGlyphs() {
    if (qorHuxTextLayoutThread != nullptr) {
        qorHuxTextLayoutThread->Withdraw(this);
        m_flags.fetch_or(TextFlag::kHandOver);
    }
    qorHuxImageFontReleaseOwner(this);
    Lock lock(m_semaphore);
    for (uint32_t i = 0, n = LinesWithStrips(); i < n; ++i) m_lines.Line(i).DropStrips(0);
}

// Style ranges

void PhTextPrim::MarkLines(uint32_t start, uint32_t end) {
    // Walks from the last line back and stops as soon as MarkRange reports that no earlier line
    // needs a look.
    for (uint32_t i = std::min(m_lineCount, m_lines.blockCount * 4); i-- > 0;) {
        if (m_lines.Line(i).MarkRange(start, end)) break;
    }
}

int PhTextPrim::AddStyleRange(int32_t key, uint32_t start, uint32_t n) {
    Lock lock(m_semaphore);
    const auto length = static_cast<uint32_t>(m_text.Length());
    if (start >= length) return 0;
    // Added in 64 bits, so a very large n simply means up to the end of the text.
    uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(start) + n, length));
    // Allocated first, so that a failure loses none of the ranges the new one would absorb.
    auto* added = static_cast<StyleRange*>(qorHuxMalloc(sizeof(StyleRange)));
    if (added == nullptr) return 0;
    // Merging below widens start and end, but only the span asked for needs marking, so it is
    // saved first.
    const uint32_t markStart = start;
    const uint32_t markEnd = end;
    auto* node = m_styleRanges.First();
    while (node != m_styleRanges.End()) {
        StyleRange* range = node->value;
        // Ranges of one key run from last to first and never touch. Later ones are skipped,
        // overlapping or adjoining ones are absorbed, and the first that ends before start stops
        // the walk, leaving node as the insertion point. Adding 8 to 12 beside 5 to 8 gives a
        // single range 5 to 12.
        if (range->key != key || range->start > end) {
            node = node->next;
        } else if (range->end < start) {
            break;
        } else {
            start = std::min(start, range->start);
            end = std::max(end, range->end);
            qorHuxFree(range);
            node = m_styleRanges.Erase(node);
        }
    }
    *added = {key, start, end};
    if (m_styleRanges.InsertBefore(node, added) == nullptr) {
        qorHuxFree(added);
        return 0;
    }
    MarkLines(markStart, markEnd);
    m_flags.fetch_or(TextFlag::kRequest);
    return 1;
}

int PhTextPrim::RemoveStyleRange(int32_t key, uint32_t start, uint32_t n) {
    Lock lock(m_semaphore);
    const auto length = static_cast<uint32_t>(m_text.Length());
    if (start >= length) return 0;
    const uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(start) + n, length));
    for (auto* node = m_styleRanges.First(); node != m_styleRanges.End();) {
        StyleRange* range = node->value;
        // Ends are exclusive, so a range that merely touches the removed span is left alone.
        if (range->key != key || range->start >= end || range->end <= start) {
            node = node->next;
            continue;
        }
        if (range->start >= start && range->end <= end) {
            qorHuxFree(range);
            node = m_styleRanges.Erase(node);
            continue;
        }
        // A cut in the middle leaves two pieces: removing 4 to 6 from 0 to 10 turns this range
        // into 6 to 10 and adds 0 to 4 after it.
        if (range->start < start && range->end > end) {
            auto* front = static_cast<StyleRange*>(qorHuxMalloc(sizeof(StyleRange)));
            if (front == nullptr) return 0;
            *front = {key, range->start, start};
            // After the cut range, not before it: the list runs from the last range to the
            // first, and adding relies on that order to find what it merges with.
            auto* inserted = m_styleRanges.InsertBefore(node->next, front);
            if (inserted == nullptr) {
                qorHuxFree(front);
                return 0;
            }
            range->start = end;
            // Continuing from the new piece lets the step below pass over it.
            node = inserted;
        } else if (range->start < start) {
            // Overlap at one side only trims the range: removing 5 to 10 from 2 to 8 leaves 2 to
            // 5, and removing 0 to 4 leaves 4 to 8.
            range->end = start;
        } else {
            range->start = end;
        }
        node = node->next;
    }
    MarkLines(start, end);
    m_flags.fetch_or(TextFlag::kRequest);
    return 1;
}

void PhTextPrim::ClearStyleRanges() {
    Lock lock(m_semaphore);
    ClearStyleRangesLocked();
}

void PhTextPrim::ClearStyleRangesLocked() {
    // With nothing to clear, no lines are marked and no request is raised, which keeps repeated
    // SetString calls with the same text cheap.
    if (m_styleRanges.Count() == 0) return;
    for (auto* node = m_styleRanges.First(); node != m_styleRanges.End(); node = node->next) {
        qorHuxFree(node->value);
    }
    m_styleRanges.Clear();
    MarkLines(0, static_cast<uint32_t>(m_text.Length()));
    // The boxes already drawn must go: the lines' box stage alone would wait for another request.
    m_flags.fetch_or(TextFlag::kRequest);
}
