// Colour, alpha and what a widget forwards to its draw object.
#include "hux/Widget.h"

namespace {

const Vector4 kZero = {0, 0, 0, 0};
const Vector4 kOne = {1, 1, 1, 1};

// Out-of-range values become the nearest bound: -0.2 gives 0 and 1.5 gives 1.
float ClampUnit(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

}  // namespace

// Clamps by component, so (1.5, 0.5, -1, 1) is stored as (1, 0.5, 0, 1). A running colour
// animation is not stopped here because its own step calls this method; SetColorPacked stops it
// itself.
int PhWidget::SetColor(const Vector4* colour) {
    Vector4::Clamp(&m_colour, colour, &kZero, &kOne);
    return 0;
}

// Descendants get the same absolute value, not a product with their parent's alpha. This widget's
// own alpha animation keeps running, since its step arrives here through ApplyAlpha.
int PhWidget::SetAlpha(uint8_t recursive, float alpha) {
    m_alpha = ClampUnit(alpha);
    if (recursive) {
        // A child's listener may add or remove siblings: walk by index and re-check.
        for (int32_t i = 0; i < m_children.Count(); ++i) {
            PhWidget* child = m_children[i];
            // The child's animation is stopped after this call, or its next step would overwrite
            // the new value.
            child->SetAlpha(recursive, alpha);
            child->StopAnimation(PhAnimId::kAlpha);
        }
    }
    return 0;
}

// Like the other parameter setters, returns 0 when there is no draw object and the value is
// dropped, not kept for a later one.
int PhWidget::SetParamByte(int id, uint8_t value) {
    return m_drawObject != nullptr ? m_drawObject->SetParamByte(id, value) : 0;
}
int PhWidget::SetParamInt(int id, int32_t value) {
    return m_drawObject != nullptr ? m_drawObject->SetParamInt(id, value) : 0;
}
int PhWidget::SetParamFloat(int id, float value) {
    return m_drawObject != nullptr ? m_drawObject->SetParamFloat(id, value) : 0;
}
// The texture rectangle animation writes through here on its steps, and its start value comes from
// GetParamVector.
int PhWidget::SetParamVector(int id, const Vector4* value) {
    return m_drawObject != nullptr ? m_drawObject->SetParamVector(id, value) : 0;
}
int PhWidget::SetElementParamByte(int element, int id, uint8_t value) {
    return m_drawObject != nullptr ? m_drawObject->SetElementParamByte(element, id, value) : 0;
}
int PhWidget::SetElementParamInt(int element, int id, int32_t value) {
    return m_drawObject != nullptr ? m_drawObject->SetElementParamInt(element, id, value) : 0;
}
int PhWidget::SetElementParamFloat(int element, int id, float value) {
    return m_drawObject != nullptr ? m_drawObject->SetElementParamFloat(element, id, value) : 0;
}
int PhWidget::SetElementParamVector(int element, int id, const Vector4* value) {
    return m_drawObject != nullptr ? m_drawObject->SetElementParamVector(element, id, value) : 0;
}
// Without a draw object the parameter getters return 0 and leave *out unwritten, so set it
// beforehand if the value matters.
int PhWidget::GetParamByte(int id, uint8_t* out) {
    return m_drawObject != nullptr ? m_drawObject->GetParamByte(id, out) : 0;
}
int PhWidget::GetParamInt(int id, int32_t* out) {
    return m_drawObject != nullptr ? m_drawObject->GetParamInt(id, out) : 0;
}
int PhWidget::GetParamFloat(int id, float* out) {
    return m_drawObject != nullptr ? m_drawObject->GetParamFloat(id, out) : 0;
}
int PhWidget::GetParamVector(int id, Vector4* out) {
    return m_drawObject != nullptr ? m_drawObject->GetParamVector(id, out) : 0;
}
int PhWidget::GetElementParamByte(int element, int id, uint8_t* out) {
    return m_drawObject != nullptr ? m_drawObject->GetElementParamByte(element, id, out) : 0;
}
int PhWidget::GetElementParamInt(int element, int id, int32_t* out) {
    return m_drawObject != nullptr ? m_drawObject->GetElementParamInt(element, id, out) : 0;
}
int PhWidget::GetElementParamFloat(int element, int id, float* out) {
    return m_drawObject != nullptr ? m_drawObject->GetElementParamFloat(element, id, out) : 0;
}
int PhWidget::GetElementParamVector(int element, int id, Vector4* out) {
    return m_drawObject != nullptr ? m_drawObject->GetElementParamVector(element, id, out) : 0;
}

int PhWidget::SetTexture(const SurfaceRef& texture, int element) {
    if (m_drawObject == nullptr) return 0;
    // The result is held because UpdateVisibility must come after the change: a new texture can
    // alter readiness, and the shown or hidden callback then fires before this returns.
    const int result = m_drawObject->SetTexture(texture, element);
    UpdateVisibility();
    return result;
}
int PhWidget::GetTexture(SurfaceRef* out, int element) {
    // A missing draw object gives -1 here, unlike the 0 of the parameter getters.
    return m_drawObject != nullptr ? m_drawObject->GetTexture(out, element) : -1;
}
int PhWidget::SetString(const String16& text, int element) {
    if (m_drawObject == nullptr) return 0;
    // Same order as in SetTexture, as text can change readiness too.
    const int result = m_drawObject->SetString(text, element);
    UpdateVisibility();
    return result;
}
int PhWidget::GetString(String16* out, int element) {
    return m_drawObject != nullptr ? m_drawObject->GetString(out, element) : -1;
}
