// The draw objects of PhPlane: a plane with a plane mode, and a 9-slice frame.
#include "hux/Plane.h"

namespace {

// Both ends of the range belong to the primitive. The other ids go to m_params, so this test
// decides where each setter below stores its value.
bool IsPrimParam(int id) { return id >= PlaneParam::kFirstPrimParam && id <= PlaneParam::kLastPrimParam; }

// The owner's colour with its alpha multiplied by the owner's alpha.
Vector4 OwnerColour(const PhWidget* owner) {
    Vector4 colour = owner->Colour();
    // The colour is a local copy, so the owner's own colour is left as it was. A colour alpha of
    // 0.8 under an owner alpha of 0.5 gives 0.4.
    colour.w *= owner->Alpha();
    return colour;
}

}  // namespace

// ---- PhPlaneDraw

PhPlaneDraw::PhPlaneDraw(PhWidget* owner) : PhDrawObject(owner), m_plane(&m_params) {}

PhPlaneDraw::~PhPlaneDraw() = default;

int PhPlaneDraw::DoSetParamByte(int id, uint8_t value) {
    return IsPrimParam(id) ? m_plane.SetParamByte(id, value) : m_params.SetParamByte(id, value);
}
int PhPlaneDraw::DoSetParamInt(int id, int32_t value) {
    return IsPrimParam(id) ? m_plane.SetParamInt(id, value) : m_params.SetParamInt(id, value);
}
int PhPlaneDraw::DoSetParamFloat(int id, float value) {
    return IsPrimParam(id) ? m_plane.SetParamFloat(id, value) : m_params.SetParamFloat(id, value);
}
int PhPlaneDraw::DoSetParamVector(int id, const Vector4* value) {
    // The null test has to come before the routing, because the m_params branch already reads
    // through the pointer to form &value->x.
    if (value == nullptr) return -1;
    return IsPrimParam(id) ? m_plane.SetParamVector(id, value) : m_params.SetParamVector(id, &value->x);
}

// The plane mode lives in this object, not in the primitive or in m_params, so it is picked out
// before the common routing sees the id.
int PhPlaneDraw::SetParamInt(int id, int32_t value) {
    if (id != PlaneParam::kPlaneMode) return DoSetParamInt(id, value);
    m_planeMode = value;
    return 0;
}

int PhPlaneDraw::GetParamVector(int id, Vector4* out) {
    if (out == nullptr) return -1;
    return IsPrimParam(id) ? m_plane.GetParamVector(id, out) : m_params.GetParamVector(id, &out->x);
}

// For the plane mode the result is the mode itself, not a status, so out may be null. For another
// id the result is what m_params returns.
int PhPlaneDraw::ReadPlaneMode(int id, int32_t* out) {
    if (id != PlaneParam::kPlaneMode) return m_params.GetParamInt(id, out);
    if (out != nullptr) *out = m_planeMode;
    return m_planeMode;
}

int PhPlaneDraw::OnResize(const Vector4* size) { return m_plane.SetParamVector(PrimParam::kSize, size); }

int PhPlaneDraw::SetTexture(const SurfaceRef& texture, int) {
    m_plane.m_texture = texture;
    // The bit is or-ed in, so changes already waiting on the plane are kept.
    m_plane.m_change |= PrimChange::kSizeFromTexture;
    return 0;
}

int PhPlaneDraw::GetTexture(SurfaceRef* out, int) {
    if (out == nullptr) return -1;
    *out = m_plane.m_texture;
    // A result of 1 means that out was written, even when the reference copied into it is empty.
    return 1;
}

int PhPlaneDraw::Draw() {
    // PhPlane builds its default draw object with a null owner, and OwnerColour reads through the
    // pointer, so this test must come first.
    if (m_owner == nullptr) return 0;
    const Vector4 colour = OwnerColour(m_owner);
    if ((m_planeMode == PlaneMode::kSubtract || m_planeMode == PlaneMode::kAddScaled) && m_plane.m_visible) {
        // Strictly more than half opaque: the rest of the frame blends in this plane's mode.
        if (m_owner->Colour().w * m_owner->Alpha() * m_plane.m_colour.w * m_plane.m_opacity > 0.5f) {
            // The mode is set before the plane itself is drawn. With owner alphas of 1 and 0.8, a
            // plane colour alpha of 1 and an opacity of 0.5 the product is 0.4, and the default
            // mode stays as it was.
            qorHuxSetDefaultBlendMode(m_planeMode);
        }
    }
    return m_plane.Draw(m_owner, &colour);
}

// ---- PhFramePlaneDraw

PhFramePlaneDraw::PhFramePlaneDraw(PhWidget* owner) : PhDrawObject(owner), m_frame(&m_params) {}

PhFramePlaneDraw::~PhFramePlaneDraw() = default;

// The setters of the frame follow the same split as those of PhPlaneDraw, with m_frame in the
// place of m_plane.
int PhFramePlaneDraw::DoSetParamByte(int id, uint8_t value) {
    return IsPrimParam(id) ? m_frame.SetParamByte(id, value) : m_params.SetParamByte(id, value);
}
int PhFramePlaneDraw::DoSetParamInt(int id, int32_t value) {
    return IsPrimParam(id) ? m_frame.SetParamInt(id, value) : m_params.SetParamInt(id, value);
}
int PhFramePlaneDraw::DoSetParamFloat(int id, float value) {
    return IsPrimParam(id) ? m_frame.SetParamFloat(id, value) : m_params.SetParamFloat(id, value);
}
int PhFramePlaneDraw::DoSetParamVector(int id, const Vector4* value) {
    if (value == nullptr) return -1;
    return IsPrimParam(id) ? m_frame.SetParamVector(id, value) : m_params.SetParamVector(id, &value->x);
}

int PhFramePlaneDraw::OnResize(const Vector4* size) { return m_frame.SetParamVector(PrimParam::kSize, size); }

int PhFramePlaneDraw::SetTexture(const SurfaceRef& texture, int) {
    m_frame.m_texture = texture;
    m_frame.m_change |= PrimChange::kSizeFromTexture;
    return 0;
}

// A frame has no plane mode, so unlike PhPlaneDraw::Draw it leaves the default blend mode alone.
int PhFramePlaneDraw::Draw() {
    if (m_owner == nullptr) return 0;
    const Vector4 colour = OwnerColour(m_owner);
    return m_frame.Draw(m_owner, &colour);
}
