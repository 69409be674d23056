// The menu bar: a row of columns (PhKvList) carried by one child widget named "orig". The bar
// moves the focus between the columns with the left and right keys, slides the row so that the
// focus column stays in place, and relays the columns' callbacks to its own, adding the column
// index. Up, down and the other keys reach the focus column through the ordinary dispatch.
//
// Element ids of the bar pack their target: bits 24-31 the column, bits 16-23 the column's list
// index (0xFF for all window items) and bits 0-15 the property or element. Durations and delays
// are milliseconds.
#pragma once
#include <cstdint>

#include "hux/Export.h"
#include "hux/KvList.h"
#include "hux/Vector.h"
#include "hux/Widget.h"

// Callback ids the bar fires.
namespace KvBarCallback {
constexpr uint32_t kPush = 0x80001;          // words 0, 1: column, item
constexpr uint32_t kContextMenu = 0x80002;   // words 0, 1: column, item
constexpr uint32_t kScrollIn = 0x80003;      // words 0, 1: column, item
constexpr uint32_t kScrollOut = 0x80004;     // words 0, 1: column, item
constexpr uint32_t kCursorMove = 0x80005;    // words 0-3: new column, new item, old column, old item
constexpr uint32_t kPushSound = 0x80006;
constexpr uint32_t kCursorMoveSound = 0x80007;  // also fired by the bar before a left or right move
constexpr uint32_t kCancelSound = 0x80008;
}  // namespace KvBarCallback

class PhKvBar : public PhWidget {
public:
    // Without a draw object the bar draws through a plain plane draw object. Starts with one
    // column.
    HUX_EXPORT PhKvBar(PhWidget* parent, PhDrawObject* drawObject);
    HUX_EXPORT static const char* StaticTypeName();
    bool IsKindOf(const char* typeId) const override;
    const char* GetTypeName() const override;
    ~PhKvBar() override;
    // Left and right move the focus column at once; every key then goes to the generic handling.
    int OnKeyEvent(PhEvent* event) override;
    // Ids below 50 are the widget's own; 50-84 go to the column of the id's bits 24-31.
    int SetParamInt(int id, int32_t value) override;
    int SetParamFloat(int id, float value) override;
    int SetParamVector(int id, const Vector4* value) override;
    // Elements 0-37 go to the column of the element id's bits 24-31.
    int SetElementParamInt(int element, int id, int32_t value) override;
    int SetElementParamFloat(int element, int id, float value) override;
    int SetElementParamVector(int element, int id, const Vector4* value) override;
    // Properties 0-37 go to the column; 38 is the column's header icon, 39 its title.
    int SetTexture(const SurfaceRef& texture, int element) override;
    int SetString(const String16& text, int element) override;
    // Activates the focus column.
    int Activate(PhEvent* event, int force) override;
    virtual int GetElementTexture(SurfaceRef* out, int element);

    // Columns beyond the count are kept, hidden; shrinking first moves the focus left.
    HUX_EXPORT int SetListCount(int count);
    HUX_EXPORT int SetListItemCount(int column, int count);
    HUX_EXPORT int ShowColumn(int column);
    HUX_EXPORT int HideColumn(int column);
    // The column's focus index (column -1: the focus column); -1 for an empty or unknown column.
    HUX_EXPORT int GetFocusItem(int column);
    HUX_EXPORT int SelectItem(int column, int item);
    HUX_EXPORT int MoveLeft(PhEvent* event, float durationMs);
    HUX_EXPORT int MoveRight(PhEvent* event, float durationMs);
    // Places the row and every visible column at once with the focus on column (-1: the focus
    // column, which also refreshes the other columns' items) and item.
    HUX_EXPORT int JumpTo(int column, int item);
    HUX_EXPORT int RefreshColumns(int column);
    HUX_EXPORT int MoveUp(PhEvent* event, float durationMs);
    HUX_EXPORT int MoveDown(PhEvent* event, float durationMs);
    HUX_EXPORT int RemoveItem(int column, int item, float durationMs);
    HUX_EXPORT int InsertItem(int column, int item);

    HUX_EXPORT int AnimateOpenAll(float durationMs, float offsetX, float gap);
    HUX_EXPORT int AnimateFocusAll(float durationMs);
    HUX_EXPORT int AnimateItemOpen(int column, int item, uint8_t withOffset, uint8_t wideGap, float durationMs,
                                   float delayMs);
    HUX_EXPORT int AnimateItemClose(int column, int item, float durationMs, float delayMs);
    // With relative set the target is taken relative to the bar's origin.
    HUX_EXPORT int MoveFocusItemIcon(const Vector4* target, uint8_t relative, float durationMs, float delayMs);
    HUX_EXPORT int ZoomItemIcon(int column, int item, const Vector4* target, float durationMs, float delayMs);
    HUX_EXPORT int AnimateColumnsTints(float value, float durationMs, float delayMs);
    HUX_EXPORT int AnimateColumnsTitleTint(float value, float durationMs, float delayMs);
    HUX_EXPORT int AnimateColumnsUnfocusedTint(float value, float durationMs, float delayMs);
    HUX_EXPORT int ShowColumnItems(int column, float durationMs, float delayMs);
    HUX_EXPORT int HideColumnItems(int column, float durationMs, float delayMs);
    HUX_EXPORT int AnimateColumnItemsColor3(int column, const Vector4* target, float durationMs, float delayMs);
    HUX_EXPORT int FadeColumns(float value, float durationMs, float delayMs);
    HUX_EXPORT int ShowColumns(float durationMs, float delayMs);
    HUX_EXPORT int HideColumns(float durationMs, float delayMs);
    HUX_EXPORT int AnimateFocusItemsColor2(float value, float durationMs, float delayMs);
    HUX_EXPORT int AnimateFocusItemsColors1And2(float value, float durationMs, float delayMs);
    HUX_EXPORT int SetColumnBadges(int column, const SurfaceRef& badge, const SurfaceRef& badgeShadow,
                                   const Vector4* offset, const Vector4* size, int frameCount, int framesPerStrip);
    HUX_EXPORT int ShowColumnItemBadge(int column, int item, float rate);
    HUX_EXPORT int StopColumnItemBadgeFrames(int column, int item);
    HUX_EXPORT int SetColumnItemGauge(int column, int item, float level);

    // The column of an index while it is alive in the row, else null.
    PhKvList* GetColumn(int column) const;
    PhWidget* Row() const;
    int ColumnCount() const { return m_columnCount; }
    int FocusColumn() const { return m_focusColumn; }

private:
    template <uint32_t... kColumnIds>
    void RelayFromColumn(PhKvList* column);
    template <uint32_t kColumnId>
    static int Relay(PhHandler* column, PhEvent* event, void* user);
    int RelayFrom(PhHandler* column, uint32_t id, PhEvent* event);
    PhKvList* AddColumn();
    PhKvList* InUse(int column) const;
    int FocusItemOf(PhKvList* column) const;
    int VisibleBefore(int column) const;
    // The nearest visible column in the direction (-1 left, +1 right), or -1.
    int NearestVisible(int from, int step) const;
    int Move(PhEvent* event, float durationMs, int step);
    void Fire(uint32_t id, PhEvent* event, int32_t w0, int32_t w1, int32_t w2, int32_t w3);
    bool HoldsFocus() const;

    PhWidget* m_row = nullptr;
    int32_t m_columnCount = 0;
    int32_t m_focusColumn = 0;
    float m_spacing = 0.0f;
    float m_gapLeft = 5.0f;
    float m_gapRight = 5.0f;
    Vector<PhKvList*> m_columns;
};
