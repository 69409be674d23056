// PhInfoList, a fixed set of rows of text, each a name column and a value column whose value may
// wrap over several lines, scrolled smoothly by a pixel offset. It keeps a PhLabelText for every
// row (children of one rows container that moves to scroll), lays the rows out once all their
// texts are laid out, splits them into line records and fades lines in and out as they enter
// and leave the view. A PhScroll child, when there is one at Setup, follows the offset.
//
// Per-row operations take an element address: (row << 16) | (200 + column) for one widget,
// 100 + column for that column of every row, 1 for every row widget; any other address is the
// list's own.
//
// Line fades run as animations 0x100000b + record index on the list; a listener that shrinks
// the rows (SetRowCount) stops the fades of the records it removes and requests a new layout.
#pragma once
#include <cstdint>

#include "hux/Export.h"
#include "hux/RenderParam.h"
#include "hux/Vector.h"
#include "hux/Widget.h"

class MemoryPool;
class PhLabelText;
class PhScroll;

// Callback ids the list fires.
namespace PhInfoListCallback {
constexpr uint32_t kCancel = 0x80001;
constexpr uint32_t kLaidOut = 0x2000C;
}  // namespace PhInfoListCallback

namespace PhInfoListLimit {
// Rows a list takes at most: the row count comes from resources and every row is two widgets.
constexpr int32_t kMaxRows = 4096;
}  // namespace PhInfoListLimit

// One laid-out line: its row, its index within the row and the distance of its top below the
// content's top.
struct PhInfoLine {
    uint32_t row;
    uint32_t line;
    float y;
};

class PhInfoList : public PhWidget {
public:
    HUX_EXPORT PhInfoList(PhWidget* parent, PhDrawObject* drawObject);
    HUX_EXPORT static const char* StaticTypeName();
    bool IsKindOf(const char* typeId) const override;
    const char* GetTypeName() const override;
    ~PhInfoList() override;

    int OnKeyEvent(PhEvent* event) override;
    int RemoveChild(PhWidget* child) override;
    int SetColor(const Vector4* colour) override;
    int Update() override;
    int SetParamByte(int id, uint8_t value) override;
    int SetParamInt(int id, int32_t value) override;
    int SetParamFloat(int id, float value) override;
    int SetElementParamByte(int element, int id, uint8_t value) override;
    int SetElementParamInt(int element, int id, int32_t value) override;
    int SetElementParamFloat(int element, int id, float value) override;
    int SetElementParamVector(int element, int id, const Vector4* value) override;
    int GetParamByte(int id, uint8_t* out) override;
    int GetParamInt(int id, int32_t* out) override;
    int GetParamFloat(int id, float* out) override;
    int SetTexture(const SurfaceRef& texture, int element) override;
    int SetString(const String16& text, int element) override;

    // -1 when already set up, rowCount < 0 (or above PhInfoListLimit::kMaxRows) or
    // scrollOffset < 0. A view height of 0 becomes 124.
    HUX_EXPORT int Setup(int32_t rowCount, float scrollOffset);
    // -1 unless set up and n >= 1. Shrinking stops the fades of the removed lines and requests
    // a new layout.
    HUX_EXPORT int SetRowCount(int32_t n);
    // The row widget at a single-widget address, else null.
    HUX_EXPORT PhWidget* GetItemWidget(int32_t address);
    // -1 when not set up. Not owned: renderParam must outlive the rows' use of it.
    HUX_EXPORT int SetShadowRenderParam(RenderParam* renderParam);
    // -1 when not set up. Null selects the text system's pool.
    HUX_EXPORT int SetGlyphPool(MemoryPool* pool);
    // Animates the offset to target (snapped to the ends within 6), 200 milliseconds; -1 when
    // not set up.
    int ScrollTo(float target);

    bool IsSetUp() const { return m_setUp != 0; }
    bool LayoutPending() const { return m_layoutPending != 0; }
    bool Fading() const { return m_fading != 0; }
    int32_t RowCount() const { return m_rowWidgets.Count() / 2; }
    float ViewHeight() const { return m_size.y; }
    float RowGap() const { return m_rowGap; }
    float ContentHeight() const { return m_contentHeight; }
    float CentringOffset() const { return m_centringOffset; }
    float ScrollTarget() const { return m_scrollTarget; }
    float ScrollOffset() const { return m_scrollOffset; }
    float FadeDuration() const { return m_fadeDuration; }
    int32_t FirstVisibleLine() const { return m_firstVisible; }
    int32_t LastVisibleLine() const { return m_lastVisible; }
    const Vector<PhInfoLine>& Lines() const { return m_lines; }
    PhWidget* RowsContainer() const { return m_rows; }
    PhScroll* ScrollBar() const { return m_scrollBar; }

protected:
    friend class PhInfoRows;

    // Row r, column c (0 name, 1 value); null outside the rows or once the widget left them.
    PhLabelText* Cell(int32_t row, int32_t column) const;
    void AddRows(int32_t n);
    // A row widget left the rows container: its place stays empty.
    void ForgetRowWidget(PhWidget* widget);
    void RemoveRows(int32_t n);
    // No row widget with a non-empty string waits for its text layout.
    bool AllTextsReady() const;
    // The layout steps of Update.
    void Layout();
    void MeasureWidth();
    void PlaceContainer();
    void UpdateLines();
    void ShowLine(int32_t index);
    void HideLine(int32_t index);
    // Colour (1, 1, 1, alpha) on line k of the widgets of the record's row that have it.
    void SetLineAlpha(int32_t index, float alpha);
    void SetLineVisible(int32_t index, uint8_t visible);
    void UpdateScrollBar();
    // The row widgets an address reaches (appended to out); -1 for an address of the list.
    int Targets(int32_t address, Vector<PhWidget*>* out) const;
    // Calls call on the widgets the address reaches, ORing the results and stopping when the
    // rows were rebuilt meanwhile; handled is false for an address of the list itself.
    template <class Call>
    int ForAddress(int element, Call call, bool* handled);

    static int OnScrollAnimation(PhHandler* handler, AnimValue* value, uint32_t id, void* user);
    static int OnLineFadeIn(PhHandler* handler, AnimValue* value, uint32_t id, void* user);
    static int OnLineFadeOut(PhHandler* handler, AnimValue* value, uint32_t id, void* user);

    uint8_t m_setUp = 0;
    uint8_t m_layoutPending = 0;
    uint8_t m_fading = 0;
    uint8_t m_lineRelease = 0;
    float m_rowGap = 20.0f;
    float m_contentHeight = 0.0f;
    float m_centringOffset = 0.0f;
    float m_scrollTarget = 0.0f;
    float m_scrollOffset = 0.0f;
    float m_scrollStart = 0.0f;
    float m_animationTarget = 0.0f;
    float m_fadeDuration = 100.0f;
    int32_t m_firstVisible = 0;
    int32_t m_lastVisible = 0;
    int32_t m_anchorWord = 0;
    int32_t m_contentAlignment = 0;
    PhWidget* m_rows;
    PhScroll* m_scrollBar = nullptr;
    // Row r's name widget at 2r, its value widget at 2r + 1; null once destroyed elsewhere.
    Vector<PhLabelText*> m_rowWidgets;
    Vector<PhInfoLine> m_lines;
    // Changes whenever rows are added or removed.
    uint32_t m_generation = 0;
    // Calls into row widgets in progress: their listeners may shrink the rows, whose widgets
    // are then collected later rather than under the caller.
    int32_t m_busy = 0;
};
