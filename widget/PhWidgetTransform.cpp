// Transforms, searches and moves of the widget tree. (Being built.)
#include "hux/Widget.h"

Vector4* PhWidget::ConvertPosition(Vector4* out, PhWidget* from, PhWidget*, const Vector4*) {
    *out = from->m_position;
    return out;
}
PhWidget* PhWidget::FindChildByName(const char*, int) { return nullptr; }
Vector4* PhWidget::GetRotation(Vector4* out, PhWidget*, const Vector4*, int) { return out; }
void PhWidget::InvalidateScene() {}
void PhWidget::LookAtWidget(PhWidget*, const Vector4*, PhWidget*, const Vector4*) {}
int PhWidget::MoveChild(PhWidget*, PhWidget*, uint32_t) { return 0; }
void PhWidget::SetPosition(const Vector4* position, PhWidget*) { m_position = *position; }
void PhWidget::SetRotation(const Vector4*, PhWidget*, int) {}
void PhWidget::SetScale(const Vector4* scale) { m_scale = *scale; }
void PhWidget::SuspendAnimations(uint8_t) { PhHandler::SuspendAnimations(); }
void PhWidget::ResumeAnimations(uint8_t) { PhHandler::ResumeAnimations(); }
const Matrix4* PhWidget::UpdateTransform() { return &m_world; }
