// PhList, the scrolling list: a window of rows over a longer sequence of items whose content it
// does not keep. Each row slot (one per row, plus a spare for the row scrolled half in) holds
// one widget per column; the slots are reused as the window moves, and the owner fills an
// entering item through callback 0x80001 and hears of a cleared one through 0x80002.
//
// Per-item operations take an element address: (item << 16) | (200 + column) for one widget
// of a shown item, 100 + column for a whole column, 1 for every item widget, 2-7 for the
// arrow planes; any other address is the list's own.
//
// Listeners of 0x80001, 0x80002 and 0x2000c may rebuild the list (SetItemCount, RemoveColumns,
// AddItems); a walk in progress notices through the generation count and stops.
#pragma once
#include <cstdint>

#include "hux/Export.h"
#include "hux/Prim.h"
#include "hux/RenderParam.h"
#include "hux/Vector.h"
#include "hux/Widget.h"

class PhScroll;

// Callback ids the list fires.
namespace PhListCallback {
constexpr uint32_t kScrollIn = 0x80001;
constexpr uint32_t kScrollOut = 0x80002;
constexpr uint32_t kCancel = 0x80003;
constexpr uint32_t kMeasured = 0x2000C;
}  // namespace PhListCallback

namespace PhListLimit {
// Rows and columns a list takes at most: resource counts beyond these are refused.
constexpr int32_t kMaxRows = 1024;
constexpr int32_t kMaxColumns = 64;
}  // namespace PhListLimit

class PhList : public PhWidget {
public:
    PhList(PhWidget* parent, PhDrawObject* drawObject);
    static const char* StaticTypeName();
    bool IsKindOf(const char* typeId) const override;
    const char* GetTypeName() const override;
    ~PhList() override;

    int OnKeyEvent(PhEvent* event) override;
    HUX_EXPORT int OnFocusMove(PhEvent* event) override;
    int OnFocusOut(PhEvent* event) override;
    HUX_EXPORT int RemoveChild(PhWidget* child) override;
    int Update() override;
    HUX_EXPORT int Draw() override;
    int SetParamInt(int id, int32_t value) override;
    int SetParamFloat(int id, float value) override;
    int SetElementParamByte(int element, int id, uint8_t value) override;
    int SetElementParamInt(int element, int id, int32_t value) override;
    int SetElementParamFloat(int element, int id, float value) override;
    int SetElementParamVector(int element, int id, const Vector4* value) override;
    HUX_EXPORT int GetParamInt(int id, int32_t* out) override;
    HUX_EXPORT int GetParamFloat(int id, float* out) override;
    int SetTexture(const SurfaceRef& texture, int element) override;
    int SetString(const String16& text, int element) override;
    int GetString(String16* out, int element) override;
    int Activate(PhEvent* event, int force) override;

    // -1 when already set up or a count is out of range (row and column counts above
    // PhListLimit included); a row count of 0 takes the item count.
    virtual int Setup(int32_t itemCount, int32_t rowCount, int32_t topItem, int32_t columns);
    // Fires 0x80001 for a shown item.
    virtual int RefreshItem(int32_t item);
    // Items a..b that exist: placed, shown and announced through 0x80001.
    virtual int ShowItems(int32_t a, int32_t b);
    int HideItems(int32_t a, int32_t b);

    HUX_EXPORT int SetItemState(int32_t address, int32_t state);
    HUX_EXPORT int GetItemState(int32_t address);
    PhWidget* GetItemWidget(int32_t address);
    HUX_EXPORT int SetItemCount(int32_t itemCount);
    HUX_EXPORT int AddItems(int32_t n);
    int AddTextColumns(int32_t n);
    HUX_EXPORT int AddImageColumns(int32_t n);
    HUX_EXPORT int AddFrameColumns(int32_t n);
    HUX_EXPORT int RemoveColumns(int32_t n);
    HUX_EXPORT int SetTop(int32_t item);
    int ScrollTo(int32_t item);
    // Not owned: renderParam must outlive its use by the list.
    HUX_EXPORT int SetRenderParam(RenderParam* renderParam);
    // 1 when nothing is shown, else the last RefreshItem result.
    HUX_EXPORT int RefreshAll();
    void SetRowOpacity(int32_t item, float opacity);
    void SetTextColor(const Vector4* colour);

    bool IsSetUp() const { return m_setUp != 0; }
    int32_t ItemCount() const { return m_itemCount; }
    int32_t RowCount() const { return m_rowCount; }
    int32_t VisibleCount() const { return m_visibleCount; }
    int32_t TopItem() const { return m_topItem; }
    int32_t FirstShown() const { return m_firstShown; }
    int32_t LastShown() const { return m_lastShown; }
    float ScrollPosition() const { return m_scrollPosition; }
    float ContentWidth() const { return m_contentWidth; }
    float RowHeight() const { return m_rowHeight; }
    int32_t ColumnCount() const { return m_columns; }
    PhWidget* RowsContainer() const { return m_rows; }
    PhScroll* ScrollBar() const { return m_scrollBar; }
    bool EdgeFlag() const { return m_edge != 0; }
    // The widget of a slot and column, or null.
    PhWidget* SlotWidget(int32_t slot, int32_t column) const;
    // Up arrow, its under-plane, down arrow, its under-plane.
    PhPlanePrim* ArrowPlane(int i) { return m_planes[i]; }

protected:
    // Widget of column c in the slot of item; null unless the item exists.
    PhWidget* CellOf(int32_t item, int32_t column) const;
    void PlaceRows();
    void PlaceArrows();
    void UpdateArrows();
    float MeasureContent();
    // Fires a notification with the item in the first payload word; false when the listener
    // rebuilt the slots.
    bool Announce(uint32_t id, int32_t item);
    // The widgets an address reaches (appended to out); -1 for an address of the list itself.
    int Targets(int32_t address, Vector<PhWidget*>* out);
    // The planes of addresses 2-7 (appended); 0 when the address names none.
    int PlanesOf(int32_t address, PhPlanePrim* out[2]);
    // Sets parameter id on the widgets or the planes the element reaches, ORing the results;
    // an element of the list itself goes to otherwise.
    template <class Value, class Otherwise>
    int SetAddressed(int element, int id, Value value, int (PhWidget::*cellSet)(int, Value),
                     int (PhPlanePrim::*planeSet)(int, Value), Otherwise otherwise);
    int AddColumns(int kind, int32_t n);
    // Runs body, which calls into item widgets whose listeners may rebuild the slots: widgets
    // destroyed meanwhile are deleted only once the outermost such call ends.
    template <class Body>
    int HoldingCells(Body body);
    // Calls call on each of cells, ORing the results and stopping once a listener rebuilt the
    // slots (the rest of the copy may be gone).
    template <class Call>
    int WalkCells(const Vector<PhWidget*>& cells, Call call);
    // Destroys every item widget; false when a listener rebuilt the list meanwhile.
    bool TearDownSlots();
    int SizeFrame(PhWidget* frame, int32_t slot, int32_t column);
    int TextureCell(PhWidget* cell, const SurfaceRef& texture, int32_t slot, int32_t column);
    static int OnScrollAnimation(PhHandler* handler, AnimValue* value, uint32_t id, void* user);

    uint8_t m_setUp = 0;
    uint8_t m_edge = 0;
    float m_contentWidth = 0.0f;
    float m_rowHeight = 23.0f;
    int32_t m_itemCount = 0;
    int32_t m_rowCount = 1;
    int32_t m_visibleCount = 1;
    int32_t m_firstShown = 0;
    int32_t m_lastShown = 0;
    int32_t m_topItem = 0;
    float m_scrollPosition = 0.0f;
    float m_scrollStart = 0.0f;
    float m_scrollTarget = 0.0f;
    int32_t m_anchorWord = 0;
    int32_t m_contentAlignment = -1;
    Vector4 m_dimColour{0.5f, 0.5f, 0.5f, 1.0f};
    Vector4 m_normalColour{1.0f, 1.0f, 1.0f, 1.0f};
    RenderParam m_ownParams;
    PhPlanePrim m_upArrow;
    PhPlanePrim m_upUnder;
    PhPlanePrim m_downArrow;
    PhPlanePrim m_downUnder;
    PhPlanePrim* m_planes[4];
    PhWidget* m_rows;
    PhScroll* m_scrollBar = nullptr;
    // Slot s, column c at s * m_columns + c; m_slotCount = row count + 1 once set up.
    Vector<PhWidget*> m_cells;
    int32_t m_slotCount = 0;
    int32_t m_columns = 0;
    // Changes whenever the slots are rebuilt or their columns change.
    uint32_t m_generation = 0;
    // A teardown or a call into item widgets is in progress (see HoldingCells).
    uint8_t m_tearingDown = 0;
};
