// Draw primitives: PhPrim, the base every primitive shares (change word, render parameters,
// visibility, opacity); PhPlanePrim, a textured quad; PhFramePrim, a 9-slice frame on the same
// parameters. Parameters are set and read by numeric id. Geometry is rebuilt lazily: setters
// mark the change word and the next visible draw rebuilds and stores the model matrix.
//
// A primitive holds one reference of its texture and none of its render parameters. It is
// drawn on the frame thread, through the matrix stacks into the current display list, so the
// object itself must live in framework memory (the engine reads the frame's strips from it):
// FrameworkAllocated.
#pragma once
#include <cstdint>

#include "hux/Export.h"
#include "hux/FrameworkMemory.h"
#include "hux/RenderParam.h"
#include "hux/Surface.h"
#include "hux/VectorMath.h"

class PhWidget;

namespace PrimParam {
constexpr int kLastRenderParam = 12;
constexpr int kVisible = 13;
constexpr int kAnchor = 14;
constexpr int kSizeFromTexture = 15;
constexpr int kPosition = 16;
constexpr int kSize = 18;
constexpr int kColour = 19;
constexpr int kOpacity = 20;
constexpr int kUvOffset = 21;
constexpr int kUvScale = 22;
constexpr int kUvWindow = 23;
constexpr int kRotation = 24;
constexpr int kEdgeMode = 26;
}  // namespace PrimParam

// Geometry bits of a primitive's change word.
namespace PrimChange {
constexpr uint32_t kAnchor = 0x4000;
constexpr uint32_t kSizeFromTexture = 0x8000;
constexpr uint32_t kPosition = 0x10000;
constexpr uint32_t kSize = 0x40000;
constexpr uint32_t kEdgeMode = 0x4000000;
constexpr uint32_t kGeometry = kAnchor | kSizeFromTexture | kPosition | kSize | kEdgeMode;
}  // namespace PrimChange

class PhPrim : public FrameworkAllocated {
public:
    explicit PhPrim(RenderParam* param) : m_param(param) {}
    virtual ~PhPrim() = default;

    // The base draws nothing: 1. Inline, like the rest of the base, so that the class table is
    // made wherever a primitive is built.
    virtual int Draw(const PhWidget*, const Vector4*) { return 1; }

    uint32_t m_change = 0xFFFFFFFF;
    RenderParam* m_param;
    uint8_t m_visible = 1;
    float m_opacity = 1.0f;
};

// One vertex of vertex type 0x1E3: texture coordinates, normal, position.
struct PrimVertex {
    float u, v;
    float nx, ny, nz;
    float x, y, z;
};
static_assert(sizeof(PrimVertex) == 32);

class PhPlanePrim : public PhPrim {
public:
    HUX_EXPORT explicit PhPlanePrim(RenderParam* param);
    ~PhPlanePrim() override = default;

    // 0 when drawn, 1 when invisible or transparent.
    HUX_EXPORT int Draw(const PhWidget* widget, const Vector4* parentColour) override;
    // 0, or -1 for an id of another kind.
    HUX_EXPORT virtual int SetParamByte(int id, uint8_t value);
    HUX_EXPORT virtual int SetParamInt(int id, int value);
    HUX_EXPORT virtual int SetParamFloat(int id, float value);
    HUX_EXPORT virtual int SetParamVector(int id, const Vector4* value);
    HUX_EXPORT virtual int GetParamByte(int id, uint8_t* value);
    HUX_EXPORT virtual int GetParamInt(int id, int* value);
    HUX_EXPORT virtual int GetParamFloat(int id, float* value);
    HUX_EXPORT virtual int GetParamVector(int id, Vector4* value);
    // Loads the stored model matrix, or rebuilds it onto the current one when geometry or
    // the widget's transform changed. 0.
    HUX_EXPORT virtual int UpdateGeometry(const PhWidget* widget);
    // Draws the texture as a 2-D sprite in a viewport of w x h: 0 when drawn, 1 when not
    // visible, -1 without a texture.
    HUX_EXPORT virtual int DrawSprite(const PhWidget* widget, int width, int height,
                                      const Vector4* parentColour);

    Vector4 m_position{0.0f, 0.0f, 0.0f, 1.0f};
    Vector4 m_size{1.0f, 1.0f, 1.0f, 1.0f};
    Vector4 m_colour{1.0f, 1.0f, 1.0f, 1.0f};
    float m_uvOffset[2] = {0.0f, 0.0f};
    float m_uvScale[2] = {1.0f, 1.0f};
    uint16_t m_anchor = 0;
    uint8_t m_sizeFromTexture = 0;
    SurfaceRef m_texture;
    uint32_t m_edgeMode = 0;
    Matrix4 m_model{};
    int32_t m_rotation = 0;

protected:
    // Colour and alpha for this frame; false when not drawn. scaleByAlpha premultiplies.
    bool PrepareColour(const Vector4* parentColour, bool scaleByAlpha);
    // Keeps a skipped frame's transform change for the next drawn frame.
    void KeepChange(const PhWidget* widget);
    // Size after size-from-texture and rotation, and the position moved by the anchor bits.
    void PlaceGeometry(Vector4* position, Vector4* size) const;
};

class PhFramePrim : public PhPlanePrim {
public:
    HUX_EXPORT explicit PhFramePrim(RenderParam* param);

    int Draw(const PhWidget* widget, const Vector4* parentColour) override;
    int SetParamInt(int id, int value) override;
    int GetParamInt(int id, int* value) override;
    int UpdateGeometry(const PhWidget* widget) override;
    // Texture coordinates of the three strips from the edge mode.
    void BuildUv();

    // Top, middle and bottom strips; vertex 2i on the strip's top edge, 2i + 1 on its bottom.
    PrimVertex m_strips[3][8];
};
