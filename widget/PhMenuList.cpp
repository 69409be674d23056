/*
 * Draws a vertical menu: a list whose focus row has a highlight bar behind it, with optional
 * sideways scrolling of text too long for its cell. Key events step the focus through MoveFocus,
 * which animates the bar and, if needed, the window, while SetFocusRow jumps there at once. Both
 * go through ChangeFocusRow, which keeps m_focusRow and m_focusSlot in step, and both end by
 * announcing the new row. The bar's size depends on the row's content, which may not be ready yet,
 * so m_widthPending stays set until the highlight animation or the per-frame Update gets a
 * measurement. Update also starts the ticker, once the bar has come to rest and the list has
 * focus.
 */
#include <algorithm>

#include "hux/Label.h"
#include "hux/LabelPrim.h"
#include "hux/MenuList.h"
#include "hux/Scroll.h"

namespace {

const char kTypeName[] = "PhMenuList";
constexpr uint32_t kScrollAnimation = 0x100000A;
constexpr float kScrollMs = 200.0f;
constexpr float kHighlightMs = 100.0f;
constexpr float kPulseMs = 600.0f;
constexpr float kFadeOutMs = 100.0f;
constexpr float kTickerFadeMs = 200.0f;
constexpr float kTickerPauseMs = 800.0f;
// The highlight reaches this far beyond the measured row on either side together.
constexpr float kHighlightMargin = 40.0f;
// The ticker begins 5 units before the text. The literal 5.0f added to the text width in
// StartTicker and OnTickerAnimation balances this value, so change them together.
constexpr float kTickerStart = -5.0f;

constexpr int kAnchorParam = 14;
constexpr int kAlignmentParam = 51;
constexpr int kRowHeightParam = 52;
// Shares its number with kRowHeightParam without a clash: this one is matched only in
// GetParamByte, the other only in SetParamFloat. The ticker flag is therefore written under 53 and
// read under 52.
constexpr int kTickerReadParam = 52;
constexpr int kTickerParam = 53;
constexpr int kTickerSpeedParam = 54;
constexpr int kClipParam = 35;
constexpr int kShadowOffsetParam = 45;

constexpr uint32_t kKeyUp = 1;
constexpr uint32_t kKeyDown = 2;
constexpr uint32_t kKeyEnter = 0x1A;
constexpr uint32_t kKeyBack = 0x1B;
constexpr uint32_t kKeyOption = 0x1C;
constexpr uint32_t kRepeatBit = 0x8000;

const Vector4 kWhite{1.0f, 1.0f, 1.0f, 1.0f};
// White with zero alpha, so a fade between this and kWhite changes only the opacity and not the
// tint.
const Vector4 kClear{1.0f, 1.0f, 1.0f, 0.0f};
const Vector4 kNormal{0.9f, 0.9f, 0.9f, 1.0f};
const Vector4 kDim{0.5f, 0.5f, 0.5f, 1.0f};
const Vector4 kRestingShadow{2.0f, -2.5f, 0.0f, 1.0f};
const Vector4 kScrollingShadow{0.0f, -2.5f, 0.0f, 1.0f};

}  // namespace

// The bar is created under m_rows and placed by row number alone, so its y does not depend on
// which item is at the top of the window. It starts with zero opacity and a clear colour;
// MeasureFocusRow or SetSize raises the opacity once there is a size to show.
PhMenuList::PhMenuList(PhWidget* parent, PhDrawObject* drawObject)
    : PhList(parent, drawObject), m_highlight(new PhLabelPrimDiv(m_rows, nullptr)) {
    m_dimColour = kDim;
    m_normalColour = kNormal;
    const Vector4 framePosition{0.0f, 6.0f, 0.0f, 1.0f};
    m_highlight->SetParamInt(PrimParam::kSizeFromTexture, 0x20);
    m_highlight->SetParamVector(PrimParam::kPosition, &framePosition);
    m_highlight->SetParamInt(PrimParam::kEdgeMode, 1);
    m_highlight->SetParamFloat(PrimParam::kOpacity, 0.0f);
    m_highlight->SetColor(&kClear);
    m_highlight->StopAnimation(PhAnimId::kColour);
    m_highlight->SetAlpha(1, m_alpha);
    m_highlight->StopAnimation(PhAnimId::kAlpha);
}

PhMenuList::~PhMenuList() = default;

const char* PhMenuList::StaticTypeName() { return kTypeName; }
// Compares addresses, not characters. Callers have to pass the pointer from StaticTypeName;
// another string with the same text does not match here.
bool PhMenuList::IsKindOf(const char* typeId) const { return typeId == kTypeName || PhList::IsKindOf(typeId); }
const char* PhMenuList::GetTypeName() const { return kTypeName; }

PhWidget* PhMenuList::FocusCell() const { return SlotWidget(m_focusSlot, 0); }

// Gives the first column's cell of the focus row as a text label, or null when there is no cell or
// it is another kind of widget. The type check is what makes the static_cast valid, so ticker code
// goes through here.
PhLabelText* PhMenuList::FocusLabel() const {
    PhWidget* cell = FocusCell();
    if (cell == nullptr || !cell->IsKindOf(PhLabelText::StaticTypeName())) return nullptr;
    return static_cast<PhLabelText*>(cell);
}

// Setting up.

int PhMenuList::Setup(int32_t itemCount, int32_t rowCount, int32_t topItem, int32_t columns) {
    const int result = PhList::Setup(itemCount, rowCount, topItem, columns);
    if (result != 0) return result;
    m_focusRow = topItem;
    m_widthPending = 1;
    // Rows run downwards along negative y: with a row height of 30, item 4 sits at -120.
    m_highlightY = -m_rowHeight * static_cast<float>(topItem);
    // Slots are reused in a ring, so an item's slot is its index modulo the slot count: with 6
    // slots, item 7 is in slot 1.
    m_focusSlot = topItem % m_slotCount;
    PlaceHighlight();
    ApplyTicker();
    return 0;
}

int PhMenuList::SetItemCount(int32_t itemCount) {
    const int result = PhList::SetItemCount(itemCount);
    if (result == 0) StopAnimation(PhMenuListAnim::kHighlight);
    return result;
}

// Sets where in the window SetFocusRow puts the focus: 0 is the top row, m_rowCount - 1 the bottom
// one, and -1 asks for centring. Nothing moves until the next SetFocusRow, and MoveFocus does not
// use the value.
int PhMenuList::SetFocusOffset(int32_t offset) {
    if (!m_setUp || offset < -1 || offset >= m_rowCount) return -1;
    m_focusOffset = offset;
    return 0;
}

// The focus row.

void PhMenuList::SetFocusRowColor(const Vector4& colour) {
    for (int32_t c = 0; c < m_columns; ++c) {
        PhWidget* cell = SlotWidget(m_focusSlot, c);
        // Only cells in state 2 take the focus colours. Cells in other states keep their own, such
        // as the dim grey ResetTicker gives to state 1.
        if (cell == nullptr || cell->StateValue() != 2) continue;
        cell->SetColor(&colour);
        cell->StopAnimation(PhAnimId::kColour);
    }
}

// Stops the focus label's ticker and puts the text back at its start. With colour set it also
// restores an opaque colour, needed because the ticker may have left the text half faded; with
// clip set it turns on the clipping again that StartTicker switched off.
void PhMenuList::ResetTicker(bool colour, bool clip) {
    PhLabelText* label = FocusLabel();
    if (label == nullptr) return;
    if (colour) {
        label->SetColor(label->StateValue() == 1 ? &kDim : &kWhite);
        label->StopAnimation(PhAnimId::kColour);
    }
    label->StopAnimation(PhMenuListAnim::kTicker);
    if (clip) label->SetParamInt(kClipParam, 1);
    label->SetParamVector(kShadowOffsetParam, &kRestingShadow);
    label->SetScrollX(kTickerStart);
}

// Moves the focus state from one row to another without touching the bar or the window. The order
// matters: the old row's colour and ticker are reset through m_focusSlot, so this has to happen
// before the slot is overwritten.
void PhMenuList::ChangeFocusRow(int32_t row) {
    SetFocusRowColor(kNormal);
    if (m_ticker) ResetTicker(false, true);
    m_focusRow = row;
    // No slots while a teardown's listeners run.
    m_focusSlot = m_slotCount > 0 ? row % m_slotCount : 0;
    if (Focused() && FocusRowShown()) SetFocusRowColor(kWhite);
}

int PhMenuList::AnnounceFocus() {
    PhEvent event(PhEventCode::kNotification, PhEventBits::kInput, 0, m_focusRow, 0, 0, 0);
    FireCallback(PhMenuListCallback::kFocusChanged, &event);
    return 0;
}

// Moves the focus with animation; a row outside the list returns -1 and changes nothing. The bar
// starts from wherever it is now, so a second move during a running one continues without a jump.
int PhMenuList::MoveFocus(int32_t row) {
    if (!m_setUp || row < 0 || row >= m_itemCount) return -1;
    ChangeFocusRow(row);

    m_highlightStartY = m_highlightY;
    m_highlightTargetY = -m_rowHeight * static_cast<float>(row);
    // Start and target are both set to the current size, so the bar keeps its size while it
    // travels until the new row can be measured. If that works right below, only the target
    // changes; otherwise OnHighlightAnimation tries again on its steps.
    m_highlightStartWidth = m_highlightTargetWidth = m_highlightWidth;
    m_highlightStartHeight = m_highlightTargetHeight = m_highlightHeight;
    m_measureTime = 0.0f;
    m_widthPending = 1;
    if (FocusRowShown()) {
        const Vector4 m = MeasureFocusRow();
        if (m.x != 0.0f) {
            m_widthPending = 0;
            m_highlightTargetWidth = m.x;
            m_highlightTargetHeight = m.y;
        }
    }
    StartAnimation(PhMenuListAnim::kHighlight, AnimType::kDamped, OnHighlightAnimation, nullptr, kHighlightMs, 0.0f);
    // A move ends the pulse: the bar turns solid.
    if (m_highlight->IsAnimating(PhAnimId::kColour)) {
        m_highlight->Animate(PhAnimId::kColour, AnimType::kLinear, &kWhite, kHighlightMs, 0.0f);
    }

    // The window moves only when the row would leave it, and then just far enough.
    const float s = m_scrollPosition;
    const float last = s + static_cast<float>(m_rowCount - 1);
    const float r = static_cast<float>(row);
    // With 5 rows and the window at 2, rows 2 to 6 are in view: row 7 makes item 3 the top one,
    // and row 1 makes item 1 the top one. The test uses the current scroll position, which can be
    // fractional while a scroll is running.
    if (r < s || r > last) {
        m_scrollStart = s;
        m_topItem = r > last ? row - m_rowCount + 1 : row;
        m_scrollTarget = static_cast<float>(m_topItem);
        StartAnimation(kScrollAnimation, AnimType::kDamped, OnScrollAnimation, nullptr, kScrollMs, 0.0f);
        UpdateArrows();
        if (m_scrollBar != nullptr) m_scrollBar->AnimatePosition(AnimType::kDamped, m_scrollTarget, kScrollMs);
    }
    return AnnounceFocus();
}

// Jumps to a row without animation. Both animations are stopped before their positions are
// written, since a later step of either would overwrite the new values.
int PhMenuList::SetFocusRow(int32_t row) {
    if (!m_setUp || row < 0 || row >= m_itemCount) return -1;
    ChangeFocusRow(row);
    StopAnimation(PhMenuListAnim::kHighlight);
    m_widthPending = 1;
    m_highlightY = -m_rowHeight * static_cast<float>(row);
    PlaceHighlight();

    StopAnimation(kScrollAnimation);
    if (m_focusOffset == -1) {
        const int32_t centred = row - static_cast<int32_t>(static_cast<float>(m_rowCount) * 0.5f);
        // With 5 rows, row 10 gives 10 - 2 = 8; if there are 12 items and 5 are visible, the limit
        // of 7 wins. The max with 0 is applied last, so a list shorter than the window starts at
        // item 0 even though the upper limit is negative.
        m_topItem = std::max(0, std::min(centred, m_itemCount - m_visibleCount));
    } else {
        // Not clamped: the window may start before item 0 or end after the last item.
        m_topItem = row - m_focusOffset;
    }
    m_scrollPosition = static_cast<float>(m_topItem);
    PlaceRows();
    UpdateArrows();
    if (m_scrollBar != nullptr) m_scrollBar->SetPosition(m_scrollPosition);
    return AnnounceFocus();
}

// The highlight.

void PhMenuList::PlaceHighlight() {
    const Vector4 position{0.0f, m_highlightY, 0.0f, 1.0f};
    m_highlight->SetPosition(&position, nullptr);
}

void PhMenuList::SizeHighlight(float width, float height) {
    const Vector4 size{width + kHighlightMargin, height, 0.0f, 1.0f};
    m_highlight->SetParamVector(PrimParam::kSize, &size);
}

void PhMenuList::PlaceHighlightFrame() {
    const int32_t h = m_anchorWord & 0xF;
    // The shift of 20 is half of kHighlightMargin and has to change with it. The y of 6 repeats
    // the one set in the constructor.
    const float x = h == 1 ? -20.0f : h == 2 ? 20.0f : 0.0f;
    const Vector4 offset{x, 6.0f, 0.0f, 1.0f};
    m_highlight->SetParamVector(PrimParam::kPosition, &offset);
}

// Returns the size the bar should take, with x of 0 meaning that it can't be told yet; callers
// then leave m_widthPending set. It also has a side effect: once the cell is ready to draw, it
// makes the bar opaque.
Vector4 PhMenuList::MeasureFocusRow() {
    Vector4 result{0.0f, 0.0f, 0.0f, 1.0f};
    PhWidget* cell = FocusCell();
    if (cell != nullptr && (cell->m_state & PhHandlerState::kDrawNotReady) == 0) {
        m_highlight->SetParamFloat(PrimParam::kOpacity, 1.0f);
        cell->GetParamVector(PrimParam::kSize, &result);
        PhLabelText* label = FocusLabel();
        // ApplyTicker makes cells 10 wider than the set size, and the 10 is taken off again here.
        // The bar then fits the shorter of box and text: a box of 210 gives 200 for a text of 300,
        // but 120 for a text of 120.
        if (m_ticker && label != nullptr) result.x = std::min(result.x - 10.0f, label->GetTextWidth());
    }
    // A size set on the list takes precedence over whatever the cell measured.
    if (m_size.x != 0.0f) result = m_size;
    return result;
}

// Moves and resizes the bar for each step of the animation MoveFocus starts. If the row could not
// be measured at the start, it is measured here as soon as possible, and the size then changes
// over the remaining time only.
int PhMenuList::OnHighlightAnimation(PhHandler* handler, AnimValue* value, uint32_t, void*) {
    auto* self = static_cast<PhMenuList*>(handler);
    const float t = value->m_value;
    if (self->m_widthPending && self->FocusRowShown()) {
        const Vector4 m = self->MeasureFocusRow();
        if (m.x != 0.0f) {
            self->m_highlightTargetWidth = m.x;
            self->m_highlightStartWidth = self->m_highlightWidth;
            self->m_highlightStartHeight = self->m_highlightHeight;
            self->m_highlightTargetHeight = m.y;
            self->m_measureTime = t;
            self->m_widthPending = 0;
        }
    }
    if (t < 1.0f) {
        self->m_highlightY = (self->m_highlightTargetY - self->m_highlightStartY) * t + self->m_highlightStartY;
        if (self->m_highlightTargetWidth != self->m_highlightStartWidth ||
            self->m_highlightTargetHeight != self->m_highlightStartHeight) {
            // The size starts following once the row was measured and still arrives with it
            // (the measure time is at most t, so the divisor is positive).
            const float u = (t - self->m_measureTime) / (1.0f - self->m_measureTime);
            self->m_highlightHeight =
                (self->m_highlightTargetHeight - self->m_highlightStartHeight) * u + self->m_highlightStartHeight;
            self->m_highlightWidth =
                (self->m_highlightTargetWidth - self->m_highlightStartWidth) * u + self->m_highlightStartWidth;
        } else {
            self->m_highlightWidth = self->m_highlightStartWidth;
            self->m_highlightHeight = self->m_highlightStartHeight;
        }
    } else {
        // The last step copies the targets instead of interpolating, which gives exact end values
        // and avoids dividing by zero when the row was measured only at t = 1.
        self->m_highlightY = self->m_highlightTargetY;
        self->m_highlightWidth = self->m_highlightTargetWidth;
        self->m_highlightHeight = self->m_highlightTargetHeight;
        // The pulse starts again once the bar has arrived, unless a colour animation is still
        // running on it.
        if (!self->m_highlight->IsAnimating(PhAnimId::kColour)) {
            self->m_highlight->Animate(PhAnimId::kColour, AnimType::kForward, &kClear, kPulseMs, 0.0f);
        }
    }
    self->PlaceHighlight();
    self->SizeHighlight(self->m_highlightWidth, self->m_highlightHeight);
    return 0;
}

// The ticker.

void PhMenuList::ApplyTicker() {
    for (int32_t s = 0; s < m_slotCount; ++s) {
        PhWidget* cell = SlotWidget(s, 0);
        if (cell == nullptr) continue;
        if (m_ticker) {
            if (cell->IsKindOf(PhLabelText::StaticTypeName())) static_cast<PhLabelText*>(cell)->SetScrollX(kTickerStart);
            const Vector4 position{kTickerStart, 0.0f, 0.0f, 1.0f};
            cell->SetParamInt(kClipParam, 1);
            cell->SetParamInt(PrimParam::kSizeFromTexture, 0x20);
            cell->SetParamVector(PrimParam::kPosition, &position);
            if (m_size.x != 0.0f) {
                const Vector4 size{m_size.x + 10.0f, 0.0f, 0.0f, 1.0f};
                cell->SetParamVector(PrimParam::kSize, &size);
            }
        } else {
            const Vector4 none{0.0f, 0.0f, 0.0f, 1.0f};
            cell->SetParamVector(PrimParam::kSize, &none);
            cell->SetParamInt(PrimParam::kSizeFromTexture, 0x70);
            cell->SetParamInt(kClipParam, 0);
        }
    }
}

// Update calls this each frame, so it returns early while the ticker runs or the label is not
// ready. Starting takes two calls: the first finds clipping on and removes it, the next finds it
// off and starts the animation.
void PhMenuList::StartTicker() {
    PhLabelText* label = FocusLabel();
    if (label == nullptr || label->IsAnimating(PhMenuListAnim::kTicker) ||
        (label->m_state & PhHandlerState::kDrawNotReady) != 0) {
        return;
    }
    Vector4 box{0.0f, 0.0f, 0.0f, 1.0f};
    label->GetParamVector(PrimParam::kSize, &box);
    const float c = label->GetTextWidth() + 5.0f;
    if (box.x >= c) return;  // the text fits
    int32_t clip = 0;
    label->GetParamInt(kClipParam, &clip);
    if (clip != 0) {
        // Unclipped text lays out again: the scroll starts in the next frame.
        label->SetParamInt(kClipParam, 0);
        return;
    }
    label->SetParamVector(kShadowOffsetParam, &kScrollingShadow);
    // m_tickerSpeed is time per unit of width, so a larger value scrolls more slowly: a text of
    // 195 gives c = 200, and at 10 per unit it takes 2000 ms. The list is passed as user data and
    // read in the callback, so it has to outlive the animation.
    label->StartAnimation(PhMenuListAnim::kTicker, AnimType::kLinear, OnTickerAnimation, this, c * m_tickerSpeed, 0.0f);
}

int PhMenuList::OnTickerAnimation(PhHandler* handler, AnimValue* value, uint32_t, void* user) {
    auto* label = static_cast<PhLabelText*>(handler);
    const auto* list = static_cast<const PhMenuList*>(user);
    const float t = value->m_value;
    const float w = label->GetTextWidth();
    if (t < 1.0f) {
        // Runs from -5 at t = 0 to the full text width w at t = 1, when the whole text has passed.
        label->SetScrollX((w + 5.0f) * t + kTickerStart);
        return 0;
    }
    // The text vanishes at its end, returns at the start with a short fade and scrolls again.
    label->SetScrollX(kTickerStart);
    // Matches the grey levels of kDim and kWhite, so a cell in state 1 fades back to its dim
    // colour.
    const float g = label->StateValue() == 1 ? 0.5f : 1.0f;
    const Vector4 hidden{g, g, g, 0.0f};
    const Vector4 shown{g, g, g, 1.0f};
    label->SetColor(&hidden);
    label->StopAnimation(PhAnimId::kColour);
    // The fade waits 200 ms and lasts 200 ms, while the next scroll waits 800 ms. The text thus
    // stands fully visible for about 400 ms before it moves again.
    label->Animate(PhAnimId::kColour, AnimType::kLinear, &shown, kTickerFadeMs, kTickerFadeMs);
    label->StartAnimation(PhMenuListAnim::kTicker, AnimType::kLinear, OnTickerAnimation, user,
                          (w + 5.0f) * list->m_tickerSpeed, kTickerPauseMs);
    return 0;
}

// Per frame.

int PhMenuList::Update() {
    const int result = PhList::Update();
    // The bar stays hidden until the content has a width; this also brings it back after
    // SetParamInt hid it for a new alignment.
    if (!m_highlight->m_visible && m_contentWidth > 0.0f) {
        m_highlight->m_visible = m_highlight->m_childrenVisible = 1;
        m_highlight->InvalidateScene();
    }
    // While the bar is moving, OnHighlightAnimation does the measuring, and setting the size here
    // as well would disturb its interpolation. The ticker waits for the end of the move too.
    if (IsAnimating(PhMenuListAnim::kHighlight)) return result;
    if (m_widthPending && FocusRowShown()) {
        const Vector4 m = MeasureFocusRow();
        if (m.x != 0.0f) {
            m_highlightWidth = m.x;
            m_highlightHeight = m.y;
            SizeHighlight(m.x, m.y);
            m_widthPending = 0;
        }
    }
    if (m_ticker && Focused()) StartTicker();
    return result;
}

// Items.

int PhMenuList::RefreshItem(int32_t item) {
    // For the focus row, the text is compared before and after the refresh. If it is unchanged,
    // the bar's size and a running ticker are left alone, so repeated refreshes don't restart the
    // scroll.
    if (item != m_focusRow) return PhList::RefreshItem(item);
    const uint32_t generation = m_generation;
    String16 before;
    if (PhWidget* cell = FocusCell()) cell->GetString(&before, 0);
    const int result = PhList::RefreshItem(item);
    // A listener that rebuilt the list left nothing of the old focus row to compare.
    if (result < 0 || generation != m_generation) return result;
    String16 after;
    if (PhWidget* cell = FocusCell()) cell->GetString(&after, 0);
    // The lengths are compared first because std::equal takes its range from the first string only
    // and would read past a shorter second one.
    const bool same = before.Length() == after.Length() &&
                      std::equal(before.Data(), before.Data() + before.Length(), after.Data());
    if (!same) {
        m_widthPending = 1;
        // Clipping is left as it is: if the ticker already removed it, the new text can start
        // scrolling without the extra layout frame.
        if (m_ticker) ResetTicker(true, false);
    }
    if (Focused()) SetFocusRowColor(kWhite);
    return result;
}

int PhMenuList::ShowItems(int32_t a, int32_t b) {
    const int result = PhList::ShowItems(a, b);
    if (result < 0) return result;  // the slots were rebuilt meanwhile
    if (Focused() && a <= m_focusRow && m_focusRow <= b) SetFocusRowColor(kWhite);
    return result;
}

// Keys and focus.

int PhMenuList::OnKeyEvent(PhEvent* event) {
    PhHandler::OnKeyEvent(event);
    if (event->Code() != PhEventCode::kKeyDown) return 0;
    const bool repeat = (event->m_parameter & kRepeatBit) != 0;
    switch (event->Key()) {
        case kKeyUp:
        case kKeyDown: {
            const int32_t step = event->Key() == kKeyUp ? -1 : 1;
            const int32_t row = m_focusRow + step;
            if (row < 0 || row >= m_itemCount) {
                // Stepping past either end moves nothing and plays no sound here. The flag is kept
                // for OnFocusOut, which plays the move sound if the focus then leaves the list.
                m_edge = 1;
                break;
            }
            const uint32_t generation = m_generation;
            FireCallback(PhMenuListCallback::kMoveSound, event);
            // A listener that rebuilt or destroyed the list cancels the move it announced.
            if (generation == m_generation && !IsDestroyed()) MoveFocus(row);
            break;
        }
        case kKeyEnter:
            if (repeat) break;
            // Only the sound depends on the cell's state. The push callback goes out in any state,
            // so its listener has to decide what a row that is not in state 2 does.
            if (PhWidget* cell = FocusCell(); cell != nullptr && cell->StateValue() == 2) {
                FireCallback(PhMenuListCallback::kPushSound, event);
            }
            event->m_payload[0] = m_focusRow;
            FireCallback(PhMenuListCallback::kPush, event);
            break;
        case kKeyBack:
            if (!repeat) FireCallback(PhMenuListCallback::kCancel, event);
            break;
        case kKeyOption:
            if (repeat) break;
            event->m_payload[0] = m_focusRow;
            FireCallback(PhMenuListCallback::kOption, event);
            break;
        default:
            break;
    }
    return 0;
}

// Restarts the pulse from fully clear when the list gains focus. The bar is handled even before
// Setup, while the row colour needs slots and so waits for m_setUp.
int PhMenuList::Activate(PhEvent* event, int force) {
    m_highlight->SetColor(&kClear);
    m_highlight->StopAnimation(PhAnimId::kColour);
    m_highlight->Animate(PhAnimId::kColour, AnimType::kForward, &kWhite, kPulseMs, 0.0f);
    if (m_setUp && FocusRowShown()) SetFocusRowColor(kWhite);
    return PhList::Activate(event, force);
}

int PhMenuList::OnFocusOut(PhEvent* event) {
    m_highlight->Animate(PhAnimId::kColour, AnimType::kLinear, &kClear, kFadeOutMs, 0.0f);
    if (m_setUp) {
        // This has to come before the edge case below, because it paints the label white or dim
        // and would otherwise overwrite kNormal.
        if (m_ticker) ResetTicker(true, true);
        if (m_edge) {
            // The focus left at the first or last item.
            FireCallback(PhMenuListCallback::kMoveSound, event);
            SetFocusRowColor(kNormal);
        }
    }
    return PhList::OnFocusOut(event);
}

// Size and parameters.

int PhMenuList::SetSize(const Vector4* size) {
    const int result = PhWidget::SetSize(size);
    if (size == nullptr || size->x == 0.0f) return result;
    // Current, start and target values are all set, so a highlight animation already running keeps
    // the new size instead of going on towards the old one.
    m_highlightWidth = m_highlightStartWidth = m_highlightTargetWidth = size->x;
    m_highlightHeight = m_highlightStartHeight = m_highlightTargetHeight = size->y;
    m_highlight->SetParamFloat(PrimParam::kOpacity, 1.0f);
    const Vector4 highlightSize{size->x + kHighlightMargin, size->y, 0.0f, 1.0f};
    const int sized = m_highlight->SetParamVector(PrimParam::kSize, &highlightSize);
    m_widthPending = 0;
    return sized;
}

int PhMenuList::SetParamByte(int id, uint8_t value) {
    if (id == kTickerParam) {
        m_ticker = value;
        ApplyTicker();
        return 0;
    }
    // Other ids go through this class's SetParamInt, so an anchor or alignment set as a byte
    // updates the bar as well.
    return SetParamInt(id, value);
}

int PhMenuList::GetParamByte(int id, uint8_t* out) {
    if (id == kTickerReadParam) {
        *out = m_ticker;
        return 0;
    }
    return PhWidget::GetParamByte(id, out);
}

int PhMenuList::SetParamInt(int id, int32_t value) {
    const int result = PhList::SetParamInt(id, value);
    if (id == kAnchorParam) {
        // Bits 4 to 7 are cleared for the bar, so 0x12 becomes 0x02, while the list itself
        // receives the full value. PlaceHighlightFrame reads m_anchorWord rather than this value,
        // so the base call has to come first.
        m_highlight->SetParamInt(kAnchorParam, value & ~0xF0);
        PlaceHighlightFrame();
    } else if (id == kAlignmentParam) {
        // Hidden until the content is measured (Update shows it).
        m_highlight->m_visible = m_highlight->m_childrenVisible = 0;
        m_highlight->InvalidateScene();
    }
    return result;
}

int PhMenuList::SetParamFloat(int id, float value) {
    if (id == kTickerSpeedParam) {
        // Written as a negated comparison so that NaN is refused along with zero and negative
        // values.
        if (!(value > 0.0f)) return -1;
        m_tickerSpeed = value;
        return 0;
    }
    const int result = PhList::SetParamFloat(id, value);
    if (id == kRowHeightParam && value > 0.0f) {
        // The bar's y was computed from the old row height, so it is worked out again: focus row 3
        // at a height of 40 gives -120.
        m_highlightY = -value * static_cast<float>(m_focusRow);
        PlaceHighlight();
    }
    return result;
}

// Addressed operations: element 8 is the highlight.

PhWidget* PhMenuList::GetItemWidget(int32_t address) {
    if ((address & 0xFFFF) == kHighlightElement) return m_highlight;
    return PhList::GetItemWidget(address);
}

int PhMenuList::SetElementParamByte(int element, int id, uint8_t value) {
    if ((element & 0xFFFF) == kHighlightElement) return m_highlight->SetParamByte(id, value);
    return PhList::SetElementParamByte(element, id, value);
}

int PhMenuList::SetElementParamInt(int element, int id, int32_t value) {
    if ((element & 0xFFFF) == kHighlightElement) return m_highlight->SetParamInt(id, value);
    return PhList::SetElementParamInt(element, id, value);
}

int PhMenuList::SetElementParamFloat(int element, int id, float value) {
    if ((element & 0xFFFF) == kHighlightElement) return m_highlight->SetParamFloat(id, value);
    return PhList::SetElementParamFloat(element, id, value);
}

int PhMenuList::SetElementParamVector(int element, int id, const Vector4* value) {
    if ((element & 0xFFFF) == kHighlightElement) return m_highlight->SetParamVector(id, value);
    return PhList::SetElementParamVector(element, id, value);
}

int PhMenuList::SetTexture(const SurfaceRef& texture, int element) {
    // The bar is addressed as a widget of its own here, so it gets element 0 and not the list's
    // element number.
    if ((element & 0xFFFF) == kHighlightElement) return m_highlight->SetTexture(texture, 0);
    return PhList::SetTexture(texture, element);
}

int PhMenuList::SetString(const String16& text, int element) {
    if ((element & 0xFFFF) == kHighlightElement) return m_highlight->SetString(text, 0);
    return PhList::SetString(text, element);
}

int PhMenuList::GetString(String16* out, int element) {
    if ((element & 0xFFFF) == kHighlightElement) return m_highlight->GetString(out, 0);
    return PhList::GetString(out, element);
}
