/*
 * Base for drawable objects: it keeps an owner, a kind and a parameter store, and gives neutral
 * answers for the operations it does not implement. A public setter goes through its DoSet
 * counterpart to m_params, while a getter reads m_params directly. This base has a single element,
 * number 0, whose parameters are those of the object itself.
 */
#include "hux/DrawObject.h"

PhDrawObject::PhDrawObject(PhWidget* owner) : PhDrawObject(owner, DrawKind::kOther) {}

PhDrawObject::PhDrawObject(PhWidget* owner, DrawKind kind) : m_owner(owner), m_kind(kind) {}

PhDrawObject::~PhDrawObject() = default;

int PhDrawObject::SetOwner(PhWidget* owner) {
    m_owner = owner;
    return 0;
}

// Writes through SetParamByte and through SetElementParamByte with element 0 both arrive here, so
// this is the one place where a byte enters m_params. The int, float and vector versions are built
// the same way.
int PhDrawObject::DoSetParamByte(int id, uint8_t value) { return m_params.SetParamByte(id, value); }
int PhDrawObject::DoSetParamInt(int id, int32_t value) { return m_params.SetParamInt(id, value); }
int PhDrawObject::DoSetParamFloat(int id, float value) { return m_params.SetParamFloat(id, value); }
int PhDrawObject::DoSetParamVector(int id, const Vector4* value) {
    // The store takes a pointer to the first component. Null is passed on as null, because taking
    // the address of x through a null pointer would be undefined.
    return m_params.SetParamVector(id, value != nullptr ? &value->x : nullptr);
}

// An element other than 0 gives -1 and leaves the store unchanged; for element 0 the result is the
// store's own.
int PhDrawObject::DoSetElementParamByte(int element, int id, uint8_t value) {
    return element == 0 ? DoSetParamByte(id, value) : -1;
}
int PhDrawObject::DoSetElementParamInt(int element, int id, int32_t value) {
    return element == 0 ? DoSetParamInt(id, value) : -1;
}
int PhDrawObject::DoSetElementParamFloat(int element, int id, float value) {
    return element == 0 ? DoSetParamFloat(id, value) : -1;
}
int PhDrawObject::DoSetElementParamVector(int element, int id, const Vector4* value) {
    return element == 0 ? DoSetParamVector(id, value) : -1;
}

int PhDrawObject::SetParamByte(int id, uint8_t value) { return DoSetParamByte(id, value); }
int PhDrawObject::SetParamInt(int id, int32_t value) { return DoSetParamInt(id, value); }
int PhDrawObject::SetParamFloat(int id, float value) { return DoSetParamFloat(id, value); }
int PhDrawObject::SetParamVector(int id, const Vector4* value) { return DoSetParamVector(id, value); }
int PhDrawObject::SetElementParamByte(int element, int id, uint8_t value) {
    return DoSetElementParamByte(element, id, value);
}
int PhDrawObject::SetElementParamInt(int element, int id, int32_t value) {
    return DoSetElementParamInt(element, id, value);
}
int PhDrawObject::SetElementParamFloat(int element, int id, float value) {
    return DoSetElementParamFloat(element, id, value);
}
int PhDrawObject::SetElementParamVector(int element, int id, const Vector4* value) {
    return DoSetElementParamVector(element, id, value);
}

int PhDrawObject::GetParamByte(int id, uint8_t* out) { return m_params.GetParamByte(id, out); }
int PhDrawObject::GetParamInt(int id, int32_t* out) { return m_params.GetParamInt(id, out); }
int PhDrawObject::GetParamFloat(int id, float* out) { return m_params.GetParamFloat(id, out); }
int PhDrawObject::GetParamVector(int id, Vector4* out) {
    return m_params.GetParamVector(id, out != nullptr ? &out->x : nullptr);
}
int PhDrawObject::GetElementParamByte(int element, int id, uint8_t* out) {
    // Element reads go through the plain getter, so they see what a write to element 0 or to the
    // object stored.
    return element == 0 ? GetParamByte(id, out) : -1;
}
int PhDrawObject::GetElementParamInt(int element, int id, int32_t* out) {
    return element == 0 ? GetParamInt(id, out) : -1;
}
int PhDrawObject::GetElementParamFloat(int element, int id, float* out) {
    return element == 0 ? GetParamFloat(id, out) : -1;
}
int PhDrawObject::GetElementParamVector(int element, int id, Vector4* out) {
    return element == 0 ? GetParamVector(id, out) : -1;
}

int PhDrawObject::OnResize(const Vector4*) { return 0; }
// Textures and strings answer -1 here, and the getters leave their output untouched, so a caller
// must check the result before using it.
int PhDrawObject::SetTexture(const SurfaceRef&, int) { return -1; }
int PhDrawObject::GetTexture(SurfaceRef*, int) { return -1; }
int PhDrawObject::SetString(const String16&, int) { return -1; }
int PhDrawObject::GetString(String16*, int) { return -1; }
int PhDrawObject::ReservedSlot() { return 0; }
int PhDrawObject::AnimateParam(uint32_t, uint32_t, const Vector4*, float, float) { return 0; }
// With no resources to wait for at this level, the object counts as ready at once.
int PhDrawObject::IsReady() { return 1; }
int PhDrawObject::Draw() { return 0; }
