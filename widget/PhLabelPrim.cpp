// Image cells and 9-slice frames: widgets that draw one primitive and hand it every parameter.
#include "hux/LabelPrim.h"

namespace {

const char kPrimTypeName[] = "PhLabelPrim";
const char kDivTypeName[] = "PhLabelPrimDiv";

}  // namespace

// ---- the draw objects

template <class PrimType>
PhLabelDrawOf<PrimType>::PhLabelDrawOf(PhWidget* owner) : PhDrawObject(owner), m_prim(&m_params) {}
template <class PrimType>
PhLabelDrawOf<PrimType>::~PhLabelDrawOf() = default;

// The result of m_prim is returned unchanged, so the caller learns of an id that the primitive
// refuses.
template <class PrimType>
int PhLabelDrawOf<PrimType>::SetParamByte(int id, uint8_t value) { return m_prim.SetParamByte(id, value); }
template <class PrimType>
int PhLabelDrawOf<PrimType>::SetParamInt(int id, int32_t value) { return m_prim.SetParamInt(id, value); }
template <class PrimType>
int PhLabelDrawOf<PrimType>::SetParamFloat(int id, float value) { return m_prim.SetParamFloat(id, value); }
template <class PrimType>
int PhLabelDrawOf<PrimType>::SetParamVector(int id, const Vector4* value) {
    // A null vector is refused here with -1, before the primitive sees it.
    return value != nullptr ? m_prim.SetParamVector(id, value) : -1;
}
template <class PrimType>
int PhLabelDrawOf<PrimType>::GetParamByte(int id, uint8_t* out) { return m_prim.GetParamByte(id, out); }
template <class PrimType>
int PhLabelDrawOf<PrimType>::GetParamInt(int id, int32_t* out) { return m_prim.GetParamInt(id, out); }
template <class PrimType>
int PhLabelDrawOf<PrimType>::GetParamFloat(int id, float* out) { return m_prim.GetParamFloat(id, out); }
template <class PrimType>
int PhLabelDrawOf<PrimType>::GetParamVector(int id, Vector4* out) {
    return out != nullptr ? m_prim.GetParamVector(id, out) : -1;
}
// The widget's new size becomes the primitive's own kSize parameter.
template <class PrimType>
int PhLabelDrawOf<PrimType>::OnResize(const Vector4* size) { return m_prim.SetParamVector(PrimParam::kSize, size); }

template <class PrimType>
int PhLabelDrawOf<PrimType>::SetTexture(const SurfaceRef& texture, int) {
    m_prim.m_texture = texture;
    // The bit is ORed in, so changes already waiting in m_change are kept.
    m_prim.m_change |= PrimChange::kSizeFromTexture;
    return 0;
}

// A result of 0 says only that out was written. The texture in it may be empty, so callers such as
// PhList::SizeFrame test the reference too.
template <class PrimType>
int PhLabelDrawOf<PrimType>::GetTexture(SurfaceRef* out, int) {
    if (out == nullptr) return -1;
    *out = m_prim.m_texture;
    return 0;
}

template <class PrimType>
int PhLabelDrawOf<PrimType>::Draw() {
    // Without a texture or an owner nothing is drawn, and the result is still 0.
    if (!m_prim.m_texture || m_owner == nullptr) return 0;
    // The colour is a local copy, so the widget's own stays as it is. An opacity of 0.5 with a
    // widget alpha of 0.5 reaches the primitive as 0.25.
    Vector4 colour = m_owner->Colour();
    colour.w *= m_owner->Alpha();
    return m_prim.Draw(m_owner, &colour);
}

// The template bodies live in this source file, so other sources can link only to the instances
// made here. A further primitive type needs its own line.
template class PhLabelDrawOf<PhPlanePrim>;
template class PhLabelDrawOf<PhFramePrim>;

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
// Type names are compared by address, not by their letters, so callers have to pass the pointer
// from StaticTypeName.
bool PhLabelPrim::IsKindOf(const char* typeId) const {
    return typeId == kPrimTypeName || PhWidget::IsKindOf(typeId);
}
const char* PhLabelPrim::GetTypeName() const { return kPrimTypeName; }

void PhLabelPrim::SetRenderParam(RenderParam* param) {
    // m_labelDraw is the object given at construction. If the widget has another draw object by
    // now, the addresses differ and the call does nothing, so the remembered pointer is not used.
    if (m_labelDraw != nullptr && m_drawObject == m_labelDraw) m_labelDraw->UseRenderParam(param);
}

// ---- PhLabelPrimDiv

PhLabelPrimDiv::PhLabelPrimDiv(PhWidget* parent, PhLabelPrimDivDraw* drawObject)
    : PhLabelPrimDiv(parent, drawObject != nullptr ? drawObject : new PhLabelPrimDivDraw(nullptr), 0) {}

// The unnamed int only sets this overload apart. The public constructor picks or makes the draw
// object once and passes it here, so PhWidget and m_labelDraw get the same pointer.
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
    // As in PhLabelPrim, the parameter is passed on only while the original draw object is still
    // in place.
    if (m_labelDraw != nullptr && m_drawObject == m_labelDraw) m_labelDraw->UseRenderParam(param);
}
