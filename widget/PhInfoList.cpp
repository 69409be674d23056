/*
 * Shows rows of a name and a value label in a scrolling view and fades text lines in and out as
 * they cross its edges. Layout flattens the rows into m_lines, one record per text line with its
 * y; scrolling then moves the rows container while UpdateLines shifts the visible range over those
 * records. Changes that need a new layout set m_layoutPending, and Update runs Layout once the
 * texts are ready. Calls into labels can run listeners that change the rows, so m_generation marks
 * such changes and m_busy delays the deletion of widgets. Setup has to come before a new row count
 * or a scroll.
 */
#include <algorithm>
#include <climits>

#include "hux/InfoList.h"
#include "hux/Label.h"
#include "hux/Prim.h"
#include "hux/Scroll.h"

namespace {

const char kTypeName[] = "PhInfoList";
constexpr uint32_t kScrollAnimation = 0x100000A;
// Line i fades as animation kLineFadeBase + i.
constexpr uint32_t kLineFadeBase = 0x100000B;
constexpr float kScrollMs = 200.0f;
constexpr float kSnapDistance = 6.0f;
constexpr float kKeyStep = 12.0f;
constexpr float kFadeMs = 100.0f;
constexpr float kRepeatFadeMs = 50.0f;
constexpr float kDefaultViewHeight = 124.0f;
// Lines on the view's edges count as outside.
constexpr float kEdgeSlack = 0.1f;
// Line spacing is read in points; the line pitch is in pixels.
constexpr float kPointsToPixels = 128.0f / 72.0f;

constexpr int kAnchorParam = 14;
constexpr int kAlignmentParam = 51;
constexpr int kRowGapParam = 52;
constexpr int kLayoutPendingParam = 53;
constexpr int kLineReleaseParam = 54;

// Parameters of the row labels.
constexpr int kAutoSizeParam = 15;
constexpr int kFontSizeParam = 28;
constexpr int kLineSpacingParam = 33;
constexpr int kWrapParam = 34;
constexpr int kHAlignParam = 37;
constexpr int kTopColourParam = 38;
constexpr int kBottomColourParam = 39;

constexpr uint32_t kKeyUp = 1;
constexpr uint32_t kKeyDown = 2;
constexpr uint32_t kKeyCancel = 0x1B;
constexpr uint32_t kRepeatBit = 0x8000;

// Element addresses.
constexpr int32_t kEveryWidget = 1;
// Addresses 100 and 101 name a whole column. From 200 up, the low 16 bits name the column and the
// high 16 bits the row, so the value of row 3 is (3 << 16) + 201 = 196809.
constexpr int32_t kColumnBase = 100;
constexpr int32_t kItemBase = 200;
constexpr int32_t kColumns = 2;

const Vector4 kWhite{1.0f, 1.0f, 1.0f, 1.0f};

// What every new row's labels start with; fixed for the life of the module.
struct InfoColumnTemplate {
    Vector4 position;
    Vector4 size;
    // The low four bits say which edge of the label stands at position, as MeasureWidth reads
    // them: 1 the left one, 2 the right one.
    int32_t anchor;
    int32_t autoSize;
    uint8_t wrap;
    int32_t hAlign;
};
constexpr float kTemplateFontSize = 7.02f;
// In points; Layout adds 1.17 * 128 / 72 = 2.08 pixels to the line height.
constexpr float kTemplateLineSpacing = 1.17f;
// The name ends at x = -5 and does not wrap; the value starts at x = 5 and wraps at 310.
const InfoColumnTemplate kInfoColumnTemplates[kColumns] = {
    {{-5.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}, 0x32, 0x70, 0, 2},
    {{5.0f, 0.0f, 0.0f, 1.0f}, {310.0f, 0.0f, 0.0f, 1.0f}, 0x31, 0x20, 1, 1},
};

}  // namespace

// The rows container: a plain widget that tells its list when a row widget leaves it, so that a
// row widget destroyed or moved by somebody else is never used again.
class PhInfoRows : public PhWidget {
public:
    explicit PhInfoRows(PhInfoList* list) : PhWidget(list, nullptr), m_list(list) {}
    // The list forgets the child before the base class takes it out, so no pointer to it is left
    // in a row by then.
    int RemoveChild(PhWidget* child) override {
        if (m_list != nullptr) m_list->ForgetRowWidget(child);
        return PhWidget::RemoveChild(child);
    }
    PhInfoList* m_list;
};

PhInfoList::PhInfoList(PhWidget* parent, PhDrawObject* drawObject)
    : PhWidget(parent, drawObject), m_rows(new PhInfoRows(this)) {
    m_categories |= PhCategory::kFocusable;
}

// Without the cleared back pointer, the container would call ForgetRowWidget on a list whose
// m_rowWidgets is already gone.
PhInfoList::~PhInfoList() {
    // The rows go with the widget tree after this list's own fields.
    if (m_rows != nullptr) static_cast<PhInfoRows*>(m_rows)->m_list = nullptr;
}

const char* PhInfoList::StaticTypeName() { return kTypeName; }
bool PhInfoList::IsKindOf(const char* typeId) const { return typeId == kTypeName || PhWidget::IsKindOf(typeId); }
const char* PhInfoList::GetTypeName() const { return kTypeName; }

// The two labels of a row are neighbours, so the value of row 3 is at index 7. Null stands for an
// index out of range and also for a label that was destroyed or moved away, so callers test the
// result.
PhLabelText* PhInfoList::Cell(int32_t row, int32_t column) const {
    if (row < 0 || row >= RowCount() || column < 0 || column >= kColumns) return nullptr;
    return m_rowWidgets[row * kColumns + column];
}

// Rows.

int PhInfoList::Setup(int32_t rowCount, float scrollOffset) {
    // The count comes from resources; NaN offsets are refused with the negative ones.
    if (m_setUp || rowCount < 0 || rowCount > PhInfoListLimit::kMaxRows || !(scrollOffset >= 0.0f)) return -1;
    m_setUp = 1;
    m_scrollTarget = m_scrollOffset = scrollOffset;
    if (m_size.y == 0.0f) {
        Vector4 size = m_size;
        size.y = kDefaultViewHeight;
        SetSize(&size);
    }
    // The first scroll widget among the children becomes the bar. No other method looks for one,
    // so it has to be attached before Setup.
    m_scrollBar = nullptr;
    for (int32_t i = 0; i < GetChildCount(); ++i) {
        PhWidget* child = GetChildAt(i);
        if (child->IsKindOf(PhScroll::StaticTypeName())) {
            m_scrollBar = static_cast<PhScroll*>(child);
            break;
        }
    }
    AddRows(rowCount);
    PlaceContainer();
    UpdateScrollBar();
    return 0;
}

// Unlike Setup, which accepts 0 rows, this refuses a count below 1. Rows come and go at the end,
// so the others keep their index.
int PhInfoList::SetRowCount(int32_t n) {
    if (!m_setUp || n < 1 || n > PhInfoListLimit::kMaxRows) return -1;
    const int32_t count = RowCount();
    if (n > count) AddRows(n - count);
    else if (n < count) RemoveRows(count - n);
    return 0;
}

void PhInfoList::AddRows(int32_t n) {
    if (m_rows == nullptr) return;
    // Tells a ForAddress or RemoveRows loop still running further up the stack that the rows are
    // no longer those it started with.
    ++m_generation;
    for (int32_t r = 0; r < n; ++r) {
        // Room for both labels is reserved before either is made, so a failure leaves whole rows,
        // though fewer than asked for.
        if (!m_rowWidgets.Reserve(m_rowWidgets.Count() + kColumns)) return;
        for (const InfoColumnTemplate& t : kInfoColumnTemplates) {
            auto* label = new PhLabelText(m_rows, nullptr);
            label->SetParamVector(PrimParam::kPosition, &t.position);
            label->SetParamVector(PrimParam::kSize, &t.size);
            label->SetParamInt(kAnchorParam, t.anchor);
            label->SetParamInt(kAutoSizeParam, t.autoSize);
            label->SetParamByte(kWrapParam, t.wrap);
            label->SetParamInt(kHAlignParam, t.hAlign);
            label->SetParamFloat(kFontSizeParam, kTemplateFontSize);
            label->SetParamFloat(kLineSpacingParam, kTemplateLineSpacing);
            label->SetParamVector(kTopColourParam, &kWhite);
            label->SetParamVector(kBottomColourParam, &kWhite);
            // Keeps the row unseen until Layout gives it a place and sets the opacity to 1; before
            // that, new rows all stand at y 0.
            label->SetParamFloat(PrimParam::kOpacity, 0.0f);
            label->SetColor(&m_colour);
            label->SetAlpha(0, m_alpha);
            m_rowWidgets.PushBack(label);
        }
    }
}

void PhInfoList::RemoveRows(int32_t n) {
    // If a listener run by Destroy changes the row count, m_generation moves on and the loop below
    // stops, leaving the newer call's result in place.
    const uint32_t generation = ++m_generation;
    const bool hadLines = m_lines.Count() > 0;
    // Destroy fires the widgets' listeners, which may reach the list again: each row leaves
    // the vector first, and widgets are deleted only once no call into a row is running.
    ++m_busy;
    for (int32_t i = 0; i < n && RowCount() > 0 && generation == m_generation; ++i) {
        const int32_t first = m_rowWidgets.Count() - kColumns;
        PhLabelText* name = m_rowWidgets[first];
        PhLabelText* value = m_rowWidgets[first + 1];
        m_rowWidgets.Erase(first, first + kColumns);
        if (name != nullptr) name->Destroy();
        if (value != nullptr) value->Destroy();
    }
    --m_busy;
    // A nested call leaves destroyed widgets alone, because an outer one may still be using them.
    if (m_busy == 0 && m_rows != nullptr) m_rows->CollectDestroyed();

    // The fades of removed records name them by index; the visible range and the content height
    // must stay within what is left until the next layout.
    const uint32_t rows = static_cast<uint32_t>(RowCount());
    // Records are in row order, so those of removed rows form the tail. When rows of 1, 3 and 1
    // lines are cut to the first row, kept goes from 5 to 1.
    int32_t kept = m_lines.Count();
    while (kept > 0 && m_lines[kept - 1].row >= rows) {
        --kept;
        StopAnimation(kLineFadeBase + static_cast<uint32_t>(kept));
    }
    m_lines.Erase(kept, m_lines.Count());
    const int32_t last = std::max(kept - 1, 0);
    m_firstVisible = std::clamp(m_firstVisible, 0, last);
    m_lastVisible = std::clamp(m_lastVisible, 0, last);
    m_contentHeight = kept > 0 ? m_lines[kept - 1].y : 0.0f;
    if (hadLines) m_layoutPending = 1;
}

// The slot is set to null and not erased: Cell finds a label by row * 2 + column, and an erase
// would shift those behind it.
void PhInfoList::ForgetRowWidget(PhWidget* widget) {
    for (PhLabelText*& cell : m_rowWidgets) {
        if (cell == widget) cell = nullptr;
    }
}

int PhInfoList::RemoveChild(PhWidget* child) {
    if (child != nullptr && child == m_scrollBar) m_scrollBar = nullptr;
    if (child != nullptr && child == m_rows) {
        // The rows went with their container.
        static_cast<PhInfoRows*>(m_rows)->m_list = nullptr;
        // The fade ids are built from record indexes, so the fades are stopped while the number of
        // records is still known.
        for (int32_t i = 0; i < m_lines.Count(); ++i) StopAnimation(kLineFadeBase + static_cast<uint32_t>(i));
        ++m_generation;
        m_rowWidgets.Clear();
        m_lines.Clear();
        m_firstVisible = m_lastVisible = 0;
        m_contentHeight = 0.0f;
        m_rows = nullptr;
    }
    return PhWidget::RemoveChild(child);
}

// Addressed operations.

PhWidget* PhInfoList::GetItemWidget(int32_t address) {
    const int32_t low = address & 0xFFFF;
    if (low < kItemBase) return nullptr;
    // The unsigned shift fills with zeros, so an address with its top bit set gives a large row,
    // which is refused, and not a negative one.
    const uint32_t row = static_cast<uint32_t>(address) >> 16;
    if (row >= static_cast<uint32_t>(RowCount())) return nullptr;
    return Cell(static_cast<int32_t>(row), low - kItemBase);
}

// Tries a single cell first, then the whole list or a column. An address that finds no label gives
// -1, and so does address 1 on an empty list.
int PhInfoList::Targets(int32_t address, Vector<PhWidget*>* out) const {
    if (PhWidget* cell = const_cast<PhInfoList*>(this)->GetItemWidget(address)) {
        out->PushBack(cell);
        return 0;
    }
    const int32_t column = address - kColumnBase;
    if (address == kEveryWidget) {
        for (PhLabelText* cell : m_rowWidgets) {
            if (cell != nullptr) out->PushBack(cell);
        }
    } else if (column >= 0 && column < kColumns) {
        for (int32_t r = 0; r < RowCount(); ++r) {
            if (PhLabelText* cell = Cell(r, column)) out->PushBack(cell);
        }
    }
    return out->Count() > 0 ? 0 : -1;
}

template <class Call>
int PhInfoList::ForAddress(int element, Call call, bool* handled) {
    // The loop runs over a copy of the pointers, since a listener may change m_rowWidgets
    // meanwhile. When handled comes back false the caller turns to the base class; results are
    // joined with |, so one non-zero result makes the whole non-zero.
    Vector<PhWidget*> cells;
    *handled = Targets(element, &cells) == 0;
    if (!*handled) return 0;
    const uint32_t generation = m_generation;
    int result = 0;
    ++m_busy;
    for (PhWidget* cell : cells) {
        result |= call(cell);
        // A listener of the widget changed the rows: the rest of the copy may be gone.
        if (generation != m_generation) break;
    }
    // Labels destroyed during the loop are deleted only here, by the outermost call, so the one
    // being called stays valid until it returns.
    if (--m_busy == 0 && generation != m_generation && m_rows != nullptr) m_rows->CollectDestroyed();
    return result;
}

int PhInfoList::SetString(const String16& text, int element) {
    bool handled;
    const int result = ForAddress(
        element,
        [&](PhWidget* w) {
            // New text in a wrapping label can change its line count and so move the rows below.
            // With the templates' settings that is the value column; a new name asks for no
            // layout.
            uint8_t wrap = 0;
            if (w->GetParamByte(kWrapParam, &wrap) == 0 && wrap != 0) m_layoutPending = 1;
            return w->SetString(text, 0);
        },
        &handled);
    return handled ? result : PhWidget::SetString(text, element);
}

int PhInfoList::SetTexture(const SurfaceRef& texture, int element) {
    bool handled;
    const int result = ForAddress(element, [&](PhWidget* w) { return w->SetTexture(texture, 0); }, &handled);
    return handled ? result : PhWidget::SetTexture(texture, element);
}

// The element picks the labels and id is the label's own parameter: element 101 with id 28 sets
// the font size of the values. No layout is requested, so the line records keep their old y until
// the next one.
int PhInfoList::SetElementParamByte(int element, int id, uint8_t value) {
    bool handled;
    const int result = ForAddress(element, [&](PhWidget* w) { return w->SetParamByte(id, value); }, &handled);
    return handled ? result : PhWidget::SetElementParamByte(element, id, value);
}

int PhInfoList::SetElementParamInt(int element, int id, int32_t value) {
    bool handled;
    const int result = ForAddress(element, [&](PhWidget* w) { return w->SetParamInt(id, value); }, &handled);
    return handled ? result : PhWidget::SetElementParamInt(element, id, value);
}

int PhInfoList::SetElementParamFloat(int element, int id, float value) {
    bool handled;
    const int result = ForAddress(element, [&](PhWidget* w) { return w->SetParamFloat(id, value); }, &handled);
    return handled ? result : PhWidget::SetElementParamFloat(element, id, value);
}

int PhInfoList::SetElementParamVector(int element, int id, const Vector4* value) {
    bool handled;
    const int result = ForAddress(element, [&](PhWidget* w) { return w->SetParamVector(id, value); }, &handled);
    return handled ? result : PhWidget::SetElementParamVector(element, id, value);
}

int PhInfoList::SetColor(const Vector4* colour) {
    if (colour == nullptr) return -1;
    for (PhLabelText* cell : m_rowWidgets) {
        if (cell != nullptr) cell->SetColor(colour);
    }
    return PhWidget::SetColor(colour);
}

int PhInfoList::SetShadowRenderParam(RenderParam* renderParam) {
    if (!m_setUp) return -1;
    for (PhLabelText* cell : m_rowWidgets) {
        if (cell != nullptr) cell->SetShadowRenderParam(renderParam);
    }
    return 0;
}

int PhInfoList::SetGlyphPool(MemoryPool* pool) {
    if (!m_setUp) return -1;
    for (PhLabelText* cell : m_rowWidgets) {
        if (cell != nullptr) cell->SetGlyphPool(pool);
    }
    return 0;
}

// Parameters.

int PhInfoList::SetParamByte(int id, uint8_t value) {
    if (id == kLayoutPendingParam) {
        // Stored as given, so 1 asks for a layout and 0 calls off a pending one.
        m_layoutPending = value;
        return 0;
    }
    if (id == kLineReleaseParam) {
        m_layoutPending = 1;
        m_lineRelease = value;
        return 0;
    }
    return PhWidget::SetParamByte(id, value);
}

int PhInfoList::SetParamInt(int id, int32_t value) {
    if (id == kAnchorParam) {
        m_anchorWord = value;
        PlaceContainer();
        return 0;
    }
    if (id == kAlignmentParam) {
        m_layoutPending = 1;
        m_contentAlignment = value;
        // Measured again at the next layout.
        Vector4 size = m_size;
        // A negative width is the mark Layout tests for before it calls MeasureWidth.
        size.x = -1.0f;
        SetSize(&size);
        return 0;
    }
    return PhWidget::SetParamInt(id, value);
}

int PhInfoList::SetParamFloat(int id, float value) {
    if (id == kRowGapParam) {
        // Zero, negative and NaN gaps are ignored, yet the call returns 0 because the id is known.
        if (value > 0.0f) {
            m_layoutPending = 1;
            m_rowGap = value;
        }
        return 0;
    }
    return PhWidget::SetParamFloat(id, value);
}

int PhInfoList::GetParamByte(int id, uint8_t* out) {
    if (id == kLayoutPendingParam || id == kLineReleaseParam) {
        if (out == nullptr) return -1;
        *out = id == kLayoutPendingParam ? m_layoutPending : m_lineRelease;
        return 0;
    }
    return PhWidget::GetParamByte(id, out);
}

int PhInfoList::GetParamInt(int id, int32_t* out) {
    if (id == kAnchorParam || id == kAlignmentParam) {
        if (out == nullptr) return -1;
        *out = id == kAnchorParam ? m_anchorWord : m_contentAlignment;
        return 0;
    }
    return PhWidget::GetParamInt(id, out);
}

int PhInfoList::GetParamFloat(int id, float* out) {
    if (id == kRowGapParam) {
        if (out == nullptr) return -1;
        *out = m_rowGap;
        return 0;
    }
    return PhWidget::GetParamFloat(id, out);
}

// Layout.

bool PhInfoList::AllTextsReady() const {
    String16 text;
    for (PhLabelText* cell : m_rowWidgets) {
        // A label that is not ready holds the layout back only if it has text, so an empty value
        // does not keep the list waiting.
        if (cell == nullptr || (cell->m_state & PhHandlerState::kDrawNotReady) == 0) continue;
        text = String16();
        cell->GetString(&text, 0);
        if (text.Length() > 0) return false;
    }
    return true;
}

int PhInfoList::Update() {
    // While a text is not ready the flag stays set and the next Update tests again.
    if (m_setUp && m_layoutPending && AllTextsReady()) Layout();
    return PhWidget::Update();
}

void PhInfoList::Layout() {
    // Cleared first, so that a request made during the layout, or by the listener called at its
    // end, is kept for the next Update.
    m_layoutPending = 0;
    m_fading = 0;
    // Brings the old lines back to full alpha and stops their fades while the old records still
    // tell which line an index means. Afterwards the same animation ids stand for new records.
    for (int32_t i = 0; i < m_lines.Count(); ++i) ShowLine(i);
    m_lines.Clear();

    for (int32_t r = 0; r < RowCount(); ++r) {
        // The gap runs from the last line of the row above to the first line of this one. With a
        // gap of 20 and a pitch of 10, a row of three lines has y 0, 10 and 20, and the next row
        // starts at 40.
        const float a = m_lines.Count() == 0 ? 0.0f : m_lines[m_lines.Count() - 1].y + m_rowGap;
        // Records count y downwards but widget positions upwards, hence the minus sign.
        const Vector4 position{0.0f, -a, 0.0f, 1.0f};
        // A row gets at least one record, even when both labels are gone, and otherwise as many as
        // its longer label has lines.
        uint32_t n = 1;
        float pitch = 0.0f;
        for (int32_t c = 0; c < kColumns; ++c) {
            PhLabelText* cell = Cell(r, c);
            if (cell == nullptr) continue;
            cell->SetPosition(&position, nullptr);
            cell->SetParamFloat(PrimParam::kOpacity, 1.0f);
            n = std::max(n, cell->GetLineCount());
            float spacing = 0.0f;
            cell->GetParamFloat(kLineSpacingParam, &spacing);
            pitch = std::max(pitch, cell->GetLineHeight() + spacing * kPointsToPixels);
        }
        // Compared with the room left, because adding first could overflow int32_t. On failure
        // this row and those after it get no records.
        if (n > static_cast<uint32_t>(INT32_MAX - m_lines.Count()) ||
            !m_lines.Reserve(m_lines.Count() + static_cast<int32_t>(n))) {
            break;
        }
        for (uint32_t j = 0; j < n; ++j) {
            m_lines.PushBack({static_cast<uint32_t>(r), j, a + pitch * static_cast<float>(j)});
        }
    }

    const int32_t count = m_lines.Count();
    m_contentHeight = count > 0 ? m_lines[count - 1].y : 0.0f;
    // The range starts as the whole list, so UpdateLines hides inward from both ends.
    m_lastVisible = std::max(count - 1, 0);
    m_firstVisible = 0;
    if (m_size.x < 0.0f) {
        MeasureWidth();
        PlaceContainer();
    }
    UpdateLines();
    UpdateScrollBar();
    // Fired last, when records, range and scroll bar agree, since the listener may change the rows
    // again.
    PhEvent event(PhEventCode::kShown, PhEventBits::kInput, 0, 0, 0, 0, 0);
    FireCallback(PhInfoListCallback::kLaidOut, &event);
}

// With a name 80 wide ending at -5 and a value 120 wide starting at 5, the outer edges are -85 and
// 125. The width is then 210 and the centring offset -20, which puts the content at -105 to 105.
// Without labels both edges stay 0, and the width of 0 also ends the request to measure.
void PhInfoList::MeasureWidth() {
    float left = 0.0f;
    float right = 0.0f;
    bool first = true;
    for (PhLabelText* cell : m_rowWidgets) {
        if (cell == nullptr) continue;
        int32_t anchor = 0;
        cell->GetParamInt(kAnchorParam, &anchor);
        Vector4 position{0.0f, 0.0f, 0.0f, 1.0f};
        cell->GetParamVector(PrimParam::kPosition, &position);
        Vector4 box{0.0f, 0.0f, 0.0f, 1.0f};
        cell->GetParamVector(PrimParam::kSize, &box);
        const float x = position.x;
        const float w = std::min(box.x, cell->GetTextWidth());
        float l = x;
        float r = x;
        switch (anchor & 0xF) {
            case 0: l = x - w * 0.5f; r = x + w * 0.5f; break;
            case 1: r = x + w; break;
            case 2: l = x - w; break;
            default: break;
        }
        left = first ? l : std::min(left, l);
        right = first ? r : std::max(right, r);
        first = false;
    }
    Vector4 size = m_size;
    size.x = right - left;
    SetSize(&size);
    m_centringOffset = -(right + left) * 0.5f;
}

void PhInfoList::PlaceContainer() {
    if (m_rows == nullptr) return;
    const float width = m_size.x;
    const float height = m_size.y;
    float x = m_centringOffset;
    // Alignment 1 brings the left edge of the content to 0 and alignment 2 the right edge: with a
    // width of 210 and an offset of -20, x becomes 85 or -125. A width still waiting to be
    // measured is negative and shifts nothing.
    if (width > 0.0f) {
        if ((m_contentAlignment & 0xF) == 1) x += width * 0.5f;
        else if ((m_contentAlignment & 0xF) == 2) x -= width * 0.5f;
    }
    // A larger offset moves the rows up. In a view 124 high, an unscrolled list starts at y 62
    // when bits 4 to 7 of the anchor are 0, at 124 when they are 2, and at 0 otherwise.
    float y = m_scrollOffset;
    if ((m_anchorWord & 0xF0) == 0x00) y += height * 0.5f;
    else if ((m_anchorWord & 0xF0) == 0x20) y += height;
    const Vector4 position{x, y, 0.0f, 1.0f};
    m_rows->SetPosition(&position, nullptr);
}

void PhInfoList::UpdateLines() {
    const int32_t count = m_lines.Count();
    if (count == 0) return;
    // At offset 24 in a view of 124 the limits are 23.9 and 148.1, so small rounding errors do not
    // hide a line that stands at exactly 24 or 148.
    const float top = m_scrollOffset - kEdgeSlack;
    const float bottom = m_scrollOffset + m_size.y + kEdgeSlack;
    int32_t first = std::clamp(m_firstVisible, 0, count - 1);
    int32_t last = std::clamp(m_lastVisible, 0, count - 1);

    if (m_lines[first].y > top) {
        int32_t i = first - 1;
        for (; i >= 0 && m_lines[i].y > top; --i) ShowLine(i);
        first = i + 1;
    } else {
        int32_t i = first;
        for (; i < count && m_lines[i].y <= top; ++i) HideLine(i);
        // When no line is left below the top, the range rests on the last one, so it stays a valid
        // index.
        first = std::min(i, count - 1);
    }

    if (bottom <= m_lines[last].y) {
        int32_t i = last;
        for (; i >= 0 && m_lines[i].y >= bottom; --i) HideLine(i);
        last = std::max(i, 0);
    } else {
        int32_t i = last + 1;
        for (; i < count && m_lines[i].y < bottom; ++i) ShowLine(i);
        last = i - 1;
    }
    m_firstVisible = first;
    m_lastVisible = last;
}

void PhInfoList::SetLineAlpha(int32_t index, float alpha) {
    const PhInfoLine& record = m_lines[index];
    const Vector4 colour{1.0f, 1.0f, 1.0f, alpha};
    for (int32_t c = 0; c < kColumns; ++c) {
        PhLabelText* cell = Cell(static_cast<int32_t>(record.row), c);
        // Name and value can differ in line count while the records follow the longer one, so a
        // label without this line is skipped.
        if (cell != nullptr && (record.line == 0 || record.line < cell->GetLineCount())) {
            cell->SetLineColor(record.line, &colour);
        }
    }
}

void PhInfoList::SetLineVisible(int32_t index, uint8_t visible) {
    const PhInfoLine& record = m_lines[index];
    for (int32_t c = 0; c < kColumns; ++c) {
        PhLabelText* cell = Cell(static_cast<int32_t>(record.row), c);
        if (cell != nullptr && (record.line == 0 || record.line < cell->GetLineCount())) {
            cell->SetLineVisible(record.line, visible);
            if (!visible) cell->ReleaseLineGlyphs(record.line);
        }
    }
}

void PhInfoList::ShowLine(int32_t index) {
    const uint32_t id = kLineFadeBase + static_cast<uint32_t>(index);
    if (m_fading) {
        StartAnimation(id, AnimType::kLinear, OnLineFadeIn, nullptr, m_fadeDuration, 0.0f);
    } else {
        // A fade still running for the line would overwrite the alpha set next.
        StopAnimation(id);
        SetLineAlpha(index, 1.0f);
    }
    // Done at once even when fading, so there is something to draw while the alpha rises.
    if (m_lineRelease) SetLineVisible(index, 1);
}

void PhInfoList::HideLine(int32_t index) {
    const uint32_t id = kLineFadeBase + static_cast<uint32_t>(index);
    if (m_fading) {
        StartAnimation(id, AnimType::kLinear, OnLineFadeOut, nullptr, m_fadeDuration, 0.0f);
        // With m_lineRelease set, OnLineFadeOut hides the line when its alpha reaches 0; doing it
        // here would cut the fade off.
        return;
    }
    StopAnimation(id);
    SetLineAlpha(index, 0.0f);
    if (m_lineRelease) SetLineVisible(index, 0);
}

// The line is named by the animation id, never by the record's address: the records move
// when rows are removed or laid out again.
int PhInfoList::OnLineFadeIn(PhHandler* handler, AnimValue* value, uint32_t id, void*) {
    auto* self = static_cast<PhInfoList*>(handler);
    const uint32_t index = id - kLineFadeBase;
    if (index >= static_cast<uint32_t>(self->m_lines.Count())) return 0;
    self->SetLineAlpha(static_cast<int32_t>(index), value->m_value);
    return 0;
}

int PhInfoList::OnLineFadeOut(PhHandler* handler, AnimValue* value, uint32_t id, void*) {
    auto* self = static_cast<PhInfoList*>(handler);
    const uint32_t index = id - kLineFadeBase;
    if (index >= static_cast<uint32_t>(self->m_lines.Count())) return 0;
    // The value rises here as it does for a fade in, so it is turned round: 0.25 gives an alpha of
    // 0.75.
    const float alpha = 1.0f - value->m_value;
    self->SetLineAlpha(static_cast<int32_t>(index), alpha);
    if (alpha <= 0.0f && self->m_lineRelease) self->SetLineVisible(static_cast<int32_t>(index), 0);
    return 0;
}

void PhInfoList::UpdateScrollBar() {
    if (m_scrollBar == nullptr) return;
    const float view = m_size.y;
    uint8_t shown = 0;
    if (m_contentHeight > view) {
        m_scrollBar->SetTotal(m_contentHeight);
        m_scrollBar->SetPageSize(view);
        // The bar gets the target and not the moving offset, because ScrollTo starts an animation
        // of the bar's own towards that target.
        m_scrollBar->SetPosition(m_scrollTarget);
        shown = 1;
    }
    m_scrollBar->m_visible = m_scrollBar->m_childrenVisible = shown;
    m_scrollBar->InvalidateScene();
}

// Scrolling.

int PhInfoList::ScrollTo(float target) {
    if (!m_setUp) return -1;
    // Content shorter than the view has nowhere to scroll to.
    const float end = std::max(m_contentHeight - m_size.y, 0.0f);
    // With 200 of content in a view of 124 the end is 76: a target of 72 snaps to 76, 4 snaps to 0
    // and 60 stays. The negated test also turns NaN into 0.
    if (!(target >= kSnapDistance)) target = 0.0f;
    else if (target > end - kSnapDistance) target = end;
    // Starts from where the list is now, so a key pressed during a scroll carries on without a
    // jump.
    m_scrollStart = m_scrollOffset;
    m_scrollTarget = m_animationTarget = target;
    // From now on lines crossing the edges fade; the flag stays set until the next Layout.
    m_fading = 1;
    StartAnimation(kScrollAnimation, AnimType::kLinear, OnScrollAnimation, nullptr, kScrollMs, 0.0f);
    if (m_scrollBar != nullptr) m_scrollBar->AnimatePosition(0, target, kScrollMs);
    return 0;
}

int PhInfoList::OnScrollAnimation(PhHandler* handler, AnimValue* value, uint32_t, void*) {
    auto* self = static_cast<PhInfoList*>(handler);
    const float t = value->m_value;
    // Going from 24 to 36, a t of 0.5 gives 30. At the end the target is used as it is, so no
    // rounding error remains.
    self->m_scrollOffset = t < 1.0f ? (self->m_animationTarget - self->m_scrollStart) * t + self->m_scrollStart
                                    : self->m_animationTarget;
    self->PlaceContainer();
    self->UpdateLines();
    return 0;
}

// Keys.

int PhInfoList::OnKeyEvent(PhEvent* event) {
    PhHandler::OnKeyEvent(event);
    if (event->Code() != PhEventCode::kKeyDown) return 0;
    const bool repeated = (event->m_parameter & kRepeatBit) != 0;
    switch (event->Key()) {
        case kKeyUp:
            // The target is tested and not the current offset, so presses during a scroll add up:
            // two from 36 lead to 12.
            if (m_scrollTarget > 0.0f) {
                m_fadeDuration = repeated ? kRepeatFadeMs : kFadeMs;
                ScrollTo(m_scrollTarget - kKeyStep);
            }
            break;
        case kKeyDown:
            // Content that fits the view makes the difference zero or negative, so the key does
            // nothing then.
            if (m_scrollTarget < m_contentHeight - m_size.y) {
                m_fadeDuration = repeated ? kRepeatFadeMs : kFadeMs;
                ScrollTo(m_scrollTarget + kKeyStep);
            }
            break;
        case kKeyCancel:
            // Key repeats are left out, so holding the key cancels once.
            if (!repeated) FireCallback(PhInfoListCallback::kCancel, event);
            break;
        default:
            break;
    }
    return 0;
}
