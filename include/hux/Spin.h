// Spin boxes: PhSpin, the focusable base that holds a value in [min, max] (or -1, none), turns
// the up and down keys into rolls of that value and draws two arrows over a pulsing cursor
// frame; PhNumSpin, which shows the value as a row of rolling digits of mixed radix on eleven
// shared glyph primitives.
//
// A value is announced (onRollIn, after onRollOut of the old one) once a frame, by Update; the
// derived classes roll their cells there. The cells and the cursor are children of the box.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hux/Export.h"
#include "hux/Heap.h"
#include "hux/Prim.h"
#include "hux/RenderParam.h"
#include "hux/Vector.h"
#include "hux/Widget.h"

class PhLabelPrimDiv;
class PhLabelText;
class PhTextPrim;

// Callback ids a spin box fires.
namespace PhSpinCallback {
constexpr uint32_t kEnter = 0x80001;       // enter while not editing; payload 0 = value
constexpr uint32_t kDecide = 0x80002;      // enter while editing; payload 0 = value
constexpr uint32_t kCancel = 0x80003;      // back while editing; payload 0 = value
constexpr uint32_t kStored = 0x80004;      // SetValue or RollTo stored a value
constexpr uint32_t kRollIn = 0x80005;      // Update announces the value
constexpr uint32_t kRollOut = 0x80006;     // before kRollIn, with the old value
constexpr uint32_t kDecideSound = 0x80007;
constexpr uint32_t kCancelSound = 0x80008;
constexpr uint32_t kItemRollSound = 0x80009;
}  // namespace PhSpinCallback

// State values of a spin box.
namespace PhSpinState {
constexpr int32_t kEditing = 5;
constexpr int32_t kIdle = 6;
}  // namespace PhSpinState

// Parameter ids of the spin boxes.
namespace PhSpinParam {
constexpr int kAnchor = 14;
constexpr int kWrap = 51;
constexpr int kNoneAtEnds = 52;
constexpr int kEnterToEdit = 53;
constexpr int kWarmUpGlyphs = 54;
constexpr int kHideLeadingZeros = 55;
constexpr int kDigitSpacing = 56;
}  // namespace PhSpinParam

class PhSpin : public PhWidget {
public:
    // A null draw object gives the plain one, which draws nothing.
    PhSpin(PhWidget* parent, PhDrawObject* drawObject);
    HUX_EXPORT static const char* StaticTypeName();
    bool IsKindOf(const char* typeId) const override;
    const char* GetTypeName() const override;
    ~PhSpin() override;

    // The arrow planes are drawn from the frame's display list.
    static void* operator new(size_t size) noexcept { return qorHuxMalloc(size); }
    static void operator delete(void* block) noexcept { qorHuxFree(block); }

    // -1 before Setup, or for a value neither -1 nor in range. SetValue shows it at once,
    // RollTo animates it in direction -1 (up) or 1 (down).
    HUX_EXPORT int SetValue(int32_t value);
    HUX_EXPORT int RollTo(int32_t value, int32_t direction);
    // A value outside the new range moves to its nearer end.
    HUX_EXPORT int SetRange(int32_t min, int32_t max);
    HUX_EXPORT int SetRollDuration(float milliseconds);
    // renderParam (not owned) must outlive the box.
    int SetArrowShadowRenderParam(RenderParam* renderParam);

    int OnKeyEvent(PhEvent* event) override;
    int OnFocusMove(PhEvent* event) override;
    int OnFocusOut(PhEvent* event) override;
    int SetColor(const Vector4* colour) override;
    int SetSize(const Vector4* size) override;
    int Update() override;
    int Draw() override;
    int SetState(int32_t value) override;
    int SetParamByte(int id, uint8_t value) override;
    int SetParamInt(int id, int32_t value) override;
    int SetElementParamByte(int element, int id, uint8_t value) override;
    int SetElementParamInt(int element, int id, int32_t value) override;
    int SetElementParamFloat(int element, int id, float value) override;
    int SetElementParamVector(int element, int id, const Vector4* value) override;
    int GetParamByte(int id, uint8_t* out) override;
    int GetParamInt(int id, int32_t* out) override;
    int SetTexture(const SurfaceRef& texture, int element) override;
    int SetString(const String16& text, int element) override;
    int Activate(PhEvent* event, int force) override;
    // Places the cursor frame around what the derived class shows.
    virtual void LayoutCursor() = 0;

    int32_t Value() const { return m_value; }
    int32_t Min() const { return m_min; }
    int32_t Max() const { return m_max; }
    int32_t Announced() const { return m_announced; }
    int8_t Direction() const { return m_direction; }
    bool IsRolling() const { return m_rolling != 0; }
    bool IsEditing() const { return m_stateValue == PhSpinState::kEditing; }
    PhLabelPrimDiv* Cursor() const { return m_cursor; }
    // 0 up arrow, 1 its shadow, 2 down arrow, 3 its shadow.
    const PhPlanePrim& Arrow(int i) const { return *m_arrows[i]; }

protected:
    int Setup(int32_t min, int32_t max, uint8_t wrap);
    bool IsSetUp() const { return m_setUp != 0; }
    void UpdateArrows();
    void LayoutArrows();
    // Horizontal centre offset of a span for the anchor's horizontal bits.
    float AnchorOffset(float span) const;
    // Fires a notification event carrying value; false when a listener destroyed the box.
    bool Notify(uint32_t id, int32_t value);
    // Fires with the key event, payload 0 = value; false when the box was destroyed.
    bool FireKey(uint32_t id, PhEvent* event, bool withValue);
    bool Roll(PhEvent* event, int32_t value, int8_t direction);

    template <class T>
    int SetArrowParam(int element, int id, T value);

    uint8_t m_wrap = 0;
    uint8_t m_noneAtEnds = 0;
    uint8_t m_enterToEdit = 0;
    uint8_t m_setUp = 0;
    uint8_t m_rolling = 0;
    uint8_t m_directionKeyPending = 0;
    int32_t m_min = 0;
    int32_t m_max = 0;
    int32_t m_value = 0;
    int32_t m_announced = 0;
    int8_t m_direction = 0;
    int32_t m_anchor = 0;
    float m_width = 0.0f;
    float m_rollDuration = 100.0f;
    RenderParam m_renderParams;
    PhPlanePrim m_upArrow;
    PhPlanePrim m_upShadow;
    PhPlanePrim m_downArrow;
    PhPlanePrim m_downShadow;
    PhPlanePrim* const m_arrows[4] = {&m_upArrow, &m_upShadow, &m_downArrow, &m_downShadow};
    PhLabelPrimDiv* m_cursor;
};

class PhNumSpin : public PhSpin {
public:
    static constexpr int kGlyphCount = 11;  // "0" to "9" and "-"
    static constexpr int kNoneGlyph = 10;
    // Enough for any value in radix 2.
    static constexpr int32_t kMaxDigits = 32;

    // A null draw object gives the plain one.
    HUX_EXPORT PhNumSpin(PhWidget* parent, PhDrawObject* drawObject);
    HUX_EXPORT static const char* StaticTypeName();
    bool IsKindOf(const char* typeId) const override;
    const char* GetTypeName() const override;
    ~PhNumSpin() override;

    // digits 0 takes the count from max (every radix 10). glyphs, when given, are eleven
    // primitives that outlive the box; they are restyled and their strings replaced. radixTable
    // holds one word per digit, the radix in its low byte. -1 for a negative count or one above
    // kMaxDigits, a radix outside 1-10, a second Setup or a bad range; nothing is built then.
    HUX_EXPORT int Setup(int32_t min, int32_t max, uint8_t wrap, int32_t digits, PhTextPrim* const* glyphs,
                         const uint32_t* radixTable);
    // -1 when max needs more decimal digits than the box has.
    HUX_EXPORT int SetRange(int32_t min, int32_t max);
    // One word per digit; -1 before Setup, for null, or for a radix outside 1-10 (nothing set).
    HUX_EXPORT int SetRadixTable(const uint32_t* table);
    HUX_EXPORT int SetVisibleDigits(int32_t n);
    HUX_EXPORT int SetShadowRenderParam(RenderParam* renderParam);
    static int CountDigits(int32_t n);

    int Update() override;
    int Draw() override;
    int SetParamByte(int id, uint8_t value) override;
    int SetParamFloat(int id, float value) override;
    int SetElementParamByte(int element, int id, uint8_t value) override;
    int SetElementParamInt(int element, int id, int32_t value) override;
    int SetElementParamFloat(int element, int id, float value) override;
    int SetElementParamVector(int element, int id, const Vector4* value) override;
    int GetParamByte(int id, uint8_t* out) override;
    int SetString(const String16& text, int element) override;
    void LayoutCursor() override;

    int32_t DigitCount() const { return m_radix.Count(); }
    PhLabelText* Cell(int layer, int32_t digit) const { return m_cells[layer][digit]; }
    int FrontLayer(int32_t digit) const { return m_frontLayer[digit]; }
    PhTextPrim* Glyph(int g) const { return m_glyphs[g]; }
    float RowSpan() const { return m_width; }

private:
    static bool RadixesValid(const uint32_t* table, int32_t n);
    // Digits shown for value (at least 1, at most all).
    int32_t ShownDigits(int32_t value) const;
    void ResizeCursor();
    void FinishSpacing();
    template <class T>
    int SetGlyphParam(int element, int id, T value);

    uint8_t m_ownsGlyphs = 0;
    uint8_t m_warmUpGlyphs = 0;
    uint8_t m_hideLeadingZeros = 0;
    RenderParam m_glyphParams;
    PhTextPrim* m_glyphs[kGlyphCount] = {};
    Vector<float> m_spacing;
    Vector<uint8_t> m_radix;
    Vector<uint8_t> m_frontLayer;
    Vector<PhLabelText*> m_cells[2];
};

// The spin over item indices 0..count-1: two text cells take turns showing the announced item.
// The box keeps no item texts; its owner writes them, normally in onRollIn, into element
// (item << 16) | 8, which addresses the cell showing that item (before the first announcement
// items 0 and 1 address cells 0 and 1).
class PhItemSpin : public PhSpin {
public:
    // A null draw object gives the plain one.
    PhItemSpin(PhWidget* parent, PhDrawObject* drawObject);
    HUX_EXPORT static const char* StaticTypeName();
    bool IsKindOf(const char* typeId) const override;
    const char* GetTypeName() const override;
    ~PhItemSpin() override;

    // -1 for a count of 0 or less or a second Setup; no cells are made then.
    int Setup(int32_t count, uint8_t wrap);
    int SetShadowRenderParam(RenderParam* renderParam);

    int Update() override;
    int SetParamInt(int id, int32_t value) override;
    int SetElementParamByte(int element, int id, uint8_t value) override;
    int SetElementParamInt(int element, int id, int32_t value) override;
    int SetElementParamFloat(int element, int id, float value) override;
    int SetElementParamVector(int element, int id, const Vector4* value) override;
    int SetTexture(const SurfaceRef& texture, int element) override;
    int SetString(const String16& text, int element) override;
    void LayoutCursor() override;

    PhLabelText* Cell(int i) const { return m_cells[i]; }
    int FrontCell() const { return m_frontCell; }

private:
    // The cell element 8 or 9 addresses (both for 9); none for other elements or before Setup.
    int CellsOf(int element, PhLabelText** cells) const;
    void SizeCursor();
    template <class OnCell, class OnBase>
    int ForCells(int element, OnCell onCell, OnBase onBase);

    uint8_t m_cursorSizePending = 0;
    uint8_t m_frontCell = 0;
    PhLabelText* m_cells[2] = {nullptr, nullptr};
};
