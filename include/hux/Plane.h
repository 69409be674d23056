// PhPlane, the image widget: one textured quad drawn through its draw object. Its default draw
// object, PhPlaneDraw, holds a plane primitive and a plane mode; PhFramePlaneDraw holds a 9-slice
// frame primitive instead and is given to planes that show framed images.
//
// A draw object owns its primitive and the primitive's texture reference; the widget owns the
// draw object. Both primitives draw with the draw object's own render parameters.
#pragma once
#include <cstdint>

#include "hux/DrawObject.h"
#include "hux/Export.h"
#include "hux/Prim.h"
#include "hux/Widget.h"

// Parameter 25: the plane mode of a PhPlaneDraw.
namespace PlaneParam {
constexpr int kPlaneMode = 25;
constexpr int kFirstPrimParam = PrimParam::kVisible;
constexpr int kLastPrimParam = PrimParam::kEdgeMode;
}  // namespace PlaneParam

// Plane modes: 3 and 9 make a plane drawn more than half opaque switch the frame's default blend
// mode to themselves; 10, the default, and every other value change nothing.
namespace PlaneMode {
constexpr int32_t kSubtract = 3;
constexpr int32_t kAddScaled = 9;
constexpr int32_t kDefault = 10;
}  // namespace PlaneMode

class PhPlaneDraw : public PhDrawObject {
public:
    explicit PhPlaneDraw(PhWidget* owner = nullptr);
    ~PhPlaneDraw() override;

    // Ids 13 to 26 go to the plane, every other id to the render parameters.
    int DoSetParamByte(int id, uint8_t value) override;
    int DoSetParamInt(int id, int32_t value) override;
    int DoSetParamFloat(int id, float value) override;
    int DoSetParamVector(int id, const Vector4* value) override;
    // Takes id 25 (the plane mode) before the routing.
    int SetParamInt(int id, int32_t value) override;
    int GetParamVector(int id, Vector4* out) override;
    int OnResize(const Vector4* size) override;
    // Any element sets the plane's texture; the size taken from the texture is recomputed.
    int SetTexture(const SurfaceRef& texture, int element) override;
    // 1, out holding the plane's texture (empty without one); -1 for a null out.
    int GetTexture(SurfaceRef* out, int element) override;
    int Draw() override;
    // Id 25: the plane mode as the result (also stored in out); other ids read the render
    // parameters. The only way to read the mode: GetParamInt(25) answers -1.
    virtual int ReadPlaneMode(int id, int32_t* out);

    PhPlanePrim* Plane() { return &m_plane; }
    int32_t PlaneModeValue() const { return m_planeMode; }

protected:
    PhPlanePrim m_plane;
    int32_t m_planeMode = PlaneMode::kDefault;
};

// The framed image's draw object. Its class table is part of the exported interface; it is
// built through its constructor, inside the framework as in a plug-in.
class HUX_EXPORT PhFramePlaneDraw : public PhDrawObject {
public:
    HUX_EXPORT explicit PhFramePlaneDraw(PhWidget* owner = nullptr);
    HUX_HIDDEN ~PhFramePlaneDraw() override;

    // Ids 13 to 26 go to the frame (26 is its edge mode), every other id to the render
    // parameters.
    HUX_HIDDEN int DoSetParamByte(int id, uint8_t value) override;
    HUX_HIDDEN int DoSetParamInt(int id, int32_t value) override;
    HUX_HIDDEN int DoSetParamFloat(int id, float value) override;
    HUX_HIDDEN int DoSetParamVector(int id, const Vector4* value) override;
    HUX_HIDDEN int OnResize(const Vector4* size) override;
    HUX_HIDDEN int SetTexture(const SurfaceRef& texture, int element) override;
    HUX_HIDDEN int Draw() override;

    PhFramePrim* Frame() { return &m_frame; }

protected:
    PhFramePrim m_frame;
};

class PhPlane : public PhWidget {
public:
    // A null draw object gives a PhPlaneDraw in mode 10.
    HUX_EXPORT PhPlane(PhWidget* parent, PhDrawObject* drawObject);
    HUX_EXPORT static const char* StaticTypeName();
    HUX_EXPORT bool IsKindOf(const char* typeId) const override;
    const char* GetTypeName() const override;
    ~PhPlane() override;
};
