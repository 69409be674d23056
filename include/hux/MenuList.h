// PhMenuList, the menu form of the scrolling list: a focus row marked by a highlight bar that
// glides from row to row and pulses while the list has the focus. Up and down move the focus
// row (the window scrolls only when the focus row would leave it); enter pushes it. With the
// ticker on, the focus row's first column scrolls its text sideways when it is too wide.
//
// Element 8 is the highlight (a frame widget in the rows container, so that it moves with the
// items); every other address is the list's.
//
// Listeners of the menu callbacks, like those of the list's, may rebuild the list
// (SetItemCount); the key or refresh that fired them then stops.
#pragma once
#include <cstdint>

#include "hux/Export.h"
#include "hux/LabelPrim.h"
#include "hux/WidgetList.h"

class PhLabelText;

namespace PhMenuListCallback {
constexpr uint32_t kCancel = 0x80003;      // back key, first press
constexpr uint32_t kPush = 0x80004;        // enter, first press; payload 0 = focus row
constexpr uint32_t kOption = 0x80005;      // 0x1C, first press; payload 0 = focus row
constexpr uint32_t kFocusChanged = 0x80006;  // payload 0 = the new focus row
constexpr uint32_t kPushSound = 0x80007;   // enter on a normal row, before kPush
constexpr uint32_t kMoveSound = 0x80008;   // before a key moves the focus row; focus left at an end
}  // namespace PhMenuListCallback

namespace PhMenuListAnim {
constexpr uint32_t kHighlight = 0x100000C;
constexpr uint32_t kTicker = 0x1000009;  // on the focus row's first widget
}  // namespace PhMenuListAnim

class PhMenuList : public PhList {
public:
    // Element address of the highlight.
    static constexpr int32_t kHighlightElement = 8;

    HUX_EXPORT PhMenuList(PhWidget* parent, PhDrawObject* drawObject);
    HUX_EXPORT static const char* StaticTypeName();
    HUX_EXPORT bool IsKindOf(const char* typeId) const override;
    const char* GetTypeName() const override;
    HUX_EXPORT ~PhMenuList() override;

    HUX_EXPORT int OnKeyEvent(PhEvent* event) override;
    HUX_EXPORT int OnFocusOut(PhEvent* event) override;
    HUX_EXPORT int Activate(PhEvent* event, int force) override;
    // A non-zero width fixes the highlight's size at (width + 40, height) whatever the rows hold.
    HUX_EXPORT int SetSize(const Vector4* size) override;
    HUX_EXPORT int Update() override;
    HUX_EXPORT int SetParamByte(int id, uint8_t value) override;
    HUX_EXPORT int SetParamInt(int id, int32_t value) override;
    HUX_EXPORT int SetParamFloat(int id, float value) override;
    HUX_EXPORT int GetParamByte(int id, uint8_t* out) override;
    HUX_EXPORT int SetElementParamByte(int element, int id, uint8_t value) override;
    HUX_EXPORT int SetElementParamInt(int element, int id, int32_t value) override;
    HUX_EXPORT int SetElementParamFloat(int element, int id, float value) override;
    HUX_EXPORT int SetElementParamVector(int element, int id, const Vector4* value) override;
    HUX_EXPORT int SetTexture(const SurfaceRef& texture, int element) override;
    HUX_EXPORT int SetString(const String16& text, int element) override;
    HUX_EXPORT int GetString(String16* out, int element) override;

    // The focus row becomes the top item.
    HUX_EXPORT int Setup(int32_t itemCount, int32_t rowCount, int32_t topItem, int32_t columns) override;
    HUX_EXPORT int RefreshItem(int32_t item) override;
    HUX_EXPORT int ShowItems(int32_t a, int32_t b) override;
    HUX_EXPORT PhWidget* GetItemWidget(int32_t address);
    HUX_EXPORT int SetItemCount(int32_t itemCount);
    // Rows kept above the focus row by SetFocusRow, -1 to centre it: -1 unless set up and
    // -1 <= offset < row count.
    HUX_EXPORT int SetFocusOffset(int32_t offset);
    // Jumps to the row (no animation) and places the window by the focus offset, which may
    // leave rows empty at either end.
    HUX_EXPORT int SetFocusRow(int32_t row);
    // The key-driven, animated move; the window moves only as far as the row needs.
    int MoveFocus(int32_t row);

    int32_t FocusRow() const { return m_focusRow; }
    int32_t FocusOffset() const { return m_focusOffset; }
    bool Ticker() const { return m_ticker != 0; }
    float TickerSpeed() const { return m_tickerSpeed; }
    float HighlightY() const { return m_highlightY; }
    float HighlightWidth() const { return m_highlightWidth; }
    float HighlightHeight() const { return m_highlightHeight; }
    PhLabelPrimDiv* Highlight() const { return m_highlight; }

private:
    PhWidget* FocusCell() const;
    PhLabelText* FocusLabel() const;
    bool FocusRowShown() const { return m_firstShown <= m_focusRow && m_focusRow <= m_lastShown; }
    bool Focused() const { return (m_state & PhHandlerState::kFocused) != 0; }
    // Colours the focus row's widgets in state 2; others keep theirs.
    void SetFocusRowColor(const Vector4& colour);
    // Steps shared by MoveFocus and SetFocusRow: colours, ticker reset, the new row.
    void ChangeFocusRow(int32_t row);
    // Puts the ticker of the focus row's first widget back at its start; colour restores its
    // state's colour, clip the clipping the ticker lifted.
    void ResetTicker(bool colour, bool clip);
    void ApplyTicker();
    Vector4 MeasureFocusRow();
    void PlaceHighlight();
    void SizeHighlight(float width, float height);
    void PlaceHighlightFrame();
    void StartTicker();
    int AnnounceFocus();
    static int OnHighlightAnimation(PhHandler* handler, AnimValue* value, uint32_t id, void* user);
    static int OnTickerAnimation(PhHandler* handler, AnimValue* value, uint32_t id, void* user);

    uint8_t m_ticker = 0;
    uint8_t m_widthPending = 0;
    int32_t m_focusOffset = -1;
    int32_t m_focusRow = 0;
    int32_t m_focusSlot = 0;
    float m_highlightY = 0.0f;
    float m_highlightStartY = 0.0f;
    float m_highlightTargetY = 0.0f;
    float m_highlightWidth = 0.0f;
    float m_highlightStartWidth = 0.0f;
    float m_highlightTargetWidth = 0.0f;
    float m_highlightHeight = 0.0f;
    float m_highlightStartHeight = 0.0f;
    float m_highlightTargetHeight = 0.0f;
    float m_measureTime = 0.0f;
    float m_tickerSpeed = 20.0f;
    PhLabelPrimDiv* m_highlight;
};
