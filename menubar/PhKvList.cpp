// The menu bar column: the ring window over the list, layouts, focus moves with window sliding,
// inserts and queued removals, key handling and the routing of parameters, textures and strings
// to its items or its draw object.
//
// Callbacks fired here run outside code that may destroy the column, destroy items or call back
// into the column: every state change is made before the callback that announces it, the column
// is checked after each, and items are looked up again through the ring (a slot holds null once
// its item is gone).
#include "hux/KvList.h"

#include "hux/Format.h"
#include "hux/KvItem.h"

namespace {

// The address of this array is the type's identity: IsKindOf compares pointers, not characters, so
// the same text stored elsewhere would not match.
constexpr char kTypeName[] = "PhKvList";
constexpr uint32_t kDamped = 4;
// The upper 16 bits of an id or element name an entry. SetLayout and ForItems read 0xFFFF there as
// the whole window, so through them entry 65535 cannot be addressed alone.
constexpr int32_t kAllItems = 0xFFFF;
// Kept apart from -1, which the events use for "no entry" in an empty list. With -1 here,
// FireListEvent could not tell the two apart.
constexpr int32_t kNoRemoval = -2;
// Element ranges as the setters route them: 0 to 24 belong to an item, 27 with kVisibleParam is
// the child plane, and textures 32 to 35 stay in the column itself.
constexpr int kLastItemElement = 24;
constexpr int kColumnElement = 27;
constexpr int kFirstExtraTexture = 32;
constexpr int kLastExtraTexture = 35;
constexpr int kVisibleParam = 13;
constexpr int kSizeParam = 18;
constexpr int kColourParam = 19;
// Parameters 50 to 64 reach the items under the same number. Lower ones go to the base widget, and
// higher ones are handled by the column or refused.
constexpr int kFirstItemParam = 50;
constexpr int kLastItemParam = 64;
constexpr int kLayoutParam = 50;
constexpr int kKeyUp = 1;
constexpr int kKeyDown = 2;
constexpr int kKeyLeft = 3;
constexpr int kKeyRight = 4;
constexpr int kKeyEnter = 26;
constexpr int kKeyBack = 27;
constexpr int kKeyContext = 28;
constexpr uint32_t kRepeat = PhKeyParam::kRepeatFlag << PhKeyParam::kFlagsShift;
constexpr float kKeyMoveMs = 600.0f;
constexpr float kStepMs = 200.0f;
constexpr float kGlowOffMs = 10.0f;
constexpr float kFocusedDim = 0.55f;
constexpr float kWideGapNext = 15.0f;
// A hair below pi/2, as the single-precision word 0x3FC90FD8.
constexpr float kQuarterTurn = 1.570796f;
// Removal timers take ids from here on, one per queued removal, never one still running.
constexpr uint32_t kFirstRemovalTimer = 200;
// Ids run from 200 to 200 + 65535 and then wrap. NextRemovalTimerId skips those still in use.
constexpr uint32_t kRemovalTimerIds = 0x10000;

const Vector4 kOrigin{0.0f, 0.0f, 0.0f, 1.0f};

// Window shape of one layout: spacing, gaps, slots before and after the focus (-1: unchanged).
struct KvListLayout {
    // The gaps come on top of the spacing and open next to the focus. With type 1 the row above
    // rests 250 + 60 = 310 from the focus and the row below 250 + 0 = 250.
    float spacing, gapAbove, gapBelow;
    int32_t before, after;
    bool rotated;
};

// Returns false for the layout types that change nothing.
bool KvListLayoutOf(uint32_t type, KvListLayout* out) {
    // Shapes with -1 keep the window they find and change the distances alone. An unknown type
    // leaves *out unwritten, so the caller may read it after a true result only.
    switch (type) {
    case 0: case 2: *out = {250.0f, 250.0f, 0.0f, 2, 2, false}; return true;
    case 1: *out = {250.0f, 60.0f, 0.0f, 2, 3, false}; return true;
    case 3: *out = {45.0f, 10.0f, 10.0f, 3, 3, false}; return true;
    case 4: case 14: case 15: case 16: case 17: *out = {54.0f, 13.0f, 13.0f, 3, 3, false}; return true;
    case 5: *out = {43.0f, 17.0f, 17.0f, 3, 3, false}; return true;
    case 6: *out = {40.0f, 45.0f, 45.0f, 3, 3, false}; return true;
    case 7: *out = {54.0f, 13.1f, 13.0f, 3, 3, false}; return true;
    case 8: case 13: case 18: *out = {45.0f, 30.5f, 30.5f, -1, -1, false}; return true;
    case 9: *out = {56.0f, 0.0f, 0.0f, 5, 5, true}; return true;
    case 12: *out = {89.0f, 0.0f, 0.0f, 4, 4, true}; return true;
    case 19: *out = {60.0f, 0.0f, 0.0f, 3, 3, true}; return true;
    default: return false;
    }
}

Vector4 KvListSplat(float v) { return {v, v, v, v}; }
Vector4 KvListTint(float v) { return {1.0f, 1.0f, 1.0f, v}; }

// Moves node right before `before` in the same list (both linked, node != before).
template <class NodeT>
void KvListRelink(NodeT* node, NodeT* before) {
    // Already in place, nothing to do. Going on with before == node->next would be harmless, but
    // with node == before the node would end up linked to itself.
    if (node == before || node->next == before) return;
    node->prev->next = node->next;
    node->next->prev = node->prev;
    // The node is out of the list by now, so before->prev is its true neighbour. It must be read
    // here, ahead of the line that overwrites it. No node is made or freed: a Node* held by a
    // caller stays valid and keeps its item.
    node->next = before;
    node->prev = before->prev;
    before->prev->next = node;
    before->prev = node;
}

}  // namespace

// ---- construction

PhKvList::PhKvList(PhWidget* parent, PhDrawObject* drawObject) : PhWidget(parent, drawObject) {
    if (drawObject == nullptr) {
        // The draw object needs its owner, which exists only now: it replaces the plain default.
        auto* draw = new PhKvListDraw(this);
        if (draw != nullptr) SetDrawObject(draw);
    }
    // Parent of the ring items. Moving this one plane scrolls the whole list, while the items keep
    // positions that depend on their entry number.
    m_childPlane = new PhWidget(this, nullptr);
    if (m_childPlane != nullptr) {
        m_childPlane->m_name.Assign("kvlist_orig");
        m_childPlane->SetCallback(PhCallbackId::kDestroyed, OnChildPlaneDestroyed, this);
    }
    m_drawBeforeChildren = 0;  // the header draws over the items
    InvalidateScene();
    // Builds the first window, 2 + 1 + 2 = 5 slots. It has to come after the plane is made:
    // without a plane BuildWindow makes no items and the window stays empty.
    SetLayout(0, kAllItems);
    m_categories |= PhCategory::kFocusable;
}

const char* PhKvList::StaticTypeName() { return kTypeName; }
// A match needs the pointer that StaticTypeName returns. Other ids go up the chain of base
// classes.
bool PhKvList::IsKindOf(const char* typeId) const { return typeId == kTypeName || PhWidget::IsKindOf(typeId); }
const char* PhKvList::GetTypeName() const { return kTypeName; }

PhKvList::~PhKvList() {
    // The items die with the child plane after this; nothing of theirs may call back here.
    for (Node* node = m_window.First(); node != nullptr && node != m_window.End(); node = node->next) {
        PhKvItem* item = LiveItem(node->value);
        if (item == nullptr) continue;
        item->SetCallback(PhCallbackId::kShown, nullptr, nullptr);
        item->SetCallback(PhCallbackId::kDestroyed, nullptr, nullptr);
    }
    // OnChildPlaneDestroyed would otherwise be called with this column as its user pointer once
    // the derived part is gone.
    if (PhWidget* plane = LivePlane()) plane->SetCallback(PhCallbackId::kDestroyed, nullptr, nullptr);
}

// ---- ring

PhWidget* PhKvList::LivePlane() const {
    // A plane counts as live when it is not destroyed and still hangs among the column's children.
    // Callers ask again after callbacks instead of keeping the pointer, and treat null as "no
    // items".
    if (m_childPlane == nullptr || m_childPlane->IsDestroyed()) return nullptr;
    for (int32_t i = 0; i < m_children.Count(); ++i) {
        if (m_children[i] == m_childPlane) return m_childPlane;
    }
    return nullptr;
}

PhKvItem* PhKvList::LiveItem(PhKvItem* item) const {
    // Only an item still on our plane is trusted (one deleted without Destroy has left it), and
    // nothing of it is read before that is known.
    PhWidget* plane = LivePlane();
    if (item == nullptr || plane == nullptr) return nullptr;
    for (int32_t i = 0; i < plane->GetChildCount(); ++i) {
        if (plane->GetChildAt(i) == item) return item->IsDestroyed() ? nullptr : item;
    }
    return nullptr;
}

// Walks from the head, so slot 0 is the topmost row. Ring nodes past m_windowSize are left over
// from a larger layout and count as outside. The node returned may hold a null item.
PhKvList::Node* PhKvList::NodeAtSlot(int32_t slot) const {
    if (slot < 0 || slot >= m_windowSize || slot >= m_window.Count()) return nullptr;
    Node* node = m_window.First();
    for (int32_t i = 0; i < slot; ++i) node = node->next;
    return node;
}

PhKvItem* PhKvList::ItemAtSlot(int32_t slot) const {
    Node* node = NodeAtSlot(slot);
    return node != nullptr ? LiveItem(node->value) : nullptr;
}

// The rule that ties everything together: slot i shows entry F - S + i, with F the focus index and
// S the focus slot. With F = 5, S = 2 and a window of 6, entry 4 is in slot 1 and entry 9 would be
// in slot 6, so it gives -1. The sum is done in 64 bits so that a huge index cannot overflow.
int32_t PhKvList::SlotOf(int32_t index) const {
    const int64_t slot = static_cast<int64_t>(index) + m_focusSlot - m_focusIndex;
    return slot >= 0 && slot < m_windowSize ? static_cast<int32_t>(slot) : -1;
}

// Looks at the window, not at the entry count: a hidden row beyond the end of the list has a
// number too and is returned. Callers that must not touch such a row compare the index with
// m_itemCount first.
PhKvItem* PhKvList::ItemOf(int32_t index) const { return ItemAtSlot(SlotOf(index)); }

// The search stops at the window's size, so an item parked behind it gives -1, like one that is
// not in the ring.
int32_t PhKvList::SlotOfItem(const PhKvItem* item) const {
    int32_t slot = 0;
    for (Node* node = m_window.First(); node != nullptr && node != m_window.End() && slot < m_windowSize;
         node = node->next, ++slot) {
        if (node->value == item) return slot;
    }
    return -1;
}

// Rotates an item to another row by relinking its node. In a ring A B C D, moving D to slot 0 puts
// it before A; moving A to slot 3 walks B, C, D to the end mark and puts A last. A slot beyond the
// ring also means last.
void PhKvList::MoveNodeToSlot(Node* node, int32_t slot) {
    if (node == nullptr || m_window.Count() == 0) return;
    // The slot counts the other nodes, as if node had left the ring already.
    Node* before = m_window.First();
    if (before == node) before = before->next;
    for (int32_t i = 0; i < slot && before != m_window.End(); ++i) {
        before = before->next;
        // The moving node must not be counted, or a move downwards would end one slot short.
        if (before == node) before = before->next;
    }
    KvListRelink(node, before);
}

// Sets the window to before + 1 + after slots. The ring grows but does not shrink: surplus items
// are hidden and used again by a later, larger layout.
void PhKvList::BuildWindow(int32_t before, int32_t after) {
    const int32_t wanted = before + after + 1;
    PhWidget* plane = LivePlane();
    // Slots whose item was destroyed get a new one; the ring grows to the largest window asked.
    for (Node* node = m_window.First(); plane != nullptr && node != m_window.End(); node = node->next) {
        // The item may come back null when it cannot be made. The slot then stays empty and the
        // lookups skip it.
        if (LiveItem(node->value) == nullptr) node->value = NewItem(plane);
    }
    while (plane != nullptr && m_window.Count() < wanted) {
        PhKvItem* item = NewItem(plane);
        if (item == nullptr) break;
        if (!m_window.PushBack(item)) {
            // The item is already a child of the plane. Without a ring node nobody would place or
            // hide it, so it is destroyed.
            item->Destroy();
            break;
        }
    }
    // What could not be made is left out: the window never holds more slots than the ring.
    m_windowSize = wanted <= m_window.Count() ? wanted : m_window.Count();
    // A short ring cuts the slots after the focus first. Wanting 2 + 1 + 3 and getting 4 gives 2
    // before and 1 after; getting 2 gives 1 before and 0 after.
    m_slotsBefore = before < m_windowSize ? before : (m_windowSize > 0 ? m_windowSize - 1 : 0);
    m_slotsAfter = m_windowSize > 0 ? m_windowSize - m_slotsBefore - 1 : 0;
    DeriveFocusSlot();
    char name[16];
    int32_t i = 0;
    for (Node* node = m_window.First(); node != nullptr && node != m_window.End(); node = node->next, ++i) {
        PhKvItem* item = LiveItem(node->value);
        if (item == nullptr) continue;
        if (i >= m_windowSize) {
            ShowItem(item, false);  // left over from a larger window
            continue;
        }
        qorHuxSnprintf(name, sizeof name, "item%d", i);
        // The name follows the slot at the time of building. Sliding the window later moves nodes
        // without renaming them.
        item->m_name.Assign(name);
        item->SetCallback(PhCallbackId::kShown, OnItemShown, this);
        // Column-wide values are kept in members so that items made now get what SetParamVector
        // and SetParamInt gave the earlier ones.
        item->SetParamVector(59, &m_itemParam59);
        item->SetParamInt(60, m_itemParam60);
    }
    Relayout(0.0f);
}

PhKvItem* PhKvList::NewItem(PhWidget* plane) {
    auto* item = new PhKvItem(plane, nullptr);
    if (item == nullptr) return nullptr;
    // Set as soon as the item exists, so that its ring slot is cleared however it comes to be
    // destroyed.
    item->SetCallback(PhCallbackId::kDestroyed, OnItemDestroyed, this);
    return item;
}

// Clears the slot but keeps the node: the other items hold their rows and the window its size.
// BuildWindow puts a new item in the empty slot.
int PhKvList::OnItemDestroyed(PhHandler* handler, PhEvent*, void* user) {
    auto* column = static_cast<PhKvList*>(user);
    List<PhKvItem*>& ring = column->m_window;
    for (Node* node = ring.First(); node != nullptr && node != ring.End(); node = node->next) {
        if (node->value == handler) node->value = nullptr;
    }
    return 0;
}

int PhKvList::OnChildPlaneDestroyed(PhHandler* handler, PhEvent*, void* user) {
    auto* column = static_cast<PhKvList*>(user);
    if (column->m_childPlane == handler) column->m_childPlane = nullptr;
    return 0;
}

// ---- layout

void PhKvList::DeriveFocusSlot() {
    // An empty list has no row to focus. Slot 0 keeps the index arithmetic valid until the first
    // insertion.
    if (m_itemCount <= 0 || m_windowSize <= 0) {
        m_focusSlot = 0;
        return;
    }
    // Near the top the focus walks through the slots instead of the list sliding. With 2 slots
    // before, 3 after and 10 entries, focus 1 sits in slot 1 and focus 5 in slot 2.
    if (m_focusIndex < m_slotsBefore) {
        m_focusSlot = m_focusIndex;
    } else if (m_itemCount - m_focusIndex - 1 < m_slotsAfter) {
        // Near the end the last entry is held in the last slot: focus 8 of 10 in a window of 6
        // gives 8 + 6 - 10 = 4. A list shorter than the window gives a first entry below 0 here (3
        // entries, focus 2: slot 5, first -3). Relayout hides those rows.
        m_focusSlot = m_focusIndex + m_windowSize - m_itemCount;
    } else {
        m_focusSlot = m_slotsBefore;
    }
}

// Resting height of a slot on the child plane, y growing upwards. The sum comes down to -index *
// spacing plus the gap of its side, so a row keeps its height while it stays on the same side of
// the focus. For spacing 250, F = 5, S = 2 and a gap above of 60, slot 1 rests at 250 - 1250 + 60
// = -940.
float PhKvList::SlotY(int32_t slot) const {
    float y = static_cast<float>(m_focusSlot - slot) * m_spacing - static_cast<float>(m_focusIndex) * m_spacing;
    if (slot < m_focusSlot) y += m_gapAbove + m_extraGap;
    if (slot > m_focusSlot) y -= m_gapBelow + m_extraGap;
    // This gap opens directly below the focus and is taken from that one row. Rows further down do
    // not make way for it.
    if (slot == m_focusSlot + 1) y -= m_extraGapNext;
    return y;
}

// Both flags change together: the item's own drawing and that of its children are switched
// separately.
void PhKvList::ShowItem(PhKvItem* item, bool shown) {
    item->m_visible = shown ? 1 : 0;
    item->m_childrenVisible = shown ? 1 : 0;
    item->InvalidateScene();
}

// Places an item at once. The position animation is stopped so that one still running cannot carry
// the item off again.
void PhKvList::PutItem(PhKvItem* item, float y) {
    const Vector4 position{0.0f, y, 0.0f, 1.0f};
    item->SetPosition(&position, nullptr);
    item->StopAnimation(PhAnimId::kPosition);
}

// Accepts null, because callers pass the result of a slot lookup straight in.
void PhKvList::AnimateItemTo(PhKvItem* item, float y, float durationMs) {
    if (item == nullptr) return;
    const Vector4 position{0.0f, y, 0.0f, 1.0f};
    item->Animate(PhAnimId::kPosition, kDamped, &position, durationMs, 0.0f);
}

// The plane rests at F * spacing, which cancels the -F * spacing in SlotY. The focused row thus
// comes to the column's own origin whatever entry it shows.
void PhKvList::AnimatePlane(float durationMs) {
    PhWidget* plane = LivePlane();
    if (plane == nullptr) return;
    const Vector4 position{0.0f, static_cast<float>(m_focusIndex) * m_spacing, 0.0f, 1.0f};
    plane->Animate(PhAnimId::kPosition, kDamped, &position, durationMs, 0.0f);
}

// Brings the whole window in line with F, S, the entry count and the gaps. These must be final
// before the call. It moves and shows the items but does not ask the owner for content; that is
// done by the scroll-in events.
void PhKvList::Relayout(float durationMs) {
    AnimatePlane(durationMs);
    for (int32_t i = 0; i < m_windowSize; ++i) {
        PhKvItem* item = ItemAtSlot(i);
        if (item == nullptr) continue;
        AnimateItemTo(item, SlotY(i), durationMs);
        const int32_t index = m_focusIndex - m_focusSlot + i;
        if (index < 0 || index >= m_itemCount) {
            // A slot before the first or after the last entry is emptied as well as hidden, so
            // that no old content shows if the slot is used later.
            item->Reset(1);
            ShowItem(item, false);
            continue;
        }
        ShowItem(item, true);
        if (i == m_focusSlot) {
            // The focused look follows the slot, while the glow also needs the column itself to
            // have the focus. AnimateOpen clears m_columnFocused before its Relayout for this
            // reason.
            item->AnimateFocusIn(durationMs, 0.0f);
            if (m_columnFocused) item->StartGlowPulse(durationMs);
            item->StartTickers();
        } else {
            item->AnimateFocusOut(durationMs, 0.0f);
            if (m_columnFocused) item->StopGlow(kGlowOffMs);
            item->StopTickers();
        }
    }
}

// Turns the column a quarter and its items a quarter back, so that the list runs sideways with the
// items upright. The items must exist, so it follows BuildWindow.
void PhKvList::SetRotated() {
    const Vector4 column{0.0f, 0.0f, kQuarterTurn, 1.0f};
    SetRotation(&column, nullptr, 0);
    StopAnimation(PhAnimId::kRotation);
    const Vector4 item{0.0f, 0.0f, -kQuarterTurn, 1.0f};
    for (int32_t i = 0; i < m_windowSize; ++i) {
        if (PhKvItem* it = ItemAtSlot(i)) {
            it->SetRotation(&item, nullptr, 0);
            it->StopAnimation(PhAnimId::kRotation);
        }
    }
}

// The lower 16 bits of the type choose the window shape, but the items get the whole value. Index
// picks who receives it: kAllItems for the window, otherwise one entry. The spacing and the window
// belong to the column and change in both cases.
int PhKvList::SetLayout(int32_t type, int32_t index) {
    KvListLayout layout;
    const uint32_t low = static_cast<uint32_t>(type) & 0xFFFF;
    if (KvListLayoutOf(low, &layout)) {
        m_spacing = layout.spacing;
        m_gapAbove = layout.gapAbove;
        m_gapBelow = layout.gapBelow;
        if (layout.before >= 0) BuildWindow(layout.before, layout.after);
        if (layout.rotated) {
            SetRotated();
            // Type 9 gives up the focus. The other rotated layouts keep it and are steered with
            // the swapped keys, since their rows now run from side to side.
            if (low == 9) {
                m_categories &= ~PhCategory::kFocusable;
            } else {
                m_upDownOnLeftRight = 1;
            }
        }
    }
    if (index == kAllItems) {
        int result = 0;
        for (int32_t i = 0; i < m_windowSize; ++i) {
            if (PhKvItem* item = ItemAtSlot(i)) result |= item->SetParamInt(kLayoutParam, type);
        }
        return result;
    }
    PhKvItem* item = ItemOf(index);
    // An entry outside the window gives 0 here, not an error, although the column's own shape has
    // been changed.
    return item != nullptr ? item->SetParamInt(kLayoutParam, type) : 0;
}

// ---- set-up

int PhKvList::SetItemCount(int32_t count) {
    // A negative count is refused with -1 and changes nothing.
    if (count < 0) return -1;
    m_itemCount = count;
    // A new count starts at the top again. This call also derives the slot, lays the window out
    // and asks the owner to fill the visible entries.
    SetFocusIndex(0);
    return 0;
}

// Jumps without animation. An index of -1 keeps the present focus and just fits it to the list,
// anything lower means 0, and one past the end means the last entry: 12 in a list of 10 gives 9.
int PhKvList::SetFocusIndex(int32_t index) {
    if (index < -1) {
        m_focusIndex = 0;
    } else if (index >= 0) {
        m_focusIndex = index < m_itemCount ? index : m_itemCount - 1;
    }
    // An empty list keeps F = S = 0 whatever the index.
    if (m_itemCount <= 0 || m_focusIndex < 0) m_focusIndex = 0;
    if (m_focusIndex >= m_itemCount && m_itemCount > 0) m_focusIndex = m_itemCount - 1;
    // Slot first, then layout, then content: both steps that follow compute entry numbers from F -
    // S.
    DeriveFocusSlot();
    Relayout(0.0f);
    return RefreshItems();
}

// Returns the old flags so that a caller can put them back. OnKeyEvent is what reads them; MoveUp
// and MoveDown called directly ignore them.
uint32_t PhKvList::SetKeyLocks(uint32_t flags) {
    const uint32_t old = m_keyLocks;
    m_keyLocks = flags;
    return old;
}

// Has the owner fill one entry again by announcing it as scrolled in. Entries outside the list or
// the window are passed over.
int PhKvList::RefreshItem(int32_t index) {
    PhKvItem* item = index >= 0 && index < m_itemCount ? ItemOf(index) : nullptr;
    if (item == nullptr) return 0;
    // The item is emptied before the event, because the owner fills it from inside the callback.
    // Other than the focused one, items are reset with 1.
    item->Reset(index != m_focusIndex ? 1 : 0);
    FireListEvent(KvListCallback::kScrollIn, nullptr, index);
    return 0;
}

int PhKvList::RefreshItems() {
    // Bounds are read again after each fill: the owner may change the list meanwhile.
    for (int32_t index = m_focusIndex - m_focusSlot < 0 ? 0 : m_focusIndex - m_focusSlot; !IsDestroyed(); ++index) {
        const int32_t last = m_focusIndex - m_focusSlot + m_windowSize - 1;
        if (index > last || index >= m_itemCount) break;
        RefreshItem(index);
    }
    return 0;
}

PhKvItem* PhKvList::GetItem(int32_t index) { return ItemOf(index); }

// ---- events

bool PhKvList::Fire(uint32_t id, PhEvent* event, int32_t word0) {
    // An input event passed in is used again as the notification and its payload overwritten;
    // without one a temporary event is built. False means that the column was destroyed in the
    // callback, and the caller must leave at once.
    if (event != nullptr) {
        event->m_payload[0] = word0;
        FireCallback(id, event);
    } else {
        PhEvent note(PhEventCode::kNotification, PhEventBits::kInput, 0, word0, 0, 0, 0);
        FireCallback(id, &note);
    }
    return !IsDestroyed();
}

// Reports the new and the old focus in two payload words. The numbers go out as they are, without
// the shift FireListEvent makes for a pending removal.
bool PhKvList::FireCursorMove(PhEvent* event, int32_t now, int32_t before) {
    if (event != nullptr) {
        event->m_payload[0] = now;
        event->m_payload[1] = before;
        FireCallback(KvListCallback::kCursorMove, event);
    } else {
        PhEvent note(PhEventCode::kNotification, PhEventBits::kInput, 0, now, before, 0, 0);
        FireCallback(KvListCallback::kCursorMove, &note);
    }
    return !IsDestroyed();
}

bool PhKvList::FireListEvent(uint32_t id, PhEvent* event, int32_t index) {
    // While a removal animates, its entry is already gone for the owner.
    if (m_pendingRemoval != kNoRemoval) {
        if (index == m_pendingRemoval) return !IsDestroyed();
        // With entry 3 being removed, the column's entry 5 is already number 4 for the owner.
        // RaiseOverPending does the opposite for calls coming in.
        if (index > m_pendingRemoval) --index;
    }
    return Fire(id, event, index);
}

// Tells the owner which entry an item shows and how many title lines it has. The slot is looked up
// when the event comes, because sliding may have given the item another entry.
int PhKvList::OnItemShown(PhHandler* handler, PhEvent*, void* user) {
    auto* column = static_cast<PhKvList*>(user);
    auto* item = column->LiveItem(static_cast<PhKvItem*>(static_cast<PhWidget*>(handler)));
    // The item may have been destroyed or lie behind the window. It then shows no entry and there
    // is nothing to report.
    const int32_t slot = item != nullptr ? column->SlotOfItem(item) : -1;
    if (slot < 0) return 0;
    int32_t index = column->m_focusIndex - column->m_focusSlot + slot;
    if (column->m_pendingRemoval >= 0 && index > column->m_pendingRemoval) --index;
    const int32_t lines = item->GetTextLineCount(KvElement::kTitle);
    PhEvent note(PhEventCode::kNotification, PhEventBits::kInput, 0, index, lines, 0, 0);
    column->FireCallback(KvListCallback::kItemShown, &note);
    return 0;
}

// ---- navigation

int PhKvList::MoveUp(PhEvent* event, float durationMs) {
    // Nothing above: 0 comes back without an event.
    if (m_focusIndex <= 0) return 0;
    return Step(event, durationMs, -1);
}

int PhKvList::MoveDown(PhEvent* event, float durationMs) {
    // At the end the result is the last index, -1 for an empty list. A step that was made returns
    // 0, so the value cannot serve as the new focus.
    if (m_focusIndex >= m_itemCount - 1) return m_itemCount - 1;
    return Step(event, durationMs, 1);
}

// Moves the focus by one row, -1 or 1; the callers have checked that the entry exists. Row heights
// depend on the entry number and the side of the focus, so just the old and the new focused row
// need a new height, while the plane carries the rest.
int PhKvList::Step(PhEvent* event, float durationMs, int32_t step) {
    if (PhKvItem* focused = ItemAtSlot(m_focusSlot)) {
        if (m_columnFocused) focused->StopGlow(kGlowOffMs);
        focused->StopTickers();
        // The change of look takes the fixed 200 ms, while the movement below takes the caller's
        // time, 600 ms for keys.
        focused->AnimateFocusOut(kStepMs, 0.0f);
    }
    if (PhKvItem* next = ItemAtSlot(m_focusSlot + step)) {
        next->AnimateFocusIn(kStepMs, 0.0f);
        if (m_columnFocused) next->StartGlowPulse(durationMs);
        next->StartTickers();
    }
    const int32_t old = m_focusIndex;
    m_focusIndex += step;
    // Index and slot move together, so F - S and with it the content of each slot stay the same.
    // SlideWindow then brings the slot back to its usual place if the list allows it.
    m_focusSlot += step;
    // The scroll events may have destroyed the column. After false no member is touched.
    if (!SlideWindow(event)) return 0;
    AnimatePlane(durationMs);
    // The new focus at the origin, the row it left a row and a gap away.
    const float y = -static_cast<float>(m_focusIndex) * m_spacing;
    // Going up leaves the old row below the focus, going down leaves it above. These are the
    // heights SlotY gives for those neighbours without the extra gaps.
    const float left = step < 0 ? -(m_spacing + m_gapBelow) : m_spacing + m_gapAbove;
    // Looked up again by slot: the window may have slid, and a listener may have destroyed the
    // item.
    AnimateItemTo(ItemAtSlot(m_focusSlot), y, durationMs);
    AnimateItemTo(ItemAtSlot(m_focusSlot - step), y + left, durationMs);
    FireCursorMove(event, m_focusIndex, old);
    return 0;
}

// After a step, recycles at most one item from one end of the window to the other. Returns false
// when a callback destroyed the column; a step that needs no slide returns true.
bool PhKvList::SlideWindow(PhEvent* event) {
    const int32_t f = m_focusIndex;
    int32_t out = 0;
    int32_t in = 0;
    if (f - m_slotsBefore >= 0 && m_focusSlot + m_slotsAfter < m_windowSize - 1) {
        // Too many slots below the focus and an entry above the window: last item to the top.
        Node* node = NodeAtSlot(m_windowSize - 1);
        if (node == nullptr) return true;
        if (PhKvItem* item = LiveItem(node->value)) {
            // The new top row is placed at its resting height before it shows, so that it does not
            // fly in from the other end. It is emptied now, and the owner fills it on the
            // scroll-in event below.
            PutItem(item, -static_cast<float>(f - m_slotsBefore) * m_spacing + m_gapAbove);
            item->Reset(1);
            item->AnimateFocusOut(0.0f, 0.0f);
            ShowItem(item, true);
        }
        MoveNodeToSlot(node, 0);
        ++m_focusSlot;
        // Numbers from the window before and after. Moving up from 5 to 4 with 2 slots before and
        // 3 after turns entries 3 to 8 into 2 to 7: 8 goes out, 2 comes in.
        out = f + m_slotsAfter + 1;
        in = f - m_slotsBefore;
    } else if (f + m_slotsAfter < m_itemCount && m_focusSlot - m_slotsBefore > 0) {
        // The opposite case, with an entry below the window: the first item goes to the bottom.
        // Moving down from 5 to 6 with the same shape turns 3 to 8 into 4 to 9, so 3 goes out and
        // 9 comes in.
        Node* node = NodeAtSlot(0);
        if (node == nullptr) return true;
        if (PhKvItem* item = LiveItem(node->value)) {
            // With no slots after the focus the incoming row is the focus itself, which takes no
            // gap.
            const float gap = m_slotsAfter != 0 ? m_gapBelow : 0.0f;
            PutItem(item, -static_cast<float>(f + m_slotsAfter) * m_spacing - gap);
            item->Reset(1);
            item->AnimateFocusOut(0.0f, 0.0f);
            ShowItem(item, true);
        }
        MoveNodeToSlot(node, m_windowSize - 1);
        --m_focusSlot;
        out = f - m_slotsBefore - 1;
        in = f + m_slotsAfter;
    } else {
        return true;
    }
    // Ring and focus slot are final by now, so a listener that looks items up finds the new
    // arrangement. The second event is dropped if the first one destroyed the column.
    return FireListEvent(KvListCallback::kScrollOut, event, out) &&
           FireListEvent(KvListCallback::kScrollIn, event, in);
}

// ---- editing

int32_t PhKvList::RaiseOverQueued(int32_t index) const {
    int32_t raised = index;
    // Turns an owner's number into the column's while removals wait: the owner has dropped those
    // entries, but their items still show. With 3 queued, the owner's 3 is the column's 4. Each
    // queued number is compared with the index passed in, not with the raised one.
    for (auto* node = m_removalQueue.First(); node != nullptr && node != m_removalQueue.End(); node = node->next) {
        if (node->value <= index) ++raised;
    }
    return raised;
}

// Tries the ids in turn from the last one given out, so an id is not used again right away. 0
// means that none is free; it cannot be a valid id, as these start at 200.
uint32_t PhKvList::NextRemovalTimerId() {
    for (uint32_t tries = 0; tries < kRemovalTimerIds; ++tries) {
        const uint32_t id = kFirstRemovalTimer + m_removalTimerSerial;
        m_removalTimerSerial = (m_removalTimerSerial + 1) % kRemovalTimerIds;
        if (!IsAnimating(id)) return id;
    }
    return 0;
}

// The timer does not say which entry it stands for: whichever fires, the oldest queued removal is
// finished.
int PhKvList::OnRemovalTimer(PhHandler*, AnimValue*, uint32_t, void* user) {
    auto* column = static_cast<PhKvList*>(user);
    auto* oldest = column->m_removalQueue.First();
    if (oldest == nullptr || oldest == column->m_removalQueue.End()) return 0;
    const int32_t index = oldest->value;
    // Taken off the queue before finishing, because FinishRemoveItem reads the queue to decide
    // which removal is still pending.
    column->m_removalQueue.PopFront();
    column->FinishRemoveItem(index);
    return 0;
}

// Removes an entry in two steps: the owner hears of it and the icon shrinks now, and the row
// closes up in FinishRemoveItem when the timer fires. Until then m_itemCount still includes the
// entry.
int PhKvList::RemoveItem(int32_t index, float durationMs) {
    if (index < 0 || index >= m_itemCount) return 0;
    const int32_t first = m_focusIndex - m_focusSlot;
    // Entries outside the window have nothing to animate and are dropped at once.
    if (index < first || index > first + m_windowSize - 1) return FinishRemoveItem(index);
    // Must come before m_pendingRemoval is set, or FireListEvent would swallow the event for this
    // very entry.
    if (!FireListEvent(KvListCallback::kScrollOut, nullptr, index)) return 0;
    if (PhKvItem* item = ItemOf(RaiseOverQueued(index))) item->ZoomIcon(&kOrigin, durationMs, 0.0f);
    m_pendingRemoval = index;
    if (durationMs <= 0.0f) return FinishRemoveItem(index);
    const uint32_t id = NextRemovalTimerId();
    // Without a free timer id or room in the queue the removal is carried out immediately.
    if (id == 0 || !m_removalQueue.PushBack(index)) return FinishRemoveItem(index);
    if (StartTimer(id, OnRemovalTimer, this, durationMs) < 0) {
        // No timer (animations suspended): the removal cannot wait for one.
        m_removalQueue.PopBack();
        return FinishRemoveItem(index);
    }
    return 0;
}

int PhKvList::FinishRemoveItem(int32_t index) {
    // A removal still queued stays pending, so that the events keep skipping its entry.
    auto* newest = m_removalQueue.Last();
    // The newest queued removal takes over the pending mark. It is set before any event fires
    // below.
    m_pendingRemoval = m_removalQueue.Count() > 0 ? newest->value : kNoRemoval;
    if (index < 0 || index >= m_itemCount) return 0;
    const int32_t first = m_focusIndex - m_focusSlot;
    const int32_t last = first + m_windowSize - 1;
    // An entry above the window: the focus number drops with the count and the slot stays, so the
    // slots show the same entries under numbers one lower.
    if (index < first) {
        --m_focusIndex;
        --m_itemCount;
        Relayout(kStepMs);
    } else if (index > last) {
        --m_itemCount;
    } else {
        Node* node = NodeAtSlot(index - first);
        PhKvItem* item = node != nullptr ? LiveItem(node->value) : nullptr;
        if (item != nullptr) item->Reset(1);
        const int32_t oldFocus = m_focusIndex;
        const bool focused = index == m_focusIndex;
        // The gap is closed from above when the entry lies before the focus or is the focused last
        // one. Otherwise the rows below move up, and a removed focus passes to the entry that
        // followed.
        const bool fromTop = index < m_focusIndex || (focused && m_focusIndex == m_itemCount - 1);
        const float extra = m_gapBelow + m_extraGap;
        if (fromTop) {
            float y = static_cast<float>(m_focusSlot - 1) * m_spacing - static_cast<float>(m_focusIndex) * m_spacing;
            if (m_focusSlot > 0) y += m_gapAbove + m_extraGap;
            if (item != nullptr) PutItem(item, y);
            MoveNodeToSlot(node, 0);
            --m_focusIndex;
            --m_itemCount;
        } else {
            // One row below the last slot, from where the recycled item slides up into place.
            // SlotY would give this height for a slot numbered m_windowSize, hence the extra gap
            // below the focus.
            float y = static_cast<float>(m_focusSlot - m_windowSize) * m_spacing -
                      static_cast<float>(m_focusIndex) * m_spacing - extra;
            // The focus is in the last slot, so this extra row is the one directly under it and
            // takes that gap as well.
            if (m_windowSize == m_focusSlot + 1) y -= m_extraGapNext;
            if (item != nullptr) PutItem(item, y);
            MoveNodeToSlot(node, m_windowSize - 1);
            --m_itemCount;
        }
        const bool emptied = m_itemCount == 0;
        // Removing the only entry has just brought the focus to -1. It goes back to 0 before
        // Relayout and the lookups use it.
        if (emptied) m_focusIndex = m_focusSlot = 0;
        Relayout(kStepMs);
        // The entry that came into view at the end where the item was put. With focus 5 in slot 2
        // of 6, removing 4 brings in 4 - 2 = 2, and removing 6 brings in 3 + 5 = 8, if the list is
        // that long.
        const int32_t fill = fromTop ? m_focusIndex - m_focusSlot : m_focusIndex - m_focusSlot + m_windowSize - 1;
        if (!emptied && fill >= 0 && fill < m_itemCount) {
            if (!FireListEvent(KvListCallback::kScrollIn, nullptr, fill)) return 0;
        }
        // From the bottom the number stays and another entry is behind it, so 5 is reported as
        // moved from 5 to 5. Removing the last of 10 gives 8 from 9, and removing the only entry
        // gives -1 from 0.
        if (focused) FireCursorMove(nullptr, fromTop ? oldFocus - 1 : oldFocus, oldFocus);
        return 0;
    }
    if (m_itemCount == 0) m_focusIndex = m_focusSlot = 0;
    return 0;
}

// Inserts before the entry at index; index == count appends. The cases below choose which item to
// recycle and whether focus or slot changes, with the focus staying on its entry. After that the
// numbers are shifted, the events sent and the new item placed.
int PhKvList::InsertItem(int32_t index, float durationMs) {
    if (index < 0 || index > m_itemCount) return 0;
    const int32_t f = m_focusIndex;
    const int32_t s = m_focusSlot;
    const int32_t n = m_itemCount;
    const int32_t w = m_windowSize;
    const int32_t first = f - s;
    const int32_t last = first + w - 1;
    Node* node = nullptr;
    bool settle = false;  // the entry shows where the child plane will come to rest
    // Entry that leaves the window, under the number it had before the insertion. -1 means that no
    // item showing an entry was taken.
    int32_t out = -1;
    // First entry: the plane goes straight to its rest for focus 0, so the entry does not slide in
    // from an old scroll position.
    if (n == 0) {
        if (PhWidget* plane = LivePlane()) {
            plane->SetPosition(&kOrigin, nullptr);
            plane->StopAnimation(PhAnimId::kPosition);
        }
        m_focusIndex = m_focusSlot = 0;
        m_itemCount = 1;
        node = NodeAtSlot(0);
    } else if (index <= f && s >= m_slotsBefore && index <= first) {
        // Above the window: focus and count grow together, the slots keep their items and no item
        // is recycled.
        ++m_focusIndex;
        ++m_itemCount;
    } else if (index <= f && s < m_slotsBefore && w - s - 1 > m_slotsAfter) {
        // Near the top with spare slots below: the bottom item is taken and the focus moves down a
        // slot. Focus 1 in slot 1 of 6 becomes focus 2 in slot 2, and a new entry 0 lands in slot
        // 0.
        if (last < n) out = last;
        node = NodeAtSlot(w - 1);
        ++m_focusIndex;
        ++m_focusSlot;
        ++m_itemCount;
        settle = true;
    } else if (index <= f) {
        // Between the top of the window and the focus: the first item is taken and the slot stays.
        // With focus 5 in slot 2, inserting at 4 drops entry 3, and the window then shows 4 to 9.
        if (first >= 0) out = first;
        node = NodeAtSlot(0);
        ++m_focusIndex;
        ++m_itemCount;
        settle = true;
    } else if (index > last && w - s - 1 >= m_slotsAfter) {
        // Below the window, which stays as it is: no item to recycle and no relayout.
        ++m_itemCount;
        if (w - s - 1 == m_slotsAfter) {
            for (auto* q = m_removalQueue.First(); q != nullptr && q != m_removalQueue.End(); q = q->next) {
                if (q->value >= index) ++q->value;
            }
        }
        return 0;
    } else if (w - s - 1 < m_slotsAfter) {
        // Near the end, below the focus: the top item is taken and the focus moves up a slot. With
        // focus 8 of 10 in slot 4, inserting at 10 drops entry 4, and the new one lands in slot 10
        // - 8 + 3 = 5.
        if (first >= 0) out = first;
        node = NodeAtSlot(0);
        --m_focusSlot;
        ++m_itemCount;
    } else {
        // Below the focus inside a full window: the bottom item makes room. Where its slot was
        // past the end of the list, no entry leaves and out stays -1.
        if (last < n) out = last;
        node = NodeAtSlot(w - 1);
        ++m_itemCount;
    }
    if (node != nullptr) {
        // Worked out from the new focus index and slot, so it must follow the case above.
        int32_t slot = index - m_focusIndex + m_focusSlot;
        if (slot < 0) slot = 0;
        if (slot > w - 1) slot = w - 1;
        MoveNodeToSlot(node, slot);
    }
    for (auto* q = m_removalQueue.First(); q != nullptr && q != m_removalQueue.End(); q = q->next) {
        if (q->value >= index) ++q->value;
    }
    // No removal is -2, below any valid index, and so stays as it is. Queue and mark are shifted
    // before the events, because FireListEvent compares against them.
    if (m_pendingRemoval >= index) ++m_pendingRemoval;
    if (out >= 0 && !FireListEvent(KvListCallback::kScrollOut, nullptr, out)) return 0;
    if (node != nullptr) {
        // Emptied before the owner is told to fill it, as the scroll-in callback sets its texts
        // and textures.
        if (PhKvItem* item = LiveItem(node->value)) item->Reset(1);
        if (!FireListEvent(KvListCallback::kScrollIn, nullptr, index)) return 0;
        // The owner may have changed the list: the entry's item is looked up again.
        if (PhKvItem* item = ItemOf(index)) {
            item->AnimateFocusOut(0.0f, 0.0f);
            item->ZoomIcon(&kOrigin, 0.0f, 0.0f);
            float y = SlotY(index - m_focusIndex + m_focusSlot);
            PhWidget* plane = LivePlane();
            // The plane is still at its old height and will scroll by a row. Adding the distance
            // left, say 1500 - 1250 = 250, shows the entry now where it will stand at the end;
            // Relayout then moves item and plane together.
            if (settle && plane != nullptr) y += static_cast<float>(m_focusIndex) * m_spacing - plane->Position().y;
            PutItem(item, y);
            const Vector4 clear{1.0f, 1.0f, 1.0f, 0.0f};
            item->SetElementParamVector(KvElement::kLine, kColourParam, &clear);
        }
    }
    // Comes last, so that the items already in the window start from where they are and make room
    // for the new one.
    Relayout(durationMs);
    return 0;
}

// ---- keys

int PhKvList::OnKeyEvent(PhEvent* event) {
    if (event != nullptr && event->Code() == PhEventCode::kKeyDown) {
        // Key and repeat flag are read before anything fires, since Fire writes into this event's
        // payload.
        int key = static_cast<int>(event->Key());
        const bool repeat = (event->m_parameter & kRepeat) != 0;
        if (m_upDownOnLeftRight) {
            // Swaps the two axes for a column that runs sideways: left acts as up and right as
            // down, and the other way round. The locks below therefore apply to the swapped key.
            if (key == kKeyLeft || key == kKeyUp) key = key == kKeyLeft ? kKeyUp : kKeyLeft;
            else if (key == kKeyRight || key == kKeyDown) key = key == kKeyRight ? kKeyDown : kKeyRight;
        }
        bool alive = true;
        switch (key) {
        case kKeyUp:
            if (m_keyLocks & KvListKeyLock::kUp) break;
            // The sound is announced when there is an entry to move to, so holding the key at the
            // end stays silent. The callback may destroy the column, hence the check before
            // moving.
            if (m_focusIndex > 0) alive = Fire(KvListCallback::kCursorMoveSound, event, 0);
            if (alive) MoveUp(event, kKeyMoveMs);
            break;
        case kKeyDown:
            if (m_keyLocks & KvListKeyLock::kDown) break;
            if (m_focusIndex < m_itemCount - 1) alive = Fire(KvListCallback::kCursorMoveSound, event, 0);
            if (alive) MoveDown(event, kKeyMoveMs);
            break;
        case kKeyEnter:
            if (m_itemCount <= 0) {
                // An empty list still reports the push, with -1, and here a held key repeats it.
                // With entries a repeat is ignored, and the sound comes before the push.
                Fire(KvListCallback::kPush, event, -1);
            } else if (!repeat && Fire(KvListCallback::kPushSound, event, 0)) {
                FireListEvent(KvListCallback::kPush, event, m_focusIndex);
            }
            break;
        case kKeyBack:
            if (m_itemCount > 0 && !repeat) Fire(KvListCallback::kCancelSound, event, 0);
            break;
        case kKeyContext:
            // Goes out for an empty list too, with -1 in place of an index.
            if (!repeat) FireListEvent(KvListCallback::kContextMenu, event, m_itemCount > 0 ? m_focusIndex : -1);
            break;
        default:
            break;
        }
    }
    // The base handler sees the event even when the column has used the key. A null event also
    // ends up here.
    if (!IsDestroyed()) PhHandler::OnKeyEvent(event);
    return 1;
}

int PhKvList::OnFocusMove(PhEvent* event) {
    if (event == nullptr) return PhWidget::OnFocusMove(event);
    uint32_t direction = event->Key();
    if (m_upDownOnLeftRight) {
        // Same swap as in OnKeyEvent: 1 and 2 trade places with 3 and 4.
        static constexpr uint32_t kSwapped[5] = {0, 3, 4, 1, 2};
        if (direction >= 1 && direction <= 4) direction = kSwapped[direction];
    }
    if (direction == 1 || direction == 2) return 0;  // the column moves itself
    // A move out of the column carries the focused entry, or -1 for an empty list, for whoever
    // takes the focus next.
    if (direction == 3 || direction == 4) event->m_payload[0] = m_itemCount > 0 ? m_focusIndex : -1;
    return PhWidget::OnFocusMove(event);
}

// ---- column animations

int PhKvList::AnimateFocusIn(int32_t durationMs) { return AnimateFocusIn(static_cast<float>(durationMs)); }

int PhKvList::AnimateFocusIn(float durationMs) {
    const Vector4 dim = KvListSplat(kFocusedDim);
    Animate(KvListAnim::kFocusIn, kDamped, &dim, durationMs, 0.0f);
    FadeSidePlanes(0.0f, durationMs, 0.0f);
    const Vector4 side{10.0f, 0.0f, 0.0f, kFocusedDim};
    MoveSidePlanes(&side, durationMs, 0.0f);
    // Its Relayout runs before m_columnFocused is set, so for a column without focus it starts no
    // glow. The pulse is started below.
    CloseGap(durationMs);
    AnimateItemsColor2(kFocusedDim, durationMs, 0.0f);
    m_columnFocused = 1;
    if (m_itemCount >= 1) {
        if (PhKvItem* item = ItemAtSlot(m_focusSlot)) {
            item->StartGlowPulse(durationMs);
            item->StartTickers();
        }
    }
    return 0;
}

int PhKvList::AnimateFocusOut(float durationMs) {
    const Vector4 full = KvListSplat(1.0f);
    Animate(KvListAnim::kFocusOut, kDamped, &full, durationMs, 0.0f);
    if (m_itemCount >= 1) {
        PhKvItem* item = ItemAtSlot(m_focusSlot);
        if (item != nullptr && m_columnFocused) item->StopGlow(kGlowOffMs);
        if (item != nullptr) item->StopTickers();
        // No relayout here: the row under the focus closes up the next time one runs.
        m_extraGapNext = 0.0f;
    }
    // Also for an empty column, so that its first entry never pulses while unfocused.
    m_columnFocused = 0;
    return 0;
}

int PhKvList::AnimateOpen(float durationMs, float offsetX, float gap) {
    FadeSidePlanes(1.0f, durationMs, 0.0f);
    const Vector4 side{offsetX, 0.0f, 0.0f, 1.0f};
    // The side planes start to move after a fifth of the time, 40 ms of 200, while their fade
    // starts at once.
    MoveSidePlanes(&side, durationMs, durationMs / 5.0f);
    AnimateItemsColor2(0.5f, durationMs, 0.0f);
    if (m_itemCount >= 1) {
        PhKvItem* item = ItemAtSlot(m_focusSlot);
        if (item != nullptr && m_columnFocused) item->StopGlow(kGlowOffMs);
        // Cleared before Relayout, which would otherwise start the pulse on the focused item
        // again.
        m_columnFocused = 0;
        if (item != nullptr) item->StopTickers();
        m_extraGap = gap;
        m_extraGapNext = 0.0f;
        Relayout(durationMs);
        AnimateItemsColor5(0.0f, durationMs, 0.0f);
    }
    return 0;
}

int PhKvList::WidenGap(float durationMs) {
    // Cancels the gap above the focus and takes the same amount off the gap below. With 10 and 10
    // the rows end up evenly spaced; CloseGap sets the layout's own gaps again.
    m_extraGap = -m_gapAbove;
    AnimateItemsColor5(0.0f, durationMs, 0.0f);
    Relayout(durationMs);
    return 0;
}

int PhKvList::CloseGap(float durationMs) {
    m_extraGap = 0.0f;
    AnimateItemsColor5(1.0f, durationMs, 0.0f);
    Relayout(durationMs);
    return 0;
}

int PhKvList::AnimateItemOpen(int32_t index, uint8_t withOffset, uint8_t wideGap, float durationMs, float delayMs) {
    PhKvItem* item = ItemOf(index);
    if (item == nullptr) return 0;
    item->AnimateOpen(withOffset, durationMs, delayMs);
    m_extraGapNext = wideGap != 0 ? kWideGapNext : 0.0f;
    // The rows make way in half the time the item takes to open.
    Relayout(durationMs * 0.5f);
    return 0;
}

int PhKvList::AnimateItemClose(int32_t index, float durationMs, float delayMs) {
    PhKvItem* item = ItemOf(index);
    if (item == nullptr) return 0;
    item->AnimateClose(durationMs, delayMs);
    m_extraGapNext = 0.0f;
    Relayout(kStepMs);
    return 0;
}

int PhKvList::AnimateChildAlpha(float alpha, float durationMs, float delayMs) {
    PhWidget* plane = LivePlane();
    if (plane == nullptr) return -1;
    // The alpha is carried in the first component.
    const Vector4 target{alpha, 0.0f, 0.0f, 1.0f};
    return plane->Animate(PhAnimId::kAlpha, kDamped, &target, durationMs, delayMs);
}

int PhKvList::ShowChildPlane(float durationMs, float delayMs) { return AnimateChildAlpha(1.0f, durationMs, delayMs); }
int PhKvList::HideChildPlane(float durationMs, float delayMs) { return AnimateChildAlpha(0.0f, durationMs, delayMs); }

int PhKvList::FadeSidePlanes(float value, float durationMs, float delayMs) {
    const Vector4 target = KvListSplat(value);
    return Animate(KvListAnim::kSideOpacity, kDamped, &target, durationMs, delayMs);
}
int PhKvList::MoveSidePlanes(const Vector4* target, float durationMs, float delayMs) {
    return Animate(KvListAnim::kSidePosition, kDamped, target, durationMs, delayMs);
}
int PhKvList::AnimateTitleTint(float value, float durationMs, float delayMs) {
    const Vector4 target = KvListTint(value);
    return Animate(KvListAnim::kTitleTint, kDamped, &target, durationMs, delayMs);
}
int PhKvList::FadeHeader(float value, float durationMs, float delayMs) {
    const Vector4 target = KvListSplat(value);
    return Animate(KvListAnim::kFade, kDamped, &target, durationMs, delayMs);
}
int PhKvList::AnimateFocusedTint(const Vector4* target, float durationMs, float delayMs) {
    return Animate(KvListAnim::kFocusedTint, kDamped, target, durationMs, delayMs);
}
int PhKvList::AnimateUnfocusedTint(const Vector4* target, float durationMs, float delayMs) {
    return Animate(KvListAnim::kUnfocusedTint, kDamped, target, durationMs, delayMs);
}

int PhKvList::Animate(uint32_t id, uint32_t easing, const Vector4* target, float durationMs, float delayMs) {
    // Ids from kFirstDrawObjectId on are parameters of the draw object; lower ones animate the
    // widget itself. Without a draw object the higher ids fail with -1.
    if (id < PhAnimId::kFirstDrawObjectId) return PhWidget::Animate(id, easing, target, durationMs, delayMs);
    if (m_drawObject == nullptr) return -1;
    return m_drawObject->AnimateParam(id, easing, target, durationMs, delayMs);
}

// ---- parameters, textures and strings

template <class Fn>
int PhKvList::ForWindow(Fn fn) {
    // The results are joined with OR, so a single -1 makes the whole -1. Each item is looked up
    // just before its call, and the loop ends if one of these calls destroys the column.
    int result = 0;
    for (int32_t i = 0; i < m_windowSize && !IsDestroyed(); ++i) {
        if (PhKvItem* item = ItemAtSlot(i)) result |= fn(item);
    }
    return result;
}

template <class Fn>
int PhKvList::ForItems(int32_t index, int missing, Fn fn) {
    if (index == kAllItems) return ForWindow(fn);
    // One entry: `missing` is what the caller wants returned when it has no item in the window.
    PhKvItem* item = ItemOf(index);
    return item != nullptr ? fn(item) : missing;
}

namespace {
// The cast to unsigned keeps an upper half of 0xFFFF from turning into -1, which would not match
// kAllItems. 0x0003000A gives entry 3 and element 10.
int32_t KvListIndexOf(int element) { return static_cast<int32_t>(static_cast<uint32_t>(element) >> 16); }
int KvListLowOf(int element) { return static_cast<int>(static_cast<uint32_t>(element) & 0xFFFF); }
bool KvListItemParam(int id) { return id >= kFirstItemParam && id <= kLastItemParam; }
}  // namespace

int PhKvList::SetParamByte(int id, uint8_t value) {
    const int low = KvListLowOf(id);
    if (low < kFirstItemParam) return PhWidget::SetParamByte(low, value);
    if (KvListItemParam(low)) {
        return ForItems(KvListIndexOf(id), -1, [&](PhKvItem* item) { return item->SetParamByte(low, value); });
    }
    if (low == 73) {
        // Sets the flag alone, without starting or stopping a glow. The next Relayout or step acts
        // on it.
        m_columnFocused = value;
        return 0;
    }
    return -1;
}

int PhKvList::SetParamInt(int id, int32_t value) {
    const int low = KvListLowOf(id);
    if (low < kFirstItemParam) return PhWidget::SetParamInt(low, value);
    if (KvListItemParam(low)) {
        return ForItems(KvListIndexOf(id), -1, [&](PhKvItem* item) { return item->SetParamInt(low, value); });
    }
    switch (low) {
    case 68:
    case 69:
        // A focus slot outside the window would send every lookup past the ring.
        if (value < 0 || value >= m_windowSize) return -1;
        m_focusSlot = value;
        m_slotsBefore = low == 68 ? value : m_windowSize - value - 1;
        m_slotsAfter = low == 68 ? m_windowSize - value - 1 : value;
        return 0;
    case 71:
        return SetLayout(value, KvListIndexOf(id));
    case 82:
        // Remembered for items that BuildWindow makes or hands out later.
        m_itemParam60 = value;
        return ForWindow([&](PhKvItem* item) { return item->SetParamInt(60, value); });
    default:
        return -1;
    }
}

int PhKvList::SetParamFloat(int id, float value) {
    const int low = KvListLowOf(id);
    if (low < kFirstItemParam) return PhWidget::SetParamFloat(low, value);
    if (KvListItemParam(low)) {
        // Unlike the other setters this one drops the items' results: 0 comes back even when the
        // entry has no item.
        ForItems(KvListIndexOf(id), 0, [&](PhKvItem* item) { return item->SetParamFloat(low, value); });
        return 0;
    }
    switch (low) {
    case 65: m_spacing = value; break;
    case 66: m_gapAbove = value; break;
    case 67: m_gapBelow = value; break;
    default: return -1;
    }
    Relayout(0.0f);
    return 0;
}

int PhKvList::SetParamVector(int id, const Vector4* value) {
    const int low = KvListLowOf(id);
    if (low < kFirstItemParam) return PhWidget::SetParamVector(low, value);
    if (KvListItemParam(low)) {
        return ForItems(KvListIndexOf(id), -1, [&](PhKvItem* item) { return item->SetParamVector(low, value); });
    }
    switch (low) {
    case 76:
    case 77:
    case 79:
        return m_drawObject != nullptr ? m_drawObject->SetParamVector(low, value) : 0;
    case 80:
    case 81: {
        if (value == nullptr) return -1;
        Vector4& stored = low == 80 ? m_itemParam58 : m_itemParam59;
        stored = *value;
        const int itemId = low == 80 ? 58 : 59;
        // The items read a local copy, which stays the same through the loop even if a callback
        // sets this parameter again.
        const Vector4 copy = stored;
        ForWindow([&](PhKvItem* item) { return item->SetParamVector(itemId, &copy); });
        return 0;
    }
    default:
        return -1;
    }
}

int PhKvList::SetElementParamByte(int element, int id, uint8_t value) {
    const int e = KvListLowOf(element);
    if (e <= kLastItemElement) {
        return ForItems(KvListIndexOf(element), -1,
                        [&](PhKvItem* item) { return item->SetElementParamByte(e, id, value); });
    }
    if (e != kColumnElement) return 0;
    if (id == kVisibleParam) {
        if (PhWidget* plane = LivePlane()) {
            // Hides or shows the list without touching the items' own flags. A value other than 1
            // hides it.
            plane->m_visible = plane->m_childrenVisible = value == 1 ? 1 : 0;
            plane->InvalidateScene();
        }
        return 0;
    }
    return m_drawObject != nullptr ? m_drawObject->SetElementParamByte(element, id, value) : 0;
}

int PhKvList::SetElementParamInt(int element, int id, int32_t value) {
    const int e = KvListLowOf(element);
    if (e <= kLastItemElement) {
        return ForItems(KvListIndexOf(element), -1,
                        [&](PhKvItem* item) { return item->SetElementParamInt(e, id, value); });
    }
    return m_drawObject != nullptr ? m_drawObject->SetElementParamInt(e, id, value) : 0;
}

int PhKvList::SetElementParamFloat(int element, int id, float value) {
    const int e = KvListLowOf(element);
    if (e <= kLastItemElement) {
        return ForItems(KvListIndexOf(element), -1,
                        [&](PhKvItem* item) { return item->SetElementParamFloat(e, id, value); });
    }
    // Of the elements that are not an item's, the title alone takes float parameters. Others are
    // ignored with 0.
    if (e != KvListElement::kTitle || m_drawObject == nullptr) return 0;
    return m_drawObject->SetElementParamFloat(e, id, value);
}

int PhKvList::SetElementParamVector(int element, int id, const Vector4* value) {
    const int e = KvListLowOf(element);
    if (e <= kLastItemElement) {
        return ForItems(KvListIndexOf(element), -1,
                        [&](PhKvItem* item) { return item->SetElementParamVector(e, id, value); });
    }
    return m_drawObject != nullptr ? m_drawObject->SetElementParamVector(e, id, value) : 0;
}

int32_t PhKvList::RaiseOverPending(int32_t index) const {
    // The item of a pending removal still shows: the entries after it keep their numbers.
    return m_pendingRemoval >= 0 && m_pendingRemoval <= index ? index + 1 : index;
}

int PhKvList::SetTexture(const SurfaceRef& texture, int element) {
    const SurfaceRef held = texture;  // an item's shown listener may drop the caller's reference
    const int e = KvListLowOf(element);
    if (e <= kLastItemElement) {
        // The upper half is a plain entry number here: kAllItems does not reach the whole window
        // as it does in the parameter setters.
        PhKvItem* item = ItemOf(RaiseOverPending(KvListIndexOf(element)));
        return item != nullptr ? item->SetTexture(held, e) : -1;
    }
    if (e >= kFirstExtraTexture && e <= kLastExtraTexture) {
        // Kept by the column and handed back by GetElementTexture. The draw object is not told
        // here.
        m_extraTextures[e - kFirstExtraTexture] = held;
        return 0;
    }
    if (e > kLastExtraTexture || m_drawObject == nullptr) return -1;
    const int result = m_drawObject->SetTexture(held, e);
    // The element takes the size of its new texture. An empty reference leaves the size as it was.
    if (held) {
        const Vector4 size{static_cast<float>(held->Width()), static_cast<float>(held->Height()), 0.0f, 1.0f};
        m_drawObject->SetElementParamVector(e, kSizeParam, &size);
    }
    return result;
}

int PhKvList::GetElementTexture(SurfaceRef* out, int element) {
    if (out == nullptr) return -1;
    const int e = KvListLowOf(element);
    if (e <= kLastItemElement) {
        PhKvItem* item = ItemOf(RaiseOverPending(KvListIndexOf(element)));
        return item != nullptr ? item->GetTexture(out, e) : -1;
    }
    if (e >= kFirstExtraTexture && e <= kLastExtraTexture) {
        *out = m_extraTextures[e - kFirstExtraTexture];
        return 0;
    }
    if (e > kLastExtraTexture || m_drawObject == nullptr) return -1;
    return m_drawObject->GetTexture(out, e);
}

int PhKvList::SetString(const String16& text, int element) {
    const int e = KvListLowOf(element);
    if (e <= kLastItemElement) {
        // Raised like a texture, so that a title and an icon set together reach one item.
        PhKvItem* item = ItemOf(RaiseOverPending(KvListIndexOf(element)));
        return item != nullptr ? item->SetString(text, e) : -1;
    }
    // Besides the items' texts the column has one string, its title; other elements fail with -1.
    if (e == KvListElement::kTitle && m_drawObject != nullptr) return m_drawObject->SetString(text, e);
    return -1;
}

// ---- per-item forwarders

int PhKvList::ZoomItemIcon(int32_t index, const Vector4* target, float durationMs, float delayMs) {
    // The count is checked because a hidden row past the end would also be found by ItemOf.
    PhKvItem* item = index < m_itemCount ? ItemOf(index) : nullptr;
    return item != nullptr ? item->ZoomIcon(target, durationMs, delayMs) : -1;
}

int PhKvList::AnimateItemScale(int32_t index, const Vector4* target, float durationMs, float delayMs) {
    PhKvItem* item = index < m_itemCount ? ItemOf(index) : nullptr;
    return item != nullptr ? item->Animate(PhAnimId::kScale, kDamped, target, durationMs, delayMs) : -1;
}

int PhKvList::SetItemAnchor(int32_t index, const float* pair) {
    PhKvItem* item = ItemOf(index);
    return item != nullptr ? item->SetAnchor(pair) : -1;
}

int PhKvList::PlaceItem(int32_t index, int32_t) {
    PhKvItem* item = index <= m_itemCount ? ItemOf(index) : nullptr;
    PhWidget* plane = LivePlane();
    if (item == nullptr || plane == nullptr) return -1;
    // The opposite of the plane's present height, which puts the item at the column's origin as
    // things stand now. The next Relayout moves it back to its row.
    PutItem(item, -plane->Position().y);
    return 0;
}

int PhKvList::HideItemText(int32_t index, int element) {
    return ForItems(index, -1, [&](PhKvItem* item) { return item->HideText(element); });
}

int PhKvList::AnimateItemsColor1(float value, float durationMs, float delayMs) {
    const Vector4 target = KvListTint(value);
    return ForWindow([&](PhKvItem* item) { return item->AnimateColor1(&target, durationMs, delayMs); });
}

int PhKvList::AnimateItemsColors1And2(float value, float durationMs, float delayMs) {
    const Vector4 target = KvListTint(value);
    return ForWindow([&](PhKvItem* item) {
        // A single | so that both animations start; || would skip the second when the first
        // returned nonzero.
        return item->AnimateColor1(&target, durationMs, delayMs) | item->AnimateColor2(&target, durationMs, delayMs);
    });
}

int PhKvList::AnimateItemsColor2(float value, float durationMs, float delayMs) {
    const Vector4 target = KvListTint(value);
    return ForWindow([&](PhKvItem* item) { return item->AnimateColor2(&target, durationMs, delayMs); });
}

int PhKvList::AnimateItemsColor3(const Vector4* target, float durationMs, float delayMs) {
    if (target == nullptr) return -1;
    // Copied so that every item gets the same colour even if the caller's vector changes during
    // the loop.
    const Vector4 copy = *target;
    return ForWindow([&](PhKvItem* item) { return item->AnimateColor3(&copy, durationMs, delayMs); });
}

int PhKvList::AnimateItemsColor4(float value, float durationMs, float delayMs) {
    const Vector4 target = KvListTint(value);
    return ForWindow([&](PhKvItem* item) { return item->AnimateColor4(&target, durationMs, delayMs); });
}

int PhKvList::AnimateItemsColor5(float value, float durationMs, float delayMs) {
    return ForWindow([&](PhKvItem* item) { return item->AnimateColor5(value, durationMs, delayMs); });
}

int PhKvList::FadeItemsSideText(float value, float durationMs, float delayMs) {
    return ForWindow([&](PhKvItem* item) { return item->FadeSideText(value, durationMs, delayMs); });
}

int PhKvList::FadeItemsMarker(float value, float durationMs, float delayMs) {
    return ForWindow([&](PhKvItem* item) { return item->FadeMarker(value, durationMs, delayMs); });
}

int PhKvList::MoveItemIcon(int32_t index, const Vector4* target, uint8_t relative, float durationMs,
                           float delayMs) {
    PhKvItem* item = ItemOf(index);
    if (item == nullptr || target == nullptr) return -1;
    // With 0 the target is already in the item's own space and is passed on unchanged.
    if (relative == 0) return item->MoveIcon(target, 0, durationMs, delayMs);
    // A target in the column's own space, carried into the item's.
    Vector4 local;
    PhWidget::ConvertPosition(&local, this, item, target);
    return item->MoveIcon(&local, 0, durationMs, delayMs);
}

int PhKvList::AnimateItemTextAlpha(int32_t index, float value, float durationMs, float delayMs) {
    PhKvItem* item = index < m_itemCount ? ItemOf(index) : nullptr;
    return item != nullptr ? item->AnimateTextAlpha(value, durationMs, delayMs) : -1;
}

int PhKvList::SetItemsBadge(const SurfaceRef& badge, const SurfaceRef& badgeShadow, const Vector4* offset,
                            const Vector4* size, int frameCount, int framesPerStrip) {
    // Held for the whole loop, as in SetTexture: a callback from one item might drop the caller's
    // references before the next item gets them.
    const SurfaceRef heldBadge = badge;
    const SurfaceRef heldShadow = badgeShadow;
    return ForWindow([&](PhKvItem* item) {
        return item->SetBadge(heldBadge, heldShadow, offset, size, frameCount, framesPerStrip);
    });
}

int PhKvList::ShowItemBadge(int32_t index, float rate) {
    PhKvItem* item = index < m_itemCount ? ItemOf(index) : nullptr;
    return item != nullptr ? item->ShowBadge(rate) : -1;
}

int PhKvList::StopItemBadgeFrames(int32_t index) {
    PhKvItem* item = index < m_itemCount ? ItemOf(index) : nullptr;
    return item != nullptr ? item->StopBadgeFrames() : -1;
}

int PhKvList::MoveItemBadge(int32_t index, const Vector4* target, float durationMs, float delayMs) {
    PhKvItem* item = index < m_itemCount ? ItemOf(index) : nullptr;
    return item != nullptr ? item->MoveBadge(target, durationMs, delayMs) : -1;
}

int PhKvList::SetItemGauge(int32_t index, float level) {
    PhKvItem* item = index < m_itemCount ? ItemOf(index) : nullptr;
    return item != nullptr ? item->SetGauge(level) : -1;
}

int PhKvList::FocusedItemStartGlowPulse(float durationMs) {
    // Needs the column to have the focus. The other calls for the focused item work without it,
    // and they too return 0 when the slot has no item.
    PhKvItem* item = m_columnFocused ? ItemAtSlot(m_focusSlot) : nullptr;
    return item != nullptr ? item->StartGlowPulse(durationMs) : 0;
}

int PhKvList::FocusedItemStopGlow(float durationMs) {
    PhKvItem* item = ItemAtSlot(m_focusSlot);
    return item != nullptr ? item->StopGlow(durationMs) : 0;
}

int PhKvList::FocusedItemStartTickers() {
    PhKvItem* item = ItemAtSlot(m_focusSlot);
    return item != nullptr ? item->StartTickers() : 0;
}

int PhKvList::FocusedItemStopTickers() {
    PhKvItem* item = ItemAtSlot(m_focusSlot);
    return item != nullptr ? item->StopTickers() : 0;
}

int PhKvList::FocusedItemExtendLine(const Vector4* target, float durationMs, float delayMs) {
    PhKvItem* item = ItemAtSlot(m_focusSlot);
    return item != nullptr ? item->ExtendLine(target, durationMs, delayMs) : 0;
}

int PhKvList::FocusedItemRestoreLine(float durationMs, float delayMs) {
    PhKvItem* item = ItemAtSlot(m_focusSlot);
    return item != nullptr ? item->RestoreLine(durationMs, delayMs) : 0;
}

int PhKvList::FocusedItemShrinkIcon(uint8_t fullSize, float durationMs, float delayMs) {
    PhKvItem* item = ItemAtSlot(m_focusSlot);
    return item != nullptr ? item->ShrinkIcon(fullSize, durationMs, delayMs) : 0;
}

int PhKvList::FocusedItemGrowIcon(uint8_t fullSize, float durationMs, float delayMs) {
    PhKvItem* item = ItemAtSlot(m_focusSlot);
    return item != nullptr ? item->GrowIcon(fullSize, durationMs, delayMs) : 0;
}

PhWidget* PhKvList::CreateItemChildPlane(int32_t index) {
    // Works on the ring item that shows the entry now, and gives null when the entry is outside
    // the window. Sliding may give that item another entry, so a caller should not take the plane
    // as tied to the index.
    PhKvItem* item = ItemOf(index);
    return item != nullptr ? item->CreateChildPlane() : nullptr;
}

PhWidget* PhKvList::GetItemChildPlane(int32_t index) {
    PhKvItem* item = ItemOf(index);
    return item != nullptr ? item->ChildPlane() : nullptr;
}

int PhKvList::ApplyItemsTitleColor() {
    return ForWindow([](PhKvItem* item) { return item->ApplyTitleColor(); });
}
