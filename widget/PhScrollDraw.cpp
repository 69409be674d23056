/*
 * Draws a scroll bar from seven primitives: track, thumb and two arrows, with shadows for the
 * track and the arrows. OnResize derives the track, shadow and arrow geometry from the widget
 * size, and LayoutThumb places the thumb from two ratios that the scroll bar supplies. Element
 * numbers map to one or two primitives through PrimsOf, which the element setters and SetTexture
 * share. The anchor is kept as a separate offset, applied once as a translation when drawing.
 */
#include "hux/Gum.h"
#include "hux/Scroll.h"
#include "widget/BarDraw.h"

namespace {

enum Element : int {
    kTrack = 1,
    kTrackShadow = 2,
    kThumb = 3,
    kArrows = 4,
    kArrowShadows = 5,
    kStartArrow = 6,
    kStartArrowShadow = 7,
    kEndArrow = 8,
    kEndArrowShadow = 9,
};

constexpr int kEdgeRows = 2;
constexpr int kFrameSizeFromTexture = 0x10;
constexpr int kArrowSizeFromTexture = 0x70;
constexpr int kHalfTurn = 2;
constexpr float kShadowLengthening = 9.0f;
constexpr float kArrowGap = 7.0f;
const Vector4 kShadowOffset{3.0f, -3.0f, 0.0f, 1.0f};

void SetUpFrame(PhFramePrim* frame) {
    frame->SetParamInt(PrimParam::kEdgeMode, kEdgeRows);
    frame->SetParamInt(PrimParam::kSizeFromTexture, kFrameSizeFromTexture);
}

}  // namespace

PhScrollDraw::PhScrollDraw(PhWidget* owner)
    : PhDrawObject(owner),
      m_track(&m_params),
      m_trackShadow(qorHuxGetDefaultRenderParam()),
      m_thumb(&m_params),
      m_startArrow(&m_params),
      m_startArrowShadow(qorHuxGetDefaultRenderParam()),
      m_endArrow(&m_params),
      m_endArrowShadow(qorHuxGetDefaultRenderParam()) {
    // The track stays centred, so its shadow offset can be set once here; the arrow shadows depend
    // on the height and are placed in OnResize.
    m_trackShadow.SetParamVector(PrimParam::kPosition, &kShadowOffset);
    for (PhFramePrim* frame : {&m_track, &m_trackShadow, &m_thumb}) SetUpFrame(frame);
    for (PhPlanePrim* arrow : {&m_startArrow, &m_startArrowShadow, &m_endArrow, &m_endArrowShadow}) {
        arrow->SetParamInt(PrimParam::kSizeFromTexture, kArrowSizeFromTexture);
    }
    // The shadow gets the same rotation as its arrow, or the two outlines would not match.
    m_endArrow.SetParamInt(PrimParam::kRotation, kHalfTurn);
    m_endArrowShadow.SetParamInt(PrimParam::kRotation, kHalfTurn);
}

PhScrollDraw::~PhScrollDraw() {
    // Replaced on a live scroll bar: it must not drive this object any more.
    if (m_owner != nullptr && m_owner->IsKindOf(PhScroll::StaticTypeName())) {
        static_cast<PhScroll*>(m_owner)->ForgetDraw(this);
    }
}

int PhScrollDraw::SetParamInt(int id, int32_t value) {
    // The anchor is handled here because it moves the whole bar; other ids go on to the base
    // setter.
    if (id != BarDraw::kAnchorParam) return DoSetParamInt(id, value);
    m_anchor = static_cast<uint32_t>(value);
    UpdateAnchorOffset();
    return 0;
}

// Fills prims from the front and returns how many entries are valid. With a count of 1 the second
// entry stays uninitialised, and 0 means the element is not one of this object's own.
int PhScrollDraw::PrimsOf(int element, PhPlanePrim* prims[2]) {
    switch (element) {
        case kTrack: prims[0] = &m_track; return 1;
        case kTrackShadow: prims[0] = &m_trackShadow; return 1;
        case kThumb: prims[0] = &m_thumb; return 1;
        case kArrows:
            prims[0] = &m_startArrow;
            prims[1] = &m_endArrow;
            return 2;
        case kArrowShadows:
            prims[0] = &m_startArrowShadow;
            prims[1] = &m_endArrowShadow;
            return 2;
        case kStartArrow: prims[0] = &m_startArrow; return 1;
        case kStartArrowShadow: prims[0] = &m_startArrowShadow; return 1;
        case kEndArrow: prims[0] = &m_endArrow; return 1;
        case kEndArrowShadow: prims[0] = &m_endArrowShadow; return 1;
        default: return 0;
    }
}

int PhScrollDraw::SetElementParamByte(int element, int id, uint8_t value) {
    PhPlanePrim* prims[2];
    // The first lambda sets a single primitive, the second hands the element to the base class
    // setter. The int, float and vector versions follow the same pattern.
    return BarDraw::SetOnPrims(
        prims, PrimsOf(element, prims), [&](PhPlanePrim* prim) { return prim->SetParamByte(id, value); },
        [&] { return DoSetElementParamByte(element, id, value); });
}

int PhScrollDraw::SetElementParamInt(int element, int id, int32_t value) {
    PhPlanePrim* prims[2];
    return BarDraw::SetOnPrims(
        prims, PrimsOf(element, prims), [&](PhPlanePrim* prim) { return prim->SetParamInt(id, value); },
        [&] { return DoSetElementParamInt(element, id, value); });
}

int PhScrollDraw::SetElementParamFloat(int element, int id, float value) {
    PhPlanePrim* prims[2];
    return BarDraw::SetOnPrims(
        prims, PrimsOf(element, prims), [&](PhPlanePrim* prim) { return prim->SetParamFloat(id, value); },
        [&] { return DoSetElementParamFloat(element, id, value); });
}

int PhScrollDraw::SetElementParamVector(int element, int id, const Vector4* value) {
    if (value == nullptr) return -1;  // a missing vector changes nothing
    PhPlanePrim* prims[2];
    return BarDraw::SetOnPrims(
        prims, PrimsOf(element, prims), [&](PhPlanePrim* prim) { return prim->SetParamVector(id, value); },
        [&] { return DoSetElementParamVector(element, id, value); });
}

int PhScrollDraw::SetTexture(const SurfaceRef& texture, int element) {
    PhPlanePrim* prims[2];
    const int count = PrimsOf(element, prims);
    // Unlike the parameter setters, an unknown element is refused here instead of being offered to
    // the base class.
    if (count == 0) return -1;
    for (int i = 0; i < count; ++i) BarDraw::GiveTexture(prims[i], texture);
    return 0;
}

void PhScrollDraw::SetShadowRenderParam(RenderParam* param) {
    m_trackShadow.m_param = param;
    m_startArrowShadow.m_param = param;
    m_endArrowShadow.m_param = param;
}

void PhScrollDraw::SetThumbPosition(float ratio) {
    // The ratio is stored as well as applied, so that OnResize can lay the thumb out again without
    // asking the scroll bar.
    m_positionRatio = ratio;
    LayoutThumb();
}

void PhScrollDraw::SetThumbSize(float ratio) {
    m_sizeRatio = ratio;
    LayoutThumb();
}

void PhScrollDraw::LayoutThumb() {
    const Vector4& track = m_track.m_size;
    const float r = m_positionRatio;
    const float s = m_sizeRatio;
    // Positions are centres measured from the middle of the track. With a track 200 high and s
    // 0.25 the thumb is 50 high: r 0 puts its centre at 75, so its edge meets the track's at 100,
    // and the largest r, 0.75, puts it at -75, flush with the other end.
    const Vector4 position{0.0f, track.y * ((1.0f - s) * 0.5f - r), 0.0f, 1.0f};
    const Vector4 size{track.x, track.y * s, track.z, 1.0f};
    m_thumb.SetParamVector(PrimParam::kPosition, &position);
    m_thumb.SetParamVector(PrimParam::kSize, &size);
}

void PhScrollDraw::UpdateAnchorOffset() {
    // The offset is computed from the owner's size, so without an owner the previous offset stays.
    if (m_owner == nullptr) return;
    BarDraw::AnchorOffset(m_anchorOffset, m_anchor, m_owner->Size());
    // The primitives keep their model matrix until told that their place moved.
    for (PhPlanePrim* prim : {static_cast<PhPlanePrim*>(&m_track), static_cast<PhPlanePrim*>(&m_trackShadow),
                              static_cast<PhPlanePrim*>(&m_thumb), &m_startArrow, &m_startArrowShadow, &m_endArrow,
                              &m_endArrowShadow}) {
        BarDraw::MarkMoved(prim);
    }
}

int PhScrollDraw::OnResize(const Vector4* size) {
    if (size == nullptr) return -1;
    m_track.SetParamVector(PrimParam::kSize, size);
    const Vector4 lengthening{0.0f, kShadowLengthening, 0.0f, 1.0f};
    Vector4 shadow;
    Vector4::Add(&shadow, size, &lengthening);
    m_trackShadow.SetParamVector(PrimParam::kSize, &shadow);

    // The start arrow sits a gap beyond the edge and the end arrow mirrors it: a height of 200
    // gives 107 and -107.
    const Vector4 start{0.0f, size->y * 0.5f + kArrowGap, 0.0f, 1.0f};
    Vector4 end;
    Vector4::Negate(&end, &start);
    Vector4 startShadow;
    Vector4 endShadow;
    Vector4::Add(&startShadow, &start, &kShadowOffset);
    Vector4::Add(&endShadow, &end, &kShadowOffset);
    m_startArrow.SetParamVector(PrimParam::kPosition, &start);
    m_startArrowShadow.SetParamVector(PrimParam::kPosition, &startShadow);
    m_endArrow.SetParamVector(PrimParam::kPosition, &end);
    m_endArrowShadow.SetParamVector(PrimParam::kPosition, &endShadow);

    UpdateAnchorOffset();
    // Must come after the track has received its new size, because the thumb is laid out from
    // m_track.m_size.
    LayoutThumb();
    return 0;
}

int PhScrollDraw::Draw() {
    const Vector4 colour = BarDraw::OwnerColour(m_owner);
    const Vector4 offset{m_anchorOffset[0], m_anchorOffset[1], m_anchorOffset[2], 1.0f};
    // One translation ahead of the draws moves all the primitives together, so their own positions
    // can ignore the anchor.
    qorGumTranslate(&offset);
    // Each shadow is drawn just before its own element, so that the element comes out on top of
    // it.
    m_trackShadow.Draw(m_owner, &colour);
    m_track.Draw(m_owner, &colour);
    m_thumb.Draw(m_owner, &colour);
    m_startArrowShadow.Draw(m_owner, &colour);
    m_startArrow.Draw(m_owner, &colour);
    m_endArrowShadow.Draw(m_owner, &colour);
    m_endArrow.Draw(m_owner, &colour);
    return 0;
}
