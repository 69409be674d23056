// The textured quad: parameters, geometry, the quad's vertex table and drawing.
#include <cstring>

#include "graphics/Gu.h"
#include "graphics/Gum.h"
#include "hux/Heap.h"
#include "hux/Prim.h"
#include "huxhost/kernel/UtilService.h"
#include "widget/ChangeWord.h"

namespace {

constexpr int kPrimitiveStrip = 4;
constexpr int kStripVertexType = 0x1E3;
constexpr int kGridVertexType = 0x183;
constexpr int kPatchTexels = 128;        // from this size on a texture is drawn as a patch
constexpr float kMinAlpha = 0.03f;
constexpr int kRotations = 4;

struct GridVertex {
    float u, v;
    float x, y, z;
};
static_assert(sizeof(GridVertex) == 20);

// Per rotation: the quad's strip, then its 4 x 4 Bezier control grid.
struct RotationBlock {
    PrimVertex strip[4];
    GridVertex grid[16];
};
// Four strip vertices of 32 bytes and sixteen grid vertices of 20 make 128 + 320 = 448 bytes.
static_assert(sizeof(RotationBlock) == 448);
constexpr size_t kVertexTableBytes = sizeof(RotationBlock) * kRotations;
static_assert(kVertexTableBytes == 1792);

// Fills one block per quarter turn. The strip keeps its corner positions and turns the texture
// coordinates, while the grid keeps its texture coordinates and turns the positions; both must
// show the same picture, because Draw picks between them by texture size alone.
void BuildVertexTable(RotationBlock* table) {
    static constexpr float kStripPos[4][2] = {{-0.5f, 0.5f}, {-0.5f, -0.5f}, {0.5f, 0.5f}, {0.5f, -0.5f}};
    static constexpr float kStripUv[kRotations][4][2] = {
        {{0, 0}, {0, 1}, {1, 0}, {1, 1}},
        {{0, 1}, {1, 1}, {0, 0}, {1, 0}},
        {{1, 1}, {1, 0}, {0, 1}, {0, 0}},
        {{1, 0}, {0, 0}, {1, 1}, {0, 1}},
    };
    static constexpr float kGrid[4] = {0.0f, 0.25f, 0.75f, 1.0f};
    for (int r = 0; r < kRotations; ++r) {
        RotationBlock& block = table[r];
        for (int i = 0; i < 4; ++i) {
            block.strip[i] = {kStripUv[r][i][0], kStripUv[r][i][1], 0.0f, 0.0f, 1.0f, kStripPos[i][0], kStripPos[i][1], 0.0f};
        }
        for (int j = 0; j < 4; ++j) {
            for (int i = 0; i < 4; ++i) {
                float x0 = kGrid[i] - 0.5f;
                float y0 = 0.5f - kGrid[j];
                // For rotation 1 the grid corner with texture coordinates 0, 1 starts at x0 =
                // -0.5, y0 = -0.5 and lands at -0.5, 0.5, the same place as the first strip vertex
                // of that rotation.
                float x = r == 0 ? x0 : r == 1 ? y0 : r == 2 ? -x0 : -y0;
                float y = r == 0 ? y0 : r == 1 ? -x0 : r == 2 ? -y0 : x0;
                block.grid[j * 4 + i] = {kGrid[i], kGrid[j], x, y, 0.0f};
            }
        }
    }
}

// The engine reads vertices only from framework memory: the read-only table is built there
// once, on the first draw.
const RotationBlock* VertexTable() {
    // The initialiser runs once, so a failed allocation stays null and Draw then reports 1 without
    // drawing.
    static RotationBlock* s_table = [] {
        auto* table = static_cast<RotationBlock*>(qorHuxMemalign(16, kVertexTableBytes));
        if (table != nullptr) BuildVertexTable(table);
        return table;
    }();
    return s_table;
}

// Turns a colour component into a byte by truncation: 0.5 gives 127.
uint32_t PackComponent(float c) {
    float v = c * 255.0f;
    // Written as a negated test so that NaN also gives 0; converting NaN to an integer is
    // undefined.
    if (!(v > 0.0f)) return 0;
    return v >= 255.0f ? 255u : static_cast<uint32_t>(v);
}

// Converts with saturation, because a float outside the integer range has no defined conversion.
// NaN gives 0.
int ToInt(float v) {
    if (!(v == v)) return 0;
    // 2147483520 is the largest float below 2 to the 31st, so everything from there on is pinned
    // to the integer limit.
    if (v >= 2147483520.0f) return INT32_MAX;
    if (v <= -2147483520.0f) return INT32_MIN;
    return static_cast<int>(v);
}

}  // namespace

PhPlanePrim::PhPlanePrim(RenderParam* param) : PhPrim(param) {}

// Combines the parent's colour, this colour and the opacity, and sets the result as the current
// drawing colour. Returns false, with no colour set, when the primitive is hidden or too
// transparent to see; callers must then skip drawing.
bool PhPlanePrim::PrepareColour(const Vector4* parentColour, bool scaleByAlpha) {
    if (!m_visible) return false;
    Vector4 colour;
    Vector4::Mul(&colour, parentColour, &m_colour);
    float alpha = colour.w * m_opacity;
    // The negated comparison rejects a NaN alpha as well.
    if (!(alpha >= kMinAlpha)) return false;
    if (scaleByAlpha) {
        int mode = 0;
        if (m_param != nullptr) m_param->GetParamInt(RenderParamId::kBlendMode, &mode);
        // In these modes the colour is scaled by alpha and alpha is squared: an alpha of 0.5
        // halves red, green and blue and becomes 0.25. The components must be scaled first, while
        // alpha still has its old value.
        if (mode == RenderBlend::kSubtract || mode == RenderBlend::kAddScaled || mode == RenderBlend::kUseDefault) {
            colour.x *= alpha;
            colour.y *= alpha;
            colour.z *= alpha;
            alpha *= alpha;
        }
    }
    // Components outside 0..1 are clamped so none spills into its neighbour.
    qorGuColor(PackComponent(colour.x) | PackComponent(colour.y) << 8 | PackComponent(colour.z) << 16 |
               PackComponent(alpha) << 24);
    return true;
}

// Called when a draw is skipped. UpdateGeometry does not run then, so the widget's transform
// change is stored in m_change for a later draw to pick up.
void PhPlanePrim::KeepChange(const PhWidget* widget) {
    if (PhWidgetTransformChanges(widget) != 0) m_change |= PrimChange::kGeometry;
}

// Works out the final size and the centre of the quad. The order matters: the texture may replace
// the size, rotation may swap it, and only then can the anchor shift by half of it.
void PhPlanePrim::PlaceGeometry(Vector4* position, Vector4* size) const {
    *position = m_position;
    *size = m_size;
    if (m_texture) {
        if (m_sizeFromTexture & 0x10) size->x = static_cast<float>(m_texture->Width());
        if (m_sizeFromTexture & 0x20) size->y = static_cast<float>(m_texture->Height());
    }
    // An odd number of quarter turns exchanges the sides: a 64 by 32 texture covers 32 by 64.
    if (m_rotation & 1) {
        float w = size->x;
        size->x = size->y;
        size->y = w;
    }
    // The quad is built around its centre, so an anchored edge is converted to a centre: position
    // 10 with width 40 gives 30. Without an anchor bit the position already is the centre, and the
    // first bit tested wins if both are set.
    if (m_anchor & 0x1) {
        position->x += size->x / 2.0f;
    } else if (m_anchor & 0x2) {
        position->x -= size->x / 2.0f;
    }
    if (m_anchor & 0x20) {
        position->y += size->y / 2.0f;
    } else if (m_anchor & 0x10) {
        position->y -= size->y / 2.0f;
    }
    if (m_anchor & 0x200) {
        position->z += size->z / 2.0f;
    } else if (m_anchor & 0x100) {
        position->z -= size->z / 2.0f;
    }
}

// Leaves the model matrix as the current one, either reloaded from m_model or rebuilt on top of
// the matrix that is current at the call. The caller therefore pushes before and pops after.
int PhPlanePrim::UpdateGeometry(const PhWidget* widget) {
    if (!(m_change & PrimChange::kGeometry) && PhWidgetTransformChanges(widget) == 0) {
        qorGumLoadMatrix(&m_model);
        return 0;
    }
    Vector4 position;
    Vector4 size;
    PlaceGeometry(&position, &size);
    // Translating before scaling keeps the position in the parent's units; in the other order it
    // would be multiplied by the size. The scale is needed because the shared table holds a quad
    // of unit size.
    qorGumTranslate(&position);
    qorGumScale(&size);
    qorGumStoreMatrix(&m_model);
    m_change &= ~PrimChange::kGeometry;
    return 0;
}

int PhPlanePrim::Draw(const PhWidget* widget, const Vector4* parentColour) {
    const RotationBlock* table = VertexTable();
    // The table is checked first, so without it no drawing colour is set either.
    if (table == nullptr || !PrepareColour(parentColour, true)) {
        KeepChange(widget);
        return 1;
    }
    float uv[4] = {m_uvOffset[0], m_uvOffset[1], m_uvScale[0], m_uvScale[1]};
    if (m_param != nullptr) m_param->ApplyWithTexture(m_texture, uv);
    qorGumPushMatrix();
    UpdateGeometry(widget);
    UtilService::WritebackDcacheRange(table, kVertexTableBytes);
    const RotationBlock& block = table[m_rotation & 3];
    if (m_texture && (m_texture->Width() >= kPatchTexels || m_texture->Height() >= kPatchTexels)) {
        // One division for every 64 texels, rounded up: 200 texels give (200 + 63) >> 6 = 4, and a
        // short side of 16 still gives 1.
        qorGuPatchDivide((m_texture->Width() + 63) >> 6, (m_texture->Height() + 63) >> 6);
        qorGuPatchPrim(kPrimitiveStrip);
        qorGumDrawBezier(kGridVertexType, 4, 4, nullptr, block.grid);
    } else {
        qorGumDrawArray(kPrimitiveStrip, kStripVertexType, 4, nullptr, block.strip);
    }
    qorGumPopMatrix();
    return 0;
}

// Draws through the sprite call in whole pixels: only the upper left corner goes through the
// matrices, so rotation and perspective do not deform the picture. Returns 0 when drawn, 1 when
// invisible and -1 when no texture could be bound.
int PhPlanePrim::DrawSprite(const PhWidget* widget, int width, int height, const Vector4* parentColour) {
    if (!PrepareColour(parentColour, false)) {
        KeepChange(widget);
        return 1;
    }
    // A result of 0 covers a missing texture too, so m_texture can be used freely below.
    if (m_param == nullptr || !m_param->ApplyWithFullTexture(m_texture)) {
        KeepChange(widget);
        return -1;
    }
    qorGumPushMatrix();
    UpdateGeometry(widget);
    Matrix4 m;
    // Reads back the full current matrix, parents included, since m_model is only private to this
    // primitive's caching.
    qorGumStoreMatrix(&m);
    Vector4 corner{-0.5f, 0.5f, 0.0f, 1.0f};
    Matrix4::TransformPoint(&corner, &m, &corner);
    float texW = static_cast<float>(m_texture->Width());
    float texH = static_cast<float>(m_texture->Height());
    qorGuSpriteMode(ToInt(texW * m_uvScale[0]), ToInt(texH * m_uvScale[1]), ToInt(m_size.x), ToInt(m_size.y));
    // Moves from a centred origin with y upwards to an upper left one with y downwards: for a 480
    // by 272 screen, the corner 10, 20 becomes 250, 116.
    qorGuDrawSprite(ToInt(corner.x) + width / 2, -ToInt(corner.y) + height / 2, ToInt(corner.z),
                    ToInt(texW * m_uvOffset[0]), ToInt(texH * m_uvOffset[1]), 0, 0);
    qorGumPopMatrix();
    return 0;
}

// All parameter methods share one scheme: ids up to kLastRenderParam go to the render parameters,
// the rest are handled here, and -1 means an unknown id or no render parameters to ask.
int PhPlanePrim::SetParamByte(int id, uint8_t value) {
    if (id <= PrimParam::kLastRenderParam) return m_param != nullptr ? m_param->SetParamByte(id, value) : -1;
    if (id != PrimParam::kVisible) return -1;
    m_visible = value;
    return 0;
}

int PhPlanePrim::GetParamByte(int id, uint8_t* value) {
    if (id <= PrimParam::kLastRenderParam) return m_param != nullptr ? m_param->GetParamByte(id, value) : -1;
    if (id != PrimParam::kVisible) return -1;
    *value = m_visible;
    return 0;
}

int PhPlanePrim::SetParamInt(int id, int value) {
    if (id <= PrimParam::kLastRenderParam) return m_param != nullptr ? m_param->SetParamInt(id, value) : -1;
    switch (id) {
        case PrimParam::kAnchor:
            m_anchor = static_cast<uint16_t>(value);
            m_change |= PrimChange::kAnchor;
            return 0;
        case PrimParam::kSizeFromTexture:
            m_sizeFromTexture = static_cast<uint8_t>(value);
            m_change |= PrimChange::kSizeFromTexture;
            return 0;
        case PrimParam::kRotation:
            // The mask keeps the value within the four blocks of the vertex table, so 5 is stored
            // as 1.
            m_rotation = value & 3;
            // A turn can swap width and height, which moves an anchored quad, so both of these are
            // marked as changed.
            m_change |= PrimChange::kAnchor | PrimChange::kSizeFromTexture;
            return 0;
        default: return -1;
    }
}

int PhPlanePrim::GetParamInt(int id, int* value) {
    if (id <= PrimParam::kLastRenderParam) return m_param != nullptr ? m_param->GetParamInt(id, value) : -1;
    switch (id) {
        case PrimParam::kAnchor: *value = m_anchor; return 0;
        case PrimParam::kSizeFromTexture: *value = m_sizeFromTexture; return 0;
        case PrimParam::kRotation: *value = m_rotation; return 0;
        default: return -1;
    }
}

int PhPlanePrim::SetParamFloat(int id, float value) {
    if (id <= PrimParam::kLastRenderParam) return m_param != nullptr ? m_param->SetParamFloat(id, value) : -1;
    if (id != PrimParam::kOpacity) return -1;
    // No change mark is needed: PrepareColour reads the opacity again at every draw.
    m_opacity = value;
    return 0;
}

int PhPlanePrim::GetParamFloat(int id, float* value) {
    if (id <= PrimParam::kLastRenderParam) return m_param != nullptr ? m_param->GetParamFloat(id, value) : -1;
    if (id != PrimParam::kOpacity) return -1;
    *value = m_opacity;
    return 0;
}

int PhPlanePrim::SetParamVector(int id, const Vector4* value) {
    if (id <= PrimParam::kLastRenderParam) {
        return m_param != nullptr ? m_param->SetParamVector(id, reinterpret_cast<const float*>(value)) : -1;
    }
    switch (id) {
        case PrimParam::kPosition:
            m_position = *value;
            m_change |= PrimChange::kPosition;
            return 0;
        case PrimParam::kSize:
            m_size = *value;
            m_change |= PrimChange::kSize;
            return 0;
        // Colour and texture window are read at every draw, so unlike position and size they leave
        // m_change alone.
        case PrimParam::kColour: m_colour = *value; return 0;
        case PrimParam::kUvOffset:
            m_uvOffset[0] = value->x;
            m_uvOffset[1] = value->y;
            return 0;
        case PrimParam::kUvScale:
            m_uvScale[0] = value->x;
            m_uvScale[1] = value->y;
            return 0;
        // Sets offset and scale together: 0.5, 0, 0.5, 1 selects the right half of the texture.
        case PrimParam::kUvWindow:
            m_uvOffset[0] = value->x;
            m_uvOffset[1] = value->y;
            m_uvScale[0] = value->z;
            m_uvScale[1] = value->w;
            return 0;
        default: return -1;
    }
}

int PhPlanePrim::GetParamVector(int id, Vector4* value) {
    if (id <= PrimParam::kLastRenderParam) {
        return m_param != nullptr ? m_param->GetParamVector(id, reinterpret_cast<float*>(value)) : -1;
    }
    switch (id) {
        case PrimParam::kPosition: *value = m_position; return 0;
        case PrimParam::kSize: *value = m_size; return 0;
        case PrimParam::kColour: *value = m_colour; return 0;
        case PrimParam::kUvOffset: *value = {m_uvOffset[0], m_uvOffset[1], 0.0f, 0.0f}; return 0;
        case PrimParam::kUvScale: *value = {m_uvScale[0], m_uvScale[1], 0.0f, 0.0f}; return 0;
        case PrimParam::kUvWindow: *value = {m_uvOffset[0], m_uvOffset[1], m_uvScale[0], m_uvScale[1]}; return 0;
        default: return -1;
    }
}
