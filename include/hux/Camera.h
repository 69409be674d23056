// PhCamera, the widget that draws its scene, and PhRenderTarget, where and how it draws.
//
// A camera is registered with the scene it is built in. Each rendered frame it binds its
// render target, clips to its viewport, loads its projection and view, and draws the widgets of
// its scene in draw groups. The groups are collected once and kept until something marks the
// scene (PhWidget::InvalidateScene): moving a widget needs no new collection, because world
// matrices are read when drawing. The camera's own transform is the viewer: its world matrix
// turned half a turn about y is the camera-to-world matrix, whose inverse is the view.
#pragma once
#include <cstdint>

#include "hux/Export.h"
#include "hux/Surface.h"
#include "hux/Vector.h"
#include "hux/VectorMath.h"
#include "hux/Widget.h"

// Flags of PhRenderTarget.
namespace PhRenderTargetFlags {
constexpr uint32_t kDefault = 0x2;
constexpr uint32_t kClear = 0x4;  // clear colour and stencil before drawing
}  // namespace PhRenderTargetFlags

class PhRenderTarget {
public:
    PhRenderTarget();
    PhRenderTarget(const PhRenderTarget&) = delete;
    PhRenderTarget& operator=(const PhRenderTarget&) = delete;
    virtual ~PhRenderTarget();

    // Binds the target when it is not the current surface yet, then sets the clear values
    // (and clears with PhRenderTargetFlags::kClear). 1 done, 0 without a target surface.
    int Apply();

    Vector4 m_clearColour = {0.0f, 0.0f, 0.0f, 0.0f};  // RGBA, 0..1
    SurfaceRef m_surface;
    uint32_t m_flags = PhRenderTargetFlags::kDefault;
};

class PhCamera : public PhWidget {
public:
    // Registers the camera with the parent's scene.
    explicit PhCamera(PhWidget* parent);
    static const char* StaticTypeName();
    bool IsKindOf(const char* typeId) const override;
    const char* GetTypeName() const override;
    ~PhCamera() override;

    // The view plane (width x height at distance) that fills the picture; a distance of 0 or
    // less keeps the old one.
    HUX_EXPORT void SetPerspective(float viewWidth, float viewHeight, float distance);
    void UpdateProjection();
    // The logical resolution; the camera scales itself so that it fills the picture. -1 and
    // nothing changes for a width or height below 1, else 1.
    HUX_EXPORT int SetResolution(int32_t x, int32_t y, int32_t width, int32_t height);
    // Resolution from the output in force (85 % of the picture on a TV unless full output),
    // and the main display surface as target.
    void UpdateResolution();
    // 1: use the whole picture on TV outputs.
    HUX_EXPORT void SetFullOutput(int32_t value);
    // A width x height rectangle centred in the drawing area, offset by x and y.
    HUX_EXPORT void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height);

    // Target, scissor, projection and view; false when there is nothing to draw.
    bool Prepare();
    // Collects the scene again when it was marked, then draws every group.
    void Render();
    // Marks the cached collection stale.
    void Invalidate() { m_resort = 1; }
    // Lets go of the target surface (the output is about to change).
    void DropTarget();

    PhRenderTarget* Target() { return &m_target; }
    int32_t ResolutionWidth() const { return m_resolution[2]; }
    int32_t ResolutionHeight() const { return m_resolution[3]; }
    const Matrix4& ViewMatrix() const { return m_view; }
    const Matrix4& ProjectionMatrix() const { return m_projection; }
    bool NeedsCollection() const { return m_resort != 0; }
    // Entries of the cached collection, all groups together (for tests and statistics).
    int32_t CollectedCount() const;

    uint8_t m_interlaceCorrection = 1;
    int32_t m_keepOrder = 1;   // 0: each group sorted by depth key before drawing
    int32_t m_renderMask = 7;  // 0: the camera draws nothing

private:
    struct Entry {
        PhWidget* widget;
        float depthKey;
    };
    // A draw group: its own heap object, so the list of groups can move it around.
    struct Group {
        Vector<Entry> entries;
    };

    void Collect(PhWidget* widget, Group* group);
    void AddToGroup(PhWidget* widget, Group* group);
    void DrawGroups();
    Group* NewGroup(int32_t position);
    void FreeGroups();

    int32_t m_resolution[4] = {0, 0, 0, 0};  // x, y, width, height
    float m_viewWidth = 480.0f;
    float m_viewHeight = 272.0f;
    float m_viewDistance = 500.0f;
    float m_tangent = 0.272f;
    float m_near = 10.0f;
    float m_far = 1000000.0f;
    Matrix4 m_cameraToWorld;
    Matrix4 m_view;
    Matrix4 m_projection;
    int32_t m_fullOutput = 0;
    int32_t m_viewport[4] = {0, 0, 4096, 4096};  // x, y, width, height
    PhRenderTarget m_target;
    Vector<Group*> m_groups;  // drawing order: groups of mode 4, the base group, groups of mode 3
    Group* m_baseGroup = nullptr;  // holds the ordinary widgets
    uint8_t m_resort = 1;
};
