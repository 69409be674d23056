// Image cells and 9-slice frames: widgets that draw one primitive and hand it every parameter.
#include "hux/LabelPrim.h"

namespace {

const char kPrimTypeName[] = "PhLabelPrim";
const char kDivTypeName[] = "PhLabelPrimDiv";

Vector4 OwnerColour(const PhWidget* owner) {
    Vector4 colour = owner->Colour();
    colour.w *= owner->Alpha();
    return colour;
}

// Both draw objects route alike; only the primitive differs.
template <class Prim>
int DrawPrim(Prim& prim, const PhWidget* owner) {
    if (!prim.m_texture || owner == nullptr) return 0;
    const Vector4 colour = OwnerColour(owner);
    return prim.Draw(owner, &colour);
}

template <class Prim>
int TakeTexture(Prim& prim, const SurfaceRef& texture) {
    prim.m_texture = texture;
    prim.m_change |= PrimChange::kSizeFromTexture;
    return 0;
}

template <class Prim>
int CopyTexture(Prim& prim, SurfaceRef* out) {
    if (out == nullptr) return -1;
    *out = prim.m_texture;
    return 0;
}

}  // namespace

// ---- PhLabelPrimDraw

PhLabelPrimDraw::PhLabelPrimDraw(PhWidget* owner) : PhDrawObject(owner), m_plane(&m_params) {}
PhLabelPrimDraw::~PhLabelPrimDraw() = default;

int PhLabelPrimDraw::SetParamByte(int id, uint8_t value) { return m_plane.SetParamByte(id, value); }
int PhLabelPrimDraw::SetParamInt(int id, int32_t value) { return m_plane.SetParamInt(id, value); }
int PhLabelPrimDraw::SetParamFloat(int id, float value) { return m_plane.SetParamFloat(id, value); }
int PhLabelPrimDraw::SetParamVector(int id, const Vector4* value) { return m_plane.SetParamVector(id, value); }
int PhLabelPrimDraw::GetParamByte(int id, uint8_t* out) { return m_plane.GetParamByte(id, out); }
int PhLabelPrimDraw::GetParamInt(int id, int32_t* out) { return m_plane.GetParamInt(id, out); }
int PhLabelPrimDraw::GetParamFloat(int id, float* out) { return m_plane.GetParamFloat(id, out); }
int PhLabelPrimDraw::GetParamVector(int id, Vector4* out) { return m_plane.GetParamVector(id, out); }
int PhLabelPrimDraw::OnResize(const Vector4* size) { return m_plane.SetParamVector(PrimParam::kSize, size); }
int PhLabelPrimDraw::SetTexture(const SurfaceRef& texture, int) { return TakeTexture(m_plane, texture); }
int PhLabelPrimDraw::GetTexture(SurfaceRef* out, int) { return CopyTexture(m_plane, out); }
int PhLabelPrimDraw::Draw() { return DrawPrim(m_plane, m_owner); }

// ---- PhLabelPrimDivDraw

PhLabelPrimDivDraw::PhLabelPrimDivDraw(PhWidget* owner) : PhDrawObject(owner), m_frame(&m_params) {}
PhLabelPrimDivDraw::~PhLabelPrimDivDraw() = default;

int PhLabelPrimDivDraw::SetParamByte(int id, uint8_t value) { return m_frame.SetParamByte(id, value); }
int PhLabelPrimDivDraw::SetParamInt(int id, int32_t value) { return m_frame.SetParamInt(id, value); }
int PhLabelPrimDivDraw::SetParamFloat(int id, float value) { return m_frame.SetParamFloat(id, value); }
int PhLabelPrimDivDraw::SetParamVector(int id, const Vector4* value) { return m_frame.SetParamVector(id, value); }
int PhLabelPrimDivDraw::GetParamByte(int id, uint8_t* out) { return m_frame.GetParamByte(id, out); }
int PhLabelPrimDivDraw::GetParamInt(int id, int32_t* out) { return m_frame.GetParamInt(id, out); }
int PhLabelPrimDivDraw::GetParamFloat(int id, float* out) { return m_frame.GetParamFloat(id, out); }
int PhLabelPrimDivDraw::GetParamVector(int id, Vector4* out) { return m_frame.GetParamVector(id, out); }
int PhLabelPrimDivDraw::OnResize(const Vector4* size) { return m_frame.SetParamVector(PrimParam::kSize, size); }
int PhLabelPrimDivDraw::SetTexture(const SurfaceRef& texture, int) { return TakeTexture(m_frame, texture); }
int PhLabelPrimDivDraw::GetTexture(SurfaceRef* out, int) { return CopyTexture(m_frame, out); }
int PhLabelPrimDivDraw::Draw() { return DrawPrim(m_frame, m_owner); }

// ---- PhLabelPrim

PhLabelPrim::PhLabelPrim(PhWidget* parent, PhLabelPrimDraw* drawObject)
    : PhLabelPrim(parent, drawObject != nullptr ? drawObject : new PhLabelPrimDraw(nullptr), 0) {}

// drawObject is null only when the new one could not be made: the widget then has the plain
// draw object and no label draw object.
PhLabelPrim::PhLabelPrim(PhWidget* parent, PhLabelPrimDraw* drawObject, int)
    : PhWidget(parent, drawObject), m_labelDraw(drawObject) {
    m_categories |= PhCategory::kState;
}

PhLabelPrim::~PhLabelPrim() = default;

const char* PhLabelPrim::StaticTypeName() { return kPrimTypeName; }
bool PhLabelPrim::IsKindOf(const char* typeId) const {
    return typeId == kPrimTypeName || PhWidget::IsKindOf(typeId);
}
const char* PhLabelPrim::GetTypeName() const { return kPrimTypeName; }

void PhLabelPrim::SetRenderParam(RenderParam* param) {
    if (m_labelDraw != nullptr && m_drawObject == m_labelDraw) m_labelDraw->UseRenderParam(param);
}

// ---- PhLabelPrimDiv

PhLabelPrimDiv::PhLabelPrimDiv(PhWidget* parent, PhLabelPrimDivDraw* drawObject)
    : PhLabelPrimDiv(parent, drawObject != nullptr ? drawObject : new PhLabelPrimDivDraw(nullptr), 0) {}

PhLabelPrimDiv::PhLabelPrimDiv(PhWidget* parent, PhLabelPrimDivDraw* drawObject, int)
    : PhWidget(parent, drawObject), m_labelDraw(drawObject) {
    m_categories |= PhCategory::kState;
}

PhLabelPrimDiv::~PhLabelPrimDiv() = default;

const char* PhLabelPrimDiv::StaticTypeName() { return kDivTypeName; }
bool PhLabelPrimDiv::IsKindOf(const char* typeId) const {
    return typeId == kDivTypeName || PhWidget::IsKindOf(typeId);
}
const char* PhLabelPrimDiv::GetTypeName() const { return kDivTypeName; }

void PhLabelPrimDiv::SetRenderParam(RenderParam* param) {
    if (m_labelDraw != nullptr && m_drawObject == m_labelDraw) m_labelDraw->UseRenderParam(param);
}
