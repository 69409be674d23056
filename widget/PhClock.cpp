/*
 * Shows a date and time as a row of spins and lets the user edit it field by field. m_record holds
 * the value: setters write it, Normalize brings it into range and raises m_refresh, and Refresh,
 * run from Update, copies it to the spins. During an edit the spins hold the working values, which
 * EndEdit stores on a decide or discards on a cancel. m_position is a place in m_order, not a
 * field number, so it follows the layout. Setup must come first, and since listeners may destroy
 * the clock, IsDestroyed is tested after callbacks before going on.
 */
#include "hux/Clock.h"

#include "hux/Button.h"
#include "hux/Label.h"
#include "hux/Spin.h"
#include "hux/TextPrim.h"
#include "widget/PhSystem.h"
#include "widget/SpinText.h"

namespace {

const char kTypeName[] = "PhClock";

constexpr uint32_t kLeft = 3;
constexpr uint32_t kRight = 4;
// Focus moves left and right, as a widget fires them and a button on its focus leaving.
constexpr uint32_t kFocusLeftId = PhCallbackId::kFocusUp + 2;
constexpr uint32_t kFocusRightId = PhCallbackId::kFocusUp + 3;
constexpr int kActionStart = 1;
constexpr int kActionDecide = 0;
constexpr int kActionCancel = -1;

constexpr int kPositionAmPm = 6;
// Marks a field without a value in the record; the spins use -1 for the same, and SpinField
// translates.
constexpr uint8_t kNoneByte = 0xFF;
constexpr uint16_t kNoneYear = 0xFFFF;

constexpr int kParamAlignment = 14;
constexpr int kTextParamAnchorX = 14;
constexpr int kTextParamAnchorY = 15;
constexpr int32_t kSeparatorAnchorX = 48;
constexpr int32_t kSeparatorAnchorY = 112;
constexpr float kFontSize = 7.605f;
constexpr float kDigitWidth = 11.0f;
constexpr float kHalfDigit = kDigitWidth * 0.5f;
constexpr float kSeparatorDigits = 0.75f;
constexpr float kTimeStep = 13.75f;
constexpr float kAmPmStep = 27.5f;
constexpr float kButtonExtraWidth = 40.0f;
constexpr int32_t kTickerNoneAtEnds = 256;

// Widths of the row by mode: date only, 24-hour, 12-hour.
constexpr float kModeWidth[3] = {104.5f, 189.75f, 217.25f};

// Items of the AM/PM spin.
constexpr int32_t kItemPm = 0;
constexpr int32_t kItemAm = 1;

// Elements of the spins and the edit button the texture selectors reach.
constexpr int kElementArrows = 1;
constexpr int kElementShadows = 2;
constexpr int kElementCursor = 7;
constexpr int kElementDigits = 9;
constexpr int kButtonHighlight = 2;
constexpr int kButtonHighlightOffset = 16;
constexpr int kPartEditButton = 7;
constexpr int kElementAmLabel = 14;
constexpr int kElementPmLabel = 15;

struct SpinRange {
    int32_t min;
    int32_t max;
    int32_t digits;
};
// Indexed by field number, so the rows run year, month, day, hour, minute, second. PlaceParts also
// takes its digit counts from here.
constexpr SpinRange kRanges[6] = {{2000, 2099, 4}, {1, 12, 2}, {1, 31, 2}, {0, 23, 2}, {0, 59, 2}, {0, 59, 2}};

const char16_t kSlash[] = u"/";
const char16_t kColon[] = u":";

using spintext::SetNow;

PhClock* ClockOf(void* user) { return static_cast<PhClock*>(user); }

// Fires id on the clock for a part's sound callback.
template <uint32_t kId>
int FireOnClock(PhHandler*, PhEvent*, void* user) {
    PhEvent event(PhEventCode::kNotification, PhEventBits::kInput, 0, 0, 0, 0, 0);
    ClockOf(user)->FireCallback(kId, &event);
    return 0;
}

int SpinField(const uint8_t byte) { return byte == kNoneByte ? -1 : byte; }

// Hides a part together with its children, since the two flags are independent, and invalidates
// the scene only when a flag really changes.
void SetShown(PhWidget* widget, bool shown) {
    const uint8_t flag = shown ? 1 : 0;
    if (widget->m_visible == flag && widget->m_childrenVisible == flag) return;
    widget->m_visible = flag;
    widget->m_childrenVisible = flag;
    widget->InvalidateScene();
}

void Place(PhWidget* widget, float x) {
    const Vector4 at{x, 0.0f, 0.0f, 1.0f};
    widget->SetPosition(&at, nullptr);
}

// The six fields the clock shows; the extra byte is not compared.
bool SameDateTime(const PhDateTime& a, const PhDateTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
           a.second == b.second;
}

// The hour spin shows 12-hour hours as 1-12.
int32_t TwelveHour(int32_t hour) {
    const int32_t h = hour % 12;
    return h == 0 ? 12 : h;
}

}  // namespace

PhClock::PhClock(PhWidget* parent) : PhWidget(parent, nullptr) { m_categories |= PhCategory::kFocusable; }

// The children go with the widget; the primitives they draw are the clock's.
PhClock::~PhClock() {
    for (PhTextPrim*& glyph : m_glyphs) {
        PhTextPrim::Release(glyph);
        glyph = nullptr;
    }
    PhTextPrim::Release(m_slash);
    PhTextPrim::Release(m_colon);
}

const char* PhClock::StaticTypeName() { return kTypeName; }
bool PhClock::IsKindOf(const char* typeId) const { return typeId == kTypeName || PhWidget::IsKindOf(typeId); }
const char* PhClock::GetTypeName() const { return kTypeName; }

// Returns false if a listener destroyed the clock; the caller must then return without touching
// it.
bool PhClock::Fire(uint32_t id) {
    PhEvent event(PhEventCode::kNotification, PhEventBits::kInput, 0, 0, 0, 0, 0);
    FireCallback(id, &event);
    return !IsDestroyed();
}

// A second call returns 0 and changes nothing. A null record is refused before anything is built,
// so Setup can still be called again.
int PhClock::Setup(const PhDateTime* record, uint32_t flags, const String16& amLabel, const String16& pmLabel,
                   int32_t order, int32_t mode, float tickSeconds) {
    if (m_setUp) return 0;
    if (record == nullptr) return -1;

    // Made before the spins are bound, because BindSpin looks at m_editButton.
    if (flags & PhClockFlag::kEditButton) {
        m_editButton = new PhButton(this, nullptr);
        m_editButton->SetCallback(PhButtonCallback::kPush, &PhClock::OnButtonPush, this);
        m_editButton->SetCallback(PhButtonCallback::kPushSound, &FireOnClock<PhClockCallback::kDecideSound>, this);
        m_editButton->SetCallback(kFocusLeftId, &FireOnClock<kFocusLeftId>, this);
        m_editButton->SetCallback(kFocusRightId, &FireOnClock<kFocusRightId>, this);
        const Vector4 offset{0.0f, 6.0f, 0.0f, 1.0f};
        m_editButton->SetElementParamVector(kButtonHighlight, kButtonHighlightOffset, &offset);
    }

    m_slash = new PhTextPrim(&m_renderParams, nullptr);
    m_colon = new PhTextPrim(&m_renderParams, nullptr);
    for (PhTextPrim* separator : {m_slash, m_colon}) {
        separator->SetParamFloat(spintext::kFontSize, kFontSize);
        separator->SetParamInt(kTextParamAnchorX, kSeparatorAnchorX);
        separator->SetParamInt(kTextParamAnchorY, kSeparatorAnchorY);
    }
    String16 text;
    text.Assign(kSlash);
    m_slash->SetString(&text);
    text.Assign(kColon);
    m_colon->SetString(&text);

    const Vector4 alpha{m_alpha, 0.0f, 0.0f, 1.0f};
    for (int i = 0; i < 4; ++i) {
        // The first two labels share the slash and the last two the colon, which is why the clock
        // releases each primitive and the labels do not. ApplyMode relies on this order to hide
        // labels 2 and 3 without a time.
        auto* label = new PhLabelText(this, new PhLabelTextDraw(i < 2 ? m_slash : m_colon, nullptr));
        SetNow(label, PhAnimId::kPosition, Vector4{0.0f, 100.0f, 0.0f, 1.0f});
        SetNow(label, PhAnimId::kColour, m_colour);
        SetNow(label, PhAnimId::kAlpha, alpha);
        label->m_categories = 0;
        m_separators[i] = label;
    }

    // One set of digit glyphs serves all six number spins, so it has to exist before their Setup.
    for (PhTextPrim*& glyph : m_glyphs) glyph = new PhTextPrim(&m_renderParams, nullptr);
    for (int field = 0; field < 6; ++field) {
        auto* spin = new PhNumSpin(this, nullptr);
        const SpinRange& range = kRanges[field];
        spin->Setup(range.min, range.max, 1, range.digits, m_glyphs, nullptr);
        m_numSpins[field] = spin;
    }
    m_amPm = new PhItemSpin(this, nullptr);
    m_amPm->Setup(2, 1);
    // Comes after the spin's own Setup, since the texts are written into its cells.
    SetAmPmLabels(amLabel, pmLabel);

    for (PhNumSpin* spin : m_numSpins) {
        BindSpin(spin, flags);
        // Bound on the number spins alone: a change of AM or PM cannot alter the length of a
        // month.
        spin->SetCallback(PhSpinCallback::kStored, &PhClock::OnSpinValue, this);
        spin->SetParamFloat(PhSpinParam::kDigitSpacing, kDigitWidth);
        spin->SetElementParamFloat(kElementDigits, spintext::kFontSize, kFontSize);
    }
    BindSpin(m_amPm, flags);
    m_amPm->SetElementParamFloat(kElementDigits, spintext::kFontSize, kFontSize);
    SetNow(m_amPm, PhAnimId::kSize, Vector4{18.0f, 0.0f, 0.0f, 1.0f});

    // A tick of 0 (or less) would fire every sub-frame: such a clock does not tick.
    if (tickSeconds > 0.0f) StartLoopingTimer(kTickTimer, &PhClock::OnTick, this, tickSeconds * 1000.0f);

    // Set before SetLayout and Refresh, which do nothing on a clock that is not set up. The layout
    // then comes before the record, so that the hour spin already has its 12- or 24-hour range
    // when Refresh fills it.
    m_setUp = 1;
    SetLayout(order, mode, 0);
    m_editing = 0;
    m_record = *record;
    Normalize();
    Refresh();
    return 0;
}

void PhClock::BindSpin(PhSpin* spin, uint32_t flags) {
    spin->SetCallback(PhCallbackId::kFocusIn, &PhClock::OnSpinFocus, this);
    spin->SetCallback(kFocusLeftId, &PhClock::OnSpinMove, this);
    spin->SetCallback(kFocusRightId, &PhClock::OnSpinMove, this);
    spin->SetCallback(PhSpinCallback::kDecide, &PhClock::OnSpinDecide, this);
    // kNoCancel counts only without an edit button; with one, cancel is bound in either case.
    if (!(flags & PhClockFlag::kNoCancel) || m_editButton != nullptr) {
        spin->SetCallback(PhSpinCallback::kCancel, &PhClock::OnSpinCancel, this);
    }
    spin->SetCallback(PhSpinCallback::kDecideSound, &FireOnClock<PhClockCallback::kDecideSound>, this);
    spin->SetCallback(PhSpinCallback::kCancelSound, &FireOnClock<PhClockCallback::kCancelSound>, this);
    spin->SetCallback(PhSpinCallback::kItemRollSound, &FireOnClock<PhClockCallback::kRollSound>, this);
}

// With two items, item i always sits in cell i: the cells take turns.
void PhClock::WriteAmPmLabel(int32_t item, const String16& text) {
    PhLabelText* cell = m_amPm->Cell(item);
    if (cell == nullptr) return;
    cell->ReleaseGlyphs();
    cell->SetString(text, 0);
}

// The texts are kept in the clock, and also written to the cells once the AM/PM spin exists.
int PhClock::SetAmPmLabels(const String16& amLabel, const String16& pmLabel) {
    if (!m_amLabel.AssignFrom(amLabel) || !m_pmLabel.AssignFrom(pmLabel)) return -1;
    if (m_amPm != nullptr) {
        WriteAmPmLabel(kItemPm, m_pmLabel);
        WriteAmPmLabel(kItemAm, m_amLabel);
    }
    m_refresh = 1;
    return 0;
}

int PhClock::OnTick(PhHandler* handler, AnimValue*, uint32_t, void*) {
    static_cast<PhClock*>(handler)->Fire(PhClockCallback::kTick);
    return 0;
}

// ---- the record

int PhClock::DaysInMonth(int32_t year, int32_t month) {
    switch (month) {
    case 2: return (year % 400 == 0 || (year % 4 == 0 && year % 100 != 0)) ? 29 : 28;
    case 4:
    case 6:
    case 9:
    case 11: return 30;
    default: return 31;
    }
}

// Returns 1 if the record was in range and 2 if it had to be changed. The month is put right first
// because the day's limit depends on it: 31 February 2023 becomes 28 February. A month or year
// marked as none is left as it is.
int PhClock::Normalize() {
    PhDateTime r = m_record;
    if (r.month != kNoneByte) {
        if (r.month >= 13) r.month = 12;
        if (r.month == 0) r.month = 1;
    }
    const int days = DaysInMonth(r.year, SpinField(r.month));
    if (r.day > days) r.day = static_cast<uint8_t>(days);
    // The day spin cannot show a day 0, so the record may not hold one either.
    if (r.day == 0) r.day = 1;
    if (r.hour > 23) r.hour = 23;
    if (r.minute >= 60) r.minute = 59;
    if (r.second >= 60) r.second = 59;
    if (r.year != kNoneYear) {
        const PhNumSpin* year = m_numSpins[PhClockField::kYear];
        const int32_t lo = year != nullptr ? year->Min() : kRanges[0].min;
        const int32_t hi = year != nullptr ? year->Max() : kRanges[0].max;
        if (r.year < lo || r.year > hi) {
            // A year outside the range moves the whole record to the start of the nearest year
            // allowed: with 2000 to 2099, 10 May 1999 becomes 1 January 2000, 00:00:00, and a date
            // in 2150 becomes 1 January 2099.
            r.year = static_cast<uint16_t>(r.year < lo ? lo : hi);
            r.month = 1;
            r.day = 1;
            r.hour = 0;
            r.minute = 0;
            r.second = 0;
        }
    }
    const bool changed = !SameDateTime(r, m_record);
    m_record = r;
    m_refresh = 1;
    return changed ? 2 : 1;
}

// Refused during an edit, so the record does not change under the user. Returns 0 if the six
// fields are the same, in which case a different extra byte is not stored either; otherwise
// Normalize's 1 or 2.
int PhClock::SetDateTime(const PhDateTime* record) {
    if (!m_setUp || m_editing || record == nullptr) return -1;
    if (SameDateTime(*record, m_record)) return 0;
    m_record = *record;
    return Normalize();
}

int PhClock::GetDateTime(PhDateTime* out) const {
    if (!m_setUp || out == nullptr) return -1;
    *out = m_record;
    return 0;
}

int PhClock::SetField(int field, int32_t value) {
    if (!m_setUp || m_editing || field < PhClockField::kYear || field > PhClockField::kSecond) return -1;
    PhDateTime r = m_record;
    // The value is cut to a byte before it is checked: -1 becomes 0xFF, which means none for the
    // month but is clamped to 23 for the hour, and 256 becomes 0.
    const auto byte = static_cast<uint8_t>(value);
    switch (field) {
    case PhClockField::kYear: r.year = static_cast<uint16_t>(value); break;
    case PhClockField::kMonth: r.month = byte; break;
    case PhClockField::kDay: r.day = byte; break;
    case PhClockField::kHour: r.hour = byte; break;
    case PhClockField::kMinute: r.minute = byte; break;
    default: r.second = byte; break;
    }
    if (SameDateTime(r, m_record)) return 0;
    m_record = r;
    return Normalize();
}

int PhClock::GetField(int field, int32_t* out) const {
    if (!m_setUp || out == nullptr) return -1;
    switch (field) {
    case PhClockField::kYear: *out = m_record.year; return 0;
    case PhClockField::kMonth: *out = m_record.month; return 0;
    case PhClockField::kDay: *out = m_record.day; return 0;
    case PhClockField::kHour: *out = m_record.hour; return 0;
    case PhClockField::kMinute: *out = m_record.minute; return 0;
    case PhClockField::kSecond: *out = m_record.second; return 0;
    // Read from the spin and not from the record, so a new hour shows here only after Refresh has
    // run, and only in the 12-hour mode.
    case PhClockField::kAmPm: *out = m_amPm->Value(); return 0;
    default: return -1;
    }
}

int PhClock::SetYearRange(int32_t min, int32_t max) {
    if (!m_setUp || m_editing) return -1;
    const int result = m_numSpins[PhClockField::kYear]->SetRange(min, max);
    if (result < 0) return result;
    // The record may lie outside the new range, so it is brought in again; the year rule there can
    // reset the other fields too.
    Normalize();
    return 0;
}

int PhClock::SetShadowRenderParam(RenderParam* renderParam) {
    if (!m_setUp) return -1;
    for (PhLabelText* separator : m_separators) separator->SetShadowRenderParam(renderParam);
    for (PhNumSpin* spin : m_numSpins) spin->SetShadowRenderParam(renderParam);
    m_amPm->SetShadowRenderParam(renderParam);
    return 0;
}

// ---- layout

int PhClock::SetLayout(int32_t order, int32_t mode, int32_t ticker) {
    if (!m_setUp) return -1;
    if (order != m_layoutOrder) {
        static constexpr int32_t kDates[3][3] = {{0, 1, 2}, {2, 1, 0}, {1, 2, 0}};
        const int32_t* dates = nullptr;
        switch (order) {
        case PhClockLayout::kYearMonthDay: dates = kDates[0]; break;
        case PhClockLayout::kDayMonthYear: dates = kDates[1]; break;
        case PhClockLayout::kMonthDayYear: dates = kDates[2]; break;
        default: break;
        }
        if (dates != nullptr) {
            // Just the first three places change; the hour, minute, second and AM/PM keep places 3
            // to 6 in each order.
            for (int i = 0; i < 3; ++i) m_order[i] = dates[i];
        }
    }
    const float width = mode >= 0 && mode <= 2 ? kModeWidth[mode] : 0.0f;
    if (mode != m_layoutMode) ApplyMode(mode);
    for (PhNumSpin* spin : m_numSpins) {
        spin->SetParamByte(PhSpinParam::kNoneAtEnds, ticker == kTickerNoneAtEnds ? 1 : 0);
    }
    m_ticker = ticker;
    m_layoutOrder = order;
    m_layoutMode = mode;
    PlaceParts(width);
    m_refresh = 1;
    return 0;
}

int PhClock::GetLayout(int32_t* order, int32_t* mode) const {
    // -1 in both means that no layout has been set.
    if (m_layoutOrder == -1 && m_layoutMode == -1) return -1;
    if (order != nullptr) *order = m_layoutOrder;
    if (mode != nullptr) *mode = m_layoutMode;
    return 0;
}

void PhClock::ApplyMode(int32_t mode) {
    if (mode < PhClockLayout::kDateOnly || mode > PhClockLayout::k12Hour) return;
    PhNumSpin* hour = m_numSpins[PhClockField::kHour];
    const bool time = mode != PhClockLayout::kDateOnly;
    SetShown(m_separators[2], time);
    SetShown(m_separators[3], time);
    for (int field = PhClockField::kHour; field <= PhClockField::kSecond; ++field) SetShown(m_numSpins[field], time);
    SetShown(m_amPm, mode == PhClockLayout::k12Hour);

    // The hour spin holds 1-12 only in the 12-hour mode: the date-only mode keeps 0-23 too, as
    // a decide there reads the hour as it stands.
    const bool twelve = mode == PhClockLayout::k12Hour;
    // Judged by the spin's range and not by m_layoutMode, so it also holds on the first call, when
    // no mode is stored yet.
    const bool wasTwelve = hour->Min() == 1 && hour->Max() == 12;
    if (!twelve && wasTwelve) {
        // 12 counts as 0 before the half day is added: 12 AM gives 0, 12 PM gives 12 and 11 PM
        // gives 23. The range is widened before the value is set, as 13 to 23 do not fit in 1 to
        // 12.
        const int32_t h = hour->Value() == 12 ? 0 : hour->Value();
        const int32_t h24 = m_amPm->Value() == kItemPm ? h + 12 : h;
        hour->SetRange(0, 23);
        hour->SetValue(h24);
    } else if (twelve && !wasTwelve) {
        const int32_t h24 = hour->Value();
        m_amPm->SetValue(h24 < 12 ? kItemAm : kItemPm);
        // The other way round the value goes first: 15 becomes 3 PM, which fits both ranges, so
        // the spin does not hold a value outside its range when it narrows.
        hour->SetValue(TwelveHour(h24));
        hour->SetRange(1, 12);
    }
}

// x walks from left to right over the centres of the parts. For a centred year-month-day row of
// 104.5 the year lands at 22 - 52.25 = -30.25, the slashes at -4.125 and 26.125, the month at 11
// and the day at 41.25, whose right edge is 52.25, half the width.
void PhClock::PlaceParts(float width) {
    float x = 0.0f;
    // With 1 the row begins at the clock's origin, with 2 it ends there, and otherwise it is
    // centred on it.
    if ((m_alignment & 0xF) == 1) x = width * 0.5f;
    if ((m_alignment & 0xF) == 2) x = -width * 0.5f;
    if (m_editButton != nullptr) {
        SetNow(m_editButton, PhAnimId::kSize, Vector4{width + kButtonExtraWidth, 0.0f, 0.0f, 1.0f});
        Place(m_editButton, x);
    }
    float digits[3];
    for (int i = 0; i < 3; ++i) digits[i] = static_cast<float>(kRanges[m_order[i]].digits);
    x += digits[0] * kHalfDigit - width * 0.5f;
    Place(m_numSpins[m_order[0]], x);
    x += (digits[0] + kSeparatorDigits) * kHalfDigit;
    Place(m_separators[0], x);
    x += (digits[1] + kSeparatorDigits) * kHalfDigit;
    Place(m_numSpins[m_order[1]], x);
    x += (digits[1] + kSeparatorDigits) * kHalfDigit;
    Place(m_separators[1], x);
    x += (digits[2] + kSeparatorDigits) * kHalfDigit;
    Place(m_numSpins[m_order[2]], x);
    // Half the last date field, half the two-digit hour and a gap of 0.75 digit: 30.25 after a
    // day, 41.25 after a four-digit year.
    x += (digits[2] * 0.5f + 1.0f + kSeparatorDigits) * kDigitWidth;
    Place(m_numSpins[PhClockField::kHour], x);
    PhWidget* const time[4] = {m_separators[2], m_numSpins[PhClockField::kMinute], m_separators[3],
                               m_numSpins[PhClockField::kSecond]};
    for (PhWidget* part : time) {
        x += kTimeStep;
        Place(part, x);
    }
    x += kAmPmStep;
    Place(m_amPm, x);
}

int PhClock::SetParamInt(int id, int32_t value) {
    if (id != kParamAlignment) return PhWidget::SetParamInt(id, value);
    m_alignment = value;
    // Before Setup the alignment is only stored; Setup's own SetLayout applies it.
    if (m_setUp) SetLayout(m_layoutOrder, m_layoutMode, m_ticker);
    return 0;
}

void PhClock::Refresh() {
    if (!m_refresh || !m_setUp) return;
    // Cleared before the spins are written, so a request raised by one of their callbacks is kept
    // for the next Update.
    m_refresh = 0;
    const PhDateTime r = m_record;
    const int32_t year = r.year == kNoneYear ? -1 : r.year;
    const int32_t month = SpinField(r.month);
    int32_t hour = r.hour;
    if (m_layoutMode == PhClockLayout::k12Hour) {
        // Set from the 24-hour value, before the next line reduces it to 1 to 12.
        m_amPm->SetValue(hour < 12 ? kItemAm : kItemPm);
        hour = TwelveHour(hour);
    }
    // An edit may have narrowed the day spin to a shorter month.
    PhNumSpin* day = m_numSpins[PhClockField::kDay];
    day->SetRange(day->Min(), DaysInMonth(year, month));
    const int32_t values[6] = {year, month, r.day, hour, r.minute, r.second};
    for (int field = 0; field < 6; ++field) {
        // Storing a value can run callbacks, and one of them may have destroyed the clock.
        if (IsDestroyed()) return;
        m_numSpins[field]->SetValue(values[field]);
    }
}

int PhClock::Update() {
    // Runs ahead of the base update, so a value set since the last frame reaches the spins before
    // they are updated.
    Refresh();
    if (IsDestroyed()) return 0;
    return PhWidget::Update();
}

// ---- editing

PhSpin* PhClock::SpinAt(int32_t position) const {
    const int32_t field = m_order[position];
    return field == PhClockField::kAmPm ? static_cast<PhSpin*>(m_amPm) : m_numSpins[field];
}

int32_t PhClock::LastPosition() const {
    switch (m_layoutMode) {
    case PhClockLayout::kDateOnly: return 2;
    case PhClockLayout::k24Hour: return 5;
    default: return kPositionAmPm;
    }
}

// Returns -1 for a start during an edit, for a decide or cancel without one, and for an unknown
// action.
int PhClock::Edit(int action) {
    if (!m_setUp) return -1;
    if (action == kActionStart) {
        if (m_editing) return -1;
        // Set before the spin gets the focus: OnSpinFocus sends the focus back to the clock while
        // no edit is running.
        m_editing = 1;
        if (!Fire(PhClockCallback::kEditStart)) return 0;
        m_position = 0;
        SpinAt(0)->Activate(nullptr, 0);
        return 0;
    }
    if (!m_editing || (action != kActionDecide && action != kActionCancel)) return -1;
    return EndEdit(action == kActionDecide, true);
}

int PhClock::EndEdit(bool decide, bool moveFocus) {
    // Cleared first, so a listener of the callback below can already call SetDateTime, and the
    // focus changes that follow do not cancel a second time.
    m_editing = 0;
    if (decide) {
        int32_t hour = m_numSpins[PhClockField::kHour]->Value();
        if (m_layoutMode == PhClockLayout::k12Hour) {
            // 12 AM becomes 0, 12 PM stays 12 and 7 PM becomes 19.
            if (hour == 12) hour = 0;
            if (m_amPm->Value() == kItemPm) hour += 12;
        }
        // Stored before the callback fires, so a listener reads the new value through GetDateTime.
        // A year or month spin at -1 is cast back to 0xFFFF or 0xFF, the record's mark for none.
        m_record.year = static_cast<uint16_t>(m_numSpins[PhClockField::kYear]->Value());
        m_record.month = static_cast<uint8_t>(m_numSpins[PhClockField::kMonth]->Value());
        m_record.day = static_cast<uint8_t>(m_numSpins[PhClockField::kDay]->Value());
        m_record.hour = static_cast<uint8_t>(hour);
        m_record.minute = static_cast<uint8_t>(m_numSpins[PhClockField::kMinute]->Value());
        m_record.second = static_cast<uint8_t>(m_numSpins[PhClockField::kSecond]->Value());
    } else {
        // The spins show the record again, not what was given up.
        m_refresh = 1;
    }
    if (!Fire(decide ? PhClockCallback::kDecide : PhClockCallback::kCancel)) return 0;
    // Without moveFocus the focus has already gone elsewhere and must stay there. Otherwise the
    // spin lets go of it and the edit button, if there is one, takes it.
    if (!moveFocus) return 0;
    SpinAt(m_position)->Deactivate(1);
    if (!IsDestroyed() && m_editButton != nullptr) m_editButton->Activate(nullptr, 0);
    return 0;
}

// Returns the place after the move; a result equal to the old place tells OnSpinMove that the row
// ended there or that the key was neither left nor right.
int PhClock::MoveCursor(uint32_t direction) {
    int32_t next = m_position;
    if (direction == kLeft && m_position > 0) next = m_position - 1;
    if (direction == kRight && m_position < LastPosition()) next = m_position + 1;
    if (next != m_position) {
        // Stored before the activation, because OnSpinFocus reads it to see whether the day was
        // entered.
        m_position = next;
        SpinAt(next)->Activate(nullptr, 0);
    }
    return m_position;
}

// Works from the values in the spins, not from the record, as the year and month may have been
// edited but not stored yet: 2023 and 2 limit the day to 28.
void PhClock::FitDayRange() {
    PhNumSpin* day = m_numSpins[PhClockField::kDay];
    const int32_t days =
        DaysInMonth(m_numSpins[PhClockField::kYear]->Value(), m_numSpins[PhClockField::kMonth]->Value());
    day->SetRange(day->Min(), days);
}

int PhClock::OnButtonPush(PhHandler*, PhEvent* event, void* user) {
    // The repeats of a held key do not start an edit; a push without an event counts as a fresh
    // one.
    const bool repeat = event != nullptr &&
                        ((event->m_parameter >> PhKeyParam::kFlagsShift) & PhKeyParam::kRepeatFlag) != 0;
    if (!repeat) ClockOf(user)->Edit(kActionStart);
    return 0;
}

int PhClock::OnSpinFocus(PhHandler* handler, PhEvent*, void* user) {
    PhClock* clock = ClockOf(user);
    if (!clock->m_editing) {
        // A spin may hold the focus only during an edit. The clock's Activate passes it to the
        // edit button or, without one, starts an edit, and the spin that then gets the focus finds
        // m_editing set, so this does not loop.
        static_cast<PhWidget*>(handler)->Deactivate(0);
        if (!clock->IsDestroyed()) clock->Activate(nullptr, 0);
        return 0;
    }
    if (clock->m_order[clock->m_position] == PhClockField::kDay) clock->FitDayRange();
    return 0;
}

int PhClock::OnSpinValue(PhHandler*, PhEvent*, void* user) {
    PhClock* clock = ClockOf(user);
    const int32_t field = clock->m_order[clock->m_position];
    // Refresh stores values too, but with no edit running, and it has set the day range itself.
    if (clock->m_editing && (field == PhClockField::kYear || field == PhClockField::kMonth)) clock->FitDayRange();
    return 0;
}

// A move past the first or the last field goes on to the clock, whose listeners may move the
// focus out of it; an edit the focus has left is given up.
int PhClock::OnSpinMove(PhHandler*, PhEvent* event, void* user) {
    PhClock* clock = ClockOf(user);
    const int32_t before = clock->m_position;
    const uint32_t direction = event->Key();
    // A different place means the cursor moved within the row, so there is nothing to pass on.
    if (clock->MoveCursor(direction) != before || clock->IsDestroyed()) return 0;
    const bool atEdge = direction == kLeft ? before == 0 : before == clock->LastPosition();
    if (!atEdge) return 0;
    // The move is passed on as a copy, so the spin's own event stays as it was.
    PhEvent move = *event;
    clock->OnFocusMove(&move);
    if (clock->IsDestroyed() || !clock->m_editing) return 0;
    PhHandler* focused = PhSystem::GetFocusHandler();
    // The focus may have stayed on the clock or on a widget below it, and then the edit goes on.
    // The kind is checked before the cast because the focus handler need not be a widget.
    const bool inside = focused == clock || (focused != nullptr && focused->IsKindOf(PhWidget::StaticTypeName()) &&
                                             clock->FindDescendant(static_cast<PhWidget*>(focused), PhFind::kTarget));
    // No focus is moved here, or it would be pulled back from where the listeners put it.
    if (!inside) clock->EndEdit(false, false);
    return 0;
}

int PhClock::OnSpinDecide(PhHandler*, PhEvent*, void* user) {
    ClockOf(user)->Edit(kActionDecide);
    return 0;
}

int PhClock::OnSpinCancel(PhHandler*, PhEvent*, void* user) {
    ClockOf(user)->Edit(kActionCancel);
    return 0;
}

// Left at the first field goes on like right at the last, so the page can move the focus out.
int PhClock::OnFocusMove(PhEvent* event) {
    const uint32_t direction = event->Key();
    // Returning 0 ends the move here. Up and down skip both tests and go straight to PhWidget.
    if (direction == kLeft && m_position != 0) return 0;
    if (direction == kRight && m_position != LastPosition()) return 0;
    return PhWidget::OnFocusMove(event);
}

int PhClock::Activate(PhEvent* event, int force) {
    // Focus coming back to an edit in progress returns to its field.
    if (m_editing && m_setUp) return SpinAt(m_position)->Activate(event, force);
    if (m_editButton != nullptr) return m_editButton->Activate(event, force);
    // Without an edit button, getting the focus is what starts an edit; 1 is returned only if it
    // started and the clock outlived the callbacks.
    return Edit(kActionStart) == 0 && !IsDestroyed() ? 1 : 0;
}

int PhClock::Deactivate(uint8_t includeDescendants) {
    // Losing the focus cancels the edit, so the spins return to the record. The cancel may hand
    // the focus to the edit button, which is why the base call still follows.
    if (m_editing && m_setUp) Edit(kActionCancel);
    if (IsDestroyed()) return 0;
    return PhWidget::Deactivate(includeDescendants);
}

// ---- texts and textures

int PhClock::SetString(const String16& text, int element) {
    if (!m_setUp) return -1;
    const bool am = element == kElementAmLabel;
    // An element the clock has no text for is ignored with 0 and not reported as an error.
    if (!am && element != kElementPmLabel) return 0;
    String16& label = am ? m_amLabel : m_pmLabel;
    if (!label.AssignFrom(text)) return -1;
    WriteAmPmLabel(am ? kItemAm : kItemPm, label);
    m_refresh = 1;
    return 0;
}

int PhClock::SetTexture(const SurfaceRef& texture, int selector) {
    // The low 16 bits choose the kind of texture and the high 16 bits the part: 0 to 5 are the
    // number spins by field, whatever the layout, 6 is AM/PM and 7 the edit button. So 0x3000A,
    // low 10 and part 3, sets the cursor of the hour spin.
    if (!m_setUp) return -1;
    const int low = selector & 0xFFFF;
    const uint32_t part = static_cast<uint32_t>(selector) >> 16;
    PhSpin* spins[7];
    for (int field = 0; field < 6; ++field) spins[field] = m_numSpins[field];
    spins[6] = m_amPm;
    auto toAll = [&](int element) {
        int result = 0;
        // The results are joined with OR, so each spin is tried even after a failure, and a single
        // -1 makes the whole result -1.
        for (PhSpin* spin : spins) result |= spin->SetTexture(texture, element);
        return result;
    };
    switch (low) {
    case 8:
    case 9:
    case 10: {
        if (part < kPartEditButton) {
            static constexpr int kElements[3] = {kElementArrows, kElementShadows, kElementCursor};
            return spins[part]->SetTexture(texture, kElements[low - 8]);
        }
        if (part == kPartEditButton && m_editButton != nullptr) return m_editButton->SetTexture(texture, 0);
        return -1;
    }
    // 11 to 13 ignore the part and set the arrows, shadows or cursor of all seven spins.
    case 11: return toAll(kElementArrows);
    case 12: return toAll(kElementShadows);
    case 13: {
        int result = 0;
        // The button's highlight goes with the spins' cursors, so both mark the focus with the
        // same texture.
        if (m_editButton != nullptr) result |= m_editButton->SetTexture(texture, kButtonHighlight);
        return result | toAll(kElementCursor);
    }
    default: return -1;
    }
}
