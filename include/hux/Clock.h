// PhClock, the date and time editor: six number spins (year, month, day, hour, minute,
// second), an AM/PM item spin, "/" and ":" separators and an optional edit button, centred on
// the widget in one of three date orders and three modes. It holds a date-time record, shows
// it, lets the pad edit it field by field and reports decide, cancel and a periodic tick.
//
// Every part is a child of the clock and dies with it. The separators and the digit glyphs are
// text primitives the clock owns and its labels and spins draw.
#pragma once
#include <cstdint>

#include "hux/Export.h"
#include "hux/RenderParam.h"
#include "hux/String.h"
#include "hux/Surface.h"
#include "hux/Widget.h"

class PhButton;
class PhItemSpin;
class PhLabelText;
class PhNumSpin;
class PhSpin;
class PhTextPrim;

// The clock's date-time record, also the callers' format.
struct PhDateTime {
    uint16_t year;
    uint8_t month;
    uint8_t day;
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
    uint8_t extra;  // copied along, never read
};
static_assert(sizeof(PhDateTime) == 8, "the record is 8 bytes");

// Callback ids a clock fires.
namespace PhClockCallback {
constexpr uint32_t kEditStart = 0x80000;
constexpr uint32_t kDecide = 0x80001;       // "onDecide"
constexpr uint32_t kCancel = 0x80002;       // "onCancel"
constexpr uint32_t kTick = 0x80003;         // "onTick", every tick interval
constexpr uint32_t kDecideSound = 0x80004;  // a spin's decide sound, or the edit button's push sound
constexpr uint32_t kCancelSound = 0x80005;
constexpr uint32_t kRollSound = 0x80006;
}  // namespace PhClockCallback

// Flags of PhClock::Setup.
namespace PhClockFlag {
constexpr uint32_t kEditButton = 0x1;
constexpr uint32_t kNoCancel = 0x2;  // without an edit button the spins' back key does nothing
}  // namespace PhClockFlag

// Date orders and modes of PhClock::SetLayout.
namespace PhClockLayout {
constexpr int32_t kYearMonthDay = 16;
constexpr int32_t kDayMonthYear = 32;
constexpr int32_t kMonthDayYear = 64;
constexpr int32_t kDateOnly = 0;
constexpr int32_t k24Hour = 1;
constexpr int32_t k12Hour = 2;
}  // namespace PhClockLayout

// Fields of SetField and GetField, and the spins' indices.
namespace PhClockField {
constexpr int kYear = 0;
constexpr int kMonth = 1;
constexpr int kDay = 2;
constexpr int kHour = 3;
constexpr int kMinute = 4;
constexpr int kSecond = 5;
constexpr int kAmPm = 6;  // GetField: 1 AM, 0 PM
}  // namespace PhClockField

class PhClock : public PhWidget {
public:
    static constexpr int kFieldCount = 7;
    static constexpr int kGlyphCount = 11;
    static constexpr uint32_t kTickTimer = 0xFFFFFF;

    HUX_EXPORT explicit PhClock(PhWidget* parent);
    HUX_EXPORT static const char* StaticTypeName();
    bool IsKindOf(const char* typeId) const override;
    const char* GetTypeName() const override;
    ~PhClock() override;

    // Builds the parts and starts the tick (tickSeconds <= 0: no tick). 0, also when already
    // set up (nothing is built again).
    HUX_EXPORT int Setup(const PhDateTime* record, uint32_t flags, const String16& amLabel,
                         const String16& pmLabel, int32_t order, int32_t mode, float tickSeconds);
    // -1 before Setup, while editing or for null; 0 unchanged; else Normalize's answer.
    HUX_EXPORT int SetDateTime(const PhDateTime* record);
    // -1 before Setup or for null, else 0.
    HUX_EXPORT int GetDateTime(PhDateTime* out) const;
    // Fields PhClockField 0-5; as SetDateTime for one field.
    int SetField(int field, int32_t value);
    // Fields 0-6; -1 before Setup, for another field or for null.
    int GetField(int field, int32_t* out) const;
    // Order PhClockLayout 16, 32 or 64 (others keep the order), mode 0-2; ticker 256 lets the
    // number spins show none past their ends. -1 before Setup.
    HUX_EXPORT int SetLayout(int32_t order, int32_t mode, int32_t ticker);
    // -1 before the first layout; either out may be null.
    HUX_EXPORT int GetLayout(int32_t* order, int32_t* mode) const;
    // renderParam (not owned) must outlive the clock.
    HUX_EXPORT int SetShadowRenderParam(RenderParam* renderParam);
    // The year spin's range; the record is normalised into it.
    HUX_EXPORT int SetYearRange(int32_t min, int32_t max);
    int SetAmPmLabels(const String16& amLabel, const String16& pmLabel);

    // Clamps the record into what the spins can show: 1 unchanged, 2 changed.
    int Normalize();
    static int DaysInMonth(int32_t year, int32_t month);
    // 1 starts editing, 0 decides, -1 cancels; -1 when the clock is not in the state for it.
    int Edit(int action);
    // Direction 3 (left) or 4 (right), as the pad's; the position after the move.
    int MoveCursor(uint32_t direction);

    int OnFocusMove(PhEvent* event) override;
    int Update() override;
    int SetParamInt(int id, int32_t value) override;
    // Selector: the part in the high 16 bits, the element in the low ones.
    int SetTexture(const SurfaceRef& texture, int selector) override;
    // Element 14 the AM label, 15 the PM label.
    int SetString(const String16& text, int element) override;
    int Activate(PhEvent* event, int force) override;
    int Deactivate(uint8_t includeDescendants) override;

    bool IsSetUp() const { return m_setUp != 0; }
    bool IsEditing() const { return m_editing != 0; }
    int32_t CursorPosition() const { return m_position; }
    // The field (PhClockField) shown at a position 0-6.
    int32_t FieldAt(int32_t position) const { return m_order[position]; }
    PhNumSpin* NumberSpin(int field) const { return m_numSpins[field]; }
    PhItemSpin* AmPmSpin() const { return m_amPm; }
    PhButton* EditButton() const { return m_editButton; }
    // 0 and 1 the "/" labels, 2 and 3 the ":" labels.
    PhLabelText* Separator(int i) const { return m_separators[i]; }
    const PhDateTime& Record() const { return m_record; }

private:
    static int OnTick(PhHandler* handler, AnimValue* value, uint32_t id, void* user);
    static int OnButtonPush(PhHandler* handler, PhEvent* event, void* user);
    static int OnSpinFocus(PhHandler* handler, PhEvent* event, void* user);
    static int OnSpinMove(PhHandler* handler, PhEvent* event, void* user);
    static int OnSpinDecide(PhHandler* handler, PhEvent* event, void* user);
    static int OnSpinCancel(PhHandler* handler, PhEvent* event, void* user);
    static int OnSpinValue(PhHandler* handler, PhEvent* event, void* user);

    PhSpin* SpinAt(int32_t position) const;
    // The last position of the current mode.
    int32_t LastPosition() const;
    // Fires id on the clock; false when a listener destroyed it.
    bool Fire(uint32_t id);
    void BindSpin(PhSpin* spin, uint32_t flags);
    void ApplyMode(int32_t mode);
    void PlaceParts(float width);
    void Refresh();
    void FitDayRange();
    // Ends editing; with moveFocus the current spin loses the focus and the edit button gains it.
    int EndEdit(bool decide, bool moveFocus);
    void WriteAmPmLabel(int32_t item, const String16& text);

    uint32_t m_setUp = 0;
    int32_t m_position = 0;
    int32_t m_order[kFieldCount] = {0, 1, 2, 3, 4, 5, 6};
    int32_t m_layoutOrder = -1;
    int32_t m_layoutMode = -1;
    int32_t m_ticker = 0;
    uint8_t m_editing = 1;
    uint8_t m_refresh = 1;
    int32_t m_alignment = 0;
    String16 m_pmLabel;
    String16 m_amLabel;
    PhDateTime m_record = {};
    RenderParam m_renderParams;
    PhTextPrim* m_glyphs[kGlyphCount] = {};
    PhTextPrim* m_slash = nullptr;
    PhTextPrim* m_colon = nullptr;
    PhButton* m_editButton = nullptr;
    PhLabelText* m_separators[4] = {};
    PhNumSpin* m_numSpins[6] = {};
    PhItemSpin* m_amPm = nullptr;
};
