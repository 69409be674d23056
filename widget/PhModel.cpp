// The model widget: takes state events only and forwards everything to its draw object.
#include "hux/Model.h"

#include "models/GmoModel.h"
#include "widget/PhModelDraw.h"

namespace {

// IsKindOf compares addresses, not characters, so this array's address is the type id. A caller
// has to pass StaticTypeName(); an equal string stored elsewhere does not match.
const char kTypeName[] = "PhModel";

}  // namespace

// A draw object handed in may be of another kind. It is kept as it is, and ModelDraw sorts it out
// on each call.
PhModel::PhModel(PhWidget* parent, PhDrawObject* drawObject)
    : PhWidget(parent, drawObject != nullptr ? drawObject : new PhModelDraw(nullptr)) {
    m_categories |= PhCategory::kState;
}

PhModel::~PhModel() = default;

const char* PhModel::StaticTypeName() { return kTypeName; }
bool PhModel::IsKindOf(const char* typeId) const { return typeId == kTypeName || PhWidget::IsKindOf(typeId); }
const char* PhModel::GetTypeName() const { return kTypeName; }

// The kind tag is checked before the cast because the constructor accepts any draw object. With
// another kind, or none, this gives null and the forwarding setters below do nothing and return 0.
PhModelDraw* PhModel::ModelDraw() const {
    return m_drawObject != nullptr && m_drawObject->Kind() == DrawKind::kModel ? static_cast<PhModelDraw*>(m_drawObject)
                                                                                : nullptr;
}

namespace {

GmoModel* ModelOf(PhModelDraw* draw) { return draw != nullptr ? draw->Model() : nullptr; }
GmoMotion* MotionOf(PhModelDraw* draw) { return draw != nullptr ? draw->CurrentMotion() : nullptr; }

}  // namespace

// PhModelDraw::SetModel returns 0 on each of its paths, so the result does not tell whether a copy
// could be made; GetModel does.
int PhModel::SetModel(GmoModel* model, int /*selection*/) {
    PhModelDraw* draw = ModelDraw();
    return draw != nullptr ? draw->SetModel(model) : 0;
}
GmoModel* PhModel::GetModel() const { return ModelOf(ModelDraw()); }

int PhModel::SetTexture(const SurfaceRef& texture, int slot) {
    PhModelDraw* draw = ModelDraw();
    return draw != nullptr ? draw->SetTextureImage(texture, slot) : 0;
}

// On a bad slot out keeps its old value and the result is still 0, unlike the draw object's own
// GetTexture, which answers -1.
int PhModel::GetTexture(SurfaceRef* out, int slot) {
    PhModelDraw* draw = ModelDraw();
    if (draw != nullptr && out != nullptr && IsModelSlot(slot)) *out = draw->TextureSlot(slot);
    return 0;
}

int PhModel::SetTexturePalette(const SurfaceRef& texture, int slot, float fadeTime) {
    PhModelDraw* draw = ModelDraw();
    return draw != nullptr ? draw->SetTexturePalette(texture, slot, fadeTime) : 0;
}

// Gives back the surface last set for the slot. During a fade that is already the target, not the
// blended colours on show.
int PhModel::GetTexturePalette(SurfaceRef* out, int slot) {
    PhModelDraw* draw = ModelDraw();
    if (draw != nullptr && out != nullptr && IsModelSlot(slot)) *out = draw->PaletteSlot(slot);
    return 0;
}

int PhModel::GetMotionCount() { return qorGmoModelGetMotionCount(ModelOf(ModelDraw())); }

// SelectMotion stores the motion that the frame, speed, range and loop calls below act on, so it
// must get the same index as the model.
int PhModel::SetMotion(int index, float blendTime) {
    PhModelDraw* draw = ModelDraw();
    if (draw == nullptr) return 0;
    draw->SelectMotion(index);
    qorGmoModelSetMotion(draw->Model(), index, blendTime);
    return 0;
}

int PhModel::GetCurrentMotion() { return qorGmoModelGetCurrentMotion(ModelOf(ModelDraw())); }

int PhModel::SetMotionFrame(float frame) {
    qorGmoMotionSetFrame(MotionOf(ModelDraw()), frame);
    return 0;
}
float PhModel::GetMotionFrame() { return qorGmoMotionGetFrame(MotionOf(ModelDraw())); }

int PhModel::SetMotionSpeed(float speed) {
    qorGmoMotionSetSpeed(MotionOf(ModelDraw()), speed);
    return 0;
}
float PhModel::GetMotionSpeed() { return qorGmoMotionGetSpeed(MotionOf(ModelDraw())); }

int PhModel::SetMotionFrameRange(float start, float end) {
    qorGmoMotionSetFrameRange(MotionOf(ModelDraw()), start, end);
    return 0;
}

// Either pointer may be null. Without a range, both ends read 0.
int PhModel::GetMotionFrameRange(float* start, float* end) {
    const float* range = qorGmoMotionGetFrameRange(MotionOf(ModelDraw()));
    if (start != nullptr) *start = range != nullptr ? range[0] : 0.0f;
    if (end != nullptr) *end = range != nullptr ? range[1] : 0.0f;
    return 0;
}

int PhModel::SetMotionLoop(bool loop) {
    qorGmoMotionSetLoop(MotionOf(ModelDraw()), loop);
    return 0;
}
bool PhModel::GetMotionLoop() { return qorGmoMotionGetLoop(MotionOf(ModelDraw())); }

// Only stored here; the next Draw passes it on for both patch directions.
int PhModel::SetPatchDivide(int32_t divide) {
    PhModelDraw* draw = ModelDraw();
    if (draw != nullptr) draw->m_patchDivide = divide;
    return 0;
}
// 0 means there is no model draw object; a fresh one answers 4.
int32_t PhModel::GetPatchDivide() {
    PhModelDraw* draw = ModelDraw();
    return draw != nullptr ? draw->m_patchDivide : 0;
}
