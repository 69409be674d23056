// The column draw object: header planes, title, tints and their transitions.
#include <type_traits>

#include "hux/KvList.h"
#include "hux/TextPrim.h"
#include "hux/Widget.h"
#include "menubar/KvItemMath.h"
#include "text/PhTextPrim.h"

using namespace kvmath;
namespace E = KvListElement;
namespace A = KvListAnim;

namespace {

// SetParamVector handles the ids 74 to 79 itself and passes every other id to the base class. Ids
// added here need a case there.
constexpr int kParamFocusedTint = 74;
constexpr int kParamUnfocusedTint = 75;
constexpr int kParamFocusedIconPos = 76;
constexpr int kParamUnfocusedIconPos = 77;
constexpr int kParamTitleTint = 78;
constexpr int kParamTitleColour = 79;
constexpr int kTitleAlign = 48;
constexpr float kTitleFontSize = 9.0f;
// Icon sizes for the focused and unfocused ends of a focus transition, used only while the icon
// has no texture. The smaller one is 78 percent of the larger: 90 * 0.78 = 70.2.
const Vector4 kIconSize{90.0f, 90.0f, 0.0f, 1.0f};
const Vector4 kIconSizeOut{70.2f, 70.2f, 0.0f, 1.0f};
const Vector4 kFrameSize{82.0f, 82.0f, 0.0f, 1.0f};
const Vector4 kBackSize{72.0f, 72.0f, 0.0f, 1.0f};
const Vector4 kFrameOffset{4.0f, -4.0f, 0.0f, 1.0f};
const Vector4 kFrameOffsetOut{2.0f, -2.0f, 0.0f, 1.0f};
const Vector4 kSideShadowOffset{3.0f, -3.0f, 0.0f, 0.0f};

// Recovers the transition record that AnimateParam passes as the user pointer of its frame
// callbacks.
KvListTransitions* Of(void* user) { return static_cast<KvListTransitions*>(user); }

// Puts a scalar in all four components, so that an opacity fits the same from and to pairs as
// positions and colours.
Vector4 Splat(float v) { return {v, v, v, v}; }

// Routes an element parameter to the plane or title it names; false for other elements.
template <typename T>
bool RouteElement(PhKvListDraw* self, int element, int id, T value, int* result) {
    // The title is tested before the planes because Plane() does not know it. The call counts as
    // handled even when there is no title, so the base class is never asked about kTitle.
    if (element == E::kTitle) {
        if (PhTextPrim* title = self->Title()) {
            if constexpr (std::is_same_v<T, uint8_t>) title->SetParamByte(id, value);
            else if constexpr (std::is_same_v<T, int32_t>) title->SetParamInt(id, value);
            else if constexpr (std::is_same_v<T, float>) title->SetParamFloat(id, value);
            else title->SetParamVector(id, value);
        }
        *result = 0;
        return true;
    }
    PhPlanePrim* plane = self->Plane(element);
    // A false result tells the DoSetElementParam methods to fall back to the base class.
    if (plane == nullptr) return false;
    // The value type picks the setter at compile time. The last branch takes the remaining
    // instantiation, the Vector4 pointer, which the caller has already tested for null.
    if constexpr (std::is_same_v<T, uint8_t>) plane->SetParamByte(id, value);
    else if constexpr (std::is_same_v<T, int32_t>) plane->SetParamInt(id, value);
    else if constexpr (std::is_same_v<T, float>) plane->SetParamFloat(id, value);
    else plane->SetParamVector(id, value);
    *result = 0;
    return true;
}

}  // namespace

// The icon, side plane and title share m_params, while the frame, back and side shadow use the
// default render parameters.
PhKvListDraw::PhKvListDraw(PhWidget* owner)
    : PhDrawObject(owner),
      m_icon(&m_params),
      m_side(&m_params),
      m_iconFrame(qorHuxGetDefaultRenderParam()),
      m_iconBack(qorHuxGetDefaultRenderParam()),
      m_sideShadow(qorHuxGetDefaultRenderParam()) {
    // Frame callbacks receive only the transition record, so the record must lead back to this
    // object before any animation runs.
    m_transitions.self = this;
    m_icon.m_position = m_focusedIconPos;
    m_icon.m_size = kIconSize;
    m_icon.m_colour = kWhite;
    m_side.m_position = V(48, 0);
    m_side.m_colour = kWhite;
    m_side.m_opacity = 0.0f;
    m_side.m_anchor = 0;
    // The frame and back sit at the icon's position plus the focused offset, the same relation
    // that PrepareTransition keeps for the focused state.
    m_iconFrame.m_position = Offset(m_icon.m_position, kFrameOffset);
    m_iconFrame.m_size = kFrameSize;
    m_iconFrame.m_colour = V(1, 1, 1, 0.45f);
    m_iconBack.m_position = m_iconFrame.m_position;
    m_iconBack.m_size = kBackSize;
    m_iconBack.m_colour = V(1, 1, 1, 0.35f);
    // This is the side plane's starting point (48, 0) plus kSideShadowOffset (3, -3). If either
    // changes, this must change too, or the shadow jumps on the first SidePositionFrame.
    m_sideShadow.m_position = V(51, -3);
    m_sideShadow.m_colour = kWhite;
    m_sideShadow.m_opacity = 0.0f;
    m_sideShadow.m_anchor = 0;
    // Planes start hidden, and SetTexture shows one once it is given a texture.
    for (PhPlanePrim* plane : {&m_icon, &m_side, &m_iconFrame, &m_iconBack, &m_sideShadow}) plane->m_visible = 0;

    m_title = new PhTextPrim(&m_params, nullptr);
    if (m_title != nullptr) {
        const Vector4 position = V(0, 36);
        m_title->SetParamFloat(TextParam::kFontSize, kTitleFontSize);
        // Top and bottom get the same colour, so the title has no gradient. FocusFrame keeps the
        // two equal as well.
        m_title->SetParamVector(TextParam::kTopColor, &m_titleColour);
        m_title->SetParamVector(TextParam::kBottomColor, &m_titleColour);
        m_title->SetParamInt(TextParam::kHAlign, 1);
        m_title->SetParamInt(TextParam::kAnchor, kTitleAlign);
        m_title->SetParamInt(TextParam::kAutoSize, kTitleAlign);
        m_title->SetParamVector(TextParam::kPosition, &position);
        // The title stays hidden until SetString gives it text that is not empty.
        m_title->m_visible = 0;
    }
}

PhKvListDraw::~PhKvListDraw() {
    // Frames write through m_transitions into the planes and the title, so the owner's animations
    // in this id range are stopped before the title is released and the members are destroyed.
    KvStopOwnerAnimations(m_owner, A::kFocusRun, A::kUnfocusedTint + 1);
    PhTextPrim::Release(m_title);
    m_title = nullptr;
}

// Null means that the element is not one of the five planes. RouteElement and the texture methods
// rely on that to reject other elements, the title included.
PhPlanePrim* PhKvListDraw::Plane(int element) {
    switch (element) {
    case E::kIcon: return &m_icon;
    case E::kSide: return &m_side;
    case E::kSideShadow: return &m_sideShadow;
    case E::kIconFrame: return &m_iconFrame;
    case E::kIconBack: return &m_iconBack;
    default: return nullptr;
    }
}

// ---- parameters

int PhKvListDraw::DoSetElementParamByte(int element, int id, uint8_t value) {
    // RouteElement sets the result to 0 whenever it takes the element, so the -1 never reaches a
    // caller by that path. What the primitive's own setter returns is not passed on.
    int result = -1;
    return RouteElement(this, element, id, value, &result) ? result
                                                           : PhDrawObject::DoSetElementParamByte(element, id, value);
}
int PhKvListDraw::DoSetElementParamInt(int element, int id, int32_t value) {
    int result = -1;
    return RouteElement(this, element, id, value, &result) ? result
                                                           : PhDrawObject::DoSetElementParamInt(element, id, value);
}
int PhKvListDraw::DoSetElementParamFloat(int element, int id, float value) {
    int result = -1;
    return RouteElement(this, element, id, value, &result) ? result
                                                           : PhDrawObject::DoSetElementParamFloat(element, id, value);
}
int PhKvListDraw::DoSetElementParamVector(int element, int id, const Vector4* value) {
    // Null is refused before routing, because RouteElement hands the pointer straight to the plane
    // or title.
    if (value == nullptr) return -1;
    int result = -1;
    return RouteElement(this, element, id, value, &result) ? result
                                                           : PhDrawObject::DoSetElementParamVector(element, id, value);
}
int PhKvListDraw::SetElementParamByte(int element, int id, uint8_t value) {
    return DoSetElementParamByte(element, id, value);
}
int PhKvListDraw::SetElementParamInt(int element, int id, int32_t value) {
    return DoSetElementParamInt(element, id, value);
}
int PhKvListDraw::SetElementParamFloat(int element, int id, float value) {
    return DoSetElementParamFloat(element, id, value);
}
int PhKvListDraw::SetElementParamVector(int element, int id, const Vector4* value) {
    return DoSetElementParamVector(element, id, value);
}

int PhKvListDraw::SetParamInt(int id, int32_t value) { return PhDrawObject::DoSetParamInt(id, value); }

int PhKvListDraw::SetParamVector(int id, const Vector4* value) {
    // The cases below dereference the value, so null has to be refused first.
    if (value == nullptr) return -1;
    switch (id) {
    // These cases only store. A new tint shows at the next Draw, while a new icon position does
    // not move the icon: it becomes the target of the next focus transition that is prepared.
    case kParamFocusedTint: m_focusedTint = *value; return 0;
    case kParamUnfocusedTint: m_unfocusedTint = *value; return 0;
    case kParamFocusedIconPos: m_focusedIconPos = *value; return 0;
    case kParamUnfocusedIconPos: m_unfocusedIconPos = *value; return 0;
    case kParamTitleTint: m_titleTint = *value; return 0;
    case kParamTitleColour: m_titleColour = *value; return 0;
    default: return PhDrawObject::DoSetParamVector(id, value);
    }
}

// ---- textures and title

int PhKvListDraw::SetTexture(const SurfaceRef& texture, int element) {
    PhPlanePrim* plane = Plane(element);
    if (plane == nullptr) return -1;
    plane->m_texture = texture;
    plane->m_change |= PrimChange::kSizeFromTexture;
    // An empty texture hides the plane, so clearing the texture is also the way to take a plane
    // off screen.
    plane->m_visible = texture ? 1 : 0;
    return 0;
}

int PhKvListDraw::GetTexture(SurfaceRef* out, int element) {
    PhPlanePrim* plane = Plane(element);
    if (plane == nullptr || out == nullptr) return -1;
    *out = plane->m_texture;
    return 0;
}

int PhKvListDraw::SetString(const String16& text, int element) {
    if (element != E::kTitle) return -1;
    if (m_title != nullptr) {
        m_title->SetString(&text);
        // Empty text hides the title instead of leaving an empty primitive to draw.
        m_title->m_visible = text.Length() != 0 ? 1 : 0;
    }
    return 0;
}

// ---- transitions

int PhKvListDraw::PrepareTransition(uint32_t id, const Vector4* target) {
    KvListTransitions& r = m_transitions;
    // The focus cases ignore the target and work out their own end values.
    const Vector4 to = target != nullptr ? *target : Vector4{};
    switch (id) {
    case A::kFocusIn:
    case A::kFocusOut: {
        const bool in = id == A::kFocusIn;
        // A textured icon grows to its texture's own size on focus and shrinks to zero without it.
        // For a 64 by 48 texture the targets are (64, 48) and (0, 0). Without a texture the
        // targets are the fixed 90 and 70.2 sizes.
        const Vector4 iconSize = m_icon.m_texture ? (in ? V(m_icon.m_texture->Width(), m_icon.m_texture->Height())
                                                        : V(0, 0))
                                                  : (in ? kIconSize : kIconSizeOut);
        const Vector4& iconPos = in ? m_focusedIconPos : m_unfocusedIconPos;
        r.size[0] = {m_icon.m_size, iconSize};
        r.size[1] = {m_iconFrame.m_size, in ? kFrameSize : kBackSize};
        r.size[2] = {m_iconBack.m_size, in ? kFrameSize : V(0, 0, 0, 0)};
        r.position[0] = {m_icon.m_position, iconPos};
        // The frame and back share this pair. With a focused icon position of (10, 20) it ends at
        // (14, 16), and with the same position unfocused it would end at (12, 18).
        r.position[1] = {m_iconFrame.m_position, Offset(iconPos, in ? kFrameOffset : kFrameOffsetOut)};
        r.colour[0] = {m_icon.m_colour, V(1, 1, 1, in ? 1.0f : 0.0f)};
        r.colour[1] = {m_iconFrame.m_colour, V(0.9f, 0.9f, 0.9f, in ? 1.0f : 0.0f)};
        r.colour[2] = {m_iconBack.m_colour, V(0, 0, 0, in ? 0.0f : 1.0f)};
        // The start is the colour the title has now, which may be partway through an earlier fade.
        // The target keeps the red, green and blue of m_titleColour and changes only its alpha.
        const Vector4 titleFrom = m_title != nullptr ? m_title->m_style.topColor : m_titleColour;
        r.title = {titleFrom, WithAlpha(m_titleColour, in ? 1.0f : 0.0f)};
        return 0;
    }
    // SideOpacityFrame reads only the w component, so callers must put the target opacity in w.
    case A::kSideOpacity: r.sideOpacity = {Splat(m_side.m_opacity), to}; return 0;
    case A::kSidePosition: r.sidePosition = {m_side.m_position, to}; return 0;
    case A::kTitleTint: r.titleTint = {m_titleTint, to}; return 0;
    case A::kFade:
        // Only the icon's opacity is sampled, although FadeFrame writes the result to the frame
        // and back too. The title starts from its own opacity but shares the target.
        r.iconOpacity = {Splat(m_icon.m_opacity), to};
        r.titleOpacity = {Splat(m_title != nullptr ? m_title->m_opacity : 1.0f), to};
        return 0;
    case A::kFocusedTint: r.focusedTint = {m_focusedTint, to}; return 0;
    case A::kUnfocusedTint: r.unfocusedTint = {m_unfocusedTint, to}; return 0;
    default: return -1;
    }
}

int PhKvListDraw::AnimateParam(uint32_t id, uint32_t easing, const Vector4* target, float durationMs,
                               float delayMs) {
    // The pairs must be filled before the run starts, since the frame callbacks read nothing else
    // to find their end points.
    if (PrepareTransition(id, target) < 0) return -1;
    FrameFn fn = nullptr;
    uint32_t runId = id;
    switch (id) {
    case A::kFocusIn:
    case A::kFocusOut:
        // The focus state changes at once, not when the animation ends, so Draw uses the new tint
        // from its next call, even during the delay.
        m_focused = id == A::kFocusIn ? 1 : 0;
        fn = FocusFrame;
        // Both directions write the same pairs and the same planes, so they run under one id.
        runId = A::kFocusRun;
        break;
    case A::kSideOpacity: fn = SideOpacityFrame; break;
    case A::kSidePosition: fn = SidePositionFrame; break;
    case A::kTitleTint: fn = TitleTintFrame; break;
    case A::kFade: fn = FadeFrame; break;
    // PrepareTransition has already refused unknown ids, so only the two tint ids reach this
    // branch. A new transition id needs a case in both switches, or it will run as a tint.
    default: fn = TintFrame; break;  // focused and unfocused tint
    }
    // The record is passed by address. Preparing the same transition again therefore changes the
    // pairs that a frame still running would read.
    return KvRunOrApply(m_owner, runId, easing, fn, &m_transitions, durationMs, delayMs);
}

int PhKvListDraw::FocusFrame(PhHandler*, AnimValue* value, uint32_t, void* user) {
    KvListTransitions* r = Of(user);
    PhKvListDraw* d = r->self;
    const float t = value->m_value;
    constexpr int kPlanes[3] = {E::kIcon, E::kIconFrame, E::kIconBack};
    for (int i = 0; i < 3; ++i) {
        const Vector4 size = Lerp(r->size[i].from, r->size[i].to, t);
        const Vector4 colour = Lerp(r->colour[i].from, r->colour[i].to, t);
        // Index 0 is the icon. The frame and back both use pair 1, which keeps them on the same
        // spot throughout the movement.
        const Vector4 position = Lerp(r->position[i == 0 ? 0 : 1].from, r->position[i == 0 ? 0 : 1].to, t);
        d->DoSetElementParamVector(kPlanes[i], PrimParam::kSize, &size);
        d->DoSetElementParamVector(kPlanes[i], PrimParam::kPosition, &position);
        d->DoSetElementParamVector(kPlanes[i], PrimParam::kColour, &colour);
    }
    const Vector4 title = Lerp(r->title.from, r->title.to, t);
    d->DoSetElementParamVector(E::kTitle, TextParam::kTopColor, &title);
    d->DoSetElementParamVector(E::kTitle, TextParam::kBottomColor, &title);
    return 0;
}

int PhKvListDraw::SideOpacityFrame(PhHandler*, AnimValue* value, uint32_t, void* user) {
    KvListTransitions* r = Of(user);
    // With a start of 0 and a target w of 0.5, a value of 0.5 gives 0.25. The side plane and its
    // shadow get the same opacity, so they appear and vanish together.
    const float opacity = Lerp(r->sideOpacity.from, r->sideOpacity.to, value->m_value).w;
    r->self->DoSetElementParamFloat(E::kSide, PrimParam::kOpacity, opacity);
    r->self->DoSetElementParamFloat(E::kSideShadow, PrimParam::kOpacity, opacity);
    return 0;
}

int PhKvListDraw::SidePositionFrame(PhHandler*, AnimValue* value, uint32_t, void* user) {
    KvListTransitions* r = Of(user);
    const Vector4 position = Lerp(r->sidePosition.from, r->sidePosition.to, value->m_value);
    // The shadow is derived from the interpolated position in each frame, so it stays (3, -3) away
    // and needs no pair of its own.
    const Vector4 shadow = Offset(position, kSideShadowOffset);
    r->self->DoSetElementParamVector(E::kSide, PrimParam::kPosition, &position);
    r->self->DoSetElementParamVector(E::kSideShadow, PrimParam::kPosition, &shadow);
    return 0;
}

int PhKvListDraw::TitleTintFrame(PhHandler*, AnimValue* value, uint32_t, void* user) {
    KvListTransitions* r = Of(user);
    const Vector4 tint = Lerp(r->titleTint.from, r->titleTint.to, value->m_value);
    // Only m_titleTint changes here. The title itself picks it up when Draw multiplies the tint
    // in.
    r->self->SetParamVector(kParamTitleTint, &tint);
    return 0;
}

int PhKvListDraw::FadeFrame(PhHandler*, AnimValue* value, uint32_t, void* user) {
    KvListTransitions* r = Of(user);
    const float t = value->m_value;
    const float icon = Lerp(r->iconOpacity.from, r->iconOpacity.to, t).w;
    for (int element : {E::kIcon, E::kIconFrame, E::kIconBack}) {
        r->self->DoSetElementParamFloat(element, PrimParam::kOpacity, icon);
    }
    r->self->DoSetElementParamFloat(E::kTitle, TextParam::kOpacity, Lerp(r->titleOpacity.from, r->titleOpacity.to, t).w);
    return 0;
}

int PhKvListDraw::TintFrame(PhHandler*, AnimValue* value, uint32_t id, void* user) {
    KvListTransitions* r = Of(user);
    // The run id tells the two tints apart, which works because AnimateParam replaces the id only
    // for focus transitions.
    const bool focused = id == A::kFocusedTint;
    const KvListTransitions::Pair& pair = focused ? r->focusedTint : r->unfocusedTint;
    const Vector4 tint = Lerp(pair.from, pair.to, value->m_value);
    r->self->SetParamVector(focused ? kParamFocusedTint : kParamUnfocusedTint, &tint);
    return 0;
}

// ---- drawing

int PhKvListDraw::Draw() {
    if (m_owner == nullptr) return 0;
    Vector4 c = m_owner->Colour();
    c.w *= m_owner->Alpha();
    c = Mul(c, m_focused != 0 ? m_focusedTint : m_unfocusedTint);
    // The order is the stacking: the back and frame come before the icon, and the side shadow
    // before the side plane.
    for (PhPlanePrim* plane : {&m_iconBack, &m_iconFrame, &m_sideShadow, &m_icon, &m_side}) plane->Draw(m_owner, &c);
    // The title tint is multiplied in after the planes are drawn, so it affects the title alone,
    // on top of the owner's colour and the focus tint.
    c = Mul(c, m_titleTint);
    if (m_title != nullptr) m_title->Draw(m_owner, &c);
    return 0;
}
