// The item draw object's layers, parameters, styles, label layout and drawing. Its animated
// properties are in PhKvItemDrawAnim.cpp.
#include <cmath>

#include "hux/KvItem.h"
#include "hux/TextPrim.h"
#include "hux/Widget.h"
#include "menubar/KvItemMath.h"
#include "text/PhTextPrim.h"

using namespace kvmath;
namespace E = KvElement;

namespace {

constexpr int kParamStyle = 50;
constexpr int kParamLayout = 51;
constexpr int kParamStripMode = 52;
// The ids from kParamColour1 to kParamColour5 must stay consecutive. SetParamVector subtracts the
// first to index m_colours, so 53 is entry 0 and 57 is entry 4.
constexpr int kParamColour1 = 53;
constexpr int kParamColour5 = 57;
constexpr int kParamUnused = 58;
constexpr int kParamTextColour = 59;
constexpr int kParamSpareBlend = 60;
constexpr int kParamBadgeOffset = 61;
constexpr int kParamTicker = 62;
// Sizes kLineGeometry and bounds its lookup in ApplyLayout. A new style needs a row there as well
// as a case in ApplyStyle, and ApplyLayout treats numbers from 19 up as keeping the line's own
// geometry.
constexpr int kStyleCount = 20;
constexpr int kSpareBlend = 9;
constexpr int kShadowBlend = 3;
constexpr float kMarkerDrop = 8.215f;
// Used twice, and both uses must agree: style 11 widens the title by this much and moves the label
// anchor left by the same amount. With the default anchor, x goes from 35 to -55 and width from
// 305 to 395, so x plus width stays 340.
constexpr float kStyle11Shift = 90.0f;
const Vector4 kBadgeShadowOffset{2.0f, -2.0f, 0.0f, 0.0f};

// Shared by all items. New titles start with it, while existing ones take it up when
// ApplyTitleColor runs.
Vector4 s_defaultTitleColour{0.73f, 0.78f, 0.82f, 1.0f};

// Guards the index into m_texts, which is the element minus kTitle, so the three text ids must
// stay consecutive.
bool IsText(int element) { return element >= E::kTitle && element <= E::kSideText; }

// Line geometry (x, width) by style; style 19 keeps the line's own, 5 and 11 use the anchor.
struct LineGeometry {
    float x, width;
};
constexpr LineGeometry kLineGeometry[kStyleCount] = {
    {-56, 336}, {-56, 327}, {42, 336}, {21, 324}, {42, 287}, {0, 0},    {54, 335},
    {42, 287},  {81, 302},  {42, 287}, {81, 322}, {0, 0},    {42, 287}, {81, 302},
    {21, 324},  {21, 324},  {21, 324}, {21, 324}, {53, 322}, {0, 0},
};

}  // namespace

const Vector4& KvDefaultTitleColour() { return s_defaultTitleColour; }

// The range is half open: end itself is not stopped. The destructor passes kTicker + 3 so that all
// three ticker ids are covered.
void KvStopOwnerAnimations(PhWidget* owner, uint32_t first, uint32_t end) {
    if (owner == nullptr) return;
    // Suspended animations refuse to stop, yet these must not outlive their draw object.
    const bool suspended = (owner->m_state & PhHandlerState::kAnimationsSuspended) != 0;
    // The suspension is lifted only for the loop and put back afterwards, so the owner's state is
    // as it was found. The qualified calls go straight to PhHandler's own versions, past any
    // override.
    if (suspended) owner->PhHandler::ResumeAnimations();
    for (uint32_t id = first; id < end; ++id) owner->StopAnimation(id);
    if (suspended) owner->PhHandler::SuspendAnimations();
}

// Needs four floats. It changes only the shared default and recolours no existing item.
extern "C" void qorHuxSetKvItemTitleColor(const float* colour) {
    if (colour == nullptr) return;
    s_defaultTitleColour = {colour[0], colour[1], colour[2], colour[3]};
}

// Builds the layers that do not depend on a style, plus title and subtitle, and then applies style
// 0. The overlay, accents, strips, focus plate and side text are created later, by the styles that
// use them.
PhKvItemDraw::PhKvItemDraw(PhWidget* owner)
    : PhDrawObject(owner),
      m_icon(&m_params),
      m_marker(&m_params),
      m_badge(&m_params),
      m_iconShadow(qorHuxGetDefaultRenderParam()),
      m_markerShadow(qorHuxGetDefaultRenderParam()),
      m_badgeShadow(qorHuxGetDefaultRenderParam()),
      m_lineBackdrop(qorHuxGetDefaultRenderParam()),
      m_glow(&m_params),
      m_line(&m_params) {
    m_spare.m_blend = kSpareBlend;
    m_shadowParams.m_blend = kShadowBlend;
    for (Vector4& c : m_colours) c = kWhite;
    m_plateColour[0] = m_plateColour[1] = kWhite;
    // These entries and m_record.self hold this object's address, so the object must not be copied
    // or moved while they are in use.
    for (int i = 0; i < 3; ++i) m_tickerUser[i] = {this, i};
    m_record.self = this;

    m_badge.m_size = V(17, 17);
    m_badge.m_position = m_badgeOffset;
    // The badge starts with alpha 0, so it stays unseen until a colour animation such as the one
    // in ShowBadge raises it.
    m_badge.m_colour = V(1, 1, 1, 0);
    m_badgeShadow.m_size = m_badge.m_size;
    m_badgeShadow.m_position = Offset(m_badge.m_position, kBadgeShadowOffset);
    m_badgeShadow.m_colour = m_badge.m_colour;
    // Shadow positions are worked out once from the layer they belong to. Nothing ties them
    // together afterwards, so code that moves the layer has to move its shadow too.
    m_iconShadow.m_position = Offset(m_icon.m_position, m_shadowOffset);
    m_iconShadow.m_colour = Mul(m_icon.m_colour, kShade);
    m_glow.m_position = m_icon.m_position;
    m_glow.m_opacity = 0.0f;
    m_markerShadow.m_position = Offset(m_marker.m_position, m_shadowOffset);
    m_markerShadow.m_colour = Mul(m_marker.m_colour, kShade);

    // Only title and subtitle are made here. The third text stays null until CreateSideText runs,
    // so users of m_texts[2] have to check it.
    m_texts[0] = new PhTextPrim(&m_params, nullptr);
    m_texts[1] = new PhTextPrim(&m_params, nullptr);
    if (PhTextPrim* title = m_texts[0]) {
        title->SetParamFloat(TextParam::kFontSize, 7.19f);
        title->SetParamVector(TextParam::kTopColor, &s_defaultTitleColour);
        title->SetParamVector(TextParam::kBottomColor, &s_defaultTitleColour);
        title->SetParamInt(TextParam::kHAlign, 1);
        title->SetParamInt(TextParam::kAutoSize, 32);
        title->SetParamFloat(TextParam::kLineSpacing, 1.0f);
        title->SetParamInt(TextParam::kClip, 1);
        title->SetParamInt(TextParam::kAnchor, 0x41);
    }
    if (PhTextPrim* subtitle = m_texts[1]) {
        subtitle->SetParamFloat(TextParam::kFontSize, 5.43f);
        subtitle->SetParamVector(TextParam::kTopColor, &m_textColour);
        subtitle->SetParamVector(TextParam::kBottomColor, &m_textColour);
        subtitle->SetParamInt(TextParam::kHAlign, 1);
        subtitle->SetParamInt(TextParam::kAutoSize, 32);
        subtitle->SetParamInt(TextParam::kClip, 1);
        subtitle->SetParamInt(TextParam::kAnchor, 0x11);
    }
    for (PhPlanePrim* plane : {&m_line, &m_lineBackdrop}) {
        plane->SetParamInt(PrimParam::kAnchor, 1);
        // The line and its backdrop get their width from ApplyLayout, so their size must not be
        // taken from a texture.
        plane->SetParamInt(PrimParam::kSizeFromTexture, 0);
    }
    m_line.m_position = V(0, 0);
    m_line.m_size = V(1, 4);
    m_lineBackdrop.m_position = Offset(m_line.m_position, kBackdropOffset);
    m_lineBackdrop.m_size = Offset(m_line.m_size, kBackdropGrowth);
    for (PhPrim* prim : std::initializer_list<PhPrim*>{&m_icon, &m_marker, &m_badge, &m_badgeShadow, &m_glow,
                                                       &m_line, &m_lineBackdrop, &m_iconShadow, &m_markerShadow}) {
        // Layers start hidden and are shown once they have content: SetTexture shows planes and
        // SetString shows texts.
        prim->m_visible = 0;
    }
    for (PhTextPrim* text : m_texts) {
        if (text != nullptr) text->m_visible = 0;
    }
    // Comes last because the style moves and sizes the texts, line and marker set up above.
    ApplyStyle(0);
}

PhKvItemDraw::~PhKvItemDraw() {
    // The owner may outlive its draw object (a replaced draw object): none of our per-frame
    // functions may run on after us.
    KvStopOwnerAnimations(m_owner, KvAnim::kFocusRun, KvAnim::kTicker + 3);
    delete m_overlay;
    delete m_accent;
    delete m_accentShadow;
    delete m_focusPlate;
    delete m_accent2;
    // The ticker ids lie in the range stopped above, so no ticker is still running on a cell when
    // it is freed.
    for (int i = 0; i < 3; ++i) {
        delete m_strips[i];
        delete m_stripShadows[i];
        delete m_tickerCell[i];
    }
    for (PhTextPrim*& text : m_texts) {
        // Text objects are given up through Release, not deleted like the planes.
        PhTextPrim::Release(text);
        text = nullptr;
    }
}

// ---- layers

PhPlanePrim* PhKvItemDraw::Plane(int element) {
    // Null comes back for text ids, for unknown ids and for layers that the styles applied so far
    // have not created. Callers must check for it.
    switch (element) {
    case E::kIcon: return &m_icon;
    case E::kOverlay: return m_overlay;
    case E::kMarker: return &m_marker;
    case E::kAccent: return m_accent;
    case E::kGlow: return &m_glow;
    case E::kBadge: return &m_badge;
    case E::kBadgeShadow: return &m_badgeShadow;
    case E::kLine: return &m_line;
    case E::kLineBackdrop: return &m_lineBackdrop;
    case E::kFocusPlate: return m_focusPlate;
    case E::kAccent2: return m_accent2;
    case E::kIconShadow: return &m_iconShadow;
    case E::kMarkerShadow: return &m_markerShadow;
    case E::kAccentShadow: return m_accentShadow;
    // The literal cases have to match E::kStrip and E::kStripShadow. The index stays within 0 to 2
    // only while those are 17 and 20.
    case 17: case 18: case 19: return m_strips[element - E::kStrip];
    case 20: case 21: case 22: return m_stripShadows[element - E::kStripShadow];
    default: return nullptr;
    }
}

// Null means either that the id is no text or that the text does not exist yet. HideText and
// SetTextScroll call IsText to tell the two apart.
PhTextPrim* PhKvItemDraw::Text(int element) const {
    return IsText(element) ? m_texts[element - E::kTitle] : nullptr;
}

PhTextPrim* PhKvItemDraw::GetText(int index) { return index >= 0 && index < 3 ? m_texts[index] : nullptr; }

// Call it only for the overlay, focus plate, strips and strip shadows, since other ids would index
// outside the strip arrays. An existing plane is returned as it is, so params matter only on the
// call that creates it.
PhPlanePrim* PhKvItemDraw::CreatePlane(int element, RenderParam* params) {
    PhPlanePrim*& slot = element == E::kOverlay ? m_overlay
                         : element == E::kFocusPlate ? m_focusPlate
                         : element >= E::kStripShadow ? m_stripShadows[element - E::kStripShadow]
                                                      : m_strips[element - E::kStrip];
    if (slot == nullptr) slot = new PhPlanePrim(params);
    return slot;
}

// Ids other than kAccent and kAccent2 fall through to the accent shadow. As in CreatePlane, params
// count only when the frame is first made.
PhFramePrim* PhKvItemDraw::CreateFrame(int element, RenderParam* params) {
    PhFramePrim*& slot = element == E::kAccent ? m_accent : element == E::kAccent2 ? m_accent2 : m_accentShadow;
    if (slot == nullptr) slot = new PhFramePrim(params);
    return slot;
}

// ---- element parameters without side effects

int PhKvItemDraw::DoSetElementParamByte(int element, int id, uint8_t value) {
    // An id out of range gives -1, but a valid element whose layer does not exist gives 0. Callers
    // can therefore set values without knowing which layers the style has. The int, float and
    // vector forms follow the same rule.
    if (element < 0 || element > E::kLast) return -1;
    if (IsText(element)) return m_texts[element - E::kTitle] ? m_texts[element - E::kTitle]->SetParamByte(id, value) : 0;
    PhPlanePrim* plane = Plane(element);
    return plane != nullptr ? plane->SetParamByte(id, value) : 0;
}

int PhKvItemDraw::DoSetElementParamInt(int element, int id, int32_t value) {
    if (element < 0 || element > E::kLast) return -1;
    if (IsText(element)) return m_texts[element - E::kTitle] ? m_texts[element - E::kTitle]->SetParamInt(id, value) : 0;
    PhPlanePrim* plane = Plane(element);
    return plane != nullptr ? plane->SetParamInt(id, value) : 0;
}

int PhKvItemDraw::DoSetElementParamFloat(int element, int id, float value) {
    if (element < 0 || element > E::kLast) return -1;
    if (IsText(element)) return m_texts[element - E::kTitle] ? m_texts[element - E::kTitle]->SetParamFloat(id, value) : 0;
    PhPlanePrim* plane = Plane(element);
    return plane != nullptr ? plane->SetParamFloat(id, value) : 0;
}

int PhKvItemDraw::DoSetElementParamVector(int element, int id, const Vector4* value) {
    if (element < 0 || element > E::kLast || value == nullptr) return -1;
    if (IsText(element)) return m_texts[element - E::kTitle] ? m_texts[element - E::kTitle]->SetParamVector(id, value) : 0;
    PhPlanePrim* plane = Plane(element);
    return plane != nullptr ? plane->SetParamVector(id, value) : 0;
}

// A missing layer returns 0 and leaves out untouched, so the caller should fill it with a default
// first.
int PhKvItemDraw::GetElementParamVector(int element, int id, Vector4* out) {
    if (element < 0 || element > E::kLast || out == nullptr) return -1;
    if (IsText(element)) return m_texts[element - E::kTitle] ? m_texts[element - E::kTitle]->GetParamVector(id, out) : 0;
    PhPlanePrim* plane = Plane(element);
    return plane != nullptr ? plane->GetParamVector(id, out) : 0;
}

// ---- element parameters with side effects

int PhKvItemDraw::SetElementParamByte(int element, int id, uint8_t value) {
    if (id != kParamTicker || !IsText(element)) return DoSetElementParamByte(element, id, value);
    const int index = element - E::kTitle;
    if (value != 0) {
        // The cell keeps the clip value the text had before its ticker was turned on. It is filled
        // only when it is created, so turning the ticker on twice does not overwrite the saved
        // value.
        if (m_tickerCell[index] == nullptr) {
            m_tickerCell[index] = new int32_t(0);
            if (m_tickerCell[index] == nullptr) return 0;
            if (m_texts[index] != nullptr) m_texts[index]->GetParamInt(TextParam::kClip, m_tickerCell[index]);
        }
        StartTicker(index);
    } else {
        // The ticker is stopped while its cell still exists; freeing the cell first would leave
        // StopTicker without the saved clip value.
        StopTicker(index);
        delete m_tickerCell[index];
        m_tickerCell[index] = nullptr;
    }
    return 0;
}

int PhKvItemDraw::SetElementParamInt(int element, int id, int32_t value) {
    const int result = DoSetElementParamInt(element, id, value);
    if (element == E::kIcon && (id == PrimParam::kEdgeMode || id == PrimParam::kRotation || id == PrimParam::kUvWindow)) {
        // The icon plane has no edge mode of its own: the id is meant for its frames.
        m_iconShadow.SetParamInt(id, value);
        // If the glow accepts the id, the call succeeds even when the icon plane itself turned it
        // down.
        return m_glow.SetParamInt(id, value) == 0 ? 0 : result;
    } else if (element == E::kAccent && id == PrimParam::kEdgeMode && m_accentShadow != nullptr) {
        m_accentShadow->SetParamInt(id, value);
    }
    return result;
}

int PhKvItemDraw::SetElementParamFloat(int element, int id, float value) {
    return DoSetElementParamFloat(element, id, value);
}

// Stores the sizes that the focus animations aim for, group 0 focused and group 1 unfocused. In
// style 6, with an unfocused scale of 0.5, an icon 40 wide gets targets of 40 and 20.
void PhKvItemDraw::RecordSizeTargets(int element, const Vector4& v) {
    // The last slot is meant for the glow but catches any other id, so only the four elements that
    // SetElementParamVector tests for may be passed.
    const int slot = element == E::kIcon ? 0 : element == E::kOverlay ? 1 : element == E::kIconShadow ? 2 : 3;
    m_record.focus[0].sizeTo[slot] = Scaled(v, m_focusedScale);
    m_record.focus[1].sizeTo[slot] = Scaled(v, m_unfocusedScale);
}

int PhKvItemDraw::SetElementParamVector(int element, int id, const Vector4* value) {
    if (value == nullptr) return -1;
    const Vector4 v = *value;  // the caller's vector may be one of ours
    if (id == PrimParam::kSize &&
        (element == E::kIcon || element == E::kOverlay || element == E::kGlow || element == E::kIconShadow)) {
        RecordSizeTargets(element, v);
        const int slot = element == E::kIcon ? 0 : element == E::kOverlay ? 1 : element == E::kIconShadow ? 2 : 3;
        // An item without focus and not zoomed gets its reduced size at once. In style 8, with a
        // scale of 0.5625, a size of 64 is set as 36.
        const Vector4 size = (m_focused != 0 || m_zoomActive != 0) ? v : m_record.focus[1].sizeTo[slot];
        const int result = DoSetElementParamVector(element, id, &size);
        if (element == E::kIcon) {
            if (m_iconShadow.m_edgeMode == kEdgeStretch) {
                // Built from the unscaled size v, because the nested call applies the unfocused
                // scale itself. Starting from the scaled size would shrink the shadow twice. The
                // glow below works the same way.
                const Vector4 shadow = Offset(v, m_iconShadowMargin);
                SetElementParamVector(E::kIconShadow, id, &shadow);
            }
            if (m_glow.m_edgeMode == kEdgeStretch) {
                const Vector4 glow = Offset(v, m_glowMargin);
                SetElementParamVector(E::kGlow, id, &glow);
            }
        }
        return result;
    }
    if (element == E::kFocusPlate && id == PrimParam::kColour) {
        // The alpha passed in is ignored: the plate uses 0.8 with focus and 0 without. Both
        // colours are stored so that a change of focus can find them.
        m_plateColour[0] = WithAlpha(v, 0.8f);
        m_plateColour[1] = WithAlpha(v, 0.0f);
        return DoSetElementParamVector(element, id, &m_plateColour[m_focused != 0 ? 0 : 1]);
    }
    if ((element == E::kBadge || element == E::kBadgeShadow) && id == PrimParam::kPosition) {
        // Badge positions are given relative to the icon and stored as absolute ones. With the
        // icon at (10, 0), a value of (5, -5) ends up at (15, -5). Moving the icon later does not
        // update them here.
        const Vector4 position = Offset(v, m_icon.m_position);
        return DoSetElementParamVector(element, id, &position);
    }
    return DoSetElementParamVector(element, id, &v);
}

// ---- object parameters

int PhKvItemDraw::SetParamInt(int id, int32_t value) {
    switch (id) {
    case kParamStyle: return ApplyStyle(value);
    // Two 16-bit numbers share the value, the mode in the low half and the fade in the high half:
    // 0x00030002 means mode 2 with fade 3. The unsigned cast keeps a set top bit from being spread
    // by the shift.
    case kParamLayout: return ApplyLayout(value & 0xFFFF, static_cast<int>(static_cast<uint32_t>(value) >> 16));
    case kParamStripMode:
        SetStripMode(value);
        return DoSetParamInt(id, value);
    case kParamSpareBlend: return m_spare.SetParamInt(RenderParamId::kBlendMode, value);
    default: return DoSetParamInt(id, value);
    }
}

int PhKvItemDraw::SetParamVector(int id, const Vector4* value) {
    if (value == nullptr) return -1;
    if (id >= kParamColour1 && id <= kParamColour5) {
        m_colours[id - kParamColour1] = *value;
        return 0;
    }
    switch (id) {
    case kParamUnused: return 0;
    // Only stored. It recolours no text by itself, but CreateSideText reads it when it sets up the
    // side text.
    case kParamTextColour: m_textColour = *value; return 0;
    case kParamBadgeOffset: m_badgeOffset = *value; return 0;
    default: return DoSetParamVector(id, value);
    }
}

// ---- textures and strings

int PhKvItemDraw::SetTexture(const SurfaceRef& texture, int element) {
    if (element < 0 || element > E::kLast || IsText(element)) return -1;
    PhPlanePrim* plane = Plane(element);
    if (plane != nullptr) {
        // Visibility follows the texture: setting an empty one clears the layer and hides it, and
        // the function then ends before any sizing.
        plane->m_texture = texture;
        plane->m_change |= PrimChange::kSizeFromTexture;
        plane->m_visible = texture ? 1 : 0;
    }
    if (!texture) return 0;
    // These layers do not take their texture's size. ApplyLayout sets the line's width, for
    // example, and PhKvItem::SetGauge the height of kAccent2.
    if (element != E::kBadge && element != E::kBadgeShadow && element != E::kLine && element != E::kLineBackdrop &&
        element != E::kAccent2) {
        const Vector4 size = V(texture->Width(), texture->Height());
        // Goes through the call with side effects, so the focus targets are recorded and an
        // unfocused icon is reduced at once.
        SetElementParamVector(element, PrimParam::kSize, &size);
    }
    const bool iconTextured = static_cast<bool>(m_icon.m_texture);
    const Vector4 iconTextureSize =
        iconTextured ? V(m_icon.m_texture->Width(), m_icon.m_texture->Height()) : V(0, 0);
    // A stretched shadow or glow is fitted to the icon's texture plus its margin, not to its own
    // texture. If the icon comes later, setting its size brings both up to date, so either order
    // works.
    if (element == E::kIconShadow && iconTextured && m_iconShadow.m_edgeMode == kEdgeStretch) {
        const Vector4 size = Offset(iconTextureSize, m_iconShadowMargin);
        SetElementParamVector(element, PrimParam::kSize, &size);
    } else if (element == E::kGlow && iconTextured && m_glow.m_edgeMode == kEdgeStretch) {
        const Vector4 size = Offset(iconTextureSize, m_glowMargin);
        SetElementParamVector(element, PrimParam::kSize, &size);
    } else if (element == E::kOverlay && m_style != 5 && m_style != 8 && m_style != 13 && m_style != 18) {
        const Vector4 size = V(30, 24);
        SetElementParamVector(element, PrimParam::kSize, &size);
    }
    if (m_style == 9 && (element == E::kAccent || element == E::kAccentShadow) && plane != nullptr) {
        // In style 9 a stretched accent is a centred frame of 56 by 56 with a 66 by 66 shadow,
        // around the 54 by 54 focus plate. Otherwise it moves to x -20, keeps its size, and the
        // plate is hidden.
        const bool stretch = plane->m_edgeMode == kEdgeStretch;
        Vector4 position = stretch ? V(0, 0) : V(-20, 0);
        if (element == E::kAccentShadow) position = Offset(position, m_shadowOffset);
        plane->m_position = position;
        if (stretch) {
            plane->m_size = element == E::kAccent ? V(56, 56) : V(66, 66);
        } else if (m_focusPlate != nullptr) {
            m_focusPlate->m_visible = 0;
        }
        plane->m_change |= PrimChange::kPosition | PrimChange::kSize;
    } else if (m_style == 7 && (element == E::kAccent || element == E::kAccent2) && plane != nullptr) {
        // Both gauge layers are placed half an icon width right and half a height down in y: an
        // icon of 48 by 48 at the origin gives (24, -24). They start hidden and PhKvItem::SetGauge
        // switches them later.
        plane->m_position = Offset(m_icon.m_position, V(m_icon.m_size.x * 0.5f, -m_icon.m_size.y * 0.5f));
        plane->m_size = element == E::kAccent ? V(0, m_icon.m_size.y) : V(0, 0);
        plane->m_visible = 0;
        plane->m_change |= PrimChange::kPosition | PrimChange::kSize;
    } else if (m_style == 15 && element == E::kAccent && plane != nullptr) {
        // With a visible icon the accent is moved right by half the icon texture's width. Set the
        // icon first, since this is worked out only when the accent's texture is set.
        plane->m_position = m_icon.m_visible != 0 ? Offset(m_icon.m_position, V(iconTextureSize.x / 2.0f, 0, 0, 0))
                                                  : m_icon.m_position;
        plane->m_size = V(48, 48);
        plane->m_change |= PrimChange::kPosition | PrimChange::kSize;
    } else if (m_style == 15 && element == E::kAccentShadow && plane != nullptr && m_accent != nullptr) {
        // Follows the accent's present position, so the accent's texture has to be set before that
        // of its shadow.
        plane->m_position = Offset(m_accent->m_position, V(3, -3, 0, 0));
        plane->m_size = V(48, 48);
        plane->m_change |= PrimChange::kPosition | PrimChange::kSize;
    }
    return 0;
}

int PhKvItemDraw::GetTexture(SurfaceRef* out, int element) {
    if (element < 0 || element > E::kLast || IsText(element) || out == nullptr) return -1;
    // If the layer does not exist, out keeps its old value and the result is still 0.
    if (PhPlanePrim* plane = Plane(element)) *out = plane->m_texture;
    return 0;
}

int PhKvItemDraw::SetString(const String16& text, int element) {
    if (!IsText(element)) return -1;
    PhTextPrim* prim = m_texts[element - E::kTitle];
    if (prim == nullptr) return 0;
    prim->SetString(&text);
    // Shows the text again after HideText or Reset, which both hide it.
    prim->m_visible = 1;
    StartTicker(element - E::kTitle);
    return 0;
}

int PhKvItemDraw::IsReady() {
    // Only style 3 waits, for the title's layout to finish. Without a title it is not ready.
    if (m_style != 3) return 1;
    return m_texts[0] != nullptr && m_texts[0]->IsLayoutDone() ? 1 : 0;
}

// ---- label layout and styles

void PhKvItemDraw::SetTextWidths(float title, float subtitle) {
    // A negative width means keep the present one. Style 14 uses this for its subtitle.
    if (m_texts[0] != nullptr && title >= 0.0f) {
        const Vector4 size = V(title, 0);
        m_texts[0]->SetParamVector(TextParam::kSize, &size);
    }
    if (m_texts[1] != nullptr && subtitle >= 0.0f) {
        const Vector4 size = V(subtitle, 0);
        m_texts[1]->SetParamVector(TextParam::kSize, &size);
    }
}

int PhKvItemDraw::ApplyLayout(int mode, int fade) {
    // A fade outside 1 to 3 is ignored. With mode 0 the call changes nothing but the fade.
    if (fade >= 1 && fade <= 3) m_fadeMode = fade;
    if (mode == 0) return 0;
    const bool ownGeometry = m_style >= 19;
    // The table row depends on m_style, so the style must be set before this runs. In style 4 with
    // mode 3 the line gets x 42, y -11 and width 287, which puts the title at (43, -7) and the
    // subtitle at (43, -11).
    LineGeometry line = kLineGeometry[m_style < kStyleCount ? m_style : 0];
    if (m_style == 5 || m_style == 11) line = {m_anchorX, m_anchorWidth};
    if (ownGeometry) line = {m_line.m_position.x, m_line.m_size.x};
    m_line.m_size.x = line.width;
    m_lineBackdrop.m_size = Offset(m_line.m_size, kBackdropGrowth);
    m_line.m_change |= PrimChange::kSize;
    m_lineBackdrop.m_change |= PrimChange::kSize;
    // Another non-zero mode still updates the width, but the line's position and m_layoutMode stay
    // as they were.
    if (mode >= 1 && mode <= 6) {
        constexpr float kLineY[7] = {0, 0, 0, -11, -19, -27, 0};
        // Mode 6 mirrors the line: the -56 of style 0 becomes 8 + 56 = 64.
        const float x = mode == 6 ? 8.0f - line.x : line.x;
        m_line.m_position.x = x;
        m_line.m_position.y = kLineY[mode];
        m_line.m_change |= PrimChange::kPosition;
        m_layoutMode = mode;
    }
    m_lineBackdrop.m_position = Offset(m_line.m_position, kBackdropOffset);
    m_lineBackdrop.m_change |= PrimChange::kPosition;
    // The labels hang on this point, one unit right of the line's start, so they follow the line
    // when the mode moves it.
    Vector4 anchor = Offset(m_line.m_position, V(1, 0, 0, 0));
    if (m_style == 11) anchor.x -= kStyle11Shift;
    PhTextPrim* title = m_texts[0];
    PhTextPrim* side = m_texts[2];
    Vector4 titlePos;
    Vector4 sidePos = V(250, anchor.y + 4);
    int titleAlign = 0x41;
    // In these two modes the title sits on the other side of the line, with anchor 1 and y one
    // lower instead of four higher. The side text is then not moved at all.
    if (m_layoutMode == 1 || m_layoutMode == 6) {
        titleAlign = 1;
        titlePos = Offset(anchor, V(0, -1, 0, 0));
    } else if (m_style == 15) {
        titleAlign = 1;
        titlePos = Offset(anchor, V(0, -1, 0, 0));
        sidePos = V(250, anchor.y - 1);
    } else {
        titlePos = Offset(anchor, V(0, 4, 0, 0));
    }
    if (title != nullptr) {
        title->SetParamInt(TextParam::kAnchor, titleAlign);
        title->SetParamVector(TextParam::kPosition, &titlePos);
    }
    if (side != nullptr && !(m_layoutMode == 1 || m_layoutMode == 6)) side->SetParamVector(TextParam::kPosition, &sidePos);
    if (m_texts[1] != nullptr) {
        const Vector4 subtitlePos = m_style == 15 ? Offset(anchor, V(20, -25, 0, 0)) : anchor;
        m_texts[1]->SetParamVector(TextParam::kPosition, &subtitlePos);
    }
    return 0;
}

// Clears only the visible flag. Textures and strings stay, and layers that do not exist are
// skipped, so a style can list layers it never created.
void PhKvItemDraw::Hide(std::initializer_list<int> elements) {
    for (int element : elements) {
        if (IsText(element)) {
            if (m_texts[element - E::kTitle] != nullptr) m_texts[element - E::kTitle]->m_visible = 0;
        } else if (PhPlanePrim* plane = Plane(element)) {
            plane->m_visible = 0;
        }
    }
}

void PhKvItemDraw::PlaceMarker(float x, bool withShadow) {
    m_marker.SetParamInt(PrimParam::kAnchor, 2);
    // Reads the line's y, so ApplyLayout has to run first. In style 4, with the line at y 0, the
    // marker ends up at (337, -8.215).
    m_marker.m_position = V(x, m_line.m_position.y - kMarkerDrop);
    m_marker.m_change |= PrimChange::kPosition;
    if (!withShadow) return;
    m_markerShadow.SetParamInt(PrimParam::kAnchor, 2);
    m_markerShadow.m_position = Offset(m_marker.m_position, m_shadowOffset);
    m_markerShadow.m_change |= PrimChange::kPosition;
}

void PhKvItemDraw::CreateSideText() {
    if (m_texts[2] == nullptr) m_texts[2] = new PhTextPrim(&m_params, nullptr);
    PhTextPrim* side = m_texts[2];
    if (side == nullptr) return;
    side->SetParamFloat(TextParam::kFontSize, 6.43f);
    side->SetParamVector(TextParam::kTopColor, &m_textColour);
    side->SetParamVector(TextParam::kBottomColor, &m_textColour);
    side->SetParamInt(TextParam::kHAlign, 1);
    side->SetParamInt(TextParam::kAutoSize, 32);
    side->SetParamInt(TextParam::kClip, 1);
    side->SetParamInt(TextParam::kAnchor, 0x41);
    // ApplyLayout has already run for this style but could not place a text that did not exist
    // yet. The position is therefore worked out here from the line's new y.
    const Vector4 position = V(250, m_line.m_position.y + 4);
    const Vector4 size = V(90, 0);
    side->SetParamVector(TextParam::kPosition, &position);
    side->SetParamVector(TextParam::kSize, &size);
}

void PhKvItemDraw::CreateOverlay(const Vector4& position, RenderParam* params) {
    PhPlanePrim* overlay = CreatePlane(E::kOverlay, params);
    if (overlay == nullptr) return;
    overlay->m_colour = kWhite;
    // Hidden until SetTexture gives it a texture.
    overlay->m_visible = 0;
    overlay->m_position = position;
    overlay->m_change |= PrimChange::kPosition;
}

void PhKvItemDraw::CreateAccent() {
    PhFramePrim* accent = CreateFrame(E::kAccent, &m_params);
    if (accent == nullptr) return;
    accent->m_colour = kWhite;
    accent->m_visible = 0;
    // Uses the item's current edge mode, which ApplyStyleCommon has just set to 0 in the styles
    // that call it.
    accent->SetParamInt(PrimParam::kEdgeMode, m_edgeMode);
}

void PhKvItemDraw::CreateAccentShadow() {
    PhFramePrim* shadow = CreateFrame(E::kAccentShadow, &m_shadowParams);
    if (shadow == nullptr) return;
    shadow->m_colour = kWhite;
    // Copies the accent's visibility, so the accent has to be created first.
    shadow->m_visible = m_accent != nullptr ? m_accent->m_visible : 0;
    shadow->SetParamInt(PrimParam::kEdgeMode, 0);
}

void PhKvItemDraw::PlaceAccentPair(int anchor, const Vector4& position) {
    CreateAccent();
    CreateAccentShadow();
    if (m_accent == nullptr) return;
    m_accent->SetParamInt(PrimParam::kAnchor, anchor);
    m_accent->m_position = position;
    if (m_accentShadow == nullptr) return;
    m_accentShadow->SetParamInt(PrimParam::kAnchor, anchor);
    // The shadow uses the current m_shadowOffset, so a style that wants another offset must set it
    // before placing the pair.
    m_accentShadow->m_position = Offset(position, m_shadowOffset);
}

// Shared part of most styles. It leaves the marker, overlay, accents and strips alone, so each
// case sets up or hides those afterwards.
void PhKvItemDraw::ApplyStyleCommon(int style, int mode, int fade, float unfocusedScale, float titleWidth,
                                    float subtitleWidth) {
    // Set before ApplyLayout, which picks the line geometry by style. The two values after it are
    // kept so that Reset can bring back the style's own layout.
    m_style = style;
    m_styleLayoutMode = mode;
    m_styleFadeMode = fade;
    m_shadowOffset = V(3, -3);
    m_focusedScale = 1.0f;
    m_unfocusedScale = unfocusedScale;
    SetTextWidths(titleWidth, subtitleWidth);
    ApplyLayout(mode, fade);
    m_edgeMode = 0;
    m_iconShadow.SetParamInt(PrimParam::kEdgeMode, 0);
    m_glow.SetParamInt(PrimParam::kEdgeMode, 0);
}

// Returns -1 for an unknown style and changes nothing. Layers made by an earlier style are not
// deleted, so each case hides those it does not want.
int PhKvItemDraw::ApplyStyle(int style) {
    constexpr float kKeep = -1.0f;
    switch (style) {
    case 0:
        ApplyStyleCommon(0, 2, 1, 1.0f, 336, 336);
        Hide({E::kMarker, E::kSideText});
        break;
    case 1:
        ApplyStyleCommon(1, 1, 3, 1.0f, 327, 327);
        Hide({E::kMarker, E::kBadge, E::kBadgeShadow, E::kSubtitle, E::kSideText});
        break;
    case 2:
        // Only the style and layout change here. Text widths, scales and shadow offset stay as the
        // previous style left them.
        m_style = 2;
        m_styleLayoutMode = 2;
        m_styleFadeMode = 1;
        ApplyLayout(2, 1);
        break;
    case 3:
        ApplyStyleCommon(3, 3, 3, 1.0f, 214, 324);
        CreateSideText();
        Hide({E::kBadgeShadow, E::kMarker, E::kMarkerShadow, E::kBadge});
        break;
    case 4:
        ApplyStyleCommon(4, 2, 1, 1.0f, 287, 242);
        PlaceMarker(337, true);
        CreateOverlay(V(-3, -3), &m_params);
        Hide({E::kBadge, E::kBadgeShadow, E::kSideText});
        break;
    case 5: {
        // Set before the common part, because ApplyLayout reads the anchor in this style. Values
        // given earlier through SetAnchor are overwritten. The title gets 305, the subtitle 233,
        // and the marker goes to x 344.
        m_anchorX = 34.0f;
        m_anchorWidth = 305.0f;
        ApplyStyleCommon(5, 2, 3, 1.0f, m_anchorWidth, m_anchorWidth - 72.0f);
        CreateOverlay(V(0, 0, 0, 0), &m_shadowParams);
        for (int i = 0; i < 3; ++i) {
            for (PhPlanePrim* plane : {CreatePlane(E::kStrip + i, &m_params), CreatePlane(E::kStripShadow + i, qorHuxGetDefaultRenderParam())}) {
                if (plane == nullptr) continue;
                plane->m_visible = 0;
                plane->SetParamInt(PrimParam::kAnchor, 2);
            }
        }
        // Starts with one strip. SetStripMode needs the planes made just above, since it places
        // only existing ones.
        SetStripMode(1);
        PlaceMarker(m_anchorX + m_anchorWidth + 5.0f, true);
        Hide({E::kBadge, E::kBadgeShadow, E::kSideText});
        break;
    }
    case 6:
        ApplyStyleCommon(6, 2, 1, 0.5f, 335, 263);
        PlaceMarker(394, true);
        Hide({E::kBadge, E::kBadgeShadow, E::kSideText});
        break;
    case 7:
        ApplyStyleCommon(7, 2, 1, 1.0f, 287, 287);
        PlaceMarker(333, true);
        for (int element : {E::kAccent, E::kAccent2}) {
            PhFramePrim* frame = CreateFrame(element, &m_params);
            if (frame == nullptr) continue;
            frame->SetParamInt(PrimParam::kAnchor, 0x22);
            frame->SetParamInt(PrimParam::kSizeFromTexture, 0x10);
            frame->SetParamInt(PrimParam::kEdgeMode, 2);
            frame->m_visible = 0;
        }
        Hide({E::kBadge, E::kBadgeShadow, E::kSideText});
        break;
    case 8:
    case 13:
    case 18:
        ApplyStyleCommon(style, 2, 1, 0.5625f, style == 18 ? 322 : 302, style == 18 ? 322 : 302);
        // One case serves three styles that differ only in text width: 322 for style 18 and 302
        // for the others.
        CreateOverlay(V(1, 1, 1, 1), &m_params);
        Hide({E::kMarker, E::kMarkerShadow, E::kBadge, E::kBadgeShadow, E::kSideText});
        break;
    case 9:
        ApplyStyle(4);
        // Set after the nested call, which leaves m_style at 4. The line needs no new layout,
        // because rows 4 and 9 of the geometry table are equal.
        m_style = 9;
        m_shadowOffset = V(2, -2);
        CreateAccent();
        if (m_accent != nullptr) m_accent->m_position = V(0, 0);
        CreateAccentShadow();
        if (m_accentShadow != nullptr && m_accent != nullptr) m_accentShadow->m_position = m_accent->m_position;
        if (PhPlanePrim* plate = CreatePlane(E::kFocusPlate, &m_params)) {
            plate->m_position = V(0, 0);
            // Slightly smaller than the 56 by 56 that SetTexture gives a stretched accent in this
            // style.
            plate->m_size = V(54, 54);
            plate->m_colour = V(1, 1, 1, 0.8f);
            plate->m_visible = 1;
            plate->m_change |= PrimChange::kPosition | PrimChange::kSize;
        }
        break;
    case 10:
        ApplyStyleCommon(10, 2, 2, 1.0f, 322, 322);
        Hide({E::kMarker, E::kMarkerShadow, E::kSideText});
        break;
    case 11:
        ApplyStyle(5);
        // Style 5 does most of the work, then the number changes and the layout runs again.
        // Without that second run the labels would miss the shift that ApplyLayout makes only for
        // style 11.
        m_style = 11;
        SetTextWidths(m_anchorWidth + kStyle11Shift, m_anchorWidth - 54.0f);
        ApplyLayout(m_styleLayoutMode, m_styleFadeMode);
        // Turns clipping off for title and subtitle, which the constructor had turned on.
        for (PhTextPrim* text : {m_texts[0], m_texts[1]}) {
            if (text != nullptr) text->SetParamInt(TextParam::kClip, 0);
        }
        break;
    case 12:
        m_styleLayoutMode = 2;
        m_styleFadeMode = 1;
        m_focusedScale = 1.0f;
        m_unfocusedScale = 1.0f;
        ApplyLayout(2, 1);  // still under the previous style's line geometry
        m_edgeMode = 0;
        m_iconShadow.SetParamInt(PrimParam::kEdgeMode, 0);
        m_glow.SetParamInt(PrimParam::kEdgeMode, 0);
        m_marker.SetParamInt(PrimParam::kAnchor, 2);
        m_marker.m_position = V(0, 0);
        m_marker.m_change |= PrimChange::kPosition;
        m_style = 12;
        m_shadowOffset = V(2, -2);
        CreateAccent();
        if (m_accent != nullptr) m_accent->m_position = V(0, 0);
        Hide({E::kBadge, E::kBadgeShadow, E::kSideText});
        break;
    case 14:
        ApplyStyleCommon(14, 1, 3, 1.0f, 219, kKeep);
        CreateSideText();
        // Must follow ApplyStyleCommon for the line's new y. Mode 1 puts the line at 0, so the
        // pair goes to (250, 4).
        PlaceAccentPair(1, V(250, m_line.m_position.y + 4));
        Hide({E::kMarker, E::kMarkerShadow, E::kBadge, E::kBadgeShadow, E::kSubtitle});
        break;
    case 15:
        ApplyStyleCommon(15, 2, 3, 1.0f, 279, 279);
        if (m_texts[0] != nullptr) {
            const Vector4 position = V(0, -30, 0, 0);
            m_texts[0]->SetParamInt(TextParam::kAnchor, 1);
            // Overrides the title position that ApplyLayout has just set for this style.
            m_texts[0]->SetParamVector(TextParam::kPosition, &position);
        }
        CreateSideText();
        m_marker.SetParamInt(PrimParam::kAnchor, 1);
        m_markerShadow.SetParamInt(PrimParam::kAnchor, 1);
        m_marker.m_position = V(25, -30, 0, 0);
        m_marker.m_change |= PrimChange::kPosition;
        // The accent lies over the icon until SetTexture moves it beside a visible one.
        PlaceAccentPair(m_icon.m_anchor, m_icon.m_position);
        Hide({E::kBadgeShadow, E::kBadge});
        break;
    case 16:
        ApplyStyleCommon(16, 2, 3, 1.0f, 279, 324);
        PlaceAccentPair(1, V(250, m_line.m_position.y + 4));
        Hide({E::kMarker, E::kMarkerShadow, E::kBadge, E::kBadgeShadow, E::kSideText});
        break;
    case 17:
        ApplyStyleCommon(17, 2, 3, 1.0f, 219, 324);
        CreateSideText();
        Hide({E::kMarker, E::kMarkerShadow, E::kAccent, E::kAccentShadow, E::kBadgeShadow, E::kBadge});
        break;
    case 19:
        ApplyStyleCommon(19, 2, 1, 1.0f, 336, 336);
        m_glowMargin = V(4, 4);
        Hide({E::kMarker, E::kSideText});
        break;
    default:
        return -1;
    }
    return 0;
}

int PhKvItemDraw::SetStripMode(int mode) {
    // A mode outside 1 to 3 only clears the stored number; strips already shown are left as they
    // are.
    if (mode < 1 || mode > 3) {
        m_stripMode = 0;
        return 0;
    }
    m_stripMode = mode;
    for (int i = 0; i < 3; ++i) {
        PhPlanePrim* strip = m_strips[i];
        PhPlanePrim* shadow = m_stripShadows[i];
        // Strips beyond the mode lose their texture as well as their visibility. Mode 2 places
        // strips 0 and 1 and clears strip 2 with its shadow.
        if (i >= mode) {
            for (PhPlanePrim* plane : {strip, shadow}) {
                if (plane == nullptr) continue;
                plane->m_texture = nullptr;
                plane->m_visible = 0;
            }
            continue;
        }
        if (strip == nullptr) continue;
        strip->SetParamInt(PrimParam::kAnchor, 0);
        // Measured from the icon's position at this moment, so the mode has to be set again if the
        // icon is moved directly.
        strip->m_position = Offset(m_icon.m_position, V(kStripX[mode][i], 0, 0, 0));
        strip->m_change |= PrimChange::kPosition;
        if (shadow != nullptr) {
            shadow->SetParamInt(PrimParam::kAnchor, 0);
            shadow->m_position = Offset(strip->m_position, V(3, -3, 0, 0));
            shadow->m_change |= PrimChange::kPosition;
        }
    }
    return 0;
}

// ---- item operations

int PhKvItemDraw::HideText(int element) {
    if (element == E::kAllTexts) {
        // Goes through the texts one by one and drops their results, so a text that does not exist
        // does not count as a failure.
        for (int e = E::kTitle; e <= E::kSideText; ++e) HideText(e);
        return 0;
    }
    PhTextPrim* text = Text(element);
    if (text == nullptr) return IsText(element) ? 0 : -1;
    text->m_visible = 0;
    // Gives up the glyphs too, so the text needs SetString before it can be shown again.
    text->ReleaseGlyphs();
    return 0;
}

int PhKvItemDraw::ApplyTitleColor() {
    const Vector4& c = s_defaultTitleColour;
    if (PhTextPrim* title = m_texts[0]) {
        for (int id : {TextParam::kTopColor, TextParam::kBottomColor}) {
            Vector4 colour;
            title->GetParamVector(id, &colour);
            // Only the colour is replaced. The title's alpha stays, so a fade in progress does not
            // jump.
            colour = {c.x, c.y, c.z, colour.w};
            title->SetParamVector(id, &colour);
        }
    }
    // The recorded start and end colours of the title are changed as well. Otherwise the next
    // focus or text fade would bring the old colour back.
    for (KvItemAnimRecord::FocusGroup& group : m_record.focus) {
        for (int k = 0; k < 2; ++k) {
            group.textFrom[0][k] = WithAlpha(c, group.textFrom[0][k].w);
            group.textTo[0][k] = WithAlpha(c, group.textTo[0][k].w);
        }
    }
    for (KvItemAnimRecord::Pair* pair : {&m_record.textAlpha[0]}) {
        pair->from = WithAlpha(c, pair->from.w);
        pair->to = WithAlpha(c, pair->to.w);
    }
    return 0;
}

int PhKvItemDraw::SetAnchor(float x, float width) {
    // Both values are only stored, and applying style 5 or 11 later replaces them with the
    // built-in ones.
    m_anchorX = x;
    m_anchorWidth = width;
    return 0;
}

int PhKvItemDraw::SetBadgeSheet(const Vector4* sheet) {
    if (sheet == nullptr) return -1;
    m_record.sheetCount = sheet->x;
    m_record.sheetPerStrip = sheet->y;
    m_record.sheetFrame = sheet->z;
    m_record.sheetDirection = sheet->w;
    return 0;
}

int PhKvItemDraw::SetTextScroll(int element, float offset) {
    PhTextPrim* text = Text(element);
    if (text == nullptr) return IsText(element) ? 0 : -1;
    return text->SetWidth(offset);
}

int PhKvItemDraw::GetTextLineCount(int element) {
    PhTextPrim* text = Text(element);
    // A text that does not exist counts as zero lines.
    return text != nullptr ? static_cast<int>(text->m_lineCount) : 0;
}

// Empties the item for new content but keeps its style. Textures and strings go, and the layout
// returns to the one the style chose.
int PhKvItemDraw::Reset(int stopGlow) {
    const SurfaceRef none;
    for (PhPlanePrim* plane : {&m_icon, m_overlay, static_cast<PhPlanePrim*>(&m_iconShadow)}) {
        if (plane == nullptr) continue;
        plane->m_texture = none;
        plane->m_visible = 0;
    }
    m_icon.m_opacity = 1.0f;
    const Vector4 fullUv = V(0, 0, 1, 1);
    for (int element : {E::kIcon, E::kIconShadow, E::kGlow}) DoSetElementParamVector(element, PrimParam::kUvWindow, &fullUv);
    // Goes through the call with side effects, which turns the shadow and glow back as well.
    SetElementParamInt(E::kIcon, PrimParam::kRotation, 0);
    m_iconShadow.SetParamInt(PrimParam::kEdgeMode, m_edgeMode);
    m_glow.SetParamInt(PrimParam::kEdgeMode, m_edgeMode);
    for (PhPlanePrim* plane : {&m_marker, &m_markerShadow, static_cast<PhPlanePrim*>(m_accent),
                               static_cast<PhPlanePrim*>(m_accentShadow), static_cast<PhPlanePrim*>(&m_glow)}) {
        if (plane == nullptr) continue;
        plane->m_texture = none;
        plane->m_visible = 0;
    }
    // The style 7 accent was given its own edge mode by ApplyStyle and must keep it, as no later
    // step would set it again.
    if (m_accent != nullptr && m_style != 7) m_accent->SetParamInt(PrimParam::kEdgeMode, m_edgeMode);
    if (m_accentShadow != nullptr) m_accentShadow->SetParamInt(PrimParam::kEdgeMode, m_edgeMode);
    // Without this flag the glow only loses its texture. Its animation goes on and keeps its pace
    // for the next texture.
    if (stopGlow != 0) {
        m_glow.m_opacity = 0.0f;
        StopOwnerAnimation(KvAnim::kGlowRun);
    }
    if (m_focusPlate != nullptr) {
        m_focusPlate->m_colour = V(1, 0, 1, 0);
        m_focusPlate->m_visible = 1;
    }
    // Stopped before the colour is cleared below. A fade still running would write its own alpha
    // over the 0 set here.
    StopOwnerAnimation(KvAnim::kBadgeColour);
    StopOwnerAnimation(KvAnim::kBadgeRun);
    for (PhPlanePrim* plane : {&m_badge, &m_badgeShadow}) {
        plane->m_texture = none;
        plane->m_colour = V(1, 1, 1, 0);
        plane->m_visible = 0;
    }
    for (PhTextPrim* text : m_texts) {
        if (text == nullptr) continue;
        text->ReleaseGlyphs();
        text->m_visible = 0;
    }
    // Undoes any layout set through SetParamInt since the style was applied.
    ApplyLayout(m_styleLayoutMode, m_styleFadeMode);
    for (int i = 0; i < 3; ++i) {
        if (m_strips[i] != nullptr) m_strips[i]->m_texture = none;
        if (m_stripShadows[i] != nullptr) m_stripShadows[i]->m_texture = none;
    }
    if (m_zoomActive != 0) {
        // Cleared before the call, because a set flag makes SetElementParamVector use the full
        // size even without focus. The zero duration is meant to bring the unfocused look back at
        // once.
        m_zoomActive = 0;
        AnimateParam(KvAnim::kFocusOut, 0, &kWhite, 0.0f, 0.0f);
    }
    if (m_accent2 != nullptr) {
        m_accent2->m_texture = none;
        m_accent2->m_visible = 0;
    }
    if (m_owner != nullptr) m_owner->Animate(PhAnimId::kScale, 4, &kWhite, 0.0f, 0.0f);
    const Vector4 origin = V(0, 0);
    // Brings the icon back from moves such as those of PhKvItem::AnimateOpen, with no duration or
    // delay.
    AnimateParam(KvAnim::kIconMove, 0, &origin, 0.0f, 0.0f);
    for (PhPlanePrim* plane : {&m_line, &m_lineBackdrop}) {
        plane->m_texture = none;
        plane->m_visible = 0;
    }
    return 0;
}

// ---- drawing

void PhKvItemDraw::DrawLayer(PhPrim* prim, const Vector4* colour) {
    // Accepts null, so Draw can list layers that the current style has not created.
    if (prim != nullptr) prim->Draw(m_owner, colour);
}

int PhKvItemDraw::Draw() {
    if (m_owner == nullptr) return 0;
    const bool focused = m_focused != 0;
    Vector4 c = m_owner->Colour();
    c.w *= m_owner->Alpha();
    // Owner colour, owner alpha and the item's colour are multiplied. Entry 0 of m_colours is for
    // focus and entry 1 for no focus.
    c = Mul(c, m_colours[focused ? 0 : 1]);
    // The order of the list is the order of drawing, so later layers cover earlier ones: shadows
    // and glow first, badge last.
    for (PhPrim* prim : std::initializer_list<PhPrim*>{&m_iconShadow, m_accentShadow, &m_glow, m_focusPlate, m_overlay,
                                                       &m_icon, m_accent, m_accent2, m_stripShadows[0], m_stripShadows[1],
                                                       m_stripShadows[2], m_strips[0], m_strips[1], m_strips[2],
                                                       &m_badgeShadow, &m_badge}) {
        DrawLayer(prim, &c);
    }
    // Labels get two more colours on top of the one already in c. With alphas of 0.5 in c, 0.5 in
    // entry 4 and 1 in entry 2, a focused label is drawn at 0.25.
    const Vector4 labelTint = Mul(m_colours[4], m_colours[focused ? 2 : 3]);
    c = Mul(c, labelTint);
    for (PhPrim* prim : std::initializer_list<PhPrim*>{&m_markerShadow, &m_lineBackdrop, &m_marker, m_texts[0],
                                                       m_texts[1], m_texts[2]}) {
        DrawLayer(prim, &c);
    }
    PhWidget* child = nullptr;
    // Only a live child of the owner is tinted: the item may have lost it meanwhile.
    for (int32_t i = 0; m_attachedChild != nullptr && i < m_owner->GetChildCount(); ++i) {
        if (m_owner->GetChildAt(i) == m_attachedChild && !m_attachedChild->IsDestroyed()) child = m_attachedChild;
    }
    if (m_texts[2] != nullptr && child != nullptr) {
        // Gives the child plane the look of the side text. It uses labelTint, not c, so the
        // owner's own colour and alpha are not part of it.
        const Vector4 tint = Mul(m_texts[2]->m_style.topColor, labelTint);
        child->SetColor(&tint);
        // Stops any colour animation still running on the child, which could otherwise replace the
        // tint just set. The alpha below is handled the same way.
        child->StopAnimation(PhAnimId::kColour);
        child->SetAlpha(1, m_texts[2]->m_opacity);
        child->StopAnimation(PhAnimId::kAlpha);
    }
    // Drawn last, so the line lies over the labels and its own backdrop.
    DrawLayer(&m_line, &c);
    return 0;
}
