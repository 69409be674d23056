/*
 * Implements a number box whose value is changed with the up and down keys, within a range that
 * starts at zero or above; -1 stands for no value. Setup must succeed before values, range or
 * arrow shadows can be set. Key handling plays a sound callback, stores the new value and
 * refreshes the arrows, and the next Update announces the change as a roll-out of the old value
 * and a roll-in of the new. Listeners may destroy the box during a callback, so the code tests for
 * that before going on. Editing either follows focus or is switched by the enter key, depending on
 * m_enterToEdit.
 */
#include <type_traits>

#include "hux/LabelPrim.h"
#include "hux/Spin.h"
#include "widget/SpinText.h"

namespace {

const char kTypeName[] = "PhSpin";

constexpr uint32_t kKeyUp = 1;
constexpr uint32_t kKeyDown = 2;
constexpr uint32_t kKeyLeft = 3;
constexpr uint32_t kKeyRight = 4;
constexpr uint32_t kKeyEnter = 0x1A;
constexpr uint32_t kKeyBack = 0x1B;

// The sign gives the roll direction, not the change in value: going up by one rolls with -1.
constexpr int8_t kRollUp = -1;
constexpr int8_t kRollDown = 1;

constexpr Vector4 kDim{0.9f, 0.9f, 0.9f, 1.0f};
constexpr Vector4 kBright{1.0f, 1.0f, 1.0f, 1.0f};
constexpr Vector4 kClear{1.0f, 1.0f, 1.0f, 0.0f};
constexpr Vector4 kOpaque{1.0f, 1.0f, 1.0f, 1.0f};

constexpr int kElementArrows = 1;
constexpr int kElementShadows = 2;
constexpr int kElementCursor = 7;

constexpr int32_t kSizeFromTextureBoth = 0x70;
constexpr int32_t kCursorSizeFromHeight = 0x20;
constexpr int32_t kEdgeThirdsHorizontal = 1;
constexpr int32_t kTwoQuarterTurns = 2;
constexpr float kCursorExtraWidth = 40.0f;
constexpr float kCursorFadeMs = 100.0f;
constexpr float kCursorPulseMs = 600.0f;

// Exact comparison is enough, as it only asks whether the box still wears one of its own two
// colours; a colour set by a caller is then left alone on focus changes.
bool Equal(const Vector4& a, const Vector4& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

using spintext::SetNow;

}  // namespace

PhSpin::PhSpin(PhWidget* parent, PhDrawObject* drawObject)
    : PhWidget(parent, drawObject),
      m_upArrow(&m_renderParams),
      m_upShadow(qorHuxGetDefaultRenderParam()),
      m_downArrow(&m_renderParams),
      m_downShadow(qorHuxGetDefaultRenderParam()) {
    for (PhPlanePrim* plane : m_arrows) {
        plane->SetParamInt(PrimParam::kSizeFromTexture, kSizeFromTextureBoth);
        // Two separate switches hide an arrow: the colour follows the editing state (SetState),
        // the opacity follows the range (UpdateArrows). An arrow shows only when both allow it.
        plane->SetParamVector(PrimParam::kColour, &kClear);
        plane->SetParamFloat(PrimParam::kOpacity, 0.0f);
    }
    m_downArrow.SetParamInt(PrimParam::kRotation, kTwoQuarterTurns);
    m_downShadow.SetParamInt(PrimParam::kRotation, kTwoQuarterTurns);

    m_cursor = new PhLabelPrimDiv(this, nullptr);
    m_cursor->SetParamInt(PrimParam::kSizeFromTexture, kCursorSizeFromHeight);
    m_cursor->SetParamInt(PrimParam::kEdgeMode, kEdgeThirdsHorizontal);
    SetNow(m_cursor, PhAnimId::kPosition, Vector4{0.0f, 6.0f, 0.0f, 1.0f});
    SetNow(m_cursor, PhAnimId::kColour, kClear);
    // The cursor is a widget of its own, so it is given the box's current alpha to start with.
    SetNow(m_cursor, PhAnimId::kAlpha, Vector4{m_alpha, 0.0f, 0.0f, 1.0f});

    m_categories |= PhCategory::kFocusable;
    m_drawBeforeChildren = 0;
    m_stateValue = PhSpinState::kIdle;
    InvalidateScene();
}

PhSpin::~PhSpin() = default;

const char* PhSpin::StaticTypeName() { return kTypeName; }
bool PhSpin::IsKindOf(const char* typeId) const { return typeId == kTypeName || PhWidget::IsKindOf(typeId); }
const char* PhSpin::GetTypeName() const { return kTypeName; }

int PhSpin::Setup(int32_t min, int32_t max, uint8_t wrap) {
    // Works once only. Negative minimums are refused because -1 is the empty value and -2 marks
    // nothing announced.
    if (m_setUp || max < min || min < 0) return -1;
    m_announced = -2;
    SetColor(&kDim);
    m_setUp = 1;
    m_wrap = wrap;
    m_max = max;
    m_value = min;
    m_min = min;
    UpdateArrows();
    return 0;
}

// Returns false when a listener destroyed the box; the caller must then leave without going on.
bool PhSpin::Notify(uint32_t id, int32_t value) {
    PhEvent event(PhEventCode::kNotification, PhEventBits::kInput, 0, value, 0, 0, 0);
    FireCallback(id, &event);
    return !IsDestroyed();
}

bool PhSpin::FireKey(uint32_t id, PhEvent* event, bool withValue) {
    // Overwrites the first payload word of the incoming key event, so listeners read the current
    // value there.
    if (withValue) event->m_payload[0] = m_value;
    FireCallback(id, event);
    return !IsDestroyed();
}

int PhSpin::SetValue(int32_t value) {
    // -1 is accepted whatever the range is. Other values outside the range are refused, not
    // clamped.
    if (!m_setUp || (value != -1 && (value < m_min || value > m_max))) return -1;
    m_value = value;
    m_rolling = 0;
    UpdateArrows();
    // Comes last, since the listener may destroy the box and nothing after it may rely on the
    // box's state.
    Notify(PhSpinCallback::kStored, value);
    return 0;
}

int PhSpin::RollTo(int32_t value, int32_t direction) {
    if (!m_setUp || (value != -1 && (value < m_min || value > m_max)) || direction < -1 || direction > 1) return -1;
    // This flag and the direction are what set a roll apart from SetValue, which clears the flag;
    // the range checks are the same.
    m_rolling = 1;
    m_value = value;
    m_direction = static_cast<int8_t>(direction);
    UpdateArrows();
    Notify(PhSpinCallback::kStored, value);
    return 0;
}

int PhSpin::SetRange(int32_t min, int32_t max) {
    if (!m_setUp || max < min || min < 0) return -1;
    m_min = min;
    m_max = max;
    // A value left outside is pulled to the nearer end through SetValue, which also refreshes the
    // arrows and notifies: 8 becomes 5 when the range shrinks to 0..5. An empty -1 is kept.
    if (m_value < min && m_value != -1) return SetValue(min);
    if (m_value > max) return SetValue(max);
    UpdateArrows();
    return 0;
}

int PhSpin::SetRollDuration(float milliseconds) {
    // Written as a negated test so that not-a-number is refused along with zero and negatives.
    if (!(milliseconds > 0.0f)) return -1;
    m_rollDuration = milliseconds;
    return 0;
}

int PhSpin::SetArrowShadowRenderParam(RenderParam* renderParam) {
    if (!m_setUp) return -1;
    // Null brings back the default parameters, and both shadows share the result.
    m_upShadow.m_param = renderParam != nullptr ? renderParam : qorHuxGetDefaultRenderParam();
    m_downShadow.m_param = m_upShadow.m_param;
    return 0;
}

void PhSpin::UpdateArrows() {
    // With range 0..9, no wrap and value 9, up is hidden and down is shown. At 0 down is hidden
    // too, unless m_noneAtEnds offers the step to -1.
    const float up = m_wrap || m_value < m_max ? 1.0f : 0.0f;
    const float down = m_wrap || m_min < m_value || (m_noneAtEnds && m_value == m_min) ? 1.0f : 0.0f;
    m_upArrow.SetParamFloat(PrimParam::kOpacity, up);
    m_upShadow.SetParamFloat(PrimParam::kOpacity, up);
    m_downArrow.SetParamFloat(PrimParam::kOpacity, down);
    m_downShadow.SetParamFloat(PrimParam::kOpacity, down);
}

float PhSpin::AnchorOffset(float span) const {
    // Only the low four bits count here. For a span of 120, 1 gives 60, 2 gives -60 and anything
    // else stays centred.
    switch (m_anchor & 0xF) {
    case 1: return span * 0.5f;
    case 2: return -span * 0.5f;
    default: return 0.0f;
    }
}

void PhSpin::LayoutArrows() {
    const float c = AnchorOffset(m_width);
    // Listed in the order of m_arrows, each arrow followed by its shadow, which is shifted by 3
    // across and -3 in height. The order here and in that array must stay the same.
    const Vector4 at[4] = {{c, 17, 0, 1}, {c + 3, 14, 0, 1}, {c, -5, 0, 1}, {c + 3, -8, 0, 1}};
    for (int i = 0; i < 4; ++i) m_arrows[i]->SetParamVector(PrimParam::kPosition, &at[i]);
}

// A roll step: the sound, then the roll, unless the sound's listener ended the box.
bool PhSpin::Roll(PhEvent* event, int32_t value, int8_t direction) {
    if (!FireKey(PhSpinCallback::kItemRollSound, event, false)) return false;
    RollTo(value, direction);
    return true;
}

int PhSpin::OnKeyEvent(PhEvent* event) {
    PhHandler::OnKeyEvent(event);
    // The base handler has already run and its listeners may have destroyed the box, so this is
    // tested before any member is used.
    if (IsDestroyed() || event->Code() != PhEventCode::kKeyDown) return 0;
    const bool repeat = ((event->m_parameter >> PhKeyParam::kFlagsShift) & PhKeyParam::kRepeatFlag) != 0;
    const bool editing = IsEditing();
    switch (event->Key()) {
    case kKeyUp:
        if (!editing) {
            // Marks a direction key that did not change the value. If focus then leaves,
            // OnFocusOut plays the roll sound for it; OnFocusMove clears the mark.
            m_directionKeyPending = 1;
        } else if (m_min <= m_value && m_value < m_max) {
            Roll(event, m_value + 1, kRollUp);
        } else if (m_wrap) {
            // With range 0..9, wrapping and m_noneAtEnds, going up from 9 gives -1, and up again
            // from -1 gives 0. Without m_noneAtEnds, 9 goes straight to 0.
            Roll(event, m_noneAtEnds && m_value == m_max ? -1 : m_min, kRollUp);
        }
        break;
    case kKeyDown:
        if (!editing) {
            m_directionKeyPending = 1;
        } else if (m_min < m_value && m_value <= m_max) {
            Roll(event, m_value - 1, kRollDown);
        } else if (m_noneAtEnds && m_value == m_min) {
            // Stepping down from the minimum to empty needs no wrapping. From -1 the wrap branch
            // below then leads on to the maximum.
            Roll(event, -1, kRollDown);
        } else if (m_wrap) {
            Roll(event, m_max, kRollDown);
        }
        break;
    case kKeyLeft:
    case kKeyRight:
        if (editing) m_directionKeyPending = 1;
        break;
    case kKeyEnter:
        // Auto-repeat is ignored, or holding the key would flip the box in and out of editing.
        if (repeat || !FireKey(PhSpinCallback::kDecideSound, event, false)) break;
        // The state is asked again instead of using the value read earlier, because the sound's
        // listener may have changed it.
        if (IsEditing()) {
            // The callback comes before the state change, so the listener still sees the box in
            // editing. Without m_enterToEdit the key leaves the state alone.
            if (FireKey(PhSpinCallback::kDecide, event, true) && m_enterToEdit) SetState(PhSpinState::kIdle);
        } else {
            if (FireKey(PhSpinCallback::kEnter, event, true) && m_enterToEdit) SetState(PhSpinState::kEditing);
        }
        break;
    case kKeyBack:
        if (repeat || !FireKey(PhSpinCallback::kCancelSound, event, false)) break;
        if (IsEditing() && FireKey(PhSpinCallback::kCancel, event, true) && m_enterToEdit) {
            SetState(PhSpinState::kIdle);
        }
        break;
    default: break;
    }
    return 0;
}

int PhSpin::OnFocusMove(PhEvent* event) {
    const uint32_t direction = event->Key();
    // While the box is being edited by way of the enter key, the four directions do not move the
    // focus away.
    const bool held = direction >= 1 && direction <= 4 && m_enterToEdit && IsEditing();
    if (!held) PhWidget::OnFocusMove(event);
    // Cleared only after the base call, so a focus-out raised during the move still finds the mark
    // set.
    m_directionKeyPending = 0;
    return 0;
}

int PhSpin::OnFocusOut(PhEvent* event) {
    if (m_directionKeyPending) {
        FireCallback(PhSpinCallback::kItemRollSound, event);
        // A destroyed box skips the cursor and colour work, but the base handler still gets the
        // event.
        if (IsDestroyed()) return PhHandler::OnFocusOut(event);
    }
    // Without m_enterToEdit the editing state simply follows focus: Activate turns it on and this
    // turns it off.
    if (!m_enterToEdit) SetState(PhSpinState::kIdle);
    m_cursor->Animate(PhAnimId::kColour, AnimType::kLinear, &kClear, kCursorFadeMs, 0.0f);
    if (Equal(m_colour, kBright)) SetColor(&kDim);
    return PhHandler::OnFocusOut(event);
}

int PhSpin::Activate(PhEvent* event, int force) {
    if (!m_enterToEdit) SetState(PhSpinState::kEditing);
    // Resets the cursor to transparent at once, so the pulse starts from there even when a
    // fade-out is still running.
    SetNow(m_cursor, PhAnimId::kColour, kClear);
    m_cursor->Animate(PhAnimId::kColour, AnimType::kForward, &kOpaque, kCursorPulseMs, 0.0f);
    if (Equal(m_colour, kDim)) SetColor(&kBright);
    return PhWidget::Activate(event, force);
}

int PhSpin::SetColor(const Vector4* colour) {
    PhWidget::SetColor(colour);
    // Forgets what was announced, so the next Update sends a roll-in for the current value again,
    // with no roll-out before it.
    m_announced = -2;
    m_rolling = 0;
    return 0;
}

int PhSpin::SetSize(const Vector4* size) {
    const int result = PhWidget::SetSize(size);
    // A null size or zero width leaves the stored width and the cursor frame as they were.
    // Otherwise the cursor is wider than the box: 120 gives 160.
    if (size != nullptr && size->x != 0.0f) {
        m_width = size->x;
        const Vector4 frame{size->x + kCursorExtraWidth, size->y, size->z, size->w + 1.0f};
        m_cursor->SetParamVector(PrimParam::kSize, &frame);
    }
    return result;
}

int PhSpin::SetState(int32_t value) {
    // Any state other than idle makes the arrow colour opaque; whether an arrow really shows still
    // depends on its opacity.
    const Vector4& colour = value == PhSpinState::kIdle ? kClear : kOpaque;
    for (PhPlanePrim* plane : m_arrows) plane->SetParamVector(PrimParam::kColour, &colour);
    m_stateValue = value;
    return 0;
}

int PhSpin::Update() {
    if (m_value != m_announced) {
        const int32_t old = m_announced;
        const int32_t value = m_value;
        // Recorded before the callbacks, so a listener that sets another value causes a fresh
        // announcement on the next Update. Going from 3 to 4 sends roll-out 3, then roll-in 4;
        // several changes between two updates are announced as one.
        m_announced = value;
        if (old != -2 && !Notify(PhSpinCallback::kRollOut, old)) return 0;
        if (!Notify(PhSpinCallback::kRollIn, value)) return 0;
    }
    return PhWidget::Update();
}

int PhSpin::Draw() {
    Vector4 colour = m_colour;
    // The arrows are plain primitives rather than child widgets, so the box's alpha has to be
    // worked into their colour here.
    colour.w *= m_alpha;
    m_upShadow.Draw(this, &colour);
    m_upArrow.Draw(this, &colour);
    m_downShadow.Draw(this, &colour);
    m_downArrow.Draw(this, &colour);
    return PhWidget::Draw();
}

int PhSpin::SetParamByte(int id, uint8_t value) {
    switch (id) {
    case PhSpinParam::kWrap: m_wrap = value; UpdateArrows(); return 0;
    // Both this flag and the wrap flag decide which arrows may show, so changing either refreshes
    // them at once.
    case PhSpinParam::kNoneAtEnds: m_noneAtEnds = value; UpdateArrows(); return 0;
    case PhSpinParam::kEnterToEdit: m_enterToEdit = value; return 0;
    default: return PhWidget::SetParamByte(id, value);
    }
}

int PhSpin::GetParamByte(int id, uint8_t* out) {
    switch (id) {
    case PhSpinParam::kWrap: *out = m_wrap; return 0;
    case PhSpinParam::kNoneAtEnds: *out = m_noneAtEnds; return 0;
    case PhSpinParam::kEnterToEdit: *out = m_enterToEdit; return 0;
    default: return PhWidget::GetParamByte(id, out);
    }
}

// The anchor places the arrows and the cursor; the box's own draw object never sees it.
int PhSpin::SetParamInt(int id, int32_t value) {
    if (id != PhSpinParam::kAnchor) return PhWidget::SetParamInt(id, value);
    m_anchor = value;
    LayoutArrows();
    LayoutCursor();
    return 0;
}

int PhSpin::GetParamInt(int id, int32_t* out) {
    if (id != PhSpinParam::kAnchor) return PhWidget::GetParamInt(id, out);
    *out = m_anchor;
    return 0;
}

// Elements 1-6 address the arrow planes (1 and 2 in pairs, results ORed), 7 the cursor.
template <class T>
int PhSpin::SetArrowParam(int element, int id, T value) {
    // The value type picks the setter at compile time; whatever is not a byte, int or float is
    // passed on as a vector.
    auto set = [&](PhPlanePrim& plane) {
        if constexpr (std::is_same_v<T, uint8_t>) return plane.SetParamByte(id, value);
        else if constexpr (std::is_same_v<T, int32_t>) return plane.SetParamInt(id, value);
        else if constexpr (std::is_same_v<T, float>) return plane.SetParamFloat(id, value);
        else return plane.SetParamVector(id, value);
    };
    // Only the low 16 bits choose the element, while the base class below receives the number
    // whole.
    switch (element & 0xFFFF) {
    // The single bar matters: both calls are made even if the first returns non-zero, which a
    // logical or would cut short.
    case kElementArrows: return set(m_upArrow) | set(m_downArrow);
    case kElementShadows: return set(m_upShadow) | set(m_downShadow);
    case 3: return set(m_upArrow);
    case 4: return set(m_upShadow);
    case 5: return set(m_downArrow);
    case 6: return set(m_downShadow);
    case kElementCursor:
        if constexpr (std::is_same_v<T, uint8_t>) return m_cursor->SetParamByte(id, value);
        else if constexpr (std::is_same_v<T, int32_t>) return m_cursor->SetParamInt(id, value);
        else if constexpr (std::is_same_v<T, float>) return m_cursor->SetParamFloat(id, value);
        else return m_cursor->SetParamVector(id, value);
    default:
        if constexpr (std::is_same_v<T, uint8_t>) return PhWidget::SetElementParamByte(element, id, value);
        else if constexpr (std::is_same_v<T, int32_t>) return PhWidget::SetElementParamInt(element, id, value);
        else if constexpr (std::is_same_v<T, float>) return PhWidget::SetElementParamFloat(element, id, value);
        else return PhWidget::SetElementParamVector(element, id, value);
    }
}

int PhSpin::SetElementParamByte(int element, int id, uint8_t value) { return SetArrowParam(element, id, value); }
int PhSpin::SetElementParamInt(int element, int id, int32_t value) { return SetArrowParam(element, id, value); }
int PhSpin::SetElementParamFloat(int element, int id, float value) { return SetArrowParam(element, id, value); }
int PhSpin::SetElementParamVector(int element, int id, const Vector4* value) {
    return SetArrowParam(element, id, value);
}

int PhSpin::SetTexture(const SurfaceRef& texture, int element) {
    auto store = [&](PhPlanePrim& plane) {
        plane.m_texture = texture;
        // The arrows take their size from the texture, so a new one must also flag the size to be
        // worked out again.
        plane.m_change |= PrimChange::kSizeFromTexture;
    };
    switch (element & 0xFFFF) {
    case kElementArrows: store(m_upArrow); store(m_downArrow); return 0;
    case kElementShadows: store(m_upShadow); store(m_downShadow); return 0;
    case 3: store(m_upArrow); return 0;
    case 4: store(m_upShadow); return 0;
    case 5: store(m_downArrow); return 0;
    case 6: store(m_downShadow); return 0;
    // The cursor widget numbers its own elements, so the box's element 7 becomes element 0 there.
    case kElementCursor: return m_cursor->SetTexture(texture, 0);
    default: return PhWidget::SetTexture(texture, element);
    }
}

int PhSpin::SetString(const String16& text, int element) {
    if ((element & 0xFFFF) == kElementCursor) return m_cursor->SetString(text, 0);
    return PhWidget::SetString(text, element);
}
