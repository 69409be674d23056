// The menu bar column: PhKvList shows N entries through a ring of W recycled items, and its draw
// object PhKvListDraw draws the column header.
//
// The column's draw object: the column header of five textured planes (elements 25 and
// 28-31) and a title text (element 26), moved when the column gains or loses the bar's focus.
// The items of the column are widgets of their own with their own draw objects.
#pragma once
#include <cstdint>

#include "hux/DrawObject.h"
#include "hux/Export.h"
#include "hux/List.h"
#include "hux/Prim.h"
#include "hux/Surface.h"
#include "hux/Widget.h"

class AnimValue;
class PhHandler;
class PhKvItem;
class PhKvListDraw;
class PhTextPrim;
class PhWidget;

namespace KvListElement {
constexpr int kIcon = 25;
constexpr int kTitle = 26;
constexpr int kSide = 28;
constexpr int kSideShadow = 29;
constexpr int kIconFrame = 30;
constexpr int kIconBack = 31;
}  // namespace KvListElement

// Animated properties of the column draw object.
namespace KvListAnim {
constexpr uint32_t kFocusRun = 0x1000009;  // shared by focus in and focus out
constexpr uint32_t kFocusIn = 0x100000a;
constexpr uint32_t kFocusOut = 0x100000b;
constexpr uint32_t kSideOpacity = 0x100000c;
constexpr uint32_t kSidePosition = 0x100000d;
constexpr uint32_t kTitleTint = 0x100000e;
constexpr uint32_t kFade = 0x100000f;
constexpr uint32_t kFocusedTint = 0x1000010;
constexpr uint32_t kUnfocusedTint = 0x1000011;
}  // namespace KvListAnim

// From and to values of every running column animation.
struct KvListTransitions {
    struct Pair {
        Vector4 from, to;
    };
    PhKvListDraw* self;
    Pair size[3];     // planes 25, 30, 31
    Pair position[2]; // planes 25, 30 (31 follows 30)
    Pair colour[3];   // planes 25, 30, 31
    Pair title;       // title colours 38 and 39
    Pair sideOpacity, sidePosition, titleTint, iconOpacity, titleOpacity, focusedTint, unfocusedTint;
};

class PhKvListDraw : public PhDrawObject {
public:
    explicit PhKvListDraw(PhWidget* owner);
    ~PhKvListDraw() override;

    int DoSetElementParamByte(int element, int id, uint8_t value) override;
    int DoSetElementParamInt(int element, int id, int32_t value) override;
    int DoSetElementParamFloat(int element, int id, float value) override;
    int DoSetElementParamVector(int element, int id, const Vector4* value) override;
    int SetParamInt(int id, int32_t value) override;
    // Ids 74-79: focused and unfocused tint, focused and unfocused icon position, title tint and
    // title colour.
    int SetParamVector(int id, const Vector4* value) override;
    int SetElementParamByte(int element, int id, uint8_t value) override;
    int SetElementParamInt(int element, int id, int32_t value) override;
    int SetElementParamFloat(int element, int id, float value) override;
    int SetElementParamVector(int element, int id, const Vector4* value) override;
    int SetTexture(const SurfaceRef& texture, int element) override;
    int GetTexture(SurfaceRef* out, int element) override;
    int SetString(const String16& text, int element) override;
    // Focus transitions have fixed targets; the other ids move toward target. Both times 0 apply
    // the end values at once. -1 for ids outside 0x100000a-0x1000011.
    int AnimateParam(uint32_t id, uint32_t easing, const Vector4* target, float durationMs,
                     float delayMs) override;
    int Draw() override;
    // Records the from and to values of an id; -1 for ids without transitions.
    virtual int PrepareTransition(uint32_t id, const Vector4* target);

    PhPlanePrim* Plane(int element);
    PhTextPrim* Title() const { return m_title; }
    int Focused() const { return m_focused; }
    const Vector4& FocusedTint() const { return m_focusedTint; }
    const Vector4& UnfocusedTint() const { return m_unfocusedTint; }
    const Vector4& TitleTint() const { return m_titleTint; }

private:
    using FrameFn = int (*)(PhHandler*, AnimValue*, uint32_t, void*);

    static int FocusFrame(PhHandler*, AnimValue*, uint32_t, void*);
    static int SideOpacityFrame(PhHandler*, AnimValue*, uint32_t, void*);
    static int SidePositionFrame(PhHandler*, AnimValue*, uint32_t, void*);
    static int TitleTintFrame(PhHandler*, AnimValue*, uint32_t, void*);
    static int FadeFrame(PhHandler*, AnimValue*, uint32_t, void*);
    static int TintFrame(PhHandler*, AnimValue*, uint32_t, void*);

    PhPlanePrim m_icon;
    PhTextPrim* m_title = nullptr;
    PhPlanePrim m_side;
    PhPlanePrim m_iconFrame;
    PhPlanePrim m_iconBack;
    PhPlanePrim m_sideShadow;
    KvListTransitions m_transitions{};
    uint8_t m_focused = 0;
    Vector4 m_focusedTint{1.0f, 1.0f, 1.0f, 1.0f};
    Vector4 m_unfocusedTint{1.0f, 1.0f, 1.0f, 1.0f};
    Vector4 m_focusedIconPos{0.0f, -115.0f, 1.0f, 1.0f};
    Vector4 m_unfocusedIconPos{0.0f, -115.0f, 1.0f, 1.0f};
    Vector4 m_titleTint{1.0f, 1.0f, 1.0f, 1.0f};
    Vector4 m_titleColour{1.0f, 1.0f, 1.0f, 1.0f};
};

// Callback ids a column fires; payload word 0 carries the list index unless said otherwise.
namespace KvListCallback {
constexpr uint32_t kPush = 0x80001;         // enter; F or -1 when empty
constexpr uint32_t kContextMenu = 0x80002;  // key 28; F or -1 when empty
constexpr uint32_t kCursorMove = 0x80003;   // words 0 and 1: new and old F
constexpr uint32_t kScrollIn = 0x80004;     // the index entered the window: fill its item
constexpr uint32_t kScrollOut = 0x80005;    // the index left the window
constexpr uint32_t kItemShown = 0x80006;    // word 1: the title's laid-out line count
constexpr uint32_t kPushSound = 0x80007;
constexpr uint32_t kCursorMoveSound = 0x80008;
constexpr uint32_t kCancelSound = 0x80009;
}  // namespace KvListCallback

// Key locks of PhKvList::SetKeyLocks.
namespace KvListKeyLock {
constexpr uint32_t kUp = 0x1;
constexpr uint32_t kDown = 0x10;
}  // namespace KvListKeyLock

// One vertical column of the menu bar: N entries seen through a window of W item widgets (the
// ring, children of the plane "kvlist_orig") that are recycled as the focus moves; the owner
// fills an item when its index scrolls in. Element ids carry a list index in bits 16-31 (0xFFFF:
// every window item) and an element or parameter id in bits 0-15; elements 0-24 address items,
// 25 and above the column's draw object. Durations and delays are milliseconds. Main thread only.
class PhKvList : public PhWidget {
public:
    // Without a draw object the column makes its own PhKvListDraw.
    HUX_EXPORT PhKvList(PhWidget* parent, PhDrawObject* drawObject);
    HUX_EXPORT static const char* StaticTypeName();
    HUX_EXPORT bool IsKindOf(const char* typeId) const override;
    const char* GetTypeName() const override;
    ~PhKvList() override;
    HUX_EXPORT int OnKeyEvent(PhEvent* event) override;
    HUX_EXPORT int OnFocusMove(PhEvent* event) override;
    int SetParamByte(int id, uint8_t value) override;
    int SetParamInt(int id, int32_t value) override;
    int SetParamFloat(int id, float value) override;
    int SetParamVector(int id, const Vector4* value) override;
    int SetElementParamByte(int element, int id, uint8_t value) override;
    int SetElementParamInt(int element, int id, int32_t value) override;
    int SetElementParamFloat(int element, int id, float value) override;
    int SetElementParamVector(int element, int id, const Vector4* value) override;
    int SetTexture(const SurfaceRef& texture, int element) override;
    int SetString(const String16& text, int element) override;
    // Ids up to 0x1000008 are the widget's own; later ones go to the draw object.
    HUX_EXPORT int Animate(uint32_t id, uint32_t easing, const Vector4* target, float durationMs,
                           float delayMs) override;
    HUX_EXPORT virtual int GetElementTexture(SurfaceRef* out, int element);

    // Set-up. SetItemCount: -1 for a negative count.
    HUX_EXPORT int SetItemCount(int32_t count);
    // index: the list index whose item gets the type as parameter 50, 0xFFFF every window item.
    HUX_EXPORT int SetLayout(int32_t type, int32_t index);
    // -1 keeps F; other values are clamped into the list.
    HUX_EXPORT int SetFocusIndex(int32_t index);
    // Returns the previous locks (KvListKeyLock).
    HUX_EXPORT uint32_t SetKeyLocks(uint32_t flags);

    // Navigation and editing. event: the key event that started it, or null.
    HUX_EXPORT int MoveUp(PhEvent* event, float durationMs);
    HUX_EXPORT int MoveDown(PhEvent* event, float durationMs);
    HUX_EXPORT int InsertItem(int32_t index, float durationMs);
    HUX_EXPORT int RemoveItem(int32_t index, float durationMs);
    HUX_EXPORT int FinishRemoveItem(int32_t index);
    HUX_EXPORT int RefreshItem(int32_t index);
    HUX_EXPORT int RefreshItems();
    HUX_EXPORT PhKvItem* GetItem(int32_t index);

    // Column animations.
    HUX_EXPORT int AnimateFocusIn(float durationMs);
    HUX_EXPORT int AnimateFocusIn(int32_t durationMs);
    HUX_EXPORT int AnimateFocusOut(float durationMs);
    HUX_EXPORT int AnimateOpen(float durationMs, float offsetX, float gap);
    HUX_EXPORT int WidenGap(float durationMs);
    HUX_EXPORT int CloseGap(float durationMs);
    HUX_EXPORT int AnimateItemOpen(int32_t index, uint8_t withOffset, uint8_t wideGap, float durationMs,
                                   float delayMs);
    HUX_EXPORT int AnimateItemClose(int32_t index, float durationMs, float delayMs);
    HUX_EXPORT int AnimateChildAlpha(float alpha, float durationMs, float delayMs);
    HUX_EXPORT int ShowChildPlane(float durationMs, float delayMs);
    HUX_EXPORT int HideChildPlane(float durationMs, float delayMs);
    HUX_EXPORT int FadeSidePlanes(float value, float durationMs, float delayMs);
    HUX_EXPORT int MoveSidePlanes(const Vector4* target, float durationMs, float delayMs);
    HUX_EXPORT int AnimateTitleTint(float value, float durationMs, float delayMs);
    HUX_EXPORT int FadeHeader(float value, float durationMs, float delayMs);
    HUX_EXPORT int AnimateFocusedTint(const Vector4* target, float durationMs, float delayMs);
    HUX_EXPORT int AnimateUnfocusedTint(const Vector4* target, float durationMs, float delayMs);

    // Per-item forwarders: a list index picks its window item (nothing without one); the Items
    // forms reach every window item, the FocusedItem forms the focused one.
    HUX_EXPORT int ZoomItemIcon(int32_t index, const Vector4* target, float durationMs, float delayMs);
    HUX_EXPORT int AnimateItemScale(int32_t index, const Vector4* target, float durationMs, float delayMs);
    // pair: anchor x and anchor width of the item's separator line.
    HUX_EXPORT int SetItemAnchor(int32_t index, const float* pair);
    // Puts the item of index (up to N) at once at the column's origin level.
    HUX_EXPORT int PlaceItem(int32_t index, int32_t rows);
    HUX_EXPORT int HideItemText(int32_t index, int element);
    HUX_EXPORT int AnimateItemsColor1(float value, float durationMs, float delayMs);
    HUX_EXPORT int AnimateItemsColors1And2(float value, float durationMs, float delayMs);
    HUX_EXPORT int AnimateItemsColor2(float value, float durationMs, float delayMs);
    HUX_EXPORT int AnimateItemsColor3(const Vector4* target, float durationMs, float delayMs);
    HUX_EXPORT int AnimateItemsColor4(float value, float durationMs, float delayMs);
    HUX_EXPORT int AnimateItemsColor5(float value, float durationMs, float delayMs);
    HUX_EXPORT int FadeItemsSideText(float value, float durationMs, float delayMs);
    HUX_EXPORT int FadeItemsMarker(float value, float durationMs, float delayMs);
    HUX_EXPORT int MoveItemIcon(int32_t index, const Vector4* target, uint8_t relative, float durationMs,
                                float delayMs);
    HUX_EXPORT int AnimateItemTextAlpha(int32_t index, float value, float durationMs, float delayMs);
    HUX_EXPORT int SetItemsBadge(const SurfaceRef& badge, const SurfaceRef& badgeShadow, const Vector4* offset,
                                 const Vector4* size, int frameCount, int framesPerStrip);
    HUX_EXPORT int ShowItemBadge(int32_t index, float rate);
    HUX_EXPORT int StopItemBadgeFrames(int32_t index);
    HUX_EXPORT int MoveItemBadge(int32_t index, const Vector4* target, float durationMs, float delayMs);
    HUX_EXPORT int SetItemGauge(int32_t index, float level);
    HUX_EXPORT int FocusedItemStartGlowPulse(float durationMs);
    HUX_EXPORT int FocusedItemStopGlow(float durationMs);
    HUX_EXPORT int FocusedItemStartTickers();
    HUX_EXPORT int FocusedItemStopTickers();
    HUX_EXPORT int FocusedItemExtendLine(const Vector4* target, float durationMs, float delayMs);
    HUX_EXPORT int FocusedItemRestoreLine(float durationMs, float delayMs);
    HUX_EXPORT int FocusedItemShrinkIcon(uint8_t fullSize, float durationMs, float delayMs);
    HUX_EXPORT int FocusedItemGrowIcon(uint8_t fullSize, float durationMs, float delayMs);
    HUX_EXPORT PhWidget* CreateItemChildPlane(int32_t index);
    HUX_EXPORT PhWidget* GetItemChildPlane(int32_t index);
    HUX_EXPORT int ApplyItemsTitleColor();

    int32_t ItemCount() const { return m_itemCount; }
    int32_t FocusIndex() const { return m_focusIndex; }
    int32_t FocusSlot() const { return m_focusSlot; }
    int32_t WindowSize() const { return m_windowSize; }
    int32_t SlotsBefore() const { return m_slotsBefore; }
    int32_t SlotsAfter() const { return m_slotsAfter; }
    float Spacing() const { return m_spacing; }
    float GapAbove() const { return m_gapAbove; }
    float GapBelow() const { return m_gapBelow; }
    float ExtraGap() const { return m_extraGap; }
    float ExtraGapNext() const { return m_extraGapNext; }
    int32_t PendingRemoval() const { return m_pendingRemoval; }
    int32_t QueuedRemovals() const { return m_removalQueue.Count(); }
    bool ColumnFocused() const { return m_columnFocused != 0; }
    bool AxesSwapped() const { return m_upDownOnLeftRight != 0; }
    // The plane "kvlist_orig" that carries the items (null once destroyed).
    PhWidget* ChildPlane() const { return m_childPlane; }
    // The item of window slot 0..W-1 (null outside, or for an item that could not be made).
    PhKvItem* ItemAtSlot(int32_t slot) const;

private:
    using Node = List<PhKvItem*>::Node;

    PhWidget* LivePlane() const;
    // The item while it is alive and still on the child plane, else null.
    PhKvItem* LiveItem(PhKvItem* item) const;
    PhKvItem* NewItem(PhWidget* plane);
    Node* NodeAtSlot(int32_t slot) const;
    int32_t SlotOf(int32_t index) const;
    PhKvItem* ItemOf(int32_t index) const;
    int32_t SlotOfItem(const PhKvItem* item) const;
    // Moves node to window slot `slot`, counted among the other nodes.
    void MoveNodeToSlot(Node* node, int32_t slot);
    void BuildWindow(int32_t before, int32_t after);
    void DeriveFocusSlot();
    float SlotY(int32_t slot) const;
    void Relayout(float durationMs);
    void SetRotated();
    // One focus step up (-1) or down (1).
    int Step(PhEvent* event, float durationMs, int32_t step);
    // False once a callback destroyed the column.
    bool SlideWindow(PhEvent* event);
    void ShowItem(PhKvItem* item, bool shown);
    void PutItem(PhKvItem* item, float y);
    void AnimateItemTo(PhKvItem* item, float y, float durationMs);
    void AnimatePlane(float durationMs);
    // Fire on the key event (payload overwritten) or on a new notification event; false once a
    // listener destroyed the column.
    bool Fire(uint32_t id, PhEvent* event, int32_t word0);
    bool FireCursorMove(PhEvent* event, int32_t now, int32_t before);
    // onPush, onContextMenu, onScrollIn and onScrollOut: the entry of a pending removal is not
    // reported and those after it one lower.
    bool FireListEvent(uint32_t id, PhEvent* event, int32_t index);
    int32_t RaiseOverQueued(int32_t index) const;
    int32_t RaiseOverPending(int32_t index) const;
    uint32_t NextRemovalTimerId();
    template <class Fn>
    int ForItems(int32_t index, int missing, Fn fn);
    template <class Fn>
    int ForWindow(Fn fn);
    static int OnItemShown(PhHandler* handler, PhEvent* event, void* user);
    static int OnItemDestroyed(PhHandler* handler, PhEvent* event, void* user);
    static int OnChildPlaneDestroyed(PhHandler* handler, PhEvent* event, void* user);
    static int OnRemovalTimer(PhHandler* handler, AnimValue* value, uint32_t id, void* user);

    int32_t m_itemCount = 0;
    int32_t m_windowSize = 0;
    int32_t m_focusSlot = 0;
    int32_t m_focusIndex = 0;
    float m_spacing = 63.0f;
    int32_t m_slotsBefore = 2;
    int32_t m_slotsAfter = 2;
    float m_gapAbove = 20.0f;
    float m_gapBelow = 15.0f;
    PhWidget* m_childPlane = nullptr;
    int32_t m_pendingRemoval = -2;
    uint8_t m_upDownOnLeftRight = 0;
    uint32_t m_keyLocks = 0;
    int32_t m_itemParam60 = 9;
    Vector4 m_itemParam58{0.76f, 0.94f, 1.0f, 1.0f};
    Vector4 m_itemParam59{1.0f, 1.0f, 1.0f, 1.0f};
    SurfaceRef m_extraTextures[4];
    List<PhKvItem*> m_window;
    List<int32_t> m_removalQueue;
    uint8_t m_columnFocused = 0;
    float m_extraGap = 0.0f;
    float m_extraGapNext = 0.0f;
    uint32_t m_removalTimerSerial = 0;
};
