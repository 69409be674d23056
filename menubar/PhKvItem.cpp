// The menu bar item widget: set-up calls handed to its draw object and the animation starters
// with their fixed ids, easings and targets.
#include <cmath>

#include "hux/KvItem.h"

namespace {

// IsKindOf compares this array's address, not its text. A caller must pass the pointer that
// StaticTypeName returns, because an equal string stored elsewhere does not match.
constexpr char kTypeName[] = "PhKvItem";
constexpr uint32_t kPassive = 0x100;
constexpr uint32_t kLinear = 0;
constexpr uint32_t kDamped = 4;
constexpr float kUnset = -1.0f;  // fourth component that leaves a badge value alone
constexpr float kBadgeFadeMs = 200.0f;
constexpr float kBadgeFramesMs = 1000.0f;
constexpr float kOpenOffset = -137.0f;
constexpr int kGaugeVisible = 13;
const Vector4 kWhite{1.0f, 1.0f, 1.0f, 1.0f};
const Vector4 kClear{1.0f, 1.0f, 1.0f, 0.0f};
const Vector4 kOrigin{0.0f, 0.0f, 0.0f, 1.0f};

}  // namespace

// A draw object passed in is kept as it is, and m_itemDraw is not set here. Only a null argument
// makes the item build its own PhKvItemDraw.
PhKvItem::PhKvItem(PhWidget* parent, PhDrawObject* drawObject)
    : PhWidget(parent, drawObject) {
    m_categories |= kPassive;
    if (drawObject != nullptr) return;
    // The draw object needs its owner, which exists only now: it replaces the plain default.
    auto* draw = new PhKvItemDraw(this);
    if (draw == nullptr) return;
    SetDrawObject(draw);
    m_itemDraw = draw;
}

const char* PhKvItem::StaticTypeName() { return kTypeName; }
bool PhKvItem::IsKindOf(const char* typeId) const { return typeId == kTypeName || PhWidget::IsKindOf(typeId); }
const char* PhKvItem::GetTypeName() const { return kTypeName; }

PhKvItem::~PhKvItem() {
    // The child's callback carries this item as its user pointer. It has to be taken off before
    // the item goes, or destroying the child later would make OnChildDestroyed write to a dead
    // item.
    PhWidget* child = ChildPlane();
    if (child != nullptr) child->SetCallback(PhCallbackId::kDestroyed, nullptr, nullptr);
}

int PhKvItem::OnKeyEvent(PhEvent* event) {
    // The base handler still sees the key, but its result is dropped and the answer is 1 in either
    // case.
    PhHandler::OnKeyEvent(event);
    return 1;
}

int PhKvItem::Animate(uint32_t id, uint32_t easing, const Vector4* target, float durationMs, float delayMs) {
    // Ids up to kTextureRect belong to the widget and the higher ones to the draw object. The
    // starters below all pass through here, so without a draw object an item animation returns -1.
    if (id <= PhAnimId::kTextureRect) return PhWidget::Animate(id, easing, target, durationMs, delayMs);
    if (m_drawObject == nullptr) return -1;
    return m_drawObject->AnimateParam(id, easing, target, durationMs, delayMs);
}

// ---- set-up

PhWidget* PhKvItem::ChildPlane() const {
    if (m_childPlane == nullptr) return nullptr;
    // Only a live child of ours is trusted: one deleted without Destroy has left the list.
    for (int32_t i = 0; i < m_children.Count(); ++i) {
        // The pointer is compared before it is dereferenced, so a stale m_childPlane is not read.
        // A child that is still listed but already destroyed also gives null.
        if (m_children[i] == m_childPlane) return m_childPlane->IsDestroyed() ? nullptr : m_childPlane;
    }
    return nullptr;
}

// Clears both the item's pointer and the draw object's copy. After that CreateChildPlane can make
// a new child.
int PhKvItem::OnChildDestroyed(PhHandler*, PhEvent*, void* user) {
    auto* item = static_cast<PhKvItem*>(user);
    item->m_childPlane = nullptr;
    if (PhKvItemDraw* draw = item->ItemDraw()) draw->SetAttachedChild(nullptr);
    return 0;
}

PhWidget* PhKvItem::CreateChildPlane() {
    // Null is returned both when a child already exists and when none could be made, so a caller
    // cannot tell the two apart from the result.
    if (ChildPlane() != nullptr) return nullptr;
    auto* child = new PhWidget(this, nullptr);
    if (child == nullptr) return nullptr;
    m_childPlane = child;
    child->SetCallback(PhCallbackId::kDestroyed, OnChildDestroyed, this);
    if (PhKvItemDraw* draw = ItemDraw()) draw->SetAttachedChild(child);
    return child;
}

int PhKvItem::Reset(uint8_t stopGlow) {
    // The draw object's Reset stops the glow and badge animations but not the icon zoom, so the
    // zoom is stopped here first.
    StopAnimation(KvAnim::kIconZoom);
    PhKvItemDraw* draw = ItemDraw();
    return draw != nullptr ? draw->Reset(stopGlow) : 0;
}

int PhKvItem::HideText(int element) {
    PhKvItemDraw* draw = ItemDraw();
    return draw != nullptr ? draw->HideText(element) : 0;
}

int PhKvItem::ApplyTitleColor() {
    PhKvItemDraw* draw = ItemDraw();
    return draw != nullptr ? draw->ApplyTitleColor() : 0;
}

// The pair must hold two floats, x and then width. They are only stored, and take effect at the
// next ApplyLayout with a non-zero mode in style 5 or 11.
int PhKvItem::SetAnchor(const float* pair) {
    PhKvItemDraw* draw = ItemDraw();
    if (draw == nullptr || pair == nullptr) return 0;
    return draw->SetAnchor(pair[0], pair[1]);
}

int PhKvItem::GetTextLineCount(int element) {
    PhKvItemDraw* draw = ItemDraw();
    return draw != nullptr ? draw->GetTextLineCount(element) : 0;
}

int PhKvItem::SetBadge(const SurfaceRef& badge, const SurfaceRef& badgeShadow, const Vector4* offset,
                       const Vector4* size, int frameCount, int framesPerStrip) {
    // The textures are only kept here; ShowBadge puts them on the layers.
    m_badgeTexture = badge;
    m_badgeShadowTexture = badgeShadow;
    // A null size, or one whose w is -1, leaves the present value alone. The offset below follows
    // the same rule.
    if (size != nullptr && size->w != kUnset) {
        SetElementParamVector(KvElement::kBadge, 18, size);
        SetElementParamVector(KvElement::kBadgeShadow, 18, size);
    }
    if (offset != nullptr && offset->w != kUnset) SetParamVector(61, offset);
    if (PhKvItemDraw* draw = ItemDraw()) {
        // Packed as count, frames per strip, first frame and direction: 12 frames in strips of 4
        // give (12, 4, 0, 1).
        const Vector4 sheet{static_cast<float>(frameCount), static_cast<float>(framesPerStrip), 0.0f, 1.0f};
        draw->SetBadgeSheet(&sheet);
    }
    return 0;
}

int PhKvItem::ShowBadge(float rate) {
    // Hold the textures: setting one may reach outside code through the draw object.
    const SurfaceRef badge = m_badgeTexture;
    const SurfaceRef shadow = m_badgeShadowTexture;
    SetTexture(badge, KvElement::kBadge);
    SetTexture(shadow, KvElement::kBadgeShadow);
    Animate(KvAnim::kBadgeColour, kLinear, &kWhite, kBadgeFadeMs, 0.0f);
    // The textures are set and the fade has begun by now, so a zero, infinite or NaN rate still
    // shows a still badge.
    if (rate == 0.0f || !std::isfinite(rate)) return 0;  // no cycling rather than an endless interval
    // The rate becomes an interval, repeated in all four components: a rate of 4 gives 0.25.
    const float step = 1.0f / rate;
    const Vector4 interval{step, step, step, step};
    return Animate(KvAnim::kBadgeFrames, kLinear, &interval, kBadgeFramesMs, 0.0f);
}

int PhKvItem::SetGauge(float level) {
    // The negated test also turns away NaN, which fails both comparisons.
    if (!(level >= 0.0f && level <= 1.0f)) return 0;
    SurfaceRef icon;
    GetTexture(&icon, KvElement::kIcon);
    // A full gauge is hidden, and so is one without an icon texture, since its height is taken
    // from that texture.
    const bool show = level < 1.0f && icon;
    SetElementParamByte(KvElement::kAccent, kGaugeVisible, show ? 1 : 0);
    SetElementParamByte(KvElement::kAccent2, kGaugeVisible, show ? 1 : 0);
    if (show) {
        // An icon texture 40 high at level 0.25 gives a height of 10.
        const Vector4 size{0.0f, static_cast<float>(icon->Height()) * level, 0.0f, 1.0f};
        SetElementParamVector(KvElement::kAccent2, 18, &size);
    }
    return 0;
}

// ---- starters

int PhKvItem::AnimateFocusIn(float d, float delay) { return Animate(KvAnim::kFocusIn, kDamped, &kWhite, d, delay); }
int PhKvItem::AnimateFocusOut(float d, float delay) { return Animate(KvAnim::kFocusOut, kDamped, &kWhite, d, delay); }
int PhKvItem::StartGlowPulse(float d) { return Animate(KvAnim::kGlowPulse, kLinear, &kWhite, d, 0.0f); }
// The duration also serves as the delay, so with d at 200 the fade waits 200 ms and then takes 200
// ms.
int PhKvItem::StopGlow(float d) { return Animate(KvAnim::kGlowOff, kLinear, &kWhite, d, d); }
int PhKvItem::StartTickers() { return Animate(KvAnim::kTickersOn, kLinear, &kWhite, 0.0f, 0.0f); }
int PhKvItem::StopTickers() { return Animate(KvAnim::kTickersOff, kLinear, &kWhite, 0.0f, 0.0f); }
int PhKvItem::StartMarquee(const Vector4* target, float d) { return Animate(KvAnim::kMarquee, kDamped, target, d, 0.0f); }
int PhKvItem::ScrollTextTo(const Vector4* target, float d, float delay) {
    return Animate(KvAnim::kScrollTo, kLinear, target, d, delay);
}
int PhKvItem::AnimateColor1(const Vector4* target, float d, float delay) {
    return Animate(KvAnim::kColour1, kDamped, target, d, delay);
}
int PhKvItem::AnimateColor2(const Vector4* target, float d, float delay) {
    return Animate(KvAnim::kColour1 + 1, kDamped, target, d, delay);
}
int PhKvItem::AnimateColor3(const Vector4* target, float d, float delay) {
    return Animate(KvAnim::kColour1 + 2, kDamped, target, d, delay);
}
int PhKvItem::AnimateColor4(const Vector4* target, float d, float delay) {
    return Animate(KvAnim::kColour1 + 3, kDamped, target, d, delay);
}
int PhKvItem::AnimateColor5(float v, float d, float delay) {
    const Vector4 target{1.0f, 1.0f, 1.0f, v};
    return Animate(KvAnim::kColour5, kDamped, &target, d, delay);
}
int PhKvItem::AnimateTextAlpha(float v, float d, float delay) {
    const Vector4 target{v, v, 0.0f, 0.0f};
    return Animate(KvAnim::kTextAlpha, kDamped, &target, d, delay);
}
int PhKvItem::FadeSideText(float v, float d, float delay) {
    const Vector4 target{v, v, v, v};
    return Animate(KvAnim::kSideTextFade, kDamped, &target, d, delay);
}
int PhKvItem::FadeMarker(float v, float d, float delay) {
    const Vector4 target{v, v, v, v};
    return Animate(KvAnim::kMarkerFade, kDamped, &target, d, delay);
}
int PhKvItem::MoveBadge(const Vector4* target, float d, float delay) {
    return Animate(KvAnim::kBadgeMove, kDamped, target, d, delay);
}
int PhKvItem::ZoomIcon(const Vector4* target, float d, float delay) {
    return Animate(KvAnim::kIconZoom, kDamped, target, d, delay);
}
int PhKvItem::ShrinkIcon(uint8_t fullSize, float d, float delay) {
    // ShrinkIcon and GrowIcon share one animation id. The direction lies only in x and y, 1.0 then
    // 0.5 here and the reverse there.
    const Vector4 target{1.0f, 0.5f, 0.0f, fullSize != 0 ? 1.0f : 0.0f};
    return Animate(KvAnim::kIconScale, kDamped, &target, d, delay);
}
int PhKvItem::GrowIcon(uint8_t fullSize, float d, float delay) {
    const Vector4 target{0.5f, 1.0f, 0.0f, fullSize != 0 ? 1.0f : 0.0f};
    return Animate(KvAnim::kIconScale, kDamped, &target, d, delay);
}

// ---- composites

int PhKvItem::ExtendLine(const Vector4* target, float d, float delay) {
    if (target == nullptr) return -1;
    // Copied so that both animations get the same values, even if target points at something the
    // first call changes.
    const Vector4 line = *target;
    // The icon follows the line in x only: a line target of (60, 4) moves the icon to (60, 0).
    const Vector4 icon{line.x, 0.0f, 0.0f, 1.0f};
    Animate(KvAnim::kIconMove, kDamped, &icon, d, delay);
    return Animate(KvAnim::kLineExtend, kDamped, &line, d, delay);
}

int PhKvItem::RestoreLine(float d, float delay) {
    Animate(KvAnim::kIconMove, kDamped, &kOrigin, d, delay);
    return Animate(KvAnim::kLineRestore, kDamped, &kWhite, d, delay);
}

int PhKvItem::StopBadgeFrames() {
    // Uses the same id as the fade-in in ShowBadge, with alpha 0 as the target and the same 200
    // ms.
    Animate(KvAnim::kBadgeColour, kLinear, &kClear, kBadgeFadeMs, 0.0f);
    return Animate(KvAnim::kBadgeFramesEnd, kLinear, &kWhite, kBadgeFadeMs, 0.0f);
}

int PhKvItem::MoveIcon(const Vector4* target, uint8_t relative, float d, float delay) {
    if (target == nullptr) return -1;
    // Stays zero unless a relative move is asked for and there is a parent, so the subtraction
    // below then leaves the target unchanged.
    Vector4 origin{0.0f, 0.0f, 0.0f, 0.0f};
    if (relative != 0 && m_parent != nullptr) PhWidget::ConvertPosition(&origin, m_parent, this, &m_position);
    const Vector4 to{target->x - origin.x, target->y - origin.y, target->z - origin.z, target->w - origin.w};
    return Animate(KvAnim::kIconMove, kDamped, &to, d, delay);
}

int PhKvItem::AnimateOpen(uint8_t withOffset, float d, float delay) {
    // With d at 600 and no delay, this runs for 800 ms after a wait of 100, the next colour for
    // 600 at once, and the optional move for 700.
    Animate(KvAnim::kColour1, kLinear, &kClear, d + d / 3.0f, delay + d / 6.0f);
    int result = Animate(KvAnim::kColour1 + 2, kLinear, &kClear, d, delay);
    if (withOffset != 0) {
        const Vector4 offset{kOpenOffset, 0.0f, 0.0f, 1.0f};
        result = Animate(KvAnim::kIconMove, kLinear, &offset, d + d / 6.0f, delay);
    }
    return result;
}

int PhKvItem::AnimateClose(float d, float delay) {
    Animate(KvAnim::kColour1, kDamped, &kWhite, d, delay);
    Animate(KvAnim::kColour1 + 2, kDamped, &kWhite, d, delay + d / 6.0f);
    // The move back runs even if the item was opened without the offset. With d at 600 it takes
    // 300 ms, half as long as the colours.
    return Animate(KvAnim::kIconMove, kDamped, &kOrigin, d * 0.5f, delay);
}
