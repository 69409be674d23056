/*
 * Shows the current item of a spin as text in two label cells that take turns: one leaves while
 * the other comes in. Setup makes the cells, Update swaps them when m_value has moved away from
 * m_announced and then runs PhSpin::Update, and SizeCursor later fits the cursor to the cell in
 * front. Text, texture and element parameter calls go through ForCells, which asks CellsOf which
 * cells an element number means and leaves other elements to PhSpin. The cells can be reached that
 * way once the spin is set up.
 */
#include "hux/Label.h"
#include "hux/LabelPrim.h"
#include "hux/Spin.h"
#include "widget/SpinText.h"

namespace {

const char kTypeName[] = "PhItemSpin";

// An element number holds its kind in the low 16 bits and an item in the high 16 bits, so
// 0x00030008 means the cell that shows item 3.
constexpr int kElementCell = 8;
constexpr int kElementBothCells = 9;
constexpr int kElementCursor = 7;

// Clearing these bits drops the vertical part of an anchor and keeps the horizontal part in the
// low four bits, so that the cells can be given spintext::kVerticalCentre instead.
constexpr int32_t kAnchorVerticalBits = 0xF0;
constexpr float kCursorExtraWidth = 40.0f;
constexpr float kCursorOffset = 20.0f;

using spintext::SetNow;

}  // namespace

PhItemSpin::PhItemSpin(PhWidget* parent, PhDrawObject* drawObject) : PhSpin(parent, drawObject) {}

PhItemSpin::~PhItemSpin() = default;

const char* PhItemSpin::StaticTypeName() { return kTypeName; }
bool PhItemSpin::IsKindOf(const char* typeId) const { return typeId == kTypeName || PhSpin::IsKindOf(typeId); }
const char* PhItemSpin::GetTypeName() const { return kTypeName; }

// The items are numbered 0 to count - 1. A count below 1, or a refusal by PhSpin::Setup, returns
// -1 before a cell is made. Both cells start with a colour of zero opacity, and Update gives the
// incoming one its real colour.
int PhItemSpin::Setup(int32_t count, uint8_t wrap) {
    if (count <= 0 || PhSpin::Setup(0, count - 1, wrap) != 0) return -1;
    const Vector4 clear{m_colour.x, m_colour.y, m_colour.z, 0.0f};
    const Vector4 alpha{m_alpha, 0.0f, 0.0f, 1.0f};
    for (PhLabelText*& cell : m_cells) {
        cell = new PhLabelText(this, nullptr);
        spintext::ApplyStyle(cell, (m_anchor & ~kAnchorVerticalBits) | spintext::kVerticalCentre);
        SetNow(cell, PhAnimId::kColour, clear);
        SetNow(cell, PhAnimId::kAlpha, alpha);
    }
    LayoutArrows();
    return 0;
}

// If the arrows refuse the parameter, the cells keep the one they had.
int PhItemSpin::SetShadowRenderParam(RenderParam* renderParam) {
    if (SetArrowShadowRenderParam(renderParam) != 0) return -1;
    for (PhLabelText* cell : m_cells) cell->SetShadowRenderParam(renderParam);
    return 0;
}

// The offset is half of kCursorExtraWidth: horizontal anchor 1 moves the cursor to -20, anchor 2
// to 20, and other anchors leave it at 0.
void PhItemSpin::LayoutCursor() {
    float x = 0.0f;
    if ((m_anchor & 0xF) == 1) x = -kCursorOffset;
    if ((m_anchor & 0xF) == 2) x = kCursorOffset;
    const Vector4 position{x, 0.0f, 0.0f, 1.0f};
    m_cursor->SetParamVector(PrimParam::kPosition, &position);
}

int PhItemSpin::Update() {
    // The swap comes before PhSpin::Update, so m_frontCell already names the incoming cell when
    // the base class runs.
    if (m_value != m_announced && IsSetUp()) {
        // While m_announced is -2 there is no front cell to go by, so the parity of m_value
        // decides: value 3 sends out cell 0 and brings in cell 1. Items 0 and 1 thus come in on
        // the cells that CellsOf gives for them in that state.
        const int out = m_announced == -2 ? (m_value + 1) & 1 : m_frontCell;
        PhLabelText* outCell = m_cells[out];
        PhLabelText* inCell = m_cells[out ^ 1];
        const Vector4 clear{m_colour.x, m_colour.y, m_colour.z, 0.0f};
        const Vector4 home{0.0f, 0.0f, 0.0f, 1.0f};
        if (m_rolling) {
            // The outgoing cell ends at rise and the incoming one starts at -rise, so both travel
            // the same distance in the same direction. Both get a fixed start first, whatever an
            // earlier roll left behind.
            const float rise = spintext::kRollDistance * static_cast<float>(m_direction);
            SetNow(outCell, PhAnimId::kPosition, home);
            const Vector4 away{0.0f, rise, 0.0f, 1.0f};
            outCell->Animate(PhAnimId::kPosition, AnimType::kDamped, &away, m_rollDuration, 0.0f);
            SetNow(inCell, PhAnimId::kPosition, Vector4{0.0f, -rise, 0.0f, 1.0f});
            inCell->Animate(PhAnimId::kPosition, AnimType::kDamped, &home, m_rollDuration, 0.0f);
            outCell->Animate(PhAnimId::kColour, AnimType::kDamped, &clear, m_rollDuration, 0.0f);
            SetNow(inCell, PhAnimId::kColour, clear);
            inCell->Animate(PhAnimId::kColour, AnimType::kDamped, &m_colour, m_rollDuration, 0.0f);
        } else {
            SetNow(inCell, PhAnimId::kPosition, home);
            SetNow(outCell, PhAnimId::kColour, clear);
            SetNow(inCell, PhAnimId::kColour, m_colour);
        }
        // The new text may not be laid out yet, so the cursor size is only marked as due here.
        m_cursorSizePending = 1;
        m_frontCell = static_cast<uint8_t>(out ^ 1);
    }
    const int result = PhSpin::Update();
    if (IsDestroyed()) return result;
    // The cursor follows the text only while the spin has no width of its own.
    if (m_size.x == 0.0f && m_cursorSizePending && IsSetUp()) SizeCursor();
    return result;
}

// The cursor follows the front cell's text box once the text is laid out.
void PhItemSpin::SizeCursor() {
    PhLabelText* front = m_cells[m_frontCell];
    // Returning with m_cursorSizePending still set makes a later Update try again.
    if ((front->m_state & PhHandlerState::kDrawNotReady) != 0) return;
    Vector4 size{0.0f, 0.0f, 0.0f, 1.0f};
    front->GetParamVector(spintext::kTextBox, &size);
    // An empty text box gets no extra width, so the cursor does not stand 40 wide around nothing.
    if (size.x != 0.0f || size.y != 0.0f) {
        size.x += kCursorExtraWidth;
        size.w += 1.0f;
    }
    if (m_rolling) {
        m_cursor->Animate(PhAnimId::kSize, AnimType::kDamped, &size, m_rollDuration, 0.0f);
    } else {
        m_cursor->SetSize(&size);
        m_cursor->StopAnimation(PhAnimId::kSize);
    }
    m_cursorSizePending = 0;
}

// The anchor goes on to the parts without its vertical bits: 0x21 reaches the cursor as 0x01 and
// the cells as 0x01 combined with kVerticalCentre. The result is 0 whatever PhSpin returns.
int PhItemSpin::SetParamInt(int id, int32_t value) {
    PhSpin::SetParamInt(id, value);
    if (id == PhSpinParam::kAnchor) {
        PhSpin::SetElementParamInt(kElementCursor, spintext::kAnchor, value & ~kAnchorVerticalBits);
        SetElementParamInt(kElementBothCells, spintext::kAnchor, (value & ~kAnchorVerticalBits) | spintext::kVerticalCentre);
    }
    return 0;
}

// Returns how many cells were written, so the array needs room for two. The item comes from an
// unsigned shift and lies between 0 and 65535, so it cannot match a negative m_announced.
int PhItemSpin::CellsOf(int element, PhLabelText** cells) const {
    if (!IsSetUp()) return 0;
    const int kind = element & 0xFFFF;
    const int32_t item = static_cast<int32_t>(static_cast<uint32_t>(element) >> 16);
    if (kind == kElementBothCells) {
        cells[0] = m_cells[0];
        cells[1] = m_cells[1];
        return 2;
    }
    if (kind != kElementCell) return 0;
    if (item == m_announced) {
        cells[0] = m_cells[m_frontCell];
        return 1;
    }
    // Before the first announcement items 0 and 1 can already be filled, each in the cell of its
    // own number.
    if (m_announced == -2 && item <= 1) {
        cells[0] = m_cells[item];
        return 1;
    }
    return 0;
}

// Runs onCell on the addressed cells (results ORed); other elements go to onBase.
template <class OnCell, class OnBase>
int PhItemSpin::ForCells(int element, OnCell onCell, OnBase onBase) {
    PhLabelText* cells[2];
    const int n = CellsOf(element, cells);
    // No cells means a spin that is not set up, another kind of element or an item that has no
    // cell now; PhSpin then answers the call.
    if (n == 0) return onBase();
    int result = 0;
    for (int i = 0; i < n; ++i) result |= onCell(cells[i]);
    return result;
}

int PhItemSpin::SetElementParamByte(int element, int id, uint8_t value) {
    return ForCells(element, [&](PhLabelText* c) { return c->SetParamByte(id, value); },
                    [&] { return PhSpin::SetElementParamByte(element, id, value); });
}
int PhItemSpin::SetElementParamInt(int element, int id, int32_t value) {
    return ForCells(element, [&](PhLabelText* c) { return c->SetParamInt(id, value); },
                    [&] { return PhSpin::SetElementParamInt(element, id, value); });
}
int PhItemSpin::SetElementParamFloat(int element, int id, float value) {
    return ForCells(element, [&](PhLabelText* c) { return c->SetParamFloat(id, value); },
                    [&] { return PhSpin::SetElementParamFloat(element, id, value); });
}
int PhItemSpin::SetElementParamVector(int element, int id, const Vector4* value) {
    return ForCells(element, [&](PhLabelText* c) { return c->SetParamVector(id, value); },
                    [&] { return PhSpin::SetElementParamVector(element, id, value); });
}
int PhItemSpin::SetTexture(const SurfaceRef& texture, int element) {
    return ForCells(element, [&](PhLabelText* c) { return c->SetTexture(texture, 0); },
                    [&] { return PhSpin::SetTexture(texture, element); });
}
// A new text drops the cell's cached glyph images first.
int PhItemSpin::SetString(const String16& text, int element) {
    return ForCells(
        element,
        [&](PhLabelText* c) {
            c->ReleaseGlyphs();
            return c->SetString(text, 0);
        },
        [&] { return PhSpin::SetString(text, element); });
}
