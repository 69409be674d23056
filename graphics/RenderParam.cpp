/*
 * Packs render settings into a few bit-field words and turns them into graphics engine state when
 * something is drawn. The integer parameters read and write fields of those words without touching
 * the engine; Apply decodes them, and the texture variants call it before binding a texture. The
 * default blend mode is shared by all objects and looked up at Apply, so changing it affects later
 * draws only.
 */
#include "hux/RenderParam.h"

#include "graphics/Gu.h"

namespace {

constexpr int kStateCullFace = 5;
constexpr int kStateTexture = 9;

// Mode word bits.
constexpr uint32_t kTexFunctionBit = 0x1;
constexpr uint32_t kColourOnlyBit = 0x10;
constexpr uint32_t kWrapGivenBit = 0x100;
constexpr uint32_t kClampUBit = 0x1000;
constexpr uint32_t kClampVBit = 0x2000;
constexpr uint32_t kClampBothBit = 0x4000;
constexpr uint32_t kCullFront0Bit = 0x10000;
constexpr uint32_t kCullFront1Bit = 0x20000;
constexpr uint32_t kCullingField = 0xF0000;

// Texture filter bits (parameter 9).
constexpr uint32_t kLinearMagnify = 0x1;
constexpr uint32_t kLinearMinify = 0x10;
constexpr uint32_t kLinearMipmap = 0x100;
constexpr uint32_t kNoMipmap = 0x200;

int s_defaultBlendMode = 9;
RenderParam s_defaultParam;
RenderParam s_additiveParam;

struct BlendRow {
    int operation;
    int source;
    int destination;
    uint32_t sourceFix;
    uint32_t destinationFix;
};

// Modes without a case of their own share the last row. That includes kUseDefault, should it ever
// be set as the default mode itself.
BlendRow BlendRowOf(int mode) {
    switch (mode) {
        case RenderBlend::kAdd: return {0, 2, 10, 0, 0xFFFFFFFF};
        case RenderBlend::kSubtract: return {2, 2, 10, 0, 0xFFFFFFFF};
        case RenderBlend::kReplace: return {0, 10, 0, 0, 0};
        case RenderBlend::kAddScaled: return {2, 1, 10, 0, 0xFFFFFFFF};
        default: return {0, 2, 3, 0, 0};
    }
}

}  // namespace

int RenderParam::SetParamInt(int id, int value) {
    uint32_t v = static_cast<uint32_t>(value);
    switch (id) {
        // The value lands directly on the culling bits: 1 sets kCullFront0Bit and 2 sets
        // kCullFront1Bit. The rest of the mode word is kept.
        case RenderParamId::kCulling: m_mode = (m_mode & ~kCullingField) | ((v & 0xF) << 16); return 0;
        case RenderParamId::kBlendMode: m_blend = (m_blend & ~0xFFFFu) | (v & 0xFFFF); return 0;
        case RenderParamId::kFilterLow: m_filter = (m_filter & ~0xFFu) | (v & 0xFF); return 0;
        case RenderParamId::kFilterHigh: m_filter = (m_filter & ~0xFF00u) | ((v & 0xFF) << 8); return 0;
        // The texture filter takes the upper half of the word, above the two byte-sized filter
        // fields: 0x11 is stored as 0x00110000.
        case RenderParamId::kTextureFilter: m_filter = (m_filter & 0xFFFFu) | ((v & 0xFFFF) << 16); return 0;
        // Ids in range without an integer field are accepted and ignored; only those past the last
        // one fail.
        default: return id > RenderParamId::kLast ? -1 : 0;
    }
}

int RenderParam::GetParamInt(int id, int* value) const {
    switch (id) {
        case RenderParamId::kCulling: *value = static_cast<int>((m_mode >> 16) & 0xF); return 0;
        case RenderParamId::kBlendMode: *value = static_cast<int>(m_blend & 0xFFFF); return 0;
        case RenderParamId::kFilterLow: *value = static_cast<int>(m_filter & 0xFF); return 0;
        case RenderParamId::kFilterHigh: *value = static_cast<int>((m_filter >> 8) & 0xFF); return 0;
        case RenderParamId::kTextureFilter: *value = static_cast<int>(m_filter >> 16); return 0;
        // For an id in range without a field, 0 is returned and the caller's value stays as it
        // was.
        default: return id > RenderParamId::kLast ? -1 : 0;
    }
}

// There are no parameters of these other types, so every such request fails.
int RenderParam::SetParamByte(int, uint8_t) { return -1; }
int RenderParam::SetParamFloat(int, float) { return -1; }
int RenderParam::SetParamVector(int, const float*) { return -1; }
int RenderParam::GetParamByte(int, uint8_t*) const { return -1; }
int RenderParam::GetParamFloat(int, float*) const { return -1; }
int RenderParam::GetParamVector(int, float*) const { return -1; }

void RenderParam::Apply() const {
    uint32_t filter = m_filter >> 16;
    int minify;
    if (filter & kLinearMinify) {
        // The mipmap bits choose within the linear or nearest group, and kLinearMipmap wins over
        // kNoMipmap: filter 0x210 gives 1, and 0x310 gives 7.
        minify = (filter & kLinearMipmap) ? 7 : (filter & kNoMipmap) ? 1 : 5;
    } else {
        minify = (filter & kLinearMipmap) ? 6 : (filter & kNoMipmap) ? 0 : 4;
    }
    qorGuTexFilter(minify, static_cast<int>(filter & kLinearMagnify));
    qorGuTexFunc(static_cast<int>(m_mode & kTexFunctionBit), (m_mode & kColourOnlyBit) ? 0 : 1);

    int mode = static_cast<int>(m_blend & 0xFFFF);
    // Resolved here and not when the parameter is set, so m_blend still says that the default is
    // wanted.
    if (mode == RenderBlend::kUseDefault) mode = s_defaultBlendMode;
    BlendRow row = BlendRowOf(mode);
    qorGuBlendFunc(row.operation, row.source, row.destination, row.sourceFix, row.destinationFix);

    // Unless kWrapGivenBit is set, the clamp bits are ignored.
    if (!(m_mode & kWrapGivenBit)) {
        qorGuTexWrap(0, 0);
    } else if (m_mode & kClampBothBit) {
        qorGuTexWrap(1, 1);
    } else if (m_mode & kClampUBit) {
        qorGuTexWrap(1, 0);
    } else if (m_mode & kClampVBit) {
        qorGuTexWrap(0, 1);
    }

    // With both culling bits set, the first one decides.
    if (m_mode & kCullFront0Bit) {
        qorGuFrontFace(0);
        qorGuEnable(kStateCullFace);
    } else if (m_mode & kCullFront1Bit) {
        qorGuFrontFace(1);
        qorGuEnable(kStateCullFace);
    } else {
        qorGuDisable(kStateCullFace);
    }
}

// Returns 1 only when a texture is bound. Otherwise texturing is switched off, so that an earlier
// texture does not show up on this primitive.
int RenderParam::ApplyWithTexture(const SurfaceRef& texture, const float* uv) const {
    Apply();
    if (texture && texture->BindTexture(uv[0], uv[1], uv[2], uv[3]) == 0) {
        qorGuEnable(kStateTexture);
        return 1;
    }
    qorGuDisable(kStateTexture);
    return 0;
}

int RenderParam::ApplyWithFullTexture(const SurfaceRef& texture) const {
    // Offset 0 and scale 1 cover the entire texture; a sprite picks its own part in texels
    // afterwards.
    static constexpr float kFull[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    return ApplyWithTexture(texture, kFull);
}

// Both getters return shared static objects: callers must not delete them, and a changed setting
// shows wherever they are used.
RenderParam* qorHuxGetDefaultRenderParam(void) { return &s_defaultParam; }
RenderParam* qorHuxGetAdditiveRenderParam(void) { return &s_additiveParam; }

// Returns the former mode so that the caller can put it back.
int qorHuxSetDefaultBlendMode(int mode) {
    int previous = s_defaultBlendMode;
    s_defaultBlendMode = mode;
    return previous;
}
