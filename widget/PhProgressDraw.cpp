/*
 * Draws a progress bar from frame primitives: a shadow, a track and one frame for each bar. New
 * ratios from PhProgress and new sizes from OnResize both end in LayoutBar, which derives a bar's
 * place and width from the track. Calls that name an element are resolved to primitives by
 * FramesOf. The anchor offset is worked out again when the anchor or the size changes, and Draw
 * applies it once to the whole group.
 */
#include "hux/Gum.h"
#include "hux/Progress.h"
#include "widget/BarDraw.h"

namespace {

constexpr int kElementTrack = 1;
constexpr int kElementShadow = 2;
constexpr int kElementBar = 3;
constexpr int kElementBars = 4;
constexpr int kEdgeColumns = 1;
constexpr int kSizeFromTextureHeight = 0x20;
constexpr float kBarOpacity[PhProgress::kBars] = {1.0f, 0.5f};
constexpr float kShadowWidening = 9.0f;
const Vector4 kShadowOffset{3.0f, -3.0f, 0.0f, 1.0f};

void SetUpFrame(PhFramePrim* frame) {
    frame->SetParamInt(PrimParam::kEdgeMode, kEdgeColumns);
    frame->SetParamInt(PrimParam::kSizeFromTexture, kSizeFromTextureHeight);
}

}  // namespace

// The track and the bars share m_params, while the shadow starts with the default render
// parameters, so settings made on m_params do not reach it through this object.
PhProgressDraw::PhProgressDraw(PhWidget* owner)
    : PhDrawObject(owner), m_track(&m_params), m_shadow(qorHuxGetDefaultRenderParam()) {
    m_shadow.SetParamVector(PrimParam::kPosition, &kShadowOffset);
    SetUpFrame(&m_track);
    SetUpFrame(&m_shadow);
    for (int bar = 0; bar < PhProgress::kBars; ++bar) {
        m_barFrames[bar] = new PhFramePrim(&m_params);
        // The other methods that walk the bar frames test for null as well, so a bar without a
        // frame is simply left out.
        if (m_barFrames[bar] == nullptr) continue;
        m_barFrames[bar]->SetParamFloat(PrimParam::kOpacity, kBarOpacity[bar]);
        SetUpFrame(m_barFrames[bar]);
    }
}

PhProgressDraw::~PhProgressDraw() {
    // The loop variable is a reference to the pointer, so the array entry itself is cleared.
    for (PhFramePrim*& frame : m_barFrames) {
        delete frame;
        frame = nullptr;
    }
    // Replaced on a live progress bar: it must not drive this object any more.
    if (m_owner != nullptr && m_owner->IsKindOf(PhProgress::StaticTypeName())) {
        // The owner can be a widget of another type, and the cast is valid only because of the
        // kind test before it.
        static_cast<PhProgress*>(m_owner)->ForgetDraw(this);
    }
}

int PhProgressDraw::SetParamInt(int id, int32_t value) {
    // The anchor is kept by this object and changes the offset at once; other ids take the
    // ordinary route.
    if (id != BarDraw::kAnchorParam) return DoSetParamInt(id, value);
    m_anchor = static_cast<uint32_t>(value);
    UpdateAnchorOffset();
    return 0;
}

// The low 16 bits of element choose the part and the high 16 bits the bar, so 0x10003 is part 3 of
// bar 1. The result is the number of entries written to frames, and 0 means that nothing matched.
int PhProgressDraw::FramesOf(int element, PhPlanePrim* frames[2]) {
    const int part = element & 0xFFFF;
    const uint32_t bar = static_cast<uint32_t>(element) >> 16;
    switch (part) {
        case kElementTrack: frames[0] = &m_track; return 1;
        case kElementShadow: frames[0] = &m_shadow; return 1;
        case kElementBar:
            if (bar >= PhProgress::kBars || m_barFrames[bar] == nullptr) return 0;
            frames[0] = m_barFrames[bar];
            return 1;
        case kElementBars: {
            int count = 0;
            for (PhFramePrim* frame : m_barFrames) {
                // Missing frames leave no gap, so the first count entries can be used without a
                // null test. The callers' arrays have two places, which limits how many bars can
                // be gathered here.
                if (frame != nullptr) frames[count++] = frame;
            }
            return count;
        }
        default: return 0;
    }
}

int PhProgressDraw::SetElementParamByte(int element, int id, uint8_t value) {
    PhPlanePrim* frames[2];
    // FramesOf fills the array and gives the count within the same call. The array is passed as a
    // pointer, so the order in which the arguments are evaluated does not matter.
    return BarDraw::SetOnPrims(
        frames, FramesOf(element, frames), [&](PhPlanePrim* frame) { return frame->SetParamByte(id, value); },
        [&] { return DoSetElementParamByte(element, id, value); });
}

int PhProgressDraw::SetElementParamInt(int element, int id, int32_t value) {
    PhPlanePrim* frames[2];
    return BarDraw::SetOnPrims(
        frames, FramesOf(element, frames), [&](PhPlanePrim* frame) { return frame->SetParamInt(id, value); },
        [&] { return DoSetElementParamInt(element, id, value); });
}

int PhProgressDraw::SetElementParamFloat(int element, int id, float value) {
    PhPlanePrim* frames[2];
    return BarDraw::SetOnPrims(
        frames, FramesOf(element, frames), [&](PhPlanePrim* frame) { return frame->SetParamFloat(id, value); },
        [&] { return DoSetElementParamFloat(element, id, value); });
}

int PhProgressDraw::SetElementParamVector(int element, int id, const Vector4* value) {
    if (value == nullptr) return -1;  // a missing vector changes nothing
    PhPlanePrim* frames[2];
    return BarDraw::SetOnPrims(
        frames, FramesOf(element, frames), [&](PhPlanePrim* frame) { return frame->SetParamVector(id, value); },
        [&] { return DoSetElementParamVector(element, id, value); });
}

int PhProgressDraw::SetTexture(const SurfaceRef& texture, int element) {
    PhPlanePrim* frames[2];
    const int count = FramesOf(element, frames);
    // An unknown element, or a bar without a frame, is an error and no texture is changed.
    if (count == 0) return -1;
    for (int i = 0; i < count; ++i) BarDraw::GiveTexture(frames[i], texture);
    return 0;
}

void PhProgressDraw::SetBarRatio(int bar, float ratio) {
    if (bar < 0 || bar >= PhProgress::kBars) return;
    // The ratio is stored so that OnResize can lay the bar out again when the track width changes.
    m_ratios[bar] = ratio;
    LayoutBar(bar);
}

void PhProgressDraw::LayoutBar(int bar) {
    PhFramePrim* frame = m_barFrames[bar];
    if (frame == nullptr) return;
    const Vector4& track = m_track.m_size;
    const float r = m_ratios[bar];
    // Keeps the left edge of the bar on that of the track, with positions taken at the centre. For
    // a track 200 wide and a ratio of 0.25 the bar is 50 wide at x = -75, so it reaches from -100
    // to -50. At a ratio of 1 the position is 0 and the bar covers the track.
    const Vector4 position{track.x * (r - 1.0f) * 0.5f, 0.0f, 0.0f, 1.0f};
    const Vector4 size{track.x * r, track.y, track.z, 1.0f};
    frame->SetParamVector(PrimParam::kPosition, &position);
    frame->SetParamVector(PrimParam::kSize, &size);
}

void PhProgressDraw::UpdateAnchorOffset() {
    // The offset depends on the owner's size. An anchor set without an owner stays in m_anchor and
    // is used by the next call that finds one.
    if (m_owner == nullptr) return;
    BarDraw::AnchorOffset(m_anchorOffset, m_anchor, m_owner->Size());
    // The primitives keep their model matrix until told that their place moved.
    BarDraw::MarkMoved(&m_track);
    BarDraw::MarkMoved(&m_shadow);
    for (PhFramePrim* frame : m_barFrames) {
        if (frame != nullptr) BarDraw::MarkMoved(frame);
    }
}

int PhProgressDraw::OnResize(const Vector4* size) {
    if (size == nullptr) return -1;
    // The track comes first because LayoutBar reads its size from m_track.
    m_track.SetParamVector(PrimParam::kSize, size);
    const Vector4 widening{kShadowWidening, 0.0f, 0.0f, 1.0f};
    Vector4 shadow;
    Vector4::Add(&shadow, size, &widening);
    // A track 200 wide gets a shadow 209 wide. With the shadow's centre moved right by 3 it
    // reaches from -101.5 to 107.5, so it shows on both sides of the track, more on the right.
    m_shadow.SetParamVector(PrimParam::kSize, &shadow);
    UpdateAnchorOffset();
    for (int bar = 0; bar < PhProgress::kBars; ++bar) LayoutBar(bar);
    return 0;
}

int PhProgressDraw::Draw() {
    const Vector4 colour = BarDraw::OwnerColour(m_owner);
    const Vector4 offset{m_anchorOffset[0], m_anchorOffset[1], m_anchorOffset[2], 1.0f};
    // The translation has to come before the first primitive, because the shadow, the track and
    // the bars all share it. They are then drawn from back to front.
    qorGumTranslate(&offset);
    m_shadow.Draw(m_owner, &colour);
    m_track.Draw(m_owner, &colour);
    // Bar 1 lies beneath bar 0.
    for (int bar = PhProgress::kBars - 1; bar >= 0; --bar) {
        if (m_barFrames[bar] != nullptr) m_barFrames[bar]->Draw(m_owner, &colour);
    }
    return 0;
}
