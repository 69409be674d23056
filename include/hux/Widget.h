// PhWidget, the node of the widget tree and the base of every widget class, and PhScene, the
// widget at the root of one page: one plane of the widget system's plane list.
//
// A widget owns its children and its draw object. Destroy only marks a widget (and its
// subtree); it stays valid, in its parent's list, until the widget system's collection pass
// deletes it after the frame. Focus runs down the chain of current children from the root.
#pragma once
#include <cstdint>

#include "hux/DrawObject.h"
#include "hux/Export.h"
#include "hux/Handler.h"
#include "hux/String.h"
#include "hux/Surface.h"
#include "hux/Vector.h"
#include "hux/VectorMath.h"

class PhCamera;
class PhScene;

namespace PhWidgetDirty {
constexpr uint32_t kLocal = 0x1;
constexpr uint32_t kWorld = 0x2;
constexpr uint32_t kRebuilt = 0x4;
}  // namespace PhWidgetDirty

// Modes of PhWidget::FindDescendant.
namespace PhFind {
constexpr int kTarget = 0;
constexpr int kHoldingChild = 1;
constexpr int kDirectChild = 2;
}  // namespace PhFind

class PhWidget : public PhDispatcher {
public:
    HUX_EXPORT PhWidget(PhWidget* parent, PhDrawObject* drawObject);
    static const char* StaticTypeName();
    HUX_EXPORT bool IsKindOf(const char* typeId) const override;
    const char* GetTypeName() const override;
    ~PhWidget() override;
    HUX_EXPORT int Destroy() override;
    HUX_EXPORT int OnFocusMove(PhEvent* event) override;
    HUX_EXPORT int OnFocusIn(PhEvent* event) override;
    PhDispatcher* GetOwnerDispatcher() override;
    HUX_EXPORT virtual int RemoveChildAt(int32_t i);
    HUX_EXPORT virtual int RemoveChild(PhWidget* child);
    HUX_EXPORT virtual int AddChild(PhWidget* child);
    // Colour components clamped to 0..1; alpha too, and with recursive set on every child.
    virtual int SetColor(const Vector4* colour);
    HUX_EXPORT virtual int SetAlpha(uint8_t recursive, float alpha);
    // Stores the size and hands it to the draw object (its OnResize result).
    HUX_EXPORT virtual int SetSize(const Vector4* size);
    HUX_EXPORT virtual int Update();
    HUX_EXPORT virtual int Draw();
    virtual int SetState(int32_t value);

    // Parameters, textures and strings go to the draw object: its result, or 0 without one
    // (-1 for the texture and string getters).
    HUX_EXPORT virtual int SetParamByte(int id, uint8_t value);
    HUX_EXPORT virtual int SetParamInt(int id, int32_t value);
    HUX_EXPORT virtual int SetParamFloat(int id, float value);
    HUX_EXPORT virtual int SetParamVector(int id, const Vector4* value);
    HUX_EXPORT virtual int SetElementParamByte(int element, int id, uint8_t value);
    HUX_EXPORT virtual int SetElementParamInt(int element, int id, int32_t value);
    HUX_EXPORT virtual int SetElementParamFloat(int element, int id, float value);
    HUX_EXPORT virtual int SetElementParamVector(int element, int id, const Vector4* value);
    HUX_EXPORT virtual int GetParamByte(int id, uint8_t* out);
    HUX_EXPORT virtual int GetParamInt(int id, int32_t* out);
    HUX_EXPORT virtual int GetParamFloat(int id, float* out);
    HUX_EXPORT virtual int GetParamVector(int id, Vector4* out);
    HUX_EXPORT virtual int GetElementParamByte(int element, int id, uint8_t* out);
    HUX_EXPORT virtual int GetElementParamInt(int element, int id, int32_t* out);
    HUX_EXPORT virtual int GetElementParamFloat(int element, int id, float* out);
    HUX_EXPORT virtual int GetElementParamVector(int element, int id, Vector4* out);
    // SetTexture and SetString update the visibility at once (shown or hidden fire in the call).
    HUX_EXPORT virtual int SetTexture(const SurfaceRef& texture, int element);
    HUX_EXPORT virtual int GetTexture(SurfaceRef* out, int element);
    HUX_EXPORT virtual int SetString(const String16& text, int element);
    HUX_EXPORT virtual int GetString(String16* out, int element);

    HUX_EXPORT virtual int Activate(PhEvent* event, int force);
    HUX_EXPORT virtual int Deactivate(uint8_t includeDescendants);
    HUX_EXPORT virtual int FocusPath();
    // Property animation of ids 0x1000001-0x1000008 (PhAnimId): 0 started or set at once, -1
    // unknown id or animations suspended. Durations and delays in milliseconds.
    HUX_EXPORT virtual int Animate(uint32_t id, uint32_t easing, const Vector4* target,
                                   float durationMs, float delayMs);

    // Lifetime and tree.
    // Deletes the destroyed widgets of the subtree; true when this widget was deleted.
    HUX_EXPORT bool CollectDestroyed();
    // Replaces (and deletes) the draw object; the new one's owner is left as it is.
    HUX_EXPORT void SetDrawObject(PhDrawObject* drawObject);
    HUX_EXPORT PhWidget* GetChildAt(int32_t i) const;
    int32_t GetChildCount() const { return m_children.Count(); }
    PhWidget* FindDescendant(PhWidget* target, int mode);
    HUX_EXPORT PhWidget* FindChildByName(const char* name, int mode);
    // Flags: PhMove. 1 moved (or child == reference), 0 not done.
    HUX_EXPORT int MoveChild(PhWidget* child, PhWidget* reference, uint32_t flags);
    // Marks the cached draw collections of the scene's cameras stale.
    HUX_EXPORT void InvalidateScene();

    // Transforms. Setters only mark; UpdateTransform rebuilds what is stale.
    HUX_EXPORT void SetPosition(const Vector4* position, PhWidget* reference);
    HUX_EXPORT static Vector4* ConvertPosition(Vector4* out, PhWidget* from, PhWidget* to,
                                               const Vector4* point);
    HUX_EXPORT void SetScale(const Vector4* scale);
    // Mode 0: Euler angles applied Z, X, Y; mode 1: X, Y, Z; other modes keep the rotation.
    HUX_EXPORT void SetRotation(const Vector4* angles, PhWidget* reference, int mode);
    HUX_EXPORT Vector4* GetRotation(Vector4* out, PhWidget* other, const Vector4* unused, int mode);
    void SetRotationQuaternion(const Quaternion* rotation, PhWidget* reference);
    Quaternion* GetRotationQuaternion(Quaternion* out, PhWidget* other);
    HUX_EXPORT void LookAtWidget(PhWidget* target, const Vector4* point, PhWidget* upWidget,
                                 const Vector4* upPoint);
    void LookAt(const Vector4* point, const Vector4* upPoint);
    void SetDirection(const Vector4* forward, const Vector4* up, PhWidget* reference);
    void InvalidateTransform(uint32_t kind);
    HUX_EXPORT const Matrix4* UpdateTransform();

    // Per frame.
    // Fires shown (0x2000C) or hidden (0x2000D) when the draw object's readiness changed.
    void UpdateVisibility();
    using PhHandler::ResumeAnimations;
    using PhHandler::SuspendAnimations;
    HUX_EXPORT void SuspendAnimations(uint8_t recursive);
    HUX_EXPORT void ResumeAnimations(uint8_t recursive);
    void AdvanceAnimationsTree();
    void RunAnimationCallbacksTree();

    // Focus.
    PhWidget* MoveFocus(int direction);

    // Colour as bytes: red in bits 0-7, green, blue, alpha in bits 24-31.
    void SetColorPacked(uint32_t rgba);
    uint32_t GetColorPacked() const;
    // Fades of the alpha (animation 0x1000003): a fade-in shows the widget first, a fade-out
    // hides it (and with hideChildren its children) when it ends.
    HUX_EXPORT int FadeIn(uint8_t alsoChildren, uint32_t easing, float durationMs);
    HUX_EXPORT int FadeOut(uint8_t hideChildren, uint32_t easing, float durationMs);

    PhWidget* Parent() const { return m_parent; }
    PhScene* Scene() const { return m_scene; }
    PhDrawObject* DrawObject() const { return m_drawObject; }
    uint32_t DirtyBits() const { return m_dirty; }
    void ClearDirtyBits(uint32_t bits) { m_dirty &= ~bits; }
    uint32_t MirrorFlags() const { return m_mirror; }
    int32_t StateValue() const { return m_stateValue; }
    const Vector4& Colour() const { return m_colour; }
    float Alpha() const { return m_alpha; }
    const Vector4& Position() const { return m_position; }
    const Vector4& Scale() const { return m_scale; }
    const Quaternion& Rotation() const { return m_rotation; }
    const Quaternion& WorldRotation() const { return m_worldRotation; }
    const Vector4& Size() const { return m_size; }
    const Matrix4& LocalMatrix() const { return m_local; }
    const Matrix4& WorldMatrix() const { return m_world; }
    const Matrix4& InverseWorldMatrix() const { return m_inverseWorld; }

    // The builder's word: a page's scene and widgets hold the resource entry they were built from.
    void* m_userWord = nullptr;
    // Drawing flags the cameras read.
    uint8_t m_visible = 1;
    uint8_t m_childrenVisible = 1;
    uint8_t m_drawBeforeChildren = 1;
    int32_t m_drawGrouping = 0;  // PhDrawGroup
    float m_depthBias = 0.0f;

protected:
    PhWidget* m_parent;
    PhScene* m_scene = nullptr;
    PhDispatcher* m_owner = nullptr;
    Vector<PhWidget*> m_children;
    PhDrawObject* m_drawObject;
    int32_t m_stateValue = 0;
    uint8_t m_destroying = 0;  // within Destroy: a listener's Destroy of this widget returns
    uint32_t m_mirror = 0;
    uint32_t m_dirty = 0;
    float m_alpha = 1.0f;
    Vector4 m_colour = {1, 1, 1, 1};
    Vector4 m_position = {0, 0, 0, 1};
    Vector4 m_scale = {1, 1, 1, 1};
    Quaternion m_rotation = {0, 0, 0, 1};
    Quaternion m_worldRotation = {0, 0, 0, 1};
    Matrix4 m_local;
    Matrix4 m_world;
    Matrix4 m_inverseWorld;
    Vector4 m_size = {0, 0, 0, 1};
};

// Flags of PhWidget::MoveChild.
namespace PhMove {
constexpr uint32_t kToFront = 0x10;
constexpr uint32_t kAfter = 0x20;
constexpr uint32_t kDirectOnly = 0x100;
}  // namespace PhMove

// Draw grouping modes: a widget of mode 3 or 4 and its subtree draw in a group of their own,
// after (3) or before (4) the ordinary widgets of the scene.
namespace PhDrawGroup {
constexpr int32_t kNormal = 0;
constexpr int32_t kAfter = 3;
constexpr int32_t kBefore = 4;
}  // namespace PhDrawGroup

class PhScene : public PhWidget {
public:
    HUX_EXPORT PhScene();
    HUX_EXPORT static const char* StaticTypeName();
    HUX_EXPORT bool IsKindOf(const char* typeId) const override;
    const char* GetTypeName() const override;
    ~PhScene() override;
    int OnKeyEvent(PhEvent* event) override;
    int OnSystemEvent(PhEvent* event) override;

    HUX_EXPORT PhCamera* GetCamera(int32_t i) const;
    // Sets the re-sort flag of every registered camera.
    void InvalidateCameras();
    int32_t GetCameraCount() const { return m_cameras.Count(); }
    void AddCamera(PhCamera* camera);
    int RemoveCamera(PhCamera* camera);
    int RemoveCameraAt(int32_t i);

    void UpdatePlane();
    void Render();

    uint32_t m_layerMask = 1;
    uint32_t m_coverMask = 0;

protected:
    Vector<PhCamera*> m_cameras;
};

// Callback ids fired on a scene.
namespace PhSceneCallback {
constexpr uint32_t kCancel = 0x80001;
constexpr uint32_t kContextMenu = 0x80002;
constexpr uint32_t kActivate = 0x80003;
constexpr uint32_t kDeactivate = 0x80004;
constexpr uint32_t kSystem = 0x80005;
constexpr uint32_t kRender = 0x80006;
}  // namespace PhSceneCallback
