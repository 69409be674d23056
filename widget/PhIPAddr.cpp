/*
 * Edits a four-part dotted address with one spin control that is moved from octet to octet over
 * drawn text cells. The button is the active child between edits; a push starts an edit, the
 * spin's direction callbacks step through the octets, and decide or cancel hides the spin and
 * activates the button again. The cells display m_shown, while m_address holds the value that
 * cancel returns to; SyncAddress carries edited values from the first to the second. Setup has to
 * succeed before an address, a range or an edit is accepted.
 */
#include "hux/IPAddr.h"

#include <cstdio>
#include <cstring>

#include "hux/Button.h"
#include "hux/Spin.h"
#include "hux/TextPrim.h"
#include "text/PhTextPrim.h"

namespace {

const char kTypeName[] = "PhIPAddr";

constexpr int32_t kOctetMax = 255;
constexpr int kLastOctet = PhIPAddr::kOctets - 1;

// Setup's geometry: octets 54.08 apart, each dot midway, the spin over the octet.
constexpr float kCellStep = 27.04f;
constexpr float kOctetStep = 2.0f * kCellStep;
// Start of the placement walk in Setup; the first dot itself lands one cell step later, at 20.28 +
// 27.04 = 47.32.
constexpr float kFirstDotX = 20.28f;
constexpr float kOctetOffsetX = 16.5f;
constexpr float kSpinFirstX = 30.78f;
constexpr Vector4 kHighlightPosition{101.4f, 6.0f, 0.0f, 1.0f};
constexpr Vector4 kHighlightSize{243.36f, 0.0f, 0.0f, 1.0f};
constexpr Vector4 kSpinCursorSize{81.12f, 0.0f, 0.0f, 1.0f};
constexpr Vector4 kOctetColour{0.9f, 0.9f, 0.9f, 1.0f};

constexpr float kFontSize = 7.605f;
constexpr int32_t kSizeFromText = 112;
constexpr int32_t kOctetAnchor = 50;
constexpr int32_t kDotAnchor = 48;
constexpr int32_t kSpinAnchor = 2;
constexpr int kSpinArrowsElement = 1;
constexpr int kSpinShadowsElement = 2;
constexpr int kSpinCursorElement = 7;
constexpr int kSpinAllGlyphsElement = 9;
// The next three are the numbers callers pass to SetTexture, separate from the spin's own above: 7
// is the arrow shadows here but the cursor inside the spin.
constexpr int kArrowsElement = 6;
constexpr int kArrowShadowsElement = 7;
constexpr int kHighlightElement = 8;

bool IsRepeat(const PhEvent* event) {
    return ((event->m_parameter >> PhKeyParam::kFlagsShift) & PhKeyParam::kRepeatFlag) != 0;
}

bool IsWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// "a.b.c.d" then the end or white space; a part without digits is 0. A digit run stops growing
// once above 255, so a long one still clamps like "300" instead of overflowing.
bool ParseAddress(const char* text, int32_t (&out)[PhIPAddr::kOctets]) {
    if (text == nullptr) return false;
    int part = 0;
    int32_t value = 0;
    for (const char* p = text;; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9') {
            // The largest result is 255 * 10 + 9 = 2559, however many digits follow; the callers
            // bring it down to 255 or less.
            if (value <= kOctetMax) value = value * 10 + (c - '0');
        } else if (c == '.' && part < kLastOctet) {
            out[part++] = value;
            value = 0;
        } else if (part == kLastOctet && (c == '\0' || IsWhiteSpace(c))) {
            out[part] = value;
            return true;
        } else {
            return false;
        }
    }
}

PhIPAddr* Owner(void* user) {
    auto* ip = static_cast<PhIPAddr*>(user);
    return ip->IsDestroyed() ? nullptr : ip;
}

// Fires first then second on ip with event; stops when a listener of first destroyed it.
void FirePair(PhIPAddr* ip, uint32_t first, uint32_t second, PhEvent* event) {
    ip->FireCallback(first, event);
    if (!ip->IsDestroyed()) ip->FireCallback(second, event);
}

// A child's callback passed on to the address entry as another id.
template <uint32_t kId, bool kUnlessEditing = false>
int PassOn(PhHandler*, PhEvent* event, void* user) {
    PhIPAddr* ip = Owner(user);
    if (ip != nullptr && !(kUnlessEditing && ip->IsEditing())) ip->FireCallback(kId, event);
    return 0;
}

int OnButtonPush(PhHandler*, PhEvent* event, void* user) {
    PhIPAddr* ip = Owner(user);
    if (ip == nullptr || IsRepeat(event) || ip->SetEditMode(PhIPAddrEdit::kEditing) != 0) return 0;
    // SetEditMode activates the spin, which can run listeners, so the entry may have been
    // destroyed by now.
    if (ip->IsDestroyed()) return 0;
    event->m_payload[0] = ip->CurrentOctet();
    FirePair(ip, PhIPAddrCallback::kPushSound, PhIPAddrCallback::kBegin, event);
    return 0;
}

template <int32_t kDirection>
int OnSpinMove(PhHandler*, PhEvent* event, void* user) {
    PhIPAddr* ip = Owner(user);
    // MoveOctet gives 1 only for a real move, so a press at either end of the address makes no
    // sound and fires no event.
    if (ip == nullptr || ip->MoveOctet(kDirection) != 1) return 0;
    event->m_payload[0] = ip->CurrentOctet();
    FirePair(ip, PhIPAddrCallback::kCursorMoveSound, PhIPAddrCallback::kOctetMoved, event);
    return 0;
}

int OnSpinDecide(PhHandler*, PhEvent* event, void* user) {
    PhIPAddr* ip = Owner(user);
    // On success SetEditMode returns the octet the edit ended on, 0 to 3. Testing for != 0 here
    // would drop a decision made on any octet but the first.
    if (ip == nullptr || IsRepeat(event) || ip->SetEditMode(PhIPAddrEdit::kDecided) < 0) return 0;
    if (!ip->IsDestroyed()) FirePair(ip, PhIPAddrCallback::kPushSound, PhIPAddrCallback::kDecide, event);
    return 0;
}

int OnSpinCancel(PhHandler*, PhEvent* event, void* user) {
    PhIPAddr* ip = Owner(user);
    if (ip == nullptr || ip->SetEditMode(PhIPAddrEdit::kCancelled) < 0) return 0;
    if (!ip->IsDestroyed()) FirePair(ip, PhIPAddrCallback::kCancelSound, PhIPAddrCallback::kCancel, event);
    return 0;
}

void SetVisible(PhWidget* widget, uint8_t visible) {
    widget->m_visible = visible;
    widget->m_childrenVisible = visible;
    widget->InvalidateScene();
}

}  // namespace

PhIPAddr::PhIPAddr(PhWidget* parent) : PhWidget(parent, nullptr) {
    m_categories |= PhCategory::kFocusable;
    m_drawBeforeChildren = 0;
    InvalidateScene();
}

// The cells are primitives made in Setup, not child widgets, so they are released here; the button
// and the spin have this widget as parent and are left to the widget tree.
PhIPAddr::~PhIPAddr() {
    for (PhTextPrim*& cell : m_octetCells) {
        PhTextPrim::Release(cell);
        cell = nullptr;
    }
    for (PhTextPrim*& cell : m_dotCells) {
        PhTextPrim::Release(cell);
        cell = nullptr;
    }
}

const char* PhIPAddr::StaticTypeName() { return kTypeName; }
bool PhIPAddr::IsKindOf(const char* typeId) const { return typeId == kTypeName || PhWidget::IsKindOf(typeId); }
const char* PhIPAddr::GetTypeName() const { return kTypeName; }

int PhIPAddr::Setup() {
    if (IsBuilt()) return -1;

    m_button = new PhButton(this, nullptr);
    m_button->SetElementParamVector(PhButtonElement::kHighlight, PrimParam::kPosition, &kHighlightPosition);
    m_button->SetElementParamVector(PhButtonElement::kHighlight, PrimParam::kSize, &kHighlightSize);
    m_button->SetCallback(PhButtonCallback::kPush, OnButtonPush, this);
    m_button->SetCallback(PhButtonCallback::kCancelSound | PhCallbackId::kQuietA,
                          PassOn<PhIPAddrCallback::kCancelSound>, this);
    m_button->SetCallback(PhButtonCallback::kFocusUpDown | PhCallbackId::kQuietA,
                          PassOn<PhIPAddrCallback::kCursorMoveSound>, this);
    // Focus changes of the button are held back during an edit, when activity has only moved to
    // the spin inside the same entry. SetEditMode and EndEdit change m_editState before they
    // activate a child, and this filter depends on that order.
    m_button->SetCallback(PhCallbackId::kFocusIn, PassOn<PhCallbackId::kFocusIn, true>, this);
    m_button->SetCallback(PhCallbackId::kFocusOut, PassOn<PhCallbackId::kFocusOut, true>, this);
    m_button->SetCallback(PhCallbackId::kFocusUp, PassOn<PhCallbackId::kFocusUp>, this);
    m_button->SetCallback(PhCallbackId::kFocusUp + 1, PassOn<PhCallbackId::kFocusUp + 1>, this);
    m_button->SetCallback(PhCallbackId::kFocusUp + 2, PassOn<PhCallbackId::kFocusUp + 2>, this);
    m_button->SetCallback(PhCallbackId::kFocusUp + 3, PassOn<PhCallbackId::kFocusUp + 3>, this);

    m_spin = new PhNumSpin(this, nullptr);
    if (m_spin == nullptr || m_spin->Setup(0, kOctetMax, 1, 3, nullptr, nullptr) != 0) return -1;
    m_spin->SetParamInt(PhSpinParam::kAnchor, kSpinAnchor);
    m_spin->SetParamByte(PhSpinParam::kHideLeadingZeros, 1);
    m_spin->SetElementParamVector(kSpinCursorElement, PrimParam::kSize, &kSpinCursorSize);
    m_spin->SetElementParamFloat(kSpinAllGlyphsElement, TextParam::kFontSize, kFontSize);
    m_spin->SetCallback(PhCallbackId::kFocusUp + 2, OnSpinMove<-1>, this);
    m_spin->SetCallback(PhCallbackId::kFocusUp + 3, OnSpinMove<1>, this);
    m_spin->SetCallback(PhSpinCallback::kDecide, OnSpinDecide, this);
    m_spin->SetCallback(PhSpinCallback::kCancel, OnSpinCancel, this);
    m_spin->SetCallback(PhSpinCallback::kItemRollSound | PhCallbackId::kQuietA,
                        PassOn<PhIPAddrCallback::kItemRollSound>, this);
    SetVisible(m_spin, 0);

    String16 zero(u"0");
    String16 dot(u".");
    Vector4 at{kFirstDotX, 0.0f, 0.0f, 1.0f};
    for (int i = 0; i < kOctets; ++i) {
        auto* cell = new PhTextPrim(&m_renderParam, nullptr);
        cell->SetParamFloat(TextParam::kFontSize, kFontSize);
        cell->SetParamInt(TextParam::kAutoSize, kSizeFromText);
        cell->SetParamInt(TextParam::kAnchor, kOctetAnchor);
        cell->SetParamVector(TextParam::kTopColor, &kOctetColour);
        cell->SetParamVector(TextParam::kBottomColor, &kOctetColour);
        cell->SetString(&zero);
        // The octet cells land at x 36.78, 90.86, 144.94 and 199.02, the three dots at 47.32,
        // 101.4 and 155.48.
        const Vector4 octetAt{at.x + kOctetOffsetX, at.y, at.z, at.w};
        cell->SetParamVector(TextParam::kPosition, &octetAt);
        m_octetCells[i] = cell;
        at.x += kCellStep;
        if (i == kLastOctet) break;
        auto* dotCell = new PhTextPrim(&m_renderParam, nullptr);
        dotCell->SetParamFloat(TextParam::kFontSize, kFontSize);
        dotCell->SetParamInt(TextParam::kAutoSize, kSizeFromText);
        dotCell->SetParamInt(TextParam::kAnchor, kDotAnchor);
        dotCell->SetString(&dot);
        dotCell->SetParamVector(TextParam::kPosition, &at);
        m_dotCells[i] = dotCell;
        at.x += kCellStep;
    }

    // m_shown has to agree with the "0" already in the cells, because TakeSpinValue leaves the
    // text alone when the value is equal.
    for (int i = 0; i < kOctets; ++i) {
        m_min[i] = 0;
        m_max[i] = kOctetMax;
        m_address[i] = 0;
        m_shown[i] = 0;
    }
    m_octet = 0;
    m_editState = PhIPAddrEdit::kCancelled;
    return 0;
}

int PhIPAddr::SetAddressString(const char* text) {
    if (!IsBuilt()) return -1;
    int32_t address[kOctets];
    if (!ParseAddress(text, address)) return 0;
    std::memcpy(m_address, address, sizeof m_address);
    Refresh();
    return 4;
}

// Both texts are read before either is kept, so a failure changes nothing and no octet's
// minimum ends above its maximum.
int PhIPAddr::SetRange(const char* minText, const char* maxText) {
    if (!IsBuilt()) return -1;
    int32_t low[kOctets];
    int32_t high[kOctets];
    if (!ParseAddress(minText, low) || !ParseAddress(maxText, high)) return 0;
    for (int i = 0; i < kOctets; ++i) {
        if (low[i] > kOctetMax) low[i] = kOctetMax;
        if (high[i] > kOctetMax) high[i] = kOctetMax;
        if (low[i] > high[i]) return 0;
    }
    std::memcpy(m_min, low, sizeof m_min);
    std::memcpy(m_max, high, sizeof m_max);
    Refresh();
    return 4;
}

int PhIPAddr::GetAddressString(char* buffer, size_t capacity) {
    if (!IsBuilt() || buffer == nullptr) return -1;
    SyncAddress();
    char text[kMaxTextSize];
    const int length = std::snprintf(text, sizeof text, "%u.%u.%u.%u", static_cast<unsigned>(m_address[0]),
                                      static_cast<unsigned>(m_address[1]), static_cast<unsigned>(m_address[2]),
                                      static_cast<unsigned>(m_address[3]));
    if (length < 0 || static_cast<size_t>(length) >= capacity) return -1;
    std::memcpy(buffer, text, static_cast<size_t>(length) + 1);
    return 0;
}

int PhIPAddr::SetShadowRenderParam(RenderParam* renderParam) {
    if (!IsBuilt()) return -1;
    for (PhTextPrim* cell : m_octetCells) cell->SetShadowRenderParam(renderParam);
    for (PhTextPrim* cell : m_dotCells) cell->SetShadowRenderParam(renderParam);
    return m_spin->SetShadowRenderParam(renderParam);
}

void PhIPAddr::SetOctetText(int i) {
    // Twelve chars hold the longest int32_t, "-2147483648", with its terminator.
    char digits[12];
    const int n = std::snprintf(digits, sizeof digits, "%d", m_shown[i]);
    char16_t units[12] = {};
    for (int k = 0; k < n; ++k) units[k] = static_cast<char16_t>(digits[k]);
    String16 text(units);
    m_octetCells[i]->ReleaseGlyphs();
    m_octetCells[i]->SetString(&text);
}

// Changes m_shown and the cell but not m_address, so an edit can still be cancelled.
void PhIPAddr::TakeSpinValue(int i) {
    const int32_t value = m_spin->Value();
    if (value == m_shown[i]) return;
    m_shown[i] = value;
    SetOctetText(i);
}

// The range goes first, so the spin already has this octet's limits when the value arrives, not
// those of the octet it stood on before.
void PhIPAddr::GiveSpinOctet(int i, int32_t value) {
    m_spin->SetRange(m_min[i], m_max[i]);
    m_spin->SetValue(value);
}

void PhIPAddr::MoveSpinTo(float x) {
    m_spin->StopAnimation(PhAnimId::kPosition);
    const Vector4 at{x, 0.0f, 0.0f, 1.0f};
    m_spin->SetPosition(&at, nullptr);
}

// Starts from m_address and overwrites m_shown, which is how cancel drops the values of an edit.
// With limits 10 to 200 a stored 5 becomes 10 and a stored 250 becomes 200, in m_address as well.
// The spin comes last so that it gets the clamped value.
void PhIPAddr::Refresh() {
    if (!IsBuilt()) return;
    for (int i = 0; i < kOctets; ++i) {
        int32_t value = m_address[i];
        if (value < m_min[i]) value = m_min[i];
        else if (value > m_max[i]) value = m_max[i];
        m_address[i] = value;
        m_shown[i] = value;
        SetOctetText(i);
    }
    GiveSpinOctet(m_octet, m_address[m_octet]);
}

// The current octet takes the spin's value with its text, so a read during an edit leaves
// no stale cell behind when the edit ends.
void PhIPAddr::SyncAddress() {
    if (!IsBuilt()) return;
    TakeSpinValue(m_octet);
    std::memcpy(m_address, m_shown, sizeof m_address);
}

// Starting an edit returns 0, ending one returns the octet it ended on, and a request that does
// not fit the current state returns -1. During an edit the current octet's cell is hidden and the
// spin stands in its place.
int PhIPAddr::SetEditMode(int32_t mode) {
    switch (mode) {
    case PhIPAddrEdit::kEditing:
        if (!IsBuilt() || IsEditing()) return -1;
        // Has to run before m_octet is reset, because it stores the spin's value under m_octet: if
        // the last edit ended on octet 2 with a 7, resetting first would write that 7 into octet
        // 0.
        SyncAddress();
        m_editState = PhIPAddrEdit::kEditing;
        m_octet = 0;
        GiveSpinOctet(0, m_address[0]);
        MoveSpinTo(kSpinFirstX);
        SetVisible(m_spin, 1);
        m_octetCells[0]->SetParamByte(TextParam::kVisible, 0);
        m_spin->Activate(nullptr, 0);
        return 0;
    case PhIPAddrEdit::kCancelled:
        if (!IsEditing()) return -1;
        // Puts the old value back into the spin before EndEdit reads it; in the other order the
        // cancelled value would end up in the cell.
        Refresh();
        return EndEdit(mode);
    case PhIPAddrEdit::kDecided:
        if (!IsEditing()) return -1;
        return EndEdit(mode);
    default: return -1;
    }
}

int PhIPAddr::EndEdit(int32_t state) {
    m_editState = state;
    // Kept in a local because activating the button can run a listener that starts a new edit and
    // resets m_octet. Decided values stay in m_shown until the next SyncAddress copies them to
    // m_address.
    const int32_t octet = m_octet;
    SetVisible(m_spin, 0);
    TakeSpinValue(octet);
    m_octetCells[octet]->SetParamByte(TextParam::kVisible, 1);
    m_button->Activate(nullptr, 0);
    return octet;
}

int PhIPAddr::MoveOctet(int32_t direction) {
    if (!IsEditing()) return -1;
    const int step = direction < 1 ? -1 : 1;
    const int next = m_octet + step;
    if (next < 0 || next > kLastOctet) return 0;
    // The value belongs to the octet being left, so it is taken before m_octet changes.
    TakeSpinValue(m_octet);
    m_octetCells[m_octet]->SetParamByte(TextParam::kVisible, 1);
    m_octet = next;
    // The step is relative to where the spin stands: 30.78 on octet 0, then 84.86, 138.94 and
    // 193.02.
    MoveSpinTo(m_spin->Position().x + static_cast<float>(step) * kOctetStep);
    // m_shown and not m_address, which may not yet have the changes made to this octet earlier in
    // the same edit.
    GiveSpinOctet(next, m_shown[next]);
    m_octetCells[next]->SetParamByte(TextParam::kVisible, 0);
    return 1;
}

int PhIPAddr::Draw() {
    if (IsBuilt()) {
        Vector4 colour = m_colour;
        // A colour with w 0.8 on a widget with alpha 0.5 draws the cells at 0.4.
        colour.w *= m_alpha;
        for (int i = 0; i < kOctets; ++i) {
            m_octetCells[i]->Draw(this, &colour);
            if (i < kLastOctet) m_dotCells[i]->Draw(this, &colour);
        }
    }
    return PhWidget::Draw();
}

int PhIPAddr::SetTexture(const SurfaceRef& texture, int element) {
    if (!IsBuilt()) return PhWidget::SetTexture(texture, element);
    switch (element & 0xFFFF) {
    case kArrowsElement: return m_spin->SetTexture(texture, kSpinArrowsElement);
    case kArrowShadowsElement: return m_spin->SetTexture(texture, kSpinShadowsElement);
    case kHighlightElement:
        // The highlight goes to both the button and the spin's cursor, so it looks the same
        // whichever of them is active.
        m_button->SetTexture(texture, PhButtonElement::kHighlight);
        return m_spin->SetTexture(texture, kSpinCursorElement);
    default: return PhWidget::SetTexture(texture, element);
    }
}
