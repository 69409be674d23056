// The menu bar: columns in a row, the focus moved between them, their callbacks relayed and
// element ids routed to them by the column byte.
//
// Owner code runs inside several of these operations (the relayed callbacks, focus listeners,
// a column's refresh asking for its items anew): it may destroy the bar or a column, or change
// the column count. Columns are therefore looked up again by index after every such call, and
// a column counts only while it is a live child of the row.
#include "hux/KvBar.h"

#include "hux/Plane.h"
#include "widget/PhSystem.h"

namespace {

// The type's identity is the address of this array, not its text: IsKindOf compares pointers, so
// callers must pass the pointer StaticTypeName returns. An equal string stored elsewhere does not
// match.
constexpr char kTypeName[] = "PhKvBar";
constexpr char kRowName[] = "orig";
constexpr uint32_t kDamped = AnimType::kDamped;
constexpr float kShrinkMoveMs = 200.0f;
constexpr float kInsertMs = 200.0f;
constexpr float kStopGlowMs = 200.0f;

// Ranges of an id's low half. Parameters below 50 belong to the bar's own widget, 50 to 84 go to a
// column and anything above is refused. For element ids, 0 to 37 name column elements, while 38
// and 39 are accepted only by the texture and string calls.
constexpr int kFirstColumnParam = 50;
constexpr int kLastColumnParam = 84;
constexpr int kLastColumnElement = 37;
constexpr int kHeaderIconProperty = 38;
constexpr int kTitleProperty = 39;

// An id packs the column in bits 24-31, the item in bits 16-23 and the property in bits 0-15:
// 0x02050032 is column 2, item 5, property 50. The unsigned cast keeps a column byte of 0x80 or
// more from turning negative in the shift.
uint32_t KvBarColumnOf(int id) { return static_cast<uint32_t>(id) >> 24; }
int KvBarPropertyOf(int id) { return id & 0xFFFF; }
uint32_t KvBarItemOf(int id) { return (static_cast<uint32_t>(id) >> 16) & 0xFF; }

// The column's element id: the list index in the high half, 0xFF meaning every window item.
int KvBarColumnElement(int id) {
    // The column byte is dropped and the item widened to 16 bits: 0x02050032 becomes 0x00050032,
    // and 0x02FF0032 becomes 0xFFFF0032. Item 255 therefore cannot be addressed singly through the
    // bar.
    const uint32_t item = KvBarItemOf(id);
    const uint32_t list = item == 0xFF ? 0xFFFFu : item;
    return static_cast<int>(list << 16 | static_cast<uint32_t>(KvBarPropertyOf(id)));
}

bool KvBarShown(const PhWidget* column) { return column->m_visible != 0; }

// Sets the column's own flag and its children's flag together. KvBarShown reads only the first, so
// changing one without the other would make the layout disagree with what is drawn.
void KvBarSetShown(PhWidget* column, bool shown) {
    column->m_visible = shown ? 1 : 0;
    column->m_childrenVisible = shown ? 1 : 0;
    column->InvalidateScene();
}

void KvBarAnimateX(PhWidget* widget, float x, float durationMs) {
    const Vector4 target{x, 0.0f, 0.0f, 1.0f};
    widget->Animate(PhAnimId::kPosition, kDamped, &target, durationMs, 0.0f);
}

// Places the widget at once. The position animation is stopped as well, or a slide still running
// from Move could carry the widget away from x again.
void KvBarPlaceX(PhWidget* widget, float x) {
    const Vector4 position{x, 0.0f, 0.0f, 1.0f};
    widget->SetPosition(&position, nullptr);
    widget->StopAnimation(PhAnimId::kPosition);
}

}  // namespace

PhKvBar::PhKvBar(PhWidget* parent, PhDrawObject* drawObject)
    : PhWidget(parent, drawObject != nullptr ? drawObject : new PhPlaneDraw(nullptr)) {
    // The row has to exist before SetListCount(1) below, because AddColumn makes each column a
    // child of it and gives up when there is no row.
    m_row = new PhWidget(this, nullptr);
    if (m_row != nullptr) m_row->m_name.Assign(kRowName);
    SetListCount(1);
    m_categories |= PhCategory::kFocusable;
}

const char* PhKvBar::StaticTypeName() { return kTypeName; }
bool PhKvBar::IsKindOf(const char* typeId) const { return typeId == kTypeName || PhWidget::IsKindOf(typeId); }
const char* PhKvBar::GetTypeName() const { return kTypeName; }

// The columns die with the row, a child like any other.
PhKvBar::~PhKvBar() = default;

// ---- columns

PhWidget* PhKvBar::Row() const {
    if (m_row == nullptr) return nullptr;
    // Trusted only while it is still our live child: outside code may have destroyed it.
    for (int32_t i = 0; i < m_children.Count(); ++i) {
        // The pointer is compared with the children before it is dereferenced, so a row that was
        // already deleted is never touched.
        if (m_children[i] == m_row) return m_row->IsDestroyed() ? nullptr : m_row;
    }
    return nullptr;
}

// Finds any column ever made, including those hidden by a shrink, and returns null for a bad index
// or a dead column. As in Row, the stored pointer is matched against the row's children before it
// is used. Call it again after anything that can run owner code.
PhKvList* PhKvBar::GetColumn(int column) const {
    if (column < 0 || column >= m_columns.Count()) return nullptr;
    PhKvList* candidate = m_columns[column];
    PhWidget* row = Row();
    if (candidate == nullptr || row == nullptr) return nullptr;
    for (int32_t i = 0; i < row->GetChildCount(); ++i) {
        if (row->GetChildAt(i) == candidate) return candidate->IsDestroyed() ? nullptr : candidate;
    }
    return nullptr;
}

// Adds the limit of the current count to GetColumn: after a shrink from 3 to 1, columns 1 and 2
// still exist but are refused here. A column hidden by HideColumn stays below the count and is
// still accepted.
PhKvList* PhKvBar::InUse(int column) const {
    return column >= 0 && column < m_columnCount ? GetColumn(column) : nullptr;
}

// A missing or empty column gives -1, which SelectItem later ignores, so the result can be handed
// to JumpTo unchecked.
int PhKvBar::FocusItemOf(PhKvList* column) const {
    if (column == nullptr || column->ItemCount() <= 0) return -1;
    return column->FocusIndex();
}

// Gives the column's slot in the row, since hidden columns take no space: with column 1 of 0 to 3
// hidden, column 3 has slot 2.
int PhKvBar::VisibleBefore(int column) const {
    int count = 0;
    for (int i = 0; i < column && i < m_columnCount; ++i) {
        PhKvList* c = GetColumn(i);
        if (c != nullptr && KvBarShown(c)) ++count;
    }
    return count;
}

// The search starts beside from, never at it, and returns -1 when it runs off either end. The step
// must be 1 or -1; with 0 the loop would not advance.
int PhKvBar::NearestVisible(int from, int step) const {
    for (int i = from + step; i >= 0 && i < m_columnCount; i += step) {
        PhKvList* c = GetColumn(i);
        if (c != nullptr && KvBarShown(c)) return i;
    }
    return -1;
}

PhKvList* PhKvBar::AddColumn() {
    PhWidget* row = Row();
    if (row == nullptr) return nullptr;
    auto* column = new PhKvList(row, nullptr);
    if (column == nullptr) return nullptr;
    // The row owns the column and m_columns only records its pointer, but the column must be
    // recorded: GetColumn and RelayFrom both find it through this array. One that cannot be
    // recorded is deleted again.
    if (!m_columns.PushBack(column)) {
        delete column;
        return nullptr;
    }
    // The column's item-shown callback (0x80006) is its own affair.
    RelayFromColumn<0x80001, 0x80002, 0x80003, 0x80004, 0x80005, 0x80007, 0x80008, 0x80009>(column);
    return column;
}

// Shrinking hides columns and keeps them; growing shows them again. Only a negative count gives
// -1. When a column cannot be had, the call still returns 0 with a smaller count: going from 1 to
// 4 with column 2 failing leaves 2 columns.
int PhKvBar::SetListCount(int count) {
    if (count < 0) return -1;
    // Growing shows the columns an earlier shrink hid before it makes new ones.
    int reached = m_columnCount;
    while (reached < count) {
        PhKvList* column = reached < m_columns.Count() ? GetColumn(reached) : AddColumn();
        if (column == nullptr) break;  // what cannot be made is left out
        // This also shows a column that HideColumn had hidden before the shrink.
        KvBarSetShown(column, true);
        ++reached;
    }
    for (int i = m_columnCount - 1; i >= count; --i) {
        // The focus walks left one visible column at a time, each step firing kCursorMove: with
        // four shown columns, focus 3 and a new count of 2, it goes to 2 and then 1. m_columnCount
        // still holds the old count here, so Move and GetColumn see the full row.
        while (m_focusColumn > count - 1) {
            const int before = m_focusColumn;
            MoveLeft(nullptr, kShrinkMoveMs);
            if (IsDestroyed()) return 0;
            // No visible column left of the focus: JumpTo below clamps the focus instead.
            if (m_focusColumn == before) break;
        }
        if (PhKvList* column = GetColumn(i)) KvBarSetShown(column, false);
    }
    // When shrinking, reached is still the old count, so count wins; when growing, reached wins if
    // a column failed. The count must be stored before JumpTo, which clamps the focus to it and
    // lays out only the columns below it.
    m_columnCount = count < reached ? count : reached;
    JumpTo(m_focusColumn, FocusItemOf(GetColumn(m_focusColumn)));
    return 0;
}

int PhKvBar::SetListItemCount(int column, int count) {
    PhKvList* c = InUse(column);
    return c != nullptr ? c->SetItemCount(count) : -1;
}

int PhKvBar::ShowColumn(int column) {
    PhKvList* c = InUse(column);
    if (c == nullptr) return -1;
    KvBarSetShown(c, true);
    // A shown column takes a slot and shifts those to its right, so the whole row is laid out
    // again around the unchanged focus and item.
    return JumpTo(m_focusColumn, FocusItemOf(GetColumn(m_focusColumn)));
}

int PhKvBar::HideColumn(int column) {
    PhKvList* c = InUse(column);
    if (c == nullptr) return -1;
    KvBarSetShown(c, false);
    if (column == m_focusColumn) {
        // The focus goes to a column that can show it: the next visible one, else the previous.
        int next = NearestVisible(column, 1);
        if (next < 0) next = NearestVisible(column, -1);
        // If no other column is visible, the focus index stays on the hidden one. The index is set
        // directly, without Move and the kCursorMove it fires.
        if (next >= 0) m_focusColumn = next;
    }
    return JumpTo(m_focusColumn, FocusItemOf(GetColumn(m_focusColumn)));
}

// Column -1 stands for the focus column. The result -1 covers a bad column as well as a missing or
// empty one.
int PhKvBar::GetFocusItem(int column) {
    if (column < -1 || column >= m_columnCount) return -1;
    return FocusItemOf(GetColumn(column == -1 ? m_focusColumn : column));
}

int PhKvBar::SelectItem(int column, int item) {
    if (m_columnCount <= 0) return -1;
    // The column is clamped rather than refused: with 3 columns, 7 acts on column 2 and -4 on
    // column 0. An item out of range changes nothing and returns 0, and -1 is left for a bar
    // without columns.
    const int index = column < 0 ? 0 : column >= m_columnCount ? m_columnCount - 1 : column;
    PhKvList* c = GetColumn(index);
    if (c == nullptr || item < 0 || item >= c->ItemCount()) return 0;
    return c->SetFocusIndex(item);
}

// ---- moves

bool PhKvBar::HoldsFocus() const {
    PhHandler* focused = PhSystem::GetFocusHandler();
    if (focused == nullptr) return false;
    if (focused == this) return true;
    // Goes through all recorded columns, not just those in use, so focus resting on a column that
    // a shrink has just hidden still counts and JumpTo can pass it on.
    for (int32_t i = 0; i < m_columns.Count(); ++i) {
        if (m_columns[i] == focused) return GetColumn(i) != nullptr;
    }
    return false;
}

// The payload carries the new column, new item, old column and old item. A given event has its
// payload overwritten and is passed on; without one, a local notification is used that lives only
// until FireCallback returns.
void PhKvBar::Fire(uint32_t id, PhEvent* event, int32_t w0, int32_t w1, int32_t w2, int32_t w3) {
    PhEvent notification(PhEventCode::kNotification, PhEventBits::kInput, 0, 0, 0, 0, 0);
    PhEvent* target = event != nullptr ? event : &notification;
    target->m_payload[0] = w0;
    target->m_payload[1] = w1;
    target->m_payload[2] = w2;
    target->m_payload[3] = w3;
    FireCallback(id, target);
}

int PhKvBar::MoveLeft(PhEvent* event, float durationMs) { return Move(event, durationMs, -1); }
int PhKvBar::MoveRight(PhEvent* event, float durationMs) { return Move(event, durationMs, 1); }

// Moves the focus to the next visible column in the direction of step. Returns 0 when there is
// none and 1 after a move, even if a listener destroyed the bar meanwhile, so callers must check
// IsDestroyed themselves.
int PhKvBar::Move(PhEvent* event, float durationMs, int step) {
    if (step < 0 ? m_focusColumn < 1 : m_focusColumn >= m_columnCount - 1) return 0;
    const int to = NearestVisible(m_focusColumn, step);
    if (to < 0) return 0;
    const int from = m_focusColumn;
    PhKvList* old = GetColumn(from);
    // Not null, because NearestVisible has just found this column live and shown.
    PhKvList* next = GetColumn(to);
    const int oldItem = FocusItemOf(old);
    const float c = static_cast<float>(VisibleBefore(to));
    if (PhWidget* row = Row()) KvBarAnimateX(row, -c * m_spacing, durationMs);
    KvBarAnimateX(next, c * m_spacing, durationMs);
    if (old != nullptr) {
        // These targets match JumpTo's layout. With spacing 100, left gap 20 and right gap 30,
        // moving right from column 0 to 1 sends the row to -100, the new column to 100 and the old
        // one to 100 - 120 = -20. Moving back sends the row and column 0 to 0 and column 1 to 0 +
        // 30 + 100 = 130. Columns further out already stand at the right x.
        const float x = step < 0 ? c * m_spacing + m_gapRight + m_spacing : c * m_spacing - (m_gapLeft + m_spacing);
        KvBarAnimateX(old, x, durationMs);
        old->AnimateFocusOut(durationMs);
        old->HideChildPlane(durationMs, 0.0f);
        old->FocusedItemStopGlow(kStopGlowMs);
    }
    // Set before Activate, so that code run by the focus change already sees the new column, and
    // RelayFrom, which drops item callbacks from other columns, accepts those of the new one.
    m_focusColumn = to;
    next->Activate(nullptr, 0);
    // Focus listeners run in Activate.
    if (IsDestroyed()) return 1;
    next = GetColumn(to);
    if (next != nullptr) {
        next->AnimateFocusIn(durationMs);
        next->ShowChildPlane(durationMs, 0.0f);
    }
    // If the new column vanished during Activate, next is null and its item is reported as -1.
    Fire(KvBarCallback::kCursorMove, event, to, FocusItemOf(next), from, oldItem);
    return 1;
}

// Lays out the columns without animation and puts the focus on column and item. Column -1 keeps
// the focus column and also refreshes the others; any other negative value only keeps it, and one
// past the end is clamped. Returns 0 when there is no column or when the bar or the focus column
// is gone afterwards.
int PhKvBar::JumpTo(int column, int item) {
    const bool refresh = column == -1;
    int to = column < 0 ? m_focusColumn : column;
    if (to > m_columnCount - 1) to = m_columnCount - 1;
    if (to < 0) return 0;
    // Read before the refresh and the selection, since owner code run by them may move the focus.
    const bool held = HoldsFocus();
    const float c = static_cast<float>(VisibleBefore(to));
    if (PhWidget* row = Row()) KvBarPlaceX(row, -c * m_spacing);
    int j = 0;
    for (int i = 0; i < m_columnCount; ++i) {
        PhKvList* each = GetColumn(i);
        if (each == nullptr || !KvBarShown(each)) continue;
        // j counts only visible columns, so hidden ones leave no hole. With spacing 100, gaps 20
        // and 30 and the focus on 1, columns 0 to 2 stand at -20, 100 and 230; the row at -100
        // then brings the focus column to 0.
        const float gap = i < to ? -m_gapLeft : i > to ? m_gapRight : 0.0f;
        KvBarPlaceX(each, static_cast<float>(j++) * m_spacing + gap);
        each->AnimateFocusOut(0.0f);
        each->HideChildPlane(0.0f, 0.0f);
        if (refresh && i != m_focusColumn) {
            each->RefreshItems();  // the owner fills the items in its callbacks
            if (IsDestroyed()) return 0;
        }
    }
    // Clamped a second time because owner code in RefreshItems may have lowered the column count
    // since the first check.
    if (to > m_columnCount - 1) to = m_columnCount - 1;
    if (to < 0) return 0;
    m_focusColumn = to;
    SelectItem(to, item);
    if (IsDestroyed()) return 0;
    // Looked up by m_focusColumn rather than to, since a callback during the selection may have
    // moved the focus on.
    PhKvList* focus = GetColumn(m_focusColumn);
    if (focus == nullptr) return 0;
    // The keys follow the focus column while the bar holds the focus.
    if (held && PhSystem::GetFocusHandler() != focus) {
        focus->Activate(nullptr, 0);
        if (IsDestroyed()) return 0;
        focus = GetColumn(m_focusColumn);
        if (focus == nullptr) return 0;
    }
    focus->AnimateFocusIn(0.0f);
    focus->ShowChildPlane(0.0f, 0.0f);
    return 1;
}

// Column -1 refreshes every column in use, the focus column included, and does no layout, unlike
// JumpTo(-1, ...). The loop reads the count on each pass, so a callback may change it.
int PhKvBar::RefreshColumns(int column) {
    if (column >= m_columnCount || column < -1) return -1;
    if (column >= 0) {
        PhKvList* c = GetColumn(column);
        return c != nullptr ? c->RefreshItems() : -1;
    }
    for (int i = 0; i < m_columnCount; ++i) {
        if (PhKvList* c = GetColumn(i)) c->RefreshItems();
        if (IsDestroyed()) break;
    }
    return 0;
}

int PhKvBar::MoveUp(PhEvent* event, float durationMs) {
    PhKvList* c = GetColumn(m_focusColumn);
    return c != nullptr ? c->MoveUp(event, durationMs) : -1;
}

int PhKvBar::MoveDown(PhEvent* event, float durationMs) {
    PhKvList* c = GetColumn(m_focusColumn);
    return c != nullptr ? c->MoveDown(event, durationMs) : -1;
}

int PhKvBar::RemoveItem(int column, int item, float durationMs) {
    PhKvList* c = InUse(column);
    return c != nullptr ? c->RemoveItem(item, durationMs) : -1;
}

int PhKvBar::InsertItem(int column, int item) {
    PhKvList* c = InUse(column);
    return c != nullptr ? c->InsertItem(item, kInsertMs) : -1;
}

// ---- keys and relays

int PhKvBar::OnKeyEvent(PhEvent* event) {
    if (event != nullptr && event->Code() == PhEventCode::kKeyDown) {
        const uint32_t key = event->Key();
        // Key 3 steps left and key 4 right. All other keys, and these two after the move, go on to
        // the base handler as long as the bar still exists.
        const int step = key == 3 ? -1 : key == 4 ? 1 : 0;
        if (step != 0) {
            const bool canMove = step < 0 ? m_focusColumn > 0 : m_focusColumn < m_columnCount - 1;
            if (canMove) FireCallback(KvBarCallback::kCursorMoveSound, event);
            if (IsDestroyed()) return 1;
            Move(event, 0.0f, step);
            if (IsDestroyed()) return 1;
        }
    }
    PhHandler::OnKeyEvent(event);
    return 1;
}

// A callback is not told which id it was registered for, so each id gets its own instance of Relay
// with the id compiled in. The bar travels as the user pointer.
template <uint32_t... kColumnIds>
void PhKvBar::RelayFromColumn(PhKvList* column) {
    (column->SetCallback(kColumnIds, &PhKvBar::Relay<kColumnIds>, this), ...);
}

template <uint32_t kColumnId>
int PhKvBar::Relay(PhHandler* column, PhEvent* event, void* user) {
    return static_cast<PhKvBar*>(user)->RelayFrom(column, kColumnId, event);
}

int PhKvBar::RelayFrom(PhHandler* column, uint32_t id, PhEvent* event) {
    if (event == nullptr || IsDestroyed()) return 0;
    int index = -1;
    for (int32_t i = 0; i < m_columns.Count(); ++i) {
        // The sender is identified by comparing pointers only; a handler not recorded in m_columns
        // is ignored.
        if (m_columns[i] == column) index = i;
    }
    if (index < 0) return 0;
    const bool fromFocus = index == m_focusColumn;
    int32_t* w = event->m_payload;
    switch (id) {
    case 0x80001:
    case 0x80002:
        if (!fromFocus) return 0;
        // The item must move to slot 1 before slot 0 takes the column: {5} from column 2 becomes
        // {2, 5}. The event is rewritten in place, so the column's own payload is gone afterwards.
        w[1] = w[0];
        w[0] = index;
        return FireCallback(id, event);
    case 0x80003: {
        if (!fromFocus) return 0;
        // Both items are saved first because slots 0 and 1 are overwritten. A move from item 3 to
        // 4 in column 1 turns {4, 3} into {1, 4, 1, 3}, the same form Move reports, with equal
        // columns marking a move within one column.
        const int32_t now = w[0];
        const int32_t before = w[1];
        w[0] = index;
        w[1] = now;
        w[2] = index;
        w[3] = before;
        return FireCallback(KvBarCallback::kCursorMove, event);
    }
    case 0x80004:
    case 0x80005:
        // Scroll callbacks are relayed from any column, not only the focus column, so the receiver
        // has to read the column in slot 0.
        w[1] = w[0];
        w[0] = index;
        return FireCallback(id == 0x80004 ? KvBarCallback::kScrollIn : KvBarCallback::kScrollOut, event);
    // The sound callbacks also come from any column and keep their payload as it is, without a
    // column index.
    case 0x80007: return FireCallback(KvBarCallback::kPushSound, event);
    case 0x80008: return FireCallback(KvBarCallback::kCursorMoveSound, event);
    case 0x80009: return FireCallback(KvBarCallback::kCancelSound, event);
    default: return 0;
    }
}

int PhKvBar::Activate(PhEvent* event, int force) {
    PhKvList* c = GetColumn(m_focusColumn);
    return c != nullptr ? c->Activate(event, force) : 0;
}

// ---- parameters, textures and strings

int PhKvBar::SetParamInt(int id, int32_t value) {
    const int property = KvBarPropertyOf(id);
    // The bar's own parameters go to PhWidget with the id untouched. From 50 on, the top byte
    // selects the column: 0x02FF0032 reaches column 2 as 0xFFFF0032, every window item. The float
    // and vector setters route the same way.
    if (property < kFirstColumnParam) return PhWidget::SetParamInt(id, value);
    PhKvList* c = InUse(static_cast<int>(KvBarColumnOf(id)));
    if (property > kLastColumnParam || c == nullptr) return -1;
    return c->SetParamInt(KvBarColumnElement(id), value);
}

int PhKvBar::SetParamFloat(int id, float value) {
    const int property = KvBarPropertyOf(id);
    if (property < kFirstColumnParam) return PhWidget::SetParamFloat(id, value);
    PhKvList* c = InUse(static_cast<int>(KvBarColumnOf(id)));
    if (property > kLastColumnParam || c == nullptr) return -1;
    return c->SetParamFloat(KvBarColumnElement(id), value);
}

int PhKvBar::SetParamVector(int id, const Vector4* value) {
    const int property = KvBarPropertyOf(id);
    if (property < kFirstColumnParam) return PhWidget::SetParamVector(id, value);
    PhKvList* c = InUse(static_cast<int>(KvBarColumnOf(id)));
    if (property > kLastColumnParam || c == nullptr) return -1;
    return c->SetParamVector(KvBarColumnElement(id), value);
}

int PhKvBar::SetElementParamInt(int element, int id, int32_t value) {
    PhKvList* c = InUse(static_cast<int>(KvBarColumnOf(element)));
    // Only properties 0 to 37 are accepted here, so the header icon and title, 38 and 39, give -1.
    if (KvBarPropertyOf(element) > kLastColumnElement || c == nullptr) return -1;
    return c->SetElementParamInt(KvBarColumnElement(element), id, value);
}

int PhKvBar::SetElementParamFloat(int element, int id, float value) {
    PhKvList* c = InUse(static_cast<int>(KvBarColumnOf(element)));
    if (KvBarPropertyOf(element) > kLastColumnElement || c == nullptr) return -1;
    return c->SetElementParamFloat(KvBarColumnElement(element), id, value);
}

int PhKvBar::SetElementParamVector(int element, int id, const Vector4* value) {
    PhKvList* c = InUse(static_cast<int>(KvBarColumnOf(element)));
    if (KvBarPropertyOf(element) > kLastColumnElement || c == nullptr) return -1;
    return c->SetElementParamVector(KvBarColumnElement(element), id, value);
}

namespace {

// The column element a texture or string property of the bar addresses, or -1.
int KvBarColumnTarget(int id) {
    const int property = KvBarPropertyOf(id);
    // Only the column byte is cleared, so 0x02050003 becomes 0x00050003, and item 0xFF stays 0xFF
    // instead of widening as in KvBarColumnElement. For 38 and 39 the item byte is ignored.
    if (property <= kLastColumnElement) return id & 0xFFFFFF;
    if (property == kHeaderIconProperty) return KvListElement::kIcon;
    if (property == kTitleProperty) return KvListElement::kTitle;
    return -1;
}

}  // namespace

int PhKvBar::SetTexture(const SurfaceRef& texture, int element) {
    PhKvList* c = InUse(static_cast<int>(KvBarColumnOf(element)));
    const int target = KvBarColumnTarget(element);
    if (c == nullptr || target < 0) return -1;
    return c->SetTexture(texture, target);
}

int PhKvBar::GetElementTexture(SurfaceRef* out, int element) {
    PhKvList* c = InUse(static_cast<int>(KvBarColumnOf(element)));
    const int target = KvBarColumnTarget(element);
    if (c == nullptr || target < 0) return -1;
    return c->GetElementTexture(out, target);
}

int PhKvBar::SetString(const String16& text, int element) {
    PhKvList* c = InUse(static_cast<int>(KvBarColumnOf(element)));
    const int target = KvBarColumnTarget(element);
    // The header icon (38) takes no string: the column refuses its element.
    if (c == nullptr || target < 0) return -1;
    return c->SetString(text, target);
}

// ---- forwarders

int PhKvBar::AnimateOpenAll(float durationMs, float offsetX, float gap) {
    for (int i = 0; i < m_columns.Count(); ++i) {
        PhKvList* c = GetColumn(i);
        if (c == nullptr) continue;
        // Only the focus column opens; the others just fade their headers out. Columns past the
        // current count are included.
        if (i == m_focusColumn) {
            c->AnimateOpen(durationMs, offsetX, gap);
        } else {
            c->FadeHeader(0.0f, durationMs, 0.0f);
        }
    }
    return 0;
}

int PhKvBar::AnimateFocusAll(float durationMs) {
    // Counterpart of AnimateOpenAll: the focus column animates in and the headers of all columns,
    // the focus column's too, fade back to 1.
    if (PhKvList* focus = GetColumn(m_focusColumn)) focus->AnimateFocusIn(durationMs);
    for (int i = 0; i < m_columns.Count(); ++i) {
        if (PhKvList* c = GetColumn(i)) c->FadeHeader(1.0f, durationMs, 0.0f);
    }
    return 0;
}

int PhKvBar::AnimateItemOpen(int column, int item, uint8_t withOffset, uint8_t wideGap, float durationMs,
                             float delayMs) {
    PhKvList* c = InUse(column);
    return c != nullptr ? c->AnimateItemOpen(item, withOffset, wideGap, durationMs, delayMs) : -1;
}

int PhKvBar::AnimateItemClose(int column, int item, float durationMs, float delayMs) {
    PhKvList* c = InUse(column);
    return c != nullptr ? c->AnimateItemClose(item, durationMs, delayMs) : -1;
}

int PhKvBar::MoveFocusItemIcon(const Vector4* target, uint8_t relative, float durationMs, float delayMs) {
    PhKvList* c = GetColumn(m_focusColumn);
    if (c == nullptr || target == nullptr) return -1;
    // A copy, so the caller's vector stays unchanged; an absolute target is passed on as given.
    Vector4 point = *target;
    // The column takes a relative target from its own origin: carry the bar's over to it.
    if (relative) PhWidget::ConvertPosition(&point, this, c, target);
    return c->MoveItemIcon(c->FocusIndex(), &point, relative, durationMs, delayMs);
}

int PhKvBar::ZoomItemIcon(int column, int item, const Vector4* target, float durationMs, float delayMs) {
    PhKvList* c = InUse(column);
    return c != nullptr ? c->ZoomItemIcon(item, target, durationMs, delayMs) : -1;
}

int PhKvBar::AnimateColumnsTints(float value, float durationMs, float delayMs) {
    // The value is used as the alpha of a white tint. Columns hidden by a shrink get it too, so
    // they match the others when SetListCount shows them again.
    const Vector4 tint{1.0f, 1.0f, 1.0f, value};
    for (int i = 0; i < m_columns.Count(); ++i) {
        PhKvList* c = GetColumn(i);
        if (c == nullptr) continue;
        c->AnimateFocusedTint(&tint, durationMs, delayMs);
        c->AnimateUnfocusedTint(&tint, durationMs, delayMs);
    }
    return 0;
}

int PhKvBar::AnimateColumnsTitleTint(float value, float durationMs, float delayMs) {
    for (int i = 0; i < m_columns.Count(); ++i) {
        if (PhKvList* c = GetColumn(i)) c->AnimateTitleTint(value, durationMs, delayMs);
    }
    return 0;
}

int PhKvBar::AnimateColumnsUnfocusedTint(float value, float durationMs, float delayMs) {
    const Vector4 tint{1.0f, 1.0f, 1.0f, value};
    for (int i = 0; i < m_columns.Count(); ++i) {
        if (PhKvList* c = GetColumn(i)) c->AnimateUnfocusedTint(&tint, durationMs, delayMs);
    }
    return 0;
}

int PhKvBar::ShowColumnItems(int column, float durationMs, float delayMs) {
    PhKvList* c = InUse(column);
    return c != nullptr ? c->AnimateItemsColor5(1.0f, durationMs, delayMs) : -1;
}

int PhKvBar::HideColumnItems(int column, float durationMs, float delayMs) {
    PhKvList* c = InUse(column);
    return c != nullptr ? c->AnimateItemsColor5(0.0f, durationMs, delayMs) : -1;
}

int PhKvBar::AnimateColumnItemsColor3(int column, const Vector4* target, float durationMs, float delayMs) {
    PhKvList* c = InUse(column);
    return c != nullptr ? c->AnimateItemsColor3(target, durationMs, delayMs) : -1;
}

int PhKvBar::FadeColumns(float value, float durationMs, float delayMs) {
    AnimateColumnsTints(value, durationMs, delayMs);
    for (int i = 0; i < m_columns.Count(); ++i) {
        PhKvList* c = GetColumn(i);
        // Only the focus column's child alpha follows the value. The others go to 0 even when
        // showing, in keeping with JumpTo, which hides the child plane of every column but the
        // focus.
        if (c != nullptr) c->AnimateChildAlpha(i == m_focusColumn ? value : 0.0f, durationMs, delayMs);
    }
    return 0;
}

int PhKvBar::ShowColumns(float durationMs, float delayMs) { return FadeColumns(1.0f, durationMs, delayMs); }
int PhKvBar::HideColumns(float durationMs, float delayMs) { return FadeColumns(0.0f, durationMs, delayMs); }

int PhKvBar::AnimateFocusItemsColor2(float value, float durationMs, float delayMs) {
    PhKvList* c = GetColumn(m_focusColumn);
    return c != nullptr ? c->AnimateItemsColor2(value, durationMs, delayMs) : -1;
}

int PhKvBar::AnimateFocusItemsColors1And2(float value, float durationMs, float delayMs) {
    // The tints of all columns are started first, so a result of -1 for a missing focus column
    // does not mean that nothing changed.
    AnimateColumnsTints(value, durationMs, delayMs);
    PhKvList* c = GetColumn(m_focusColumn);
    return c != nullptr ? c->AnimateItemsColors1And2(value, durationMs, delayMs) : -1;
}

int PhKvBar::SetColumnBadges(int column, const SurfaceRef& badge, const SurfaceRef& badgeShadow,
                             const Vector4* offset, const Vector4* size, int frameCount, int framesPerStrip) {
    // The badge and gauge calls work on any column below the current count, shown or hidden. A
    // column out of range or gone gives -1; otherwise the item index is passed on as given and the
    // column's own result is returned.
    PhKvList* c = InUse(column);
    return c != nullptr ? c->SetItemsBadge(badge, badgeShadow, offset, size, frameCount, framesPerStrip) : -1;
}

int PhKvBar::ShowColumnItemBadge(int column, int item, float rate) {
    PhKvList* c = InUse(column);
    return c != nullptr ? c->ShowItemBadge(item, rate) : -1;
}

int PhKvBar::StopColumnItemBadgeFrames(int column, int item) {
    PhKvList* c = InUse(column);
    return c != nullptr ? c->StopItemBadgeFrames(item) : -1;
}

int PhKvBar::SetColumnItemGauge(int column, int item, float level) {
    PhKvList* c = InUse(column);
    return c != nullptr ? c->SetItemGauge(item, level) : -1;
}
