// Render parameters: the render state (texture function, wrap, culling, blend mode, texture
// filter) that every primitive and draw object carries, set and read by numeric parameter id
// and turned into display-list state by Apply.
#pragma once
#include <cstdint>

#include "hux/Export.h"
#include "hux/Surface.h"

namespace RenderParamId {
constexpr int kCulling = 1;
constexpr int kBlendMode = 6;
constexpr int kFilterLow = 7;
constexpr int kFilterHigh = 8;
constexpr int kTextureFilter = 9;
constexpr int kLast = 11;
}  // namespace RenderParamId

// Blend modes of parameter 6; kUseDefault stands for the global default blend mode.
namespace RenderBlend {
constexpr int kAdd = 2;
constexpr int kSubtract = 3;
constexpr int kReplace = 7;
constexpr int kAddScaled = 9;
constexpr int kUseDefault = 10;
}  // namespace RenderBlend

class RenderParam {
public:
    RenderParam() = default;
    virtual ~RenderParam() = default;

    // Integer parameters 1, 6, 7, 8 and 9; each value is masked to its field. 0 for ids up to
    // 11 (those without a field store nothing), -1 above.
    HUX_EXPORT int SetParamInt(int id, int value);
    HUX_EXPORT int GetParamInt(int id, int* value) const;
    // Render parameters have no byte, float or vector parameters: always -1.
    HUX_EXPORT int SetParamByte(int id, uint8_t value);
    HUX_EXPORT int SetParamFloat(int id, float value);
    HUX_EXPORT int SetParamVector(int id, const float* value);
    HUX_EXPORT int GetParamByte(int id, uint8_t* value) const;
    HUX_EXPORT int GetParamFloat(int id, float* value) const;
    HUX_EXPORT int GetParamVector(int id, float* value) const;

    // Writes filter, texture function, blend function, wrap and culling into the current list.
    void Apply() const;
    // Apply, then binds the texture with the UV window {offset u, v, scale u, v}; 1 when bound.
    HUX_EXPORT int ApplyWithTexture(const SurfaceRef& texture, const float* uv) const;
    int ApplyWithFullTexture(const SurfaceRef& texture) const;

    // Bit 0 would select texture function 1, which the engine runs as decal: the fragment's
    // alpha, not the texture's, would reach the blend and every glyph and icon would draw as an
    // opaque box. Everything draws modulated (function 0) with the texture's alpha by default.
    uint32_t m_mode = 0;
    uint32_t m_blend = 1;
    uint32_t m_filter = 0x01110140;
    uint32_t m_fifth = 0;
};

extern "C" {
HUX_EXPORT RenderParam* qorHuxGetDefaultRenderParam(void);
HUX_EXPORT RenderParam* qorHuxGetAdditiveRenderParam(void);
// Returns the previous global default blend mode (9 at load).
HUX_EXPORT int qorHuxSetDefaultBlendMode(int mode);
}
