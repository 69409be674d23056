// The image widget: a widget that takes state events only and draws through a plane draw object.
#include "hux/Plane.h"

namespace {

const char kTypeName[] = "PhPlane";

}  // namespace

PhPlane::PhPlane(PhWidget* parent, PhDrawObject* drawObject)
    : PhWidget(parent, drawObject != nullptr ? drawObject : new PhPlaneDraw(nullptr)) {
    m_categories |= PhCategory::kState;
}

PhPlane::~PhPlane() = default;

const char* PhPlane::StaticTypeName() { return kTypeName; }
bool PhPlane::IsKindOf(const char* typeId) const { return typeId == kTypeName || PhWidget::IsKindOf(typeId); }
const char* PhPlane::GetTypeName() const { return kTypeName; }
