/*
 * Shows a scrolling window onto many items with a small set of reused widgets. Setup makes one
 * slot of widgets more than there are rows, and item i lives in slot i modulo the slot count.
 * SetTop and ScrollTo change the scroll position; Update turns it into a range of items, hides
 * those that left, shows those that came and announces both, so that listeners can fill the cells.
 * Listeners may call back and rebuild the slots, so code that runs them compares m_generation
 * before it uses old widgets again. Setup must succeed before the other operations.
 */
#include <algorithm>
#include <climits>

#include "hux/Label.h"
#include "hux/LabelPrim.h"
#include "hux/Scroll.h"
#include "hux/WidgetList.h"

namespace {

const char kTypeName[] = "PhList";
constexpr uint32_t kScrollAnimation = 0x100000A;
constexpr float kScrollMs = 200.0f;
// As the first shown item, with 0 as the last, this makes an empty range. The first Update then
// finds nothing to hide and shows its whole window: for items 0 to 4 it calls ShowItems(0, 4).
constexpr int32_t kNothingShown = 0x7FFFFFFF;
constexpr float kFontSize = 7.605f;
constexpr int kFontSizeParam = 28;
constexpr int kLabelAnchorParam = 37;
constexpr int kLineColourA = 38;
constexpr int kLineColourB = 39;
constexpr int kAnchorParam = 14;
constexpr int kAlignmentParam = 51;
constexpr int kRowHeightParam = 52;
constexpr uint32_t kKeyUp = 1;
constexpr uint32_t kKeyDown = 2;
constexpr uint32_t kKeyCancel = 0x1B;
constexpr uint32_t kRepeatBit = 0x8000;
const Vector4 kWhite{1.0f, 1.0f, 1.0f, 1.0f};
const Vector4 kClear{1.0f, 1.0f, 1.0f, 0.0f};

enum ColumnKind { kText, kImage, kFrame };

// Element addresses.
constexpr int32_t kEveryWidget = 1;
// 100 + c means column c in all slots. 200 + c with an item in the high 16 bits means one cell:
// 0x000300C9 has the low half 201 and is column 1 of item 3.
constexpr int32_t kColumnBase = 100;
constexpr int32_t kItemBase = 200;

}  // namespace

PhList::PhList(PhWidget* parent, PhDrawObject* drawObject)
    : PhWidget(parent, drawObject),
      m_upArrow(&m_ownParams),
      m_upUnder(qorHuxGetDefaultRenderParam()),
      m_downArrow(&m_ownParams),
      m_downUnder(qorHuxGetDefaultRenderParam()),
      m_planes{&m_upArrow, &m_upUnder, &m_downArrow, &m_downUnder},
      m_rows(new PhWidget(this, nullptr)) {
    m_drawBeforeChildren = 0;
    m_categories |= PhCategory::kFocusable;
    InvalidateScene();
    // Two separate settings hide the arrows at first. The colour follows the focus, through
    // Activate and OnFocusOut, and the opacity follows whether more items lie that way, through
    // UpdateArrows.
    for (PhPlanePrim* plane : m_planes) {
        plane->SetParamInt(PrimParam::kSizeFromTexture, 0x70);
        plane->SetParamVector(PrimParam::kColour, &kClear);
        plane->SetParamFloat(PrimParam::kOpacity, 0.0f);
    }
    m_downArrow.SetParamInt(PrimParam::kRotation, 2);
    m_downUnder.SetParamInt(PrimParam::kRotation, 2);
}

PhList::~PhList() = default;

const char* PhList::StaticTypeName() { return kTypeName; }
bool PhList::IsKindOf(const char* typeId) const { return typeId == kTypeName || PhWidget::IsKindOf(typeId); }
const char* PhList::GetTypeName() const { return kTypeName; }

// The cells lie slot after slot: with 3 columns, column 1 of slot 2 is at index 7. An index out of
// range gives null.
PhWidget* PhList::SlotWidget(int32_t slot, int32_t column) const {
    if (slot < 0 || slot >= m_slotCount || column < 0 || column >= m_columns) return nullptr;
    return m_cells[slot * m_columns + column];
}

PhWidget* PhList::CellOf(int32_t item, int32_t column) const {
    // Items are checked before the slot is computed: a negative item has no slot.
    if (item < 0 || item >= m_itemCount || m_slotCount == 0) return nullptr;
    // With 4 rows there are 5 slots, and item 7 uses slot 2. Five items in a row never share a
    // slot, which is as many as a window between two rows needs.
    return SlotWidget(item % m_slotCount, column);
}

template <class Body>
int PhList::HoldingCells(Body body) {
    // Only the outermost call clears the flag and collects. A widget destroyed by a listener
    // inside a nested call therefore stays allocated while an outer body may still hold its
    // pointer.
    const uint8_t outer = m_tearingDown == 0;
    m_tearingDown = 1;
    const int result = body();
    if (outer) {
        m_tearingDown = 0;
        // A destroyed list went down with its rows container: the collection pass frees them all.
        if (m_destroyed == 0) m_rows->CollectDestroyed();
    }
    return result;
}

template <class Call>
int PhList::WalkCells(const Vector<PhWidget*>& cells, Call call) {
    const uint32_t generation = m_generation;
    return HoldingCells([&] {
        int result = 0;
        for (PhWidget* cell : cells) {
            result |= call(cell);
            // A new generation means that the slots were rebuilt, so the remaining pointers in the
            // list may belong to destroyed widgets.
            if (generation != m_generation) break;
        }
        return result;
    });
}

// Setting up and resizing.

int PhList::Setup(int32_t itemCount, int32_t rowCount, int32_t topItem, int32_t columns) {
    // Setup is refused while the list is set up; SetItemCount clears the flag to run it again. A
    // row count of 0 means a row for each item. With 10 items and 4 rows the top item may be 0 to
    // 6.
    if (m_setUp || itemCount < 0 || rowCount < 0) return -1;
    if (rowCount == 0) rowCount = itemCount;
    const int32_t visible = std::min(itemCount, rowCount);
    if (topItem < 0 || topItem > itemCount - visible || columns < 1) return -1;
    // Counts come from resources: (rows + 1) x columns widgets are made at once.
    if (rowCount > PhListLimit::kMaxRows || columns > PhListLimit::kMaxColumns) return -1;
    m_firstShown = kNothingShown;
    m_itemCount = itemCount;
    m_rowCount = rowCount;
    m_visibleCount = visible;
    m_lastShown = 0;
    m_topItem = topItem;
    m_scrollPosition = static_cast<float>(topItem);
    m_setUp = 1;
    // The first PhScroll among the children becomes the scroll bar. With one present, PlaceArrows
    // and UpdateArrows leave the arrow planes alone.
    m_scrollBar = nullptr;
    for (int32_t i = 0; i < GetChildCount(); ++i) {
        PhWidget* child = GetChildAt(i);
        if (child->IsKindOf(PhScroll::StaticTypeName())) {
            m_scrollBar = static_cast<PhScroll*>(child);
            break;
        }
    }
    if (m_scrollBar != nullptr) {
        // Total and page size are both one less than the counts, so their difference is the
        // highest top item: 10 items with 4 visible give 9 - 3 = 6.
        m_scrollBar->SetTotal(static_cast<float>(itemCount - 1));
        m_scrollBar->SetPageSize(static_cast<float>(visible - 1));
        m_scrollBar->SetPosition(static_cast<float>(topItem));
        const uint8_t shown = rowCount < itemCount ? 1 : 0;
        m_scrollBar->m_visible = m_scrollBar->m_childrenVisible = shown;
        m_scrollBar->InvalidateScene();
    }
    ++m_generation;
    m_cells.Clear();
    // AddTextColumns needs m_setUp, the slot count and a column count of 0 in place first, because
    // it adds to the columns present and makes widgets for m_slotCount slots. The extra slot holds
    // the row that is partly in view during a scroll.
    m_columns = 0;
    m_slotCount = rowCount + 1;
    AddTextColumns(columns);
    PlaceRows();
    PlaceArrows();
    UpdateArrows();
    return 0;
}

// Returns false when a listener changed the slots during the destruction. The new slots are then
// the valid ones, and the caller must not reset or rebuild anything.
bool PhList::TearDownSlots() {
    const uint32_t generation = ++m_generation;
    // Destroy fires the widgets' listeners, which may reach the list again: detach first.
    Vector<PhWidget*> doomed;
    doomed.InsertRange(0, m_cells.begin(), m_cells.end());
    m_cells.Clear();
    // Listeners meet a list without slots (a rebuild of theirs keeps the column count).
    m_slotCount = 0;
    HoldingCells([&] {
        for (PhWidget* cell : doomed) cell->Destroy();
        return 0;
    });
    if (generation != m_generation) return false;  // a listener rebuilt the list meanwhile
    m_columns = 0;
    return true;
}

int PhList::SetItemCount(int32_t itemCount) {
    if (!m_setUp || itemCount <= 0) return -1;
    // A running scroll could still be heading for an item that the new count no longer has.
    StopAnimation(kScrollAnimation);
    const int32_t columns = m_columns;
    // The top item is kept if it still fits: top 6 with 4 rows and a new count of 5 becomes 1.
    const int32_t top = std::clamp(m_topItem, 0, itemCount - std::min(itemCount, m_rowCount));
    // A rebuild by the widgets' destroy listeners stands.
    if (!TearDownSlots()) return 0;
    // Setup refuses a list that is already set up, so the flag has to go first.
    m_setUp = 0;
    return Setup(itemCount, m_rowCount, top, columns);
}

int PhList::AddItems(int32_t n) {
    // The limit is tested by subtraction, because m_itemCount + n could overflow.
    if (!m_setUp || n <= 0 || n > INT32_MAX - m_itemCount) return -1;
    const int32_t oldCount = m_itemCount;
    const int32_t oldLast = m_lastShown;
    m_itemCount += n;
    if (m_scrollBar != nullptr) {
        m_scrollBar->SetTotal(static_cast<float>(m_itemCount - 1));
        if (m_rowCount < m_itemCount) {
            m_scrollBar->m_visible = m_scrollBar->m_childrenVisible = 1;
            m_scrollBar->InvalidateScene();
        }
    }
    if (m_visibleCount != m_rowCount) {
        m_visibleCount = std::min(m_itemCount, m_rowCount);
        if (m_scrollBar != nullptr) m_scrollBar->SetPageSize(static_cast<float>(m_visibleCount - 1));
        PlaceRows();
    }
    UpdateArrows();
    // If the window is full now, the old last row is the limit, as the range counts rows even
    // where items were missing. With 3 items in 5 rows the range is 0 to 4; adding 4 items shows 3
    // and 4. If rows are still free, all new items are shown. Before the first Update the range is
    // empty, and Update will show them itself.
    const int32_t end = m_visibleCount != m_rowCount ? m_itemCount - 1 : oldLast;
    if (m_lastShown >= m_firstShown) ShowItems(oldCount, end);
    return 0;
}

int PhList::AddTextColumns(int32_t n) { return AddColumns(kText, n); }
int PhList::AddImageColumns(int32_t n) { return AddColumns(kImage, n); }
int PhList::AddFrameColumns(int32_t n) { return AddColumns(kFrame, n); }

int PhList::AddColumns(int kind, int32_t n) {
    if (!m_setUp || n <= 0 || n > PhListLimit::kMaxColumns - m_columns) return -1;
    // Inserting columns shifts the cell indices, so walks in progress have to stop.
    ++m_generation;
    const int32_t oldColumns = m_columns;
    const int32_t newColumns = oldColumns + n;
    const int32_t anchor = m_anchorWord & ~0xF0;
    for (int32_t s = 0; s < m_slotCount; ++s) {
        for (int32_t k = 0; k < n; ++k) {
            PhWidget* cell = nullptr;
            if (kind == kText) {
                auto* label = new PhLabelText(m_rows, nullptr);
                label->SetParamByte(PrimParam::kVisible, 0);
                label->SetParamInt(PrimParam::kAnchor, anchor | 0x30);
                label->SetParamInt(PrimParam::kSizeFromTexture, 0x70);
                label->SetParamFloat(kFontSizeParam, kFontSize);
                label->SetParamInt(kLabelAnchorParam, m_anchorWord & ~0xFF0);
                label->SetParamVector(kLineColourA, &kWhite);
                label->SetParamVector(kLineColourB, &kWhite);
                label->SetLineColor(0, &kWhite);
                cell = label;
            } else if (kind == kImage) {
                cell = new PhLabelPrim(m_rows, nullptr);
                cell->SetParamByte(PrimParam::kVisible, 0);
                cell->SetParamInt(PrimParam::kAnchor, anchor);
                const Vector4 position{0.0f, 6.0f, 0.0f, 1.0f};
                const Vector4 size{14.0f, 14.0f, 0.0f, 1.0f};
                cell->SetParamVector(PrimParam::kPosition, &position);
                cell->SetParamVector(PrimParam::kSize, &size);
            } else {
                auto* frame = new PhLabelPrimDiv(m_rows, nullptr);
                // Slots before s are already widened, so slot s starts at s * newColumns. With 2
                // old columns and 1 new one, slot 1 gives lastIndex 4, the cell in the column
                // before, and the frame is inserted at 5. The frame is ordered against that
                // neighbour because SizeFrame fits it around the same widget.
                const int32_t lastIndex = s * newColumns + oldColumns + k - 1;
                if (oldColumns + k > 0) m_rows->MoveChild(frame, m_cells[lastIndex], PhMove::kToFront);
                frame->SetParamByte(PrimParam::kVisible, 0);
                frame->SetParamInt(PrimParam::kAnchor, anchor);
                const int32_t h = m_anchorWord & 0xF;
                const float x = h == 1 ? -5.0f : h == 2 ? 11.0f : 3.0f;
                const Vector4 position{x, 6.0f - 3.0f, 0.0f, 1.0f};
                frame->SetParamVector(PrimParam::kPosition, &position);
                frame->SetRenderParam(qorHuxGetDefaultRenderParam());
                cell = frame;
            }
            // A new cell starts with the list's normal colour, its alpha and state 2, the state
            // that SetItemState pairs with that colour. HideItems puts colour and state back to
            // the same values.
            cell->SetColor(&m_normalColour);
            cell->StopAnimation(PhAnimId::kColour);
            cell->SetAlpha(1, m_alpha);
            cell->StopAnimation(PhAnimId::kAlpha);
            cell->SetState(2);
            m_cells.Insert(s * newColumns + oldColumns + k, cell);
        }
    }
    m_columns = newColumns;
    return 0;
}

int PhList::RemoveColumns(int32_t n) {
    // At least one column has to stay, so removing all of them is refused.
    if (!m_setUp || n <= 0 || n >= m_columns) return -1;
    ++m_generation;
    const int32_t kept = m_columns - n;
    Vector<PhWidget*> doomed;
    // Going from the last slot to the first keeps the earlier indices valid while cells are
    // erased: 3 slots of 3 columns lose the cells 8, 5 and then 2.
    for (int32_t s = m_slotCount - 1; s >= 0; --s) {
        const int32_t first = s * m_columns + kept;
        doomed.InsertRange(doomed.Count(), m_cells.begin() + first, m_cells.begin() + first + n);
        m_cells.Erase(first, first + n);
    }
    // The new column count is set before the widgets are destroyed, so their listeners meet a list
    // whose indices already fit.
    m_columns = kept;
    HoldingCells([&] {
        for (PhWidget* cell : doomed) cell->Destroy();
        return 0;
    });
    return 0;
}

// The parameter goes to the planes under the arrows and to the text and frame cells; image cells
// are passed over.
int PhList::SetRenderParam(RenderParam* renderParam) {
    if (!m_setUp) return -1;
    m_upUnder.m_param = renderParam;
    m_downUnder.m_param = renderParam;
    for (PhWidget* cell : m_cells) {
        if (cell->IsKindOf(PhLabelText::StaticTypeName())) {
            static_cast<PhLabelText*>(cell)->SetShadowRenderParam(renderParam);
        } else if (cell->IsKindOf(PhLabelPrimDiv::StaticTypeName())) {
            static_cast<PhLabelPrimDiv*>(cell)->SetRenderParam(renderParam);
        }
    }
    return 0;
}

// Scrolling.

int PhList::SetTop(int32_t item) {
    if (!m_setUp || item < 0 || item > m_itemCount - m_visibleCount) return -1;
    m_topItem = item;
    StopAnimation(kScrollAnimation);
    m_scrollPosition = static_cast<float>(item);
    PlaceRows();
    UpdateArrows();
    if (m_scrollBar != nullptr) m_scrollBar->SetPosition(m_scrollPosition);
    return 0;
}

int PhList::ScrollTo(int32_t item) {
    if (!m_setUp || item < 0 || item > m_itemCount - m_visibleCount) return -1;
    // m_topItem takes the target at once while m_scrollPosition follows over time. A second key
    // press during the scroll thus counts on from the target, and the movement goes on from where
    // the rows are now.
    m_topItem = item;
    m_scrollStart = m_scrollPosition;
    m_scrollTarget = static_cast<float>(item);
    StartAnimation(kScrollAnimation, AnimType::kLinear, OnScrollAnimation, nullptr, kScrollMs, 0.0f);
    UpdateArrows();
    if (m_scrollBar != nullptr) m_scrollBar->AnimatePosition(0, m_scrollTarget, kScrollMs);
    return 0;
}

int PhList::OnScrollAnimation(PhHandler* handler, AnimValue* value, uint32_t, void*) {
    auto* self = static_cast<PhList*>(handler);
    const float t = value->m_value;
    // From 2 to 3, a t of 0.25 gives 2.25. At the end the target itself is used, so the position
    // is a whole number and Update sees no partly shown row.
    self->m_scrollPosition =
        t < 1.0f ? (self->m_scrollTarget - self->m_scrollStart) * t + self->m_scrollStart : self->m_scrollTarget;
    self->PlaceRows();
    return 0;
}

// Items.

bool PhList::Announce(uint32_t id, int32_t item) {
    // Returns false if a listener changed the slots, which tells the callers to stop using their
    // range.
    const uint32_t generation = m_generation;
    PhEvent event(PhEventCode::kNotification, PhEventBits::kInput, 0, item, 0, 0, 0);
    FireCallback(id, &event);
    return generation == m_generation;
}

// Both ends are clamped, since the window from Update can reach before item 0 or past the last
// item. Cells are placed by item number inside m_rows, so item 3 with a row height of 20 stands at
// -60 however far the list is scrolled.
int PhList::ShowItems(int32_t a, int32_t b) {
    a = std::max(a, 0);
    b = std::min(b, m_itemCount - 1);
    for (int32_t i = a; i <= b; ++i) {
        const Vector4 position{0.0f, -m_rowHeight * static_cast<float>(i), 0.0f, 1.0f};
        for (int32_t c = 0; c < m_columns; ++c) {
            PhWidget* cell = CellOf(i, c);
            if (cell == nullptr) continue;  // no slots while a teardown's listeners run
            cell->SetPosition(&position, nullptr);
            cell->SetParamByte(PrimParam::kVisible, 1);
        }
        if (!Announce(PhListCallback::kScrollIn, i)) return -1;
    }
    return 0;
}

// Empties the cells and resets them, since their slots will serve other items. The announcement
// comes after an item's cells have been cleared, so a listener finds them already empty.
int PhList::HideItems(int32_t a, int32_t b) {
    a = std::max(a, 0);
    b = std::min(b, m_itemCount - 1);
    const uint32_t generation = m_generation;
    return HoldingCells([&] {
        for (int32_t i = a; i <= b; ++i) {
            for (int32_t c = 0; c < m_columns; ++c) {
                PhWidget* cell = CellOf(i, c);
                if (cell == nullptr) continue;
                if (cell->IsKindOf(PhLabelText::StaticTypeName())) {
                    static_cast<PhLabelText*>(cell)->ReleaseGlyphs();
                    cell->SetString(String16(), 0);
                } else {
                    cell->SetTexture(SurfaceRef(), 0);
                }
                if (generation != m_generation) return -1;  // a visibility listener rebuilt the slots
                cell->SetParamByte(PrimParam::kVisible, 0);
                cell->SetColor(&m_normalColour);
                cell->StopAnimation(PhAnimId::kColour);
                cell->SetState(2);
            }
            if (!Announce(PhListCallback::kScrollOut, i)) return -1;
        }
        return 0;
    });
}

// The cells are not touched here; the repeated kScrollIn gives listeners the chance to fill them
// again. Items outside the shown range are refused with -1.
int PhList::RefreshItem(int32_t item) {
    if (!m_setUp || item < 0 || item >= m_itemCount || item < m_firstShown || item > m_lastShown) return -1;
    Announce(PhListCallback::kScrollIn, item);
    return 0;
}

// Returns 1 when no range is shown yet, otherwise the result for the last index visited. The walk
// ends early if a listener changes the slots.
int PhList::RefreshAll() {
    if (m_lastShown < m_firstShown) return 1;
    const uint32_t generation = m_generation;
    const int32_t last = m_lastShown;
    int result = 0;
    for (int32_t i = m_firstShown; i <= last; ++i) {
        result = RefreshItem(i);
        if (generation != m_generation) break;
    }
    return result;
}

void PhList::SetRowOpacity(int32_t item, float opacity) {
    for (int32_t c = 0; c < m_columns; ++c) {
        if (PhWidget* cell = CellOf(item, c)) cell->SetParamFloat(PrimParam::kOpacity, opacity);
    }
}

void PhList::SetTextColor(const Vector4* colour) {
    for (PhWidget* cell : m_cells) {
        if (cell->IsKindOf(PhLabelText::StaticTypeName())) static_cast<PhLabelText*>(cell)->SetLineColor(0, colour);
    }
}

// Per frame.

int PhList::Update() {
    const uint32_t generation = m_generation;
    // A destroyed list shows and hides nothing more: its item widgets are destroyed with it.
    if (m_setUp && m_destroyed == 0) {
        const float s = m_scrollPosition;
        // The cast cuts towards zero. With 4 rows, position 2 shows items 2 to 5, and 2.25 shows 2
        // to 6 with f = 0.25. Position -0.25 gives d = 0 and is corrected to first = -1, f = 0.75
        // and last = 3.
        const int32_t d = static_cast<int32_t>(s);
        float f = s - static_cast<float>(d);
        int32_t first = d;
        int32_t last = d + m_rowCount - 1;
        if (f > 0.0f) {
            last = d + m_rowCount;
        } else if (f < 0.0f) {
            first = d - 1;
            f += 1.0f;
            last = first + m_rowCount;
        }
        const int32_t oldFirst = m_firstShown;
        const int32_t oldLast = m_lastShown;
        m_firstShown = first;
        m_lastShown = last;
        bool hid = false;
        // Hiding has to come before showing, because an old and a new item can share a slot. With
        // 5 slots, a jump from item 0 to item 5 uses slot 0 for both, and hiding afterwards would
        // wipe the new content.
        if (oldFirst < first) {
            HideItems(oldFirst, std::min(oldLast, first - 1));
            hid = true;
        } else if (last < oldLast) {
            HideItems(std::max(oldFirst, last + 1), oldLast);
            hid = true;
        }
        // The old edge rows may still be partly faded from the scroll, so their opacity is
        // restored before their cells are used again.
        if (generation == m_generation && hid) {
            SetRowOpacity(oldFirst, 1.0f);
            SetRowOpacity(oldLast, 1.0f);
        }
        if (generation == m_generation) {
            if (first < oldFirst) {
                ShowItems(first, std::min(last, oldFirst - 1));
            } else if (oldLast < last) {
                ShowItems(std::max(oldLast + 1, first), last);
            }
        }
        // Between two rows the edges fade against each other: f = 0.25 gives the first row an
        // opacity of 0.75 and the last 0.25.
        if (generation == m_generation && f > 0.0f) {
            SetRowOpacity(first, 1.0f - f);
            SetRowOpacity(last, f);
        }
        // A width of 0 means not measured yet, so this is repeated on later updates until a text
        // has a width. Cells hidden by an earlier alignment setting then appear, with the rows
        // moved to the x that depends on this width.
        if (generation == m_generation && m_contentWidth == 0.0f) {
            m_contentWidth = MeasureContent();
            if (m_contentWidth > 0.0f) {
                SetElementParamFloat(kEveryWidget, PrimParam::kOpacity, 1.0f);
                PlaceRows();
                PhEvent event(PhEventCode::kShown, PhEventBits::kInput, 0, 0, 0, 0, 0);
                FireCallback(PhListCallback::kMeasured, &event);
            }
        }
    }
    return PhWidget::Update();
}

// Returns 0 as soon as one cell with text is not ready, so that no partial width is used.
// Otherwise it is the widest first-column text, limited by its box: a text of 150 in a box of 120
// counts as 120.
float PhList::MeasureContent() {
    float result = 0.0f;
    String16 text;
    for (int32_t s = 0; s < m_slotCount; ++s) {
        for (int32_t c = 0; c < m_columns; ++c) {
            PhWidget* cell = SlotWidget(s, c);
            text = String16();
            cell->GetString(&text, 0);
            if (text.Length() > 0 && (cell->m_state & PhHandlerState::kDrawNotReady) != 0) return 0.0f;
        }
        PhWidget* first = SlotWidget(s, 0);
        // Only a text column has a text width.
        if (first == nullptr || !first->IsKindOf(PhLabelText::StaticTypeName())) continue;
        Vector4 box{0.0f, 0.0f, 0.0f, 1.0f};
        first->GetParamVector(PrimParam::kSize, &box);
        const float w = box.x;
        const float t = static_cast<PhLabelText*>(first)->GetTextWidth();
        result = std::max(result, std::min(w, t));
    }
    return result;
}

// Scrolling moves just the container; the cells keep their places in it. With 5 rows of height 20
// at position 0, y is 40 for vertical anchor 0x00, 0 for 0x10 and 80 for 0x20.
void PhList::PlaceRows() {
    const float H = m_rowHeight;
    const float R = static_cast<float>(m_rowCount);
    const float s = m_scrollPosition;
    const float W = m_contentWidth;
    const int32_t h = m_anchorWord & 0xF;
    const int32_t v = m_anchorWord & 0xF0;
    float x = 0.0f;
    // An alignment of -1 leaves x at 0. Otherwise the factor scales the measured width: with W =
    // 100, anchor 0 and alignment 1 give 50, while anchor 1 and alignment 2 give -100.
    if (m_contentAlignment != -1) {
        // Rows: horizontal anchor; columns: alignment of the content block.
        static const float kFactor[3][3] = {{0.0f, 0.5f, -0.5f}, {-0.5f, 0.0f, -1.0f}, {0.5f, 1.0f, 0.0f}};
        const int32_t a = m_contentAlignment & 0xF;
        if (h < 3 && a < 3) x = W * kFactor[h][a];
    }
    float y = 0.0f;
    if (v == 0x00) y = H * (s + (R - 1.0f) * 0.5f);
    else if (v == 0x10) y = H * s;
    else if (v == 0x20) y = H * (s + R - 1.0f);
    const Vector4 position{x, y, 0.0f, 1.0f};
    m_rows->SetPosition(&position, nullptr);
}

void PhList::PlaceArrows() {
    if (m_scrollBar != nullptr) return;
    const int32_t h = m_anchorWord & 0xF;
    const int32_t v = m_anchorWord & 0xF0;
    const float x = h == 1 ? 6.0f : h == 2 ? -6.0f : 0.0f;
    // M is the distance between the first and the last row. With 5 rows of height 20 it is 80, so
    // top and bottom are 51 and -51 for vertical anchor 0x00, and 11 and -91 for 0x10.
    const float M = m_rowHeight * static_cast<float>(m_rowCount - 1);
    float top = 0.0f;
    float bottom = 0.0f;
    if (v == 0x00) {
        top = M * 0.5f + 11.0f;
        bottom = -top;
    } else if (v == 0x10) {
        top = 11.0f;
        bottom = -11.0f - M;
    } else if (v == 0x20) {
        top = M + 11.0f;
        bottom = -11.0f;
    }
    // The order has to match m_planes: up arrow, plane under it, down arrow, plane under it. The
    // planes beneath are shifted by 3 in x and -3 in y.
    const Vector4 at[4] = {{x, top + 6.0f, 0.0f, 1.0f},
                           {x + 3.0f, top + 3.0f, 0.0f, 1.0f},
                           {x, bottom + 6.0f, 0.0f, 1.0f},
                           {x + 3.0f, bottom + 3.0f, 0.0f, 1.0f}};
    for (int i = 0; i < 4; ++i) m_planes[i]->SetParamVector(PrimParam::kPosition, &at[i]);
}

void PhList::UpdateArrows() {
    if (m_scrollBar != nullptr) return;
    const float up = m_topItem > 0 ? 1.0f : 0.0f;
    // With fewer items than rows the difference is negative, so the down arrow stays hidden.
    const float down = m_topItem < m_itemCount - m_rowCount ? 1.0f : 0.0f;
    m_upArrow.SetParamFloat(PrimParam::kOpacity, up);
    m_upUnder.SetParamFloat(PrimParam::kOpacity, up);
    m_downArrow.SetParamFloat(PrimParam::kOpacity, down);
    m_downUnder.SetParamFloat(PrimParam::kOpacity, down);
}

int PhList::Draw() {
    const Vector4 c{m_colour.x, m_colour.y, m_colour.z, m_colour.w * m_alpha};
    // The plane beneath is drawn before its arrow, so that the arrow lies on top.
    m_upUnder.Draw(this, &c);
    m_upArrow.Draw(this, &c);
    m_downUnder.Draw(this, &c);
    m_downArrow.Draw(this, &c);
    return PhWidget::Draw();
}

int PhList::RemoveChild(PhWidget* child) {
    // A bar being deleted has already lost its class by the time it leaves us, so the link
    // is matched by address as well as by kind.
    if (child != nullptr && (child == m_scrollBar || child->IsKindOf(PhScroll::StaticTypeName()))) {
        m_scrollBar = nullptr;
    }
    return PhWidget::RemoveChild(child);
}

// Keys and focus.

int PhList::OnKeyEvent(PhEvent* event) {
    PhHandler::OnKeyEvent(event);
    if (event->Code() != PhEventCode::kKeyDown) return 0;
    switch (event->Key()) {
        case kKeyUp:
            // At either end a key scrolls nothing and sets m_edge instead, which lets the
            // following focus move leave the list.
            if (m_topItem < 1) m_edge = 1;
            else ScrollTo(m_topItem - 1);
            break;
        case kKeyDown:
            if (m_topItem < m_itemCount - m_visibleCount) ScrollTo(m_topItem + 1);
            else m_edge = 1;
            break;
        case kKeyCancel:
            // A held key carries the repeat bit and does not cancel again.
            if ((event->m_parameter & kRepeatBit) == 0) FireCallback(PhListCallback::kCancel, event);
            break;
        default:
            break;
    }
    return 0;
}

int PhList::OnFocusMove(PhEvent* event) {
    const uint32_t direction = event->Key();
    // Directions 1 and 2 are kept from the base class while the list can still scroll that way;
    // with m_edge set they pass, and the flag is then used up.
    const bool swallowed = (direction == 1 || direction == 2) && m_edge == 0;
    // The flag holds while the event is handled: a listener that takes the focus away meets
    // it in OnFocusOut.
    if (!swallowed) PhWidget::OnFocusMove(event);
    m_edge = 0;
    return 0;
}

int PhList::OnFocusOut(PhEvent* event) {
    for (PhPlanePrim* plane : m_planes) plane->SetParamVector(PrimParam::kColour, &kClear);
    // The text is dimmed when the focus goes for another reason than a move past the end of the
    // list.
    if (m_setUp && m_edge == 0) {
        const Vector4 dimmed{1.0f, 1.0f, 1.0f, 0.8f};
        SetTextColor(&dimmed);
    }
    return PhHandler::OnFocusOut(event);
}

int PhList::Activate(PhEvent* event, int force) {
    for (PhPlanePrim* plane : m_planes) plane->SetParamVector(PrimParam::kColour, &kWhite);
    if (m_setUp) SetTextColor(&kWhite);
    return PhWidget::Activate(event, force);
}

// Parameters.

int PhList::SetParamInt(int id, int32_t value) {
    if (id == kAnchorParam) {
        m_anchorWord = value;
        // The vertical bits are replaced for the cells: 0x12 becomes 0x32 as their anchor, and
        // 0x02 as the label anchor. The full value stays in m_anchorWord, where PlaceRows and
        // PlaceArrows read the vertical part.
        SetElementParamInt(kEveryWidget, kAnchorParam, (value & ~0xF0) | 0x30);
        SetElementParamInt(kEveryWidget, kLabelAnchorParam, value & ~0xFF0);
        PlaceRows();
        PlaceArrows();
        return 0;
    }
    if (id == kAlignmentParam) {
        m_contentAlignment = value;
        SetElementParamFloat(kEveryWidget, PrimParam::kOpacity, 0.0f);
        return 0;
    }
    return PhWidget::SetParamInt(id, value);
}

int PhList::SetParamFloat(int id, float value) {
    if (id == kRowHeightParam) {
        // A height of 0 or less is ignored, though the call still returns 0.
        if (value > 0.0f) {
            m_rowHeight = value;
            PlaceRows();
            PlaceArrows();
        }
        return 0;
    }
    return PhWidget::SetParamFloat(id, value);
}

int PhList::GetParamInt(int id, int32_t* out) {
    if (id == kAnchorParam || id == kAlignmentParam) {
        *out = id == kAnchorParam ? m_anchorWord : m_contentAlignment;
        return 0;
    }
    return PhWidget::GetParamInt(id, out);
}

int PhList::GetParamFloat(int id, float* out) {
    if (id == kRowHeightParam) {
        *out = m_rowHeight;
        return 0;
    }
    return PhWidget::GetParamFloat(id, out);
}

// Addressed operations.

PhWidget* PhList::GetItemWidget(int32_t address) {
    const int32_t low = address & 0xFFFF;
    if (low < kItemBase) return nullptr;
    const int32_t item = static_cast<int32_t>(static_cast<uint32_t>(address) >> 16);
    const bool shown = m_firstShown <= item && item <= m_lastShown;
    // Once a range is shown, an item outside it is refused, because its slot may hold another
    // item. Before the first Update the range is empty and an item with a slot can already be
    // reached.
    if (!shown && m_lastShown >= m_firstShown) return nullptr;
    return CellOf(item, low - kItemBase);
}

// A result of 0 means that the address has a cell form, even if no cell was found, as for column 5
// of a list with 2 columns. An item that is not shown gives -1, and the caller then tries its
// other targets.
int PhList::Targets(int32_t address, Vector<PhWidget*>* out) {
    if (PhWidget* cell = GetItemWidget(address)) {
        out->PushBack(cell);
        return 0;
    }
    // The forms below the item form are read from the low half; the high half is free.
    const int32_t low = address & 0xFFFF;
    if (low == kEveryWidget) {
        for (PhWidget* cell : m_cells) out->PushBack(cell);
        return 0;
    }
    const int32_t column = low - kColumnBase;
    if (column >= 0 && column < kItemBase - kColumnBase) {
        for (int32_t s = 0; s < m_slotCount; ++s) {
            if (PhWidget* cell = SlotWidget(s, column)) out->PushBack(cell);
        }
        return 0;
    }
    return -1;
}

// 2 and 3 address the arrows or the planes beneath them as a pair, and 4 to 7 address single
// planes in the order of m_planes.
int PhList::PlanesOf(int32_t address, PhPlanePrim* out[2]) {
    const int32_t low = address & 0xFFFF;
    switch (low) {
        case 2: out[0] = &m_upArrow; out[1] = &m_downArrow; return 2;
        case 3: out[0] = &m_upUnder; out[1] = &m_downUnder; return 2;
        case 4: case 5: case 6: case 7: out[0] = m_planes[low - 4]; return 1;
        default: return 0;
    }
}

template <class Value, class Otherwise>
int PhList::SetAddressed(int element, int id, Value value, int (PhWidget::*cellSet)(int, Value),
                         int (PhPlanePrim::*planeSet)(int, Value), Otherwise otherwise) {
    int result = 0;
    Vector<PhWidget*> cells;
    // Cells are tried first, then the arrow planes, and otherwise handles the rest. Only the cell
    // walk has to watch for a rebuild, since the planes are members of the list.
    if (Targets(element, &cells) == 0) {
        return WalkCells(cells, [&](PhWidget* cell) { return (cell->*cellSet)(id, value); });
    }
    PhPlanePrim* planes[2];
    const int n = PlanesOf(element, planes);
    if (n == 0) return otherwise();
    for (int i = 0; i < n; ++i) result |= (planes[i]->*planeSet)(id, value);
    return result;
}

int PhList::SetElementParamByte(int element, int id, uint8_t value) {
    return SetAddressed(element, id, value, &PhWidget::SetParamByte, &PhPlanePrim::SetParamByte,
                        [&] { return PhWidget::SetElementParamByte(element, id, value); });
}

int PhList::SetElementParamInt(int element, int id, int32_t value) {
    return SetAddressed(element, id, value, &PhWidget::SetParamInt, &PhPlanePrim::SetParamInt,
                        [&] { return PhWidget::SetElementParamInt(element, id, value); });
}

int PhList::SetElementParamFloat(int element, int id, float value) {
    return SetAddressed(element, id, value, &PhWidget::SetParamFloat, &PhPlanePrim::SetParamFloat,
                        [&] { return PhWidget::SetElementParamFloat(element, id, value); });
}

int PhList::SetElementParamVector(int element, int id, const Vector4* value) {
    return SetAddressed(element, id, value, &PhWidget::SetParamVector, &PhPlanePrim::SetParamVector,
                        [&] { return PhWidget::SetElementParamVector(element, id, value); });
}

int PhList::SizeFrame(PhWidget* frame, int32_t slot, int32_t column) {
    // The frame surrounds the widget in the column before it; column 0 has none, so it is
    // sized from its own texture.
    PhWidget* inner = column > 0 ? SlotWidget(slot, column - 1) : frame;
    Vector4 size{0.0f, 0.0f, 0.0f, 1.0f};
    inner->GetParamVector(PrimParam::kSize, &size);
    SurfaceRef texture;
    int32_t mode = 0;
    inner->GetParamInt(PrimParam::kSizeFromTexture, &mode);
    if (inner->GetTexture(&texture, 0) >= 0 && texture) {
        // Bits 0x10 and 0x20 say that width and height come from the texture. An image of 32 by 24
        // with both bits set gives a frame of 48 by 40, which is 16 more each way.
        if ((mode & 0x10) != 0 || inner == frame) size.x = static_cast<float>(texture->Width());
        if ((mode & 0x20) != 0 || inner == frame) size.y = static_cast<float>(texture->Height());
    }
    const Vector4 framed{size.x + 16.0f, size.y + 16.0f, size.z, 1.0f};
    return frame->SetSize(&framed);
}

int PhList::TextureCell(PhWidget* cell, const SurfaceRef& texture, int32_t slot, int32_t column) {
    const uint32_t generation = m_generation;
    const int result = cell->SetTexture(texture, 0);
    // A listener that rebuilt the slots took the frame's slot with it.
    if (generation == m_generation && cell->IsKindOf(PhLabelPrimDiv::StaticTypeName())) {
        SizeFrame(cell, slot, column);
    }
    return result;
}

int PhList::SetTexture(const SurfaceRef& texture, int element) {
    if (PhWidget* cell = GetItemWidget(element)) {
        const int32_t item = static_cast<int32_t>(static_cast<uint32_t>(element) >> 16);
        const int32_t column = (element & 0xFFFF) - kItemBase;
        // The slot count cannot be 0 here, because GetItemWidget found a cell.
        return HoldingCells([&] { return TextureCell(cell, texture, item % m_slotCount, column); });
    }
    const int32_t low = element & 0xFFFF;
    const int32_t column = low - kColumnBase;
    if (low == kEveryWidget || (column >= 0 && column < kItemBase - kColumnBase)) {
        const uint32_t generation = m_generation;
        return HoldingCells([&] {
            int result = 0;
            // The loops go by slot and column instead of using WalkCells, because TextureCell
            // needs both numbers to size a frame. Both conditions test the generation, so a
            // rebuild by a listener ends the walk.
            for (int32_t s = 0; s < m_slotCount && generation == m_generation; ++s) {
                for (int32_t c = 0; c < m_columns && generation == m_generation; ++c) {
                    if (low != kEveryWidget && c != column) continue;
                    result |= TextureCell(SlotWidget(s, c), texture, s, c);
                }
            }
            return result;
        });
    }
    PhPlanePrim* planes[2];
    const int n = PlanesOf(element, planes);
    if (n > 0) {
        for (int i = 0; i < n; ++i) {
            planes[i]->m_texture = texture;
            planes[i]->m_change = 0xFFFFFFFF;
        }
        return 0;
    }
    return PhWidget::SetTexture(texture, element);
}

int PhList::SetString(const String16& text, int element) {
    Vector<PhWidget*> cells;
    if (Targets(element, &cells) == 0) {
        return WalkCells(cells, [&](PhWidget* cell) { return cell->SetString(text, 0); });
    }
    return PhWidget::SetString(text, element);
}

int PhList::GetString(String16* out, int element) {
    if (PhWidget* cell = GetItemWidget(element)) return cell->GetString(out, 0);
    return PhWidget::GetString(out, element);
}

int PhList::SetItemState(int32_t address, int32_t state) {
    Vector<PhWidget*> cells;
    // An address without cells, such as an item that is not shown, stores the state in the list
    // itself.
    if (Targets(address, &cells) != 0 || cells.Count() == 0) {
        m_stateValue = state;
        return 0;
    }
    const Vector4* colour = state == 1 ? &m_dimColour : state == 2 ? &m_normalColour : nullptr;
    return WalkCells(cells, [&](PhWidget* cell) {
        // Other states keep the colour the widget has.
        if (colour != nullptr) {
            cell->SetColor(colour);
            cell->StopAnimation(PhAnimId::kColour);
        }
        return cell->SetState(state);
    });
}

// Only a single-cell address reads a widget's state; the forms for a column or all widgets return
// the list's own value.
int PhList::GetItemState(int32_t address) {
    if (PhWidget* cell = GetItemWidget(address)) return cell->StateValue();
    return m_stateValue;
}
