// The item draw object's animated properties: what each id records, the per-frame functions
// that write the layers, and the tickers that scroll texts too wide for their box.
#include <algorithm>
#include <cmath>

#include "hux/KvItem.h"
#include "hux/TextPrim.h"
#include "hux/Widget.h"
#include "menubar/KvItemMath.h"
#include "text/PhTextPrim.h"

using namespace kvmath;
namespace E = KvElement;
namespace A = KvAnim;

namespace {

constexpr float kFadeOut = 0.0f;
// Used for m_fadeMode 3 as the alpha that unfocused text settles at.
constexpr float kFadeHalf = 0.45f;
constexpr float kPlateAlpha = 0.8f;
constexpr float kPulseMs = 600.0f;
constexpr float kTickerPeriodMs = 1000.0f;
constexpr float kTickerDelayMs = 800.0f;
// StartTextScroll multiplies this by the laid-out width to get a duration, so a text 300 wide
// takes about 5000 ms and long and short texts move at one speed.
constexpr float kTickerPixelMs = 16.666666f;  // one pixel a frame at 60 frames a second
constexpr float kTickerFadeMs = 200.0f;
constexpr float kTickerFadeDelayMs = 400.0f;
// Texture sizes that ScaleFrame compares exactly, for the icon, its shadow and the glow in that
// order. A texture of another size is not rescaled in the branch that uses them.
constexpr float kScale146x82[2] = {146, 82};
constexpr float kScale154x94[2] = {154, 94};
constexpr float kScale182x118[2] = {182, 118};
const Vector4 kShadowStep{3.0f, -3.0f, 0.0f, 0.0f};

// The cast is unchecked. It fits callbacks started with &m_record, GroupTick included; TickerTick,
// TickerScroll and TickerFadeIn get a TickerUser instead.
KvItemAnimRecord* RecordOf(void* user) { return static_cast<KvItemAnimRecord*>(user); }

// A which of 0 reads the top colour and anything else the bottom one. An empty text slot yields
// the fallback, so recording needs no null checks of its own.
Vector4 ColourOf(const PhTextPrim* text, int which, const Vector4& fallback) {
    if (text == nullptr) return fallback;
    return which == 0 ? text->m_style.topColor : text->m_style.bottomColor;
}

// An empty slot measures 0 in both width and box, so it never counts as too wide.
float LaidOutWidth(const PhTextPrim* text) { return text != nullptr ? text->m_laidOutSize.x : 0.0f; }
float BoxWidth(const PhTextPrim* text) { return text != nullptr ? text->m_size.x : 0.0f; }
float ScrollOffset(const PhTextPrim* text) { return text != nullptr ? text->m_scrollX : 0.0f; }

bool TextureIs(const SurfaceRef& texture, const float (&size)[2]) {
    return texture && texture->Width() == size[0] && texture->Height() == size[1];
}

}  // namespace

// ---- starting

int KvRunOrApply(PhWidget* owner, uint32_t runId, uint32_t easing, PhAnimCallback fn, void* user, float durationMs,
                 float delayMs) {
    // With no duration and no delay the end state is applied on the spot. The running animation
    // with this id is stopped first, or its next frame would overwrite the result. Here fn may
    // receive a null owner, so a callback must test its handler before using it.
    if (durationMs == 0.0f && delayMs == 0.0f) {
        if (owner != nullptr) owner->StopAnimation(runId);
        AnimValue done;
        done.m_value = 1.0f;
        done.m_state = AnimState::kDone;
        fn(owner, &done, runId, user);
        return 0;
    }
    // A timed run needs an owner to drive it, while the immediate path above works without one.
    if (owner == nullptr) return -1;
    return owner->StartAnimation(runId, easing, fn, user, durationMs, delayMs) < 0 ? -1 : 0;
}

int PhKvItemDraw::RunOrApply(uint32_t runId, uint32_t easing, FrameFn fn, void* user, float durationMs,
                             float delayMs) {
    return KvRunOrApply(m_owner, runId, easing, fn, user, durationMs, delayMs);
}

// Hands back StartAnimation's own result, or -1 without an owner, so callers test for a negative
// value instead of comparing with 0.
int PhKvItemDraw::StartTimerOn(uint32_t id, FrameFn fn, void* user, float periodMs, float delayMs, bool looping) {
    if (m_owner == nullptr) return -1;
    return m_owner->StartAnimation(id, looping ? AnimType::kLoop : AnimType::kOnce, fn, user, periodMs, delayMs);
}

void PhKvItemDraw::StopOwnerAnimation(uint32_t id) {
    if (m_owner != nullptr) m_owner->StopAnimation(id);
}

bool PhKvItemDraw::OwnerAnimating(uint32_t id) const { return m_owner != nullptr && m_owner->IsAnimating(id) != 0; }

// Target alpha for texts losing focus: 0 in mode 1, 0.45 in mode 3 and 1 in other modes.
float PhKvItemDraw::FadeAlpha() const {
    if (m_fadeMode == 1) return kFadeOut;
    if (m_fadeMode == 3) return kFadeHalf;
    return 1.0f;
}

int PhKvItemDraw::AnimateParam(uint32_t id, uint32_t easing, const Vector4* target, float durationMs,
                               float delayMs) {
    // A null target is treated as four zeros.
    const Vector4 v = target != nullptr ? *target : Vector4{0.0f, 0.0f, 0.0f, 0.0f};
    // Recording must come before starting, because an immediate run calls its frame function
    // inside RunOrApply and reads m_record there. Ids that PrepareAnimation does not know are
    // turned away here, before anything starts.
    if (PrepareAnimation(id, &m_record, &v) < 0) return -1;
    KvItemAnimRecord* r = &m_record;
    switch (id) {
    case A::kFocusIn:
    case A::kFocusOut:
        // Set as soon as the change is requested, not when the run ends. Both directions use
        // kFocusRun, so an immediate change in one direction also stops a timed run in the other.
        m_focused = id == A::kFocusIn ? 1 : 0;
        return RunOrApply(A::kFocusRun, easing, FocusFrame, r, durationMs, delayMs);
    case A::kMarkerFade:
    case A::kSideTextFade:
        return RunOrApply(id, easing, FloatFrame, r, durationMs, delayMs);
    case A::kGlowPulse:
        // The pulse ignores easing and durationMs and has no immediate form, so it fails without
        // an owner even when the duration is 0.
        if (m_owner == nullptr) return -1;
        return m_owner->StartAnimation(A::kGlowRun, AnimType::kForward, GlowPulseFrame, r, kPulseMs, delayMs) < 0 ? -1 : 0;
    case A::kGlowOff:
        // Runs under the pulse's id, so switching the glow off with no duration also stops the
        // pulse.
        return RunOrApply(A::kGlowRun, easing, FloatFrame, r, durationMs, delayMs);
    case A::kColour5:
    case A::kColour1:
    case A::kColour1 + 1:
    case A::kColour1 + 2:
    case A::kColour1 + 3:
        return RunOrApply(id, easing, ColourFrame, r, durationMs, delayMs);
    case A::kTextAlpha:
        return RunOrApply(id, easing, TextAlphaFrame, r, durationMs, delayMs);
    case A::kLineExtend:
    case A::kLineRestore:
        return RunOrApply(A::kLineRun, easing, LineFrame, r, durationMs, delayMs);
    case A::kIconZoom:
        return RunOrApply(id, easing, ZoomFrame, r, durationMs, delayMs);
    case A::kIconMove:
        return RunOrApply(id, easing, MoveFrame, r, durationMs, delayMs);
    case A::kBadgeColour:
        return RunOrApply(id, easing, BadgeColourFrame, r, durationMs, delayMs);
    case A::kBadgeMove:
        return RunOrApply(id, easing, BadgeMoveFrame, r, durationMs, delayMs);
    case A::kBadgeFrames:
        // The loop flag keeps the callback coming. BadgeFramesFrame counts those calls itself and
        // ignores the animation value.
        return RunOrApply(A::kBadgeRun, easing | AnimType::kLoop, BadgeFramesFrame, r, durationMs, delayMs);
    case A::kBadgeFramesEnd:
        // A positive duration resets the sheet through a one-shot timer on the loop's own id.
        // Otherwise the loop is stopped and the frame reset at once; the badge's UV window is not
        // rewritten here.
        if (durationMs > 0.0f) return StartTimerOn(A::kBadgeRun, BadgeEndFrame, r, durationMs, 0.0f, false) < 0 ? -1 : 0;
        StopOwnerAnimation(A::kBadgeRun);
        m_record.sheetFrame = 0.0f;
        return 0;
    case A::kScrollTo:
        return RunOrApply(A::kScrollRun, easing, ScrollFrame, r, durationMs, delayMs);
    case A::kMarquee:
        // The duration is the time per one-unit step, not the length of the whole scroll. Zero or
        // less stops the run and places both texts directly, the title at x and the subtitle at y.
        if (durationMs > 0.0f) return StartTimerOn(A::kScrollRun, MarqueeFrame, r, durationMs, 0.0f, true) < 0 ? -1 : 0;
        StopOwnerAnimation(A::kScrollRun);
        SetTextScroll(E::kTitle, v.x);
        SetTextScroll(E::kSubtitle, v.y);
        return 0;
    case A::kIconScale:
        return RunOrApply(id, easing, ScaleFrame, r, durationMs, delayMs);
    case A::kTickersOn: {
        // The flag has to be set before StopAllTickers, since StopTicker does nothing while it is
        // 0. Stopping writes each saved clip value back to its text, so the loop below does not
        // store the 0 that a running ticker leaves behind.
        m_tickerEnabled = 1;
        StopAllTickers();
        bool anyCell = false;
        for (int i = 0; i < 3; ++i) {
            if (m_tickerCell[i] == nullptr) continue;
            anyCell = true;
            if (m_texts[i] != nullptr) m_texts[i]->GetParamInt(TextParam::kClip, m_tickerCell[i]);
        }
        // One shared timer starts the texts together through GroupTick. With no cell set there is
        // nothing to restore a clip value from, so no ticker is started.
        if (anyCell) StartTimerOn(A::kScrollRun, GroupTick, r, kTickerPeriodMs, kTickerDelayMs, true);
        return 0;
    }
    case A::kTickersOff:
        if (m_tickerEnabled != 0) {
            // Stop first and clear the flag afterwards; the other way round StopTicker would
            // return early and leave the texts unclipped and moving.
            StopAllTickers();
            m_tickerEnabled = 0;
        }
        return 0;
    default:
        return -1;
    }
}

// ---- recording

int PhKvItemDraw::PrepareAnimation(uint32_t id, KvItemAnimRecord* r, const Vector4* target) {
    // Captures where each layer stands now as the start of the run, so a change made halfway
    // through another continues from what is on screen.
    if (r == nullptr || target == nullptr) return -1;
    const Vector4 v = *target;
    switch (id) {
    case A::kFocusIn:
    case A::kFocusOut: {
        const bool in = id == A::kFocusIn;
        // FocusFrame reads the group selected here. sizeTo is not written in this function, so it
        // must already hold the wanted sizes when the run starts.
        r->focusGroup = in ? 0 : 1;
        KvItemAnimRecord::FocusGroup& g = r->focus[r->focusGroup];
        g.sizeFrom[0] = m_icon.m_size;
        g.sizeFrom[1] = m_overlay != nullptr ? m_overlay->m_size : Vector4{0, 0, 0, 0};
        g.sizeFrom[2] = m_iconShadow.m_size;
        g.sizeFrom[3] = m_glow.m_size;
        g.iconFrom = m_icon.m_colour;
        g.iconTo = kWhite;
        g.markerFrom = m_marker.m_colour;
        g.markerTo = in ? kWhite : V(1, 1, 1, 0);
        g.lineFrom = m_line.m_colour;
        g.lineTo = in ? kWhite : V(1, 1, 1, 0);
        const Vector4 plate = m_focusPlate != nullptr ? m_focusPlate->m_colour : Vector4{0, 0, 0, 0};
        g.plateFrom = plate;
        // The plate keeps its own colour and moves in alpha alone, to 0.8 on focus and 0 on
        // leaving.
        g.plateTo = WithAlpha(plate, in ? kPlateAlpha : 0.0f);
        const float fade = FadeAlpha();
        const Vector4& title = KvDefaultTitleColour();
        for (int k = 0; k < 2; ++k) {
            // The title takes the default colour at both ends and brings over its current alpha,
            // so just its alpha animates. The other two texts start from their actual colours and
            // may change hue as well.
            g.textFrom[0][k] = WithAlpha(title, ColourOf(m_texts[0], k, title).w);
            g.textTo[0][k] = in ? title : WithAlpha(title, fade);
            for (int i = 1; i < 3; ++i) {
                g.textFrom[i][k] = ColourOf(m_texts[i], k, m_textColour);
                g.textTo[i][k] = in ? m_textColour : WithAlpha(m_textColour, fade);
            }
            // In style 3 the subtitle vanishes on losing focus, whatever FadeAlpha returned.
            if (!in && m_style == 3) g.textTo[1][k].w = 0.0f;
        }
        return 0;
    }
    case A::kMarkerFade:
        r->markerFrom = m_marker.m_opacity;
        r->markerTo = v.x;
        return 0;
    case A::kGlowPulse:
        // Lets GlowPulseFrame hold the glow at its present level until the pulse has climbed to
        // it.
        r->glowStart = m_glow.m_opacity;
        r->glowHigh = 1.0f;
        // Style 12 starts its pulse from a dim glow instead of darkness.
        r->glowLow = m_style == 12 ? 0.2f : 0.0f;
        return 0;
    case A::kGlowOff:
        r->glowFrom = m_glow.m_opacity;
        r->glowTo = 0.0f;
        return 0;
    case A::kColour5:
    case A::kColour1:
    case A::kColour1 + 1:
    case A::kColour1 + 2:
    case A::kColour1 + 3: {
        // kColour5 lives in slot 4 and the run of ids from kColour1 fills slots 0 to 3.
        // ColourFrame repeats this mapping, so the two must change together.
        const int i = id == A::kColour5 ? 4 : static_cast<int>(id - A::kColour1);
        r->colours[i] = {m_colours[i], v};
        return 0;
    }
    case A::kTextAlpha: {
        const Vector4& title = KvDefaultTitleColour();
        r->textAlpha[0] = {WithAlpha(title, ColourOf(m_texts[0], 0, title).w), WithAlpha(title, v.x)};
        // The start is read from the top colour alone and TextAlphaFrame writes one colour to both
        // ends, so a text with a gradient becomes a single colour.
        r->textAlpha[1] = {ColourOf(m_texts[1], 0, m_textColour), WithAlpha(m_textColour, v.y)};
        return 0;
    }
    case A::kSideTextFade:
        r->sideFrom = m_texts[2] != nullptr ? m_texts[2]->m_opacity : 0.0f;
        r->sideTo = v.x;
        return 0;
    case A::kLineExtend:
    case A::kLineRestore: {
        // Position and width are worked out from the anchors and not from the present line, so
        // repeated extends do not add up. With anchor x 100, width 200 and y of 20, the line goes
        // to x 80 and width 220; x plus width stays 300.
        const float extra = id == A::kLineExtend ? v.y : 0.0f;
        r->linePosition = {m_line.m_position, V(m_anchorX - extra, 0)};
        const Vector4 size = m_line.m_size;
        r->lineSize = {size, {m_anchorWidth + extra, size.y, size.z, size.w}};
        return 0;
    }
    case A::kIconZoom:
        // From here FocusFrame leaves the sizes alone, so that two runs do not write the same
        // layers in one frame.
        m_zoomActive = 1;
        r->zoom[0] = {m_icon.m_size, v};
        // A stretched shadow or glow has to be larger than the icon by its margin; with other edge
        // modes it takes the icon's size unchanged.
        r->zoom[1] = {m_iconShadow.m_size, m_iconShadow.m_edgeMode == kEdgeStretch ? Offset(v, m_iconShadowMargin) : v};
        r->zoom[2] = {m_glow.m_size, m_glow.m_edgeMode == kEdgeStretch ? Offset(v, m_glowMargin) : v};
        return 0;
    case A::kIconMove: {
        r->move[0] = {m_icon.m_position, v};
        // In styles 4 and 9 the overlay comes to rest 3 units lower in x and y than the icon,
        // which is why it has its own start and end.
        const Vector4 overlayTo = (m_style == 4 || m_style == 9) ? Offset(v, V(-3, -3, 0, 0)) : v;
        r->move[1] = {m_overlay != nullptr ? m_overlay->m_position : Vector4{0, 0, 0, 0}, overlayTo};
        for (int i = 0; i < 3; ++i) {
            const Vector4 from = m_strips[i] != nullptr ? m_strips[i]->m_position : Vector4{0, 0, 0, 0};
            // Each strip's end is the icon's end plus a fixed x from the row chosen by
            // m_stripMode, which must be a valid row. The values are recorded in every style,
            // though MoveFrame uses them in style 5 alone.
            r->move[2 + i] = {from, Offset(v, V(kStripX[m_stripMode][i], 0, 0, 0))};
        }
        return 0;
    }
    case A::kBadgeColour:
        r->badgeColour = {m_badge.m_colour, v};
        return 0;
    case A::kBadgeMove: {
        // The badge is stored relative to the icon, so the target is an offset too and not a
        // position. With the icon at x 100 and the badge at 130, the start is 30.
        const Vector4 offset = {m_badge.m_position.x - m_icon.m_position.x, m_badge.m_position.y - m_icon.m_position.y,
                                m_badge.m_position.z - m_icon.m_position.z, m_badge.m_position.w};
        r->badgePosition = {offset, v};
        return 0;
    }
    case A::kBadgeFrames:
        // Both counts are forced to whole numbers of at least 1 because BadgeFramesFrame divides
        // by them.
        r->sheetCount = std::max(1.0f, std::floor(r->sheetCount));
        r->sheetPerStrip = std::max(1.0f, std::floor(r->sheetPerStrip));
        // The interval counts callback calls, not milliseconds. Of the direction, just the sign
        // matters.
        r->sheetInterval = std::fabs(v.x);
        r->sheetDirection = v.w;
        r->sheetTimer = 0.0f;
        return 0;
    case A::kBadgeFramesEnd:
    case A::kTickersOn:
    case A::kTickersOff:
        return 0;
    case A::kScrollTo: {
        // For each text the first number is the wanted scroll and the sign of the second asks for
        // a direction: x and y for the title, z and w for the subtitle.
        const float targets[2][2] = {{v.x, v.y}, {v.z, v.w}};
        for (int i = 0; i < 2; ++i) {
            const PhTextPrim* text = m_texts[i];
            const float c = ScrollOffset(text), width = LaidOutWidth(text), box = BoxWidth(text);
            float t = targets[i][0];
            // Going forward to a target behind the current scroll means travelling round. With
            // scroll 50, target 10, width 200 and box 100 the end becomes 310, and ScrollFrame
            // takes off 300 on the way to finish at 10.
            if (targets[i][1] > 0.0f && t < c) t = width + box + t;
            if (targets[i][1] < 0.0f && t > c) t = t - width - box;
            r->scroll[i] = {c, t, width, box};
        }
        return 0;
    }
    case A::kMarquee:
        // The title takes x and z of the target, the subtitle y and w. Widths are captured here,
        // so a text laid out again later keeps its old width until the marquee is restarted.
        r->marquee[0] = {ScrollOffset(m_texts[0]), v.x, v.z, LaidOutWidth(m_texts[0])};
        r->marquee[1] = {ScrollOffset(m_texts[1]), v.y, v.w, LaidOutWidth(m_texts[1])};
        return 0;
    case A::kIconScale:
        // If a scale run is still going, the new one continues from the last scale drawn and
        // ignores x, which avoids a jump. This is checked before the new run starts, so it sees
        // the old one.
        r->scaleFrom = OwnerAnimating(A::kIconScale) ? r->scaleCurrent : v.x;
        r->scaleTo = v.y;
        r->scaleCurrent = r->scaleFrom;
        r->scaleFull = v.w;
        return 0;
    default:
        return -1;
    }
}

// ---- per-frame functions

int PhKvItemDraw::FocusFrame(PhHandler*, AnimValue* value, uint32_t, void* user) {
    KvItemAnimRecord* r = RecordOf(user);
    PhKvItemDraw* d = r->self;
    const KvItemAnimRecord::FocusGroup& g = r->focus[r->focusGroup];
    const float t = value->m_value;
    // While a zoom is active ZoomFrame owns the sizes. The colours below are still animated.
    if (d->m_zoomActive == 0) {
        constexpr int kSized[4] = {E::kIcon, E::kOverlay, E::kIconShadow, E::kGlow};
        for (int i = 0; i < 4; ++i) {
            const Vector4 size = Lerp(g.sizeFrom[i], g.sizeTo[i], t);
            d->DoSetElementParamVector(kSized[i], PrimParam::kSize, &size);
        }
    }
    const Vector4 icon = Lerp(g.iconFrom, g.iconTo, t);
    const Vector4 marker = Lerp(g.markerFrom, g.markerTo, t);
    const Vector4 line = Lerp(g.lineFrom, g.lineTo, t);
    // Shadows are derived from the colour of this very frame, so they keep step with the icon and
    // marker without a start and end of their own.
    const Vector4 iconShade = Mul(icon, kShade);
    const Vector4 markerShade = Mul(marker, kShade);
    d->DoSetElementParamVector(E::kIcon, PrimParam::kColour, &icon);
    d->DoSetElementParamVector(E::kIconShadow, PrimParam::kColour, &iconShade);
    d->DoSetElementParamVector(E::kMarker, PrimParam::kColour, &marker);
    d->DoSetElementParamVector(E::kMarkerShadow, PrimParam::kColour, &markerShade);
    // Relies on the three text element ids being consecutive from kTitle, in the same order as
    // m_texts.
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 2; ++k) {
            const Vector4 colour = Lerp(g.textFrom[i][k], g.textTo[i][k], t);
            d->DoSetElementParamVector(E::kTitle + i, k == 0 ? TextParam::kTopColor : TextParam::kBottomColor, &colour);
        }
    }
    d->DoSetElementParamVector(E::kLine, PrimParam::kColour, &line);
    d->DoSetElementParamVector(E::kLineBackdrop, PrimParam::kColour, &line);
    const Vector4 plate = Lerp(g.plateFrom, g.plateTo, t);
    d->DoSetElementParamVector(E::kFocusPlate, PrimParam::kColour, &plate);
    return 0;
}

int PhKvItemDraw::GlowPulseFrame(PhHandler*, AnimValue* value, uint32_t, void* user) {
    KvItemAnimRecord* r = RecordOf(user);
    // In style 12 a value of 0.5 gives 0.2 + 0.8 * 0.5 = 0.6.
    const float level = r->glowLow + (r->glowHigh - r->glowLow) * value->m_value;
    // Until the pulse reaches the recorded level the glow stays where it was, so starting a pulse
    // does not make it drop. From 0.7 in style 12 it holds until the value reaches 0.625.
    if (r->glowStart >= 0.0f && level < r->glowStart) {
        r->self->m_glow.m_opacity = r->glowStart;
        return 0;
    }
    r->glowStart = -1.0f;  // risen to where the glow stood: follow the pulse from now on
    r->self->m_glow.m_opacity = level;
    return 0;
}

int PhKvItemDraw::FloatFrame(PhHandler*, AnimValue* value, uint32_t id, void* user) {
    KvItemAnimRecord* r = RecordOf(user);
    PhKvItemDraw* d = r->self;
    const float t = value->m_value;
    // The id passed in is the run id, so the glow is recognised by kGlowRun and not by kGlowOff.
    // Ids other than these two fall through to the side text.
    if (id == A::kMarkerFade) {
        d->m_marker.m_opacity = Lerp(r->markerFrom, r->markerTo, t);
    } else if (id == A::kGlowRun) {
        d->m_glow.m_opacity = Lerp(r->glowFrom, r->glowTo, t);
    } else if (d->m_texts[2] != nullptr) {
        d->m_texts[2]->m_opacity = Lerp(r->sideFrom, r->sideTo, t);
    }
    return 0;
}

int PhKvItemDraw::ColourFrame(PhHandler*, AnimValue* value, uint32_t id, void* user) {
    KvItemAnimRecord* r = RecordOf(user);
    const int i = id == A::kColour5 ? 4 : static_cast<int>(id - A::kColour1);
    // An id below kColour1 comes out negative after the cast, so this guards both ends of the
    // array.
    if (i < 0 || i > 4) return 0;
    r->self->m_colours[i] = Lerp(r->colours[i].from, r->colours[i].to, value->m_value);
    return 0;
}

int PhKvItemDraw::TextAlphaFrame(PhHandler*, AnimValue* value, uint32_t, void* user) {
    KvItemAnimRecord* r = RecordOf(user);
    for (int i = 0; i < 2; ++i) {
        const Vector4 colour = Lerp(r->textAlpha[i].from, r->textAlpha[i].to, value->m_value);
        r->self->DoSetElementParamVector(E::kTitle + i, TextParam::kTopColor, &colour);
        r->self->DoSetElementParamVector(E::kTitle + i, TextParam::kBottomColor, &colour);
    }
    return 0;
}

int PhKvItemDraw::LineFrame(PhHandler*, AnimValue* value, uint32_t, void* user) {
    KvItemAnimRecord* r = RecordOf(user);
    PhKvItemDraw* d = r->self;
    const float t = value->m_value;
    d->m_line.m_position = Lerp(r->linePosition.from, r->linePosition.to, t);
    d->m_line.m_size = Lerp(r->lineSize.from, r->lineSize.to, t);
    // The backdrop is derived from the line just moved, so it needs no recorded values and keeps a
    // constant offset and growth.
    d->m_lineBackdrop.m_position = Offset(d->m_line.m_position, kBackdropOffset);
    d->m_lineBackdrop.m_size = Offset(d->m_line.m_size, kBackdropGrowth);
    // The fields are written directly and not through a setter, so the change bits have to be
    // raised by hand.
    for (PhPlanePrim* plane : {&d->m_line, &d->m_lineBackdrop}) plane->m_change |= PrimChange::kPosition | PrimChange::kSize;
    return 0;
}

int PhKvItemDraw::ZoomFrame(PhHandler*, AnimValue* value, uint32_t, void* user) {
    KvItemAnimRecord* r = RecordOf(user);
    PhKvItemDraw* d = r->self;
    const float t = value->m_value;
    constexpr int kZoomed[3] = {E::kIcon, E::kIconShadow, E::kGlow};
    for (int i = 0; i < 3; ++i) {
        const Vector4 size = Lerp(r->zoom[i].from, r->zoom[i].to, t);
        d->DoSetElementParamVector(kZoomed[i], PrimParam::kSize, &size);
    }
    // Reaching the end hands the sizes back to FocusFrame.
    if (t >= 1.0f) d->m_zoomActive = 0;
    return 0;
}

int PhKvItemDraw::MoveFrame(PhHandler*, AnimValue* value, uint32_t, void* user) {
    KvItemAnimRecord* r = RecordOf(user);
    PhKvItemDraw* d = r->self;
    const float t = value->m_value;
    const Vector4 p = Lerp(r->move[0].from, r->move[0].to, t);
    const Vector4 shadow = Offset(p, kShadowStep);
    d->DoSetElementParamVector(E::kIcon, PrimParam::kPosition, &p);
    d->DoSetElementParamVector(E::kIconShadow, PrimParam::kPosition, &shadow);
    d->DoSetElementParamVector(E::kGlow, PrimParam::kPosition, &p);
    if (d->m_style == 7) {
        // Uses the icon's current size, so the accents follow a zoom that runs at the same time.
        // An icon at (100, 100) sized 40 by 20 puts them at (120, 90).
        const Vector4 accent = Offset(p, V(d->m_icon.m_size.x * 0.5f, -d->m_icon.m_size.y * 0.5f, 0, 0));
        d->DoSetElementParamVector(E::kAccent, PrimParam::kPosition, &accent);
        d->DoSetElementParamVector(E::kAccent2, PrimParam::kPosition, &accent);
    }
    // The badge rides on the icon at m_badgeOffset, which BadgeMoveFrame updates every frame, so
    // both runs can overlap.
    const Vector4 badge = Offset(p, d->m_badgeOffset);
    const Vector4 badgeShadow = Offset(badge, kShadowStep);
    d->DoSetElementParamVector(E::kBadge, PrimParam::kPosition, &badge);
    d->DoSetElementParamVector(E::kBadgeShadow, PrimParam::kPosition, &badgeShadow);
    // Not derived from p, because the overlay's end may differ from the icon's.
    const Vector4 overlay = Lerp(r->move[1].from, r->move[1].to, t);
    d->DoSetElementParamVector(E::kOverlay, PrimParam::kPosition, &overlay);
    if (d->m_style == 5) {
        for (int i = 0; i < 3; ++i) {
            const Vector4 strip = Lerp(r->move[2 + i].from, r->move[2 + i].to, t);
            const Vector4 stripShadow = Offset(strip, kShadowStep);
            d->DoSetElementParamVector(E::kStrip + i, PrimParam::kPosition, &strip);
            d->DoSetElementParamVector(E::kStripShadow + i, PrimParam::kPosition, &stripShadow);
        }
    }
    return 0;
}

int PhKvItemDraw::BadgeColourFrame(PhHandler*, AnimValue* value, uint32_t, void* user) {
    KvItemAnimRecord* r = RecordOf(user);
    const Vector4 colour = Lerp(r->badgeColour.from, r->badgeColour.to, value->m_value);
    r->self->m_badge.m_colour = colour;
    r->self->m_badgeShadow.m_colour = colour;
    return 0;
}

int PhKvItemDraw::BadgeMoveFrame(PhHandler*, AnimValue* value, uint32_t, void* user) {
    KvItemAnimRecord* r = RecordOf(user);
    PhKvItemDraw* d = r->self;
    const Vector4 q = Lerp(r->badgePosition.from, r->badgePosition.to, value->m_value);
    const Vector4 shadow = Offset(q, kShadowStep);
    // q is an offset from the icon, whereas MoveFrame hands DoSetElementParamVector a finished
    // position, so the two setters should not be swapped.
    d->SetElementParamVector(E::kBadge, PrimParam::kPosition, &q);
    d->SetElementParamVector(E::kBadgeShadow, PrimParam::kPosition, &shadow);
    // Stored on each frame so that an icon move in progress places the badge at its present
    // offset, not at the old one.
    d->m_badgeOffset = q;
    return 0;
}

int PhKvItemDraw::BadgeFramesFrame(PhHandler*, AnimValue*, uint32_t, void* user) {
    KvItemAnimRecord* r = RecordOf(user);
    // Counts calls between steps. With an interval of 3 the first step comes on the fourth call;
    // the timer then restarts at 1, so later steps come every third call.
    if (r->sheetTimer < r->sheetInterval) {
        r->sheetTimer += 1.0f;
        return 0;
    }
    const float n = std::max(1.0f, r->sheetCount);
    const float k = std::max(1.0f, r->sheetPerStrip);
    // A start frame from outside the sheet is folded back into it rather than read past it.
    float i = std::fmod(std::floor(r->sheetFrame), n);
    // fmod keeps the sign of its first argument, so -1 in a sheet of 8 becomes 7. The negated test
    // also catches NaN, which starts again at 0.
    if (!(i >= 0.0f)) i = i < 0.0f ? i + n : 0.0f;
    // The last row may be partly filled. With 10 frames and 4 to a row there are 3 rows, and frame
    // 6 is row 1, column 2, giving a window of (1/3, 0.5, 1/3, 0.25).
    const float rows = std::ceil(n / k);
    const float row = std::floor(i / k);
    const float column = i - row * k;
    const Vector4 uv = {row / rows, column / k, 1.0f / rows, 1.0f / k};
    r->self->m_badge.SetParamVector(PrimParam::kUvWindow, &uv);
    r->self->m_badgeShadow.SetParamVector(PrimParam::kUvWindow, &uv);
    // A direction of 0 counts as forward. The two tests below wrap the index at either end.
    i += r->sheetDirection < 0.0f ? -1.0f : 1.0f;
    if (i > n - 1.0f) i = 0.0f;
    if (i < 0.0f) i = n - 1.0f;
    // Holds the frame to draw next, not the one now showing.
    r->sheetFrame = i;
    r->sheetTimer = 1.0f;
    return 0;
}

int PhKvItemDraw::BadgeEndFrame(PhHandler*, AnimValue*, uint32_t, void* user) {
    RecordOf(user)->sheetFrame = 0.0f;
    return 0;
}

int PhKvItemDraw::ScrollFrame(PhHandler*, AnimValue* value, uint32_t, void* user) {
    KvItemAnimRecord* r = RecordOf(user);
    for (int i = 0; i < 2; ++i) {
        const KvItemAnimRecord::Scroll& s = r->scroll[i];
        float d = Lerp(s.current, s.target, value->m_value);
        // Beyond its own width the text has left the box, so it comes back in from the other side.
        // With width 200 and box 100, a scroll of 210 becomes -90.
        if (s.current < s.target && d > s.width) d -= s.width + s.box;
        if (s.current >= s.target && d < -(s.width + s.box)) d += s.width + s.box;
        r->self->SetTextScroll(E::kTitle + i, d);
    }
    return 0;
}

int PhKvItemDraw::MarqueeFrame(PhHandler* handler, AnimValue* value, uint32_t id, void* user) {
    // The looping timer also calls in mid-period; acting on finished periods alone gives one step
    // per period.
    if (value->m_state != AnimState::kDone) return 0;
    KvItemAnimRecord* r = RecordOf(user);
    PhKvItemDraw* d = r->self;
    KvItemAnimRecord::Marquee& m1 = r->marquee[0];
    KvItemAnimRecord::Marquee& m2 = r->marquee[1];
    for (int i = 0; i < 2; ++i) {
        KvItemAnimRecord::Marquee& m = r->marquee[i];
        // A text with no passes left stays where it is. A negative count is not reduced below, so
        // it does not run out.
        if (m.passes == 0.0f) continue;
        d->SetTextScroll(E::kTitle + i, m.offset);
        m.offset += 1.0f;
    }
    if (d->m_texts[0] != nullptr && d->m_texts[1] != nullptr) {
        // A pass is counted when the offset lands exactly on 0. Offsets move by 1, so the gap must
        // be whole: a restart at -30 reaches 0 after 30 steps.
        if (m1.offset == 0.0f && m1.passes > 0.0f) m1.passes -= 1.0f;
        if (m2.offset == 0.0f && m2.passes > 0.0f) m2.passes -= 1.0f;
        if (m1.offset > m1.width + 1.0f && m2.offset > m2.width + 1.0f) {
            // Both texts restart together, after the larger gap, so they stay in step. The shorter
            // one keeps counting past its end until the longer one is through.
            m1.offset = m2.offset = -std::max(m1.gap, m2.gap);
        } else if (m1.offset > m1.width + 1.0f && m2.offset == 0.0f && m2.passes == 0.0f) {
            // The other text has used up its passes and rests at 0, so this one restarts alone
            // with its own gap.
            m1.offset = -m1.gap;
        } else if (m2.offset > m2.width + 1.0f && m1.offset == 0.0f && m1.passes == 0.0f) {
            m2.offset = -m2.gap;
        }
    }
    if (m1.gap == 0.0f && m2.gap == 0.0f && handler != nullptr) handler->StopAnimation(id);
    return 0;
}

int PhKvItemDraw::ScaleFrame(PhHandler*, AnimValue* value, uint32_t, void* user) {
    KvItemAnimRecord* r = RecordOf(user);
    PhKvItemDraw* d = r->self;
    const float s = Lerp(r->scaleFrom, r->scaleTo, value->m_value);
    // Kept up to date even when there is no texture, because a restarted run takes its start from
    // here.
    r->scaleCurrent = s;
    const SurfaceRef texture = d->m_icon.m_texture;  // held across the writes
    if (!texture) return 0;
    const float tw = texture->Width(), th = texture->Height();
    if (d->m_iconShadow.m_edgeMode == kEdgeStretch) {
        const bool full = r->scaleFull == 1.0f;
        // Unless scaleFull is set, 2 is taken off each side length before scaling: a 146 by 82
        // texture at scale 1 gives 144 by 80. The shadow and glow then add fixed margins of 16 and
        // 40 that do not scale, giving 160 by 96 and 184 by 120.
        const Vector4 icon = V((full ? tw : tw - 2.0f) * s, (full ? th : th - 2.0f) * s);
        d->m_icon.SetParamVector(PrimParam::kSize, &icon);
        const Vector4 shadow = Offset(icon, V(16, 16, 0, 0));
        const Vector4 glow = Offset(icon, V(40, 40, 0, 0));
        d->m_iconShadow.SetParamVector(PrimParam::kSize, &shadow);
        d->m_glow.SetParamVector(PrimParam::kSize, &glow);
        return 0;
    }
    if (TextureIs(texture, kScale146x82)) {
        const Vector4 icon = V(tw * s, th * s);
        d->m_icon.SetParamVector(PrimParam::kSize, &icon);
    }
    // Without stretching, shadow and glow are scaled from their own textures, not from the icon,
    // so their borders scale with them.
    for (PhPlanePrim* frame : {static_cast<PhPlanePrim*>(&d->m_iconShadow), static_cast<PhPlanePrim*>(&d->m_glow)}) {
        const SurfaceRef own = frame->m_texture;
        if (TextureIs(own, frame == &d->m_glow ? kScale182x118 : kScale154x94)) {
            const Vector4 size = V(own->Width() * s, own->Height() * s);
            frame->SetParamVector(PrimParam::kSize, &size);
        }
    }
    return 0;
}

// ---- tickers

float PhKvItemDraw::SetTextAlpha(PhTextPrim* text, float alpha) {
    if (text == nullptr) return 0.0f;
    const float old = text->m_style.topColor.w;
    for (int id : {TextParam::kTopColor, TextParam::kBottomColor}) {
        Vector4 colour;
        text->GetParamVector(id, &colour);
        // Replaces the alpha alone, so a gradient keeps its two colours. The return value is the
        // earlier alpha of the top colour, or 0 for a null text.
        colour.w = alpha;
        text->SetParamVector(id, &colour);
    }
    return old;
}

int PhKvItemDraw::StartTicker(int index) {
    if (index < 0 || index > 2 || m_tickerEnabled == 0) return 0;
    PhTextPrim* text = m_texts[index];
    if (text == nullptr || m_tickerCell[index] == nullptr) return 0;
    // Brings alpha, travel and clip back to their resting values, so a restart does not begin
    // halfway through a scroll or fade.
    StopTicker(index);
    // While kScrollRun is busy no separate ticker is started. If that run is the group timer,
    // GroupTick will start this text along with the others.
    if (OwnerAnimating(A::kScrollRun)) return 0;
    SetTextAlpha(text, 1.0f);
    // Tickers pass their travel to SetWidth: 0 at rest, rising towards the laid-out width during a
    // scroll.
    text->SetWidth(0.0f);
    StartTimerOn(A::kTicker + index, TickerTick, &m_tickerUser[index], kTickerPeriodMs, kTickerDelayMs, true);
    return 0;
}

int PhKvItemDraw::StopTicker(int index) {
    if (index < 0 || index > 2 || m_tickerEnabled == 0) return 0;
    PhTextPrim* text = m_texts[index];
    if (text == nullptr || m_tickerCell[index] == nullptr) return 0;
    SetTextAlpha(text, 1.0f);
    text->SetWidth(0.0f);
    text->SetParamInt(TextParam::kClip, *m_tickerCell[index]);
    // Waiting, scrolling and fading in all run under this one id, so a single stop ends whichever
    // phase is active.
    StopOwnerAnimation(A::kTicker + index);
    return 0;
}

int PhKvItemDraw::StopAllTickers() {
    // kScrollRun is shared with kScrollTo and kMarquee, so this ends those runs as well as the
    // group timer.
    StopOwnerAnimation(A::kScrollRun);
    for (int i = 0; i < 3; ++i) StopTicker(i);
    return 0;
}

void PhKvItemDraw::StartTextScroll(int index, float delayMs) {
    const float width = LaidOutWidth(m_texts[index]);
    if (m_owner != nullptr) {
        // Passes the per-text TickerUser, which must outlive the run; the later phases hand on the
        // same pointer.
        m_owner->StartAnimation(A::kTicker + index, AnimType::kLinear, TickerScroll, &m_tickerUser[index],
                                width * kTickerPixelMs, delayMs);
    }
}

// Raises notLaidOut but does not clear it, so the caller sets it to false first and can collect
// the answer over several texts. A text exactly as wide as its box does not take part.
bool PhKvItemDraw::TickerParticipates(int index, bool* notLaidOut) const {
    const PhTextPrim* text = m_texts[index];
    if (text == nullptr || m_tickerCell[index] == nullptr) return false;
    if (!text->IsLayoutDone()) {
        *notLaidOut = true;
        return false;
    }
    return LaidOutWidth(text) > BoxWidth(text);
}

int PhKvItemDraw::TickerTick(PhHandler* handler, AnimValue* value, uint32_t id, void* user) {
    if (value->m_state != AnimState::kDone) return 0;
    const TickerUser* u = static_cast<const TickerUser*>(user);
    PhKvItemDraw* d = u->self;
    PhTextPrim* text = d->m_texts[u->index];
    // The width is not known yet, so the loop is left running and the test is made again next
    // period.
    if (text != nullptr && !text->IsLayoutDone()) return 0;
    if (text == nullptr || LaidOutWidth(text) <= BoxWidth(text)) {
        if (handler != nullptr) handler->StopAnimation(id);
        return 0;
    }
    int32_t clip = 0;
    text->GetParamInt(TextParam::kClip, &clip);
    if (clip != 0) {
        // Clipping is switched off one period before scrolling starts. The next tick checks the
        // layout and width again, so the scroll is measured on the unclipped text.
        text->SetParamInt(TextParam::kClip, 0);
        return 0;
    }
    d->StartTextScroll(u->index, 0.0f);
    return 0;
}

int PhKvItemDraw::TickerScroll(PhHandler*, AnimValue* value, uint32_t, void* user) {
    const TickerUser* u = static_cast<const TickerUser*>(user);
    PhKvItemDraw* d = u->self;
    PhTextPrim* text = d->m_texts[u->index];
    if (text == nullptr) return 0;
    const float width = LaidOutWidth(text);
    const float t = value->m_value;
    // Whole steps only. At the end of the run the test fails and the code below resets the travel
    // instead.
    if (width > t * width) text->SetWidth(std::floor(t * width));
    if (value->m_state != AnimState::kDone) return 0;
    // The text is hidden before it is rewound, so the jump back to the start is not seen;
    // TickerFadeIn brings it back after 400 ms.
    d->SetTextAlpha(text, 0.0f);
    text->SetWidth(0.0f);
    if (d->m_owner != nullptr) {
        d->m_owner->StartAnimation(A::kTicker + u->index, AnimType::kLinear, TickerFadeIn, user, kTickerFadeMs,
                                   kTickerFadeDelayMs);
    }
    return 0;
}

int PhKvItemDraw::TickerFadeIn(PhHandler*, AnimValue* value, uint32_t, void* user) {
    const TickerUser* u = static_cast<const TickerUser*>(user);
    PhKvItemDraw* d = u->self;
    PhTextPrim* text = d->m_texts[u->index];
    if (text == nullptr) return 0;
    d->SetTextAlpha(text, value->m_value);
    // Closes the cycle: scroll, rewind, fade in, wait 800 ms and scroll again, until the ticker is
    // stopped.
    if (value->m_state == AnimState::kDone) d->StartTextScroll(u->index, kTickerDelayMs);
    return 0;
}

int PhKvItemDraw::GroupTick(PhHandler* handler, AnimValue* value, uint32_t id, void* user) {
    if (value->m_state != AnimState::kDone) return 0;
    PhKvItemDraw* d = RecordOf(user)->self;
    bool notLaidOut = false;
    bool takesPart[3];
    for (int i = 0; i < 3; ++i) takesPart[i] = d->TickerParticipates(i, &notLaidOut);
    // One text still being laid out holds back the whole group, so that all of them start on the
    // same tick.
    if (notLaidOut) return 0;
    bool cleared = false;
    for (int i = 0; i < 3; ++i) {
        int32_t clip = 0;
        // takesPart is tested first because it guarantees a text in that slot. A nonzero result
        // from GetParamInt is treated as a failed read and the text is left as it is.
        if (!takesPart[i] || d->m_texts[i]->GetParamInt(TextParam::kClip, &clip) != 0 || clip == 0) continue;
        d->m_texts[i]->SetParamInt(TextParam::kClip, 0);
        cleared = true;
    }
    // Waits one more period after removing any clip, so that layout and widths are checked again
    // before the scroll durations are worked out.
    if (cleared) return 0;
    for (int i = 0; i < 3; ++i) {
        if (takesPart[i]) d->StartTextScroll(i, 0.0f);
    }
    // The group timer has done its job. Ending it frees kScrollRun, which StartTicker checks,
    // while the scrolls go on under their own ids.
    if (handler != nullptr) handler->StopAnimation(id);
    return 0;
}
