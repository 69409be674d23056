// PhWidget, the node of the widget tree and the base of every widget class, and PhScene, the
// widget at the root of one page: one plane of the widget system's plane list.
//
// A widget owns its children and its draw object. Destroy only marks a widget (and its
// subtree); it stays valid, in its parent's list, until the widget system's collection pass
// deletes it after the frame. Focus runs down the chain of current children from the root.
#pragma once
#include <cstdint>

#include "hux/Export.h"
#include "hux/Handler.h"
#include "hux/Vector.h"
#include "hux/VectorMath.h"

class PhDrawObject;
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
    HUX_EXPORT virtual int Update();
    HUX_EXPORT virtual int Activate(PhEvent* event, int force);
    HUX_EXPORT virtual int Deactivate(uint8_t includeDescendants);
    HUX_EXPORT virtual int FocusPath();

    // Deletes the destroyed widgets of the subtree; true when this widget was deleted.
    HUX_EXPORT bool CollectDestroyed();
    HUX_EXPORT PhWidget* GetChildAt(int32_t i) const;
    int32_t GetChildCount() const { return m_children.Count(); }
    PhWidget* FindDescendant(PhWidget* target, int mode);
    PhWidget* MoveFocus(int direction);
    void InvalidateTransform(uint32_t kind);

    PhWidget* Parent() const { return m_parent; }
    PhScene* Scene() const { return m_scene; }
    uint32_t DirtyBits() const { return m_dirty; }

protected:
    PhWidget* m_parent;
    PhScene* m_scene = nullptr;
    PhDispatcher* m_owner = nullptr;
    Vector<PhWidget*> m_children;
    PhDrawObject* m_drawObject;
    int32_t m_stateValue = 0;
    int32_t m_drawGrouping = 0;
    float m_depthBias = 0.0f;
    uint8_t m_drawBeforeChildren = 1;
    uint8_t m_visible = 1;
    uint8_t m_childrenVisible = 1;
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
