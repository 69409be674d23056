// Transforms, searches and moves of the widget tree. Setters only mark; UpdateTransform
// rebuilds the stale matrices, walking up to the scene on demand.
#include "hux/Libc.h"
#include "hux/Widget.h"
#include "widget/IndexOf.h"
#include "widget/PhSystem.h"

namespace {

constexpr Vector4 kDefaultUp = {0.0f, 1.0f, 0.0f, 0.0f};
constexpr Quaternion kIdentityRotation = {0.0f, 0.0f, 0.0f, 1.0f};
// An up point with this w asks LookAt for the default up direction.
constexpr float kDefaultUpMarker = -10.0f;

Quaternion Conjugate(const Quaternion& q) { return {-q.x, -q.y, -q.z, q.w}; }

// x, y, z negated where the mirror flags say.
void Mirror(Vector4* v, uint32_t flags) {
    if (flags & 1) v->x = -v->x;
    if (flags & 2) v->y = -v->y;
    if (flags & 4) v->z = -v->z;
}

// The rotation whose rows are s, t, f for forward d and up u; false (and q untouched) when
// the forward vector is zero or parallel to up, which gives no rotation at all.
bool LookRotation(Quaternion* q, const Vector4& d, const Vector4& u) {
    const Vector4 forward{d.x, d.y, d.z, 0.0f};
    const Vector4 up{u.x, u.y, u.z, 0.0f};
    Vector4 f, s, t;
    Vector4::Normalize3(&f, &forward);
    Vector4::Normalize3(&s, Vector4::Cross3(&s, &up, &f));
    // Normalize3 hands back a zero vector unchanged; unit vectors (and no NaN) pass.
    if (!(Vector4::Dot3(&f, &f) > 0.5f) || !(Vector4::Dot3(&s, &s) > 0.5f)) return false;
    Vector4::Cross3(&t, &f, &s);
    const Matrix4 rows{{s, t, f, kVector4UnitW}};
    Quaternion::FromMatrix(q, &rows);
    return true;
}

// The scene's index in the plane list, or the plane count when it is not there.
int32_t PlaneIndex(const PhScene* scene) {
    const int32_t count = PhSystem::GetPlaneCount();
    for (int32_t i = 0; i < count; ++i) {
        if (PhSystem::GetPlane(i) == scene) return i;
    }
    return count;
}

// Takes the scene out of the plane list only: it stays in this frame's draw snapshot, since
// it is put back at once.
void DetachPlane(const PhScene* scene) { PhSystem::RemovePlaneAt(PlaneIndex(scene)); }

bool IsScene(const PhWidget* widget) { return widget->IsKindOf(PhScene::StaticTypeName()); }

bool IsRoot(const PhWidget* widget) { return qorHuxStrcmp(widget->m_name.CStr(), "phi_manager") == 0; }

}  // namespace

// ---- searches and moves

PhWidget* PhWidget::FindChildByName(const char* name, int mode) {
    if (name == nullptr) return nullptr;
    for (int32_t i = 0; i < m_children.Count(); ++i) {
        PhWidget* child = m_children[i];
        if (child->IsDestroyed()) continue;
        if (qorHuxStrcmp(child->m_name.CStr(), name) == 0) return child;
        if (mode == PhFind::kDirectChild) continue;
        PhWidget* hit = child->FindChildByName(name, PhFind::kTarget);
        if (hit != nullptr) return mode == PhFind::kTarget ? hit : child;
    }
    return nullptr;
}

void PhWidget::InvalidateScene() {
    if (m_scene == nullptr) return;
    // While a scene is being deleted its children leave it from the widget part of its
    // destructor; by then it is no scene any more and has no cameras to tell.
    if (!IsScene(m_scene)) return;
    m_scene->InvalidateCameras();
}

int PhWidget::MoveChild(PhWidget* child, PhWidget* reference, uint32_t flags) {
    if (child == reference) return 1;
    const int mode = (flags & PhMove::kDirectOnly) ? PhFind::kDirectChild : PhFind::kHoldingChild;
    PhWidget* moving = FindDescendant(child, mode);
    const bool isRoot = IsRoot(this);
    if (reference == nullptr) {
        if (moving == nullptr) return 0;
        RemoveChild(moving);
        if (flags & PhMove::kToFront) {
            m_children.Insert(0, moving);
        } else {
            m_children.PushBack(moving);
        }
        if (isRoot && IsScene(moving)) {
            auto* scene = static_cast<PhScene*>(moving);
            DetachPlane(scene);
            if (flags & PhMove::kToFront) {
                PhSystem::InsertPlane(scene, 0);
            } else {
                PhSystem::AddPlane(scene);
            }
        }
        InvalidateScene();
        return 1;
    }
    if (moving == nullptr) {
        if ((flags & PhMove::kDirectOnly) || m_parent == nullptr) return 0;
        return m_parent->MoveChild(child, reference, flags);
    }
    PhWidget* target = FindDescendant(reference, mode);
    if (target == nullptr) {
        if ((flags & PhMove::kDirectOnly) || m_parent == nullptr) return 0;
        return m_parent->MoveChild(this, reference, flags);
    }
    if (moving == target) {
        // Both lie in one branch: their order is decided inside it. A widget has no place
        // before or after its own descendant or ancestor.
        if (moving == child || moving == reference) return 0;
        return moving->MoveChild(child, reference, flags);
    }
    RemoveChild(moving);
    int32_t at = IndexOf(m_children, target);
    if (at < 0) at = m_children.Count();
    if ((flags & PhMove::kAfter) && at < m_children.Count()) ++at;
    m_children.Insert(at, moving);
    if (isRoot && IsScene(moving) && IsScene(target)) {
        auto* scene = static_cast<PhScene*>(moving);
        DetachPlane(scene);
        const int32_t i = PlaneIndex(static_cast<PhScene*>(target));
        PhSystem::InsertPlane(scene, (flags & PhMove::kAfter) ? i + 1 : i);
    }
    InvalidateScene();
    return 1;
}

// ---- transforms

void PhWidget::InvalidateTransform(uint32_t kind) {
    if (m_dirty & kind) return;  // the subtree is marked already
    m_dirty |= kind;
    if (kind == PhWidgetDirty::kLocal) {
        InvalidateTransform(PhWidgetDirty::kWorld);
        return;
    }
    for (int32_t i = 0; i < m_children.Count(); ++i) m_children[i]->InvalidateTransform(PhWidgetDirty::kWorld);
}

const Matrix4* PhWidget::UpdateTransform() {
    if (m_dirty & PhWidgetDirty::kLocal) {
        Vector4 p = m_position;
        Mirror(&p, m_mirror);
        Quaternion::Normalize(&m_rotation, &m_rotation);
        // Row vectors: scale, then rotation, then translation; the scale multiplies the
        // rotation's rows and the translation is the last row.
        Matrix4 r;
        Quaternion::ToMatrix(&r, &m_rotation);
        Vector4::Scale(&m_local.m[0], &r.m[0], m_scale.x);
        Vector4::Scale(&m_local.m[1], &r.m[1], m_scale.y);
        Vector4::Scale(&m_local.m[2], &r.m[2], m_scale.z);
        m_local.m[3] = {p.x, p.y, p.z, 1.0f};
        m_dirty = (m_dirty & ~PhWidgetDirty::kLocal) | PhWidgetDirty::kRebuilt;
    }
    if (m_dirty & PhWidgetDirty::kWorld) {
        // Scenes, the root and widgets outside any scene are their own world.
        if (m_scene == nullptr || m_scene == this || m_parent == nullptr) {
            m_world = m_local;
            m_worldRotation = m_rotation;
        } else {
            Matrix4::Multiply(&m_world, m_parent->UpdateTransform(), &m_local);
            Quaternion::Multiply(&m_worldRotation, &m_parent->m_worldRotation, &m_rotation);
        }
        Matrix4::InverseOrthogonal(&m_inverseWorld, &m_world);
        m_dirty = (m_dirty & ~PhWidgetDirty::kWorld) | PhWidgetDirty::kRebuilt;
    }
    return &m_world;
}

Vector4* PhWidget::ConvertPosition(Vector4* out, PhWidget* from, PhWidget* to, const Vector4* point) {
    if (from == nullptr) {
        *out = point != nullptr ? *point : kVector4UnitW;
        return out;
    }
    if (to == nullptr) {
        *out = from->m_position;
        return out;
    }
    from->UpdateTransform();
    to->UpdateTransform();
    Vector4 p = point != nullptr ? *point : kVector4UnitW;
    Mirror(&p, from->m_mirror);
    p.w = 1.0f;
    Matrix4 m;
    Matrix4::Multiply(&m, &to->m_inverseWorld, &from->m_world);
    Matrix4::Transform4(out, &m, &p);
    Mirror(out, to->m_mirror);
    return out;
}

void PhWidget::SetPosition(const Vector4* position, PhWidget* reference) {
    if (reference == nullptr) {
        m_position = *position;
    } else {
        ConvertPosition(&m_position, reference, m_parent, position);
    }
    InvalidateTransform(PhWidgetDirty::kLocal);
}

void PhWidget::SetScale(const Vector4* scale) {
    m_scale = *scale;
    InvalidateTransform(PhWidgetDirty::kLocal);
}

void PhWidget::SetRotation(const Vector4* angles, PhWidget* reference, int mode) {
    if (mode == 0 || mode == 1) {
        Vector4 relative;
        if (reference != nullptr) angles = reference->GetRotation(&relative, m_parent, nullptr, mode);
        if (mode == 0) {
            Quaternion::FromEulerZXY(&m_rotation, angles);
        } else {
            Quaternion::FromEulerXYZ(&m_rotation, angles);
        }
    }
    InvalidateTransform(PhWidgetDirty::kLocal);
}

Vector4* PhWidget::GetRotation(Vector4* out, PhWidget* other, const Vector4*, int mode) {
    Quaternion q = m_rotation;
    if (other != nullptr) {
        UpdateTransform();
        other->UpdateTransform();
        const Quaternion inverse = Conjugate(other->m_worldRotation);
        Quaternion::Multiply(&q, &inverse, &m_worldRotation);
    }
    return mode == 1 ? Quaternion::ToEulerXYZ(out, &q) : Quaternion::ToEulerZXY(out, &q);
}

void PhWidget::SetRotationQuaternion(const Quaternion* rotation, PhWidget* reference) {
    if (reference != nullptr) {
        reference->GetRotationQuaternion(&m_rotation, m_parent);
    } else {
        Quaternion::Normalize(&m_rotation, rotation);
    }
    InvalidateTransform(PhWidgetDirty::kLocal);
}

Quaternion* PhWidget::GetRotationQuaternion(Quaternion* out, PhWidget* other) {
    if (other == nullptr) {
        *out = m_rotation;
        return out;
    }
    UpdateTransform();
    other->UpdateTransform();
    const Quaternion inverse = Conjugate(other->m_worldRotation);
    Quaternion q;
    Quaternion::Multiply(&q, &inverse, &m_worldRotation);
    return Quaternion::Normalize(out, &q);
}

void PhWidget::LookAtWidget(PhWidget* target, const Vector4* point, PhWidget* upWidget, const Vector4* upPoint) {
    if (target == nullptr) return;
    Vector4 forward, up = kDefaultUp;
    Vector4::Sub(&forward, ConvertPosition(&forward, target, m_parent, point), &m_position);
    if (upWidget != nullptr) Vector4::Sub(&up, ConvertPosition(&up, upWidget, m_parent, upPoint), &m_position);
    LookRotation(&m_rotation, forward, up);
    InvalidateTransform(PhWidgetDirty::kLocal);
    StopAnimation(PhAnimId::kRotation);
}

void PhWidget::LookAt(const Vector4* point, const Vector4* upPoint) {
    Vector4 forward, up = kDefaultUp;
    Vector4::Sub(&forward, point != nullptr ? point : &kVector4UnitW, &m_position);
    if (upPoint != nullptr && upPoint->w != kDefaultUpMarker) Vector4::Sub(&up, upPoint, &m_position);
    LookRotation(&m_rotation, forward, up);
    InvalidateTransform(PhWidgetDirty::kLocal);
    StopAnimation(PhAnimId::kRotation);
}

void PhWidget::SetDirection(const Vector4* forward, const Vector4* up, PhWidget* reference) {
    Vector4 f = *forward, u = *up;
    if (reference != nullptr) {
        UpdateTransform();
        reference->UpdateTransform();
        const Quaternion inverse = Conjugate(m_worldRotation);
        Quaternion q;
        Quaternion::Multiply(&q, &inverse, &reference->m_worldRotation);
        Matrix4 r;
        Quaternion::ToMatrix(&r, &q);
        Matrix4::Transform(&f, &r, &f, 0.0f);
        Matrix4::Transform(&u, &r, &u, 0.0f);
    }
    LookRotation(&m_rotation, f, u);
    InvalidateTransform(PhWidgetDirty::kLocal);
    StopAnimation(PhAnimId::kRotation);
}

// ---- per frame

int PhWidget::Update() {
    PurgeRemovedCallbacks();
    UpdateVisibility();
    UpdateTransform();
    // By index: a child's listeners may add or remove its siblings.
    for (int32_t i = 0; i < m_children.Count(); ++i) m_children[i]->Update();
    UpdateCapture();
    return 0;
}

void PhWidget::SuspendAnimations(uint8_t recursive) {
    PhHandler::SuspendAnimations();
    if (!recursive) return;
    for (int32_t i = 0; i < m_children.Count(); ++i) m_children[i]->SuspendAnimations(recursive);
}

void PhWidget::ResumeAnimations(uint8_t recursive) {
    PhHandler::ResumeAnimations();
    if (!recursive) return;
    for (int32_t i = 0; i < m_children.Count(); ++i) m_children[i]->ResumeAnimations(recursive);
}

void PhWidget::AdvanceAnimationsTree() {
    if (m_destroyed) return;
    AdvanceAnimations();
    for (int32_t i = 0; i < m_children.Count(); ++i) m_children[i]->AdvanceAnimationsTree();
}

void PhWidget::RunAnimationCallbacksTree() {
    if (m_destroyed) return;
    // A callback may destroy this widget: its children then stop at their own flag.
    RunAnimationCallbacks();
    for (int32_t i = 0; i < m_children.Count(); ++i) m_children[i]->RunAnimationCallbacksTree();
}

// ---- packed colour

namespace {

uint32_t ColourByte(float c) {
    if (!(c > 0.0f)) return 0;  // also NaN
    if (c >= 1.0f) return 255;
    return static_cast<uint32_t>(c * 255.0f);
}

}  // namespace

void PhWidget::SetColorPacked(uint32_t rgba) {
    const Vector4 colour{static_cast<float>(rgba & 0xFF) / 255.0f, static_cast<float>(rgba >> 8 & 0xFF) / 255.0f,
                         static_cast<float>(rgba >> 16 & 0xFF) / 255.0f, static_cast<float>(rgba >> 24) / 255.0f};
    SetColor(&colour);
    StopAnimation(PhAnimId::kColour);
}

uint32_t PhWidget::GetColorPacked() const {
    return ColourByte(m_colour.x) | ColourByte(m_colour.y) << 8 | ColourByte(m_colour.z) << 16 |
           ColourByte(m_colour.w) << 24;
}
