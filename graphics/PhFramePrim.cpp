// The 9-slice frame: three strips of eight vertices whose corner cells keep the texture's
// thirds at their size while the middle stretches.
#include <algorithm>

#include "graphics/Gum.h"
#include "hux/Prim.h"
#include "huxhost/kernel/UtilService.h"
#include "widget/ChangeWord.h"

namespace {
constexpr int kPrimitiveStrip = 4;
constexpr int kStripVertexType = 0x1E3;
constexpr uint32_t kKeepColumns = 0x1;
constexpr uint32_t kKeepRows = 0x2;
constexpr uint32_t kDefaultEdgeMode = kKeepColumns | kKeepRows;
}  // namespace

PhFramePrim::PhFramePrim(RenderParam* param) : PhPlanePrim(param) {
    m_edgeMode = kDefaultEdgeMode;
    for (auto& strip : m_strips) {
        for (PrimVertex& v : strip) v = {0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f};
    }
    BuildUv();
}

// Texture coordinates depend only on the edge mode, so they are rebuilt there and not with the
// geometry. In each strip, vertex 2i lies on the upper edge and 2i + 1 on the lower edge of column
// i.
void PhFramePrim::BuildUv() {
    static constexpr float kStretchU[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    static constexpr float kKeptV[3][2] = {{0.0f, 1.0f / 3.0f}, {1.0f / 3.0f, 2.0f / 3.0f}, {2.0f / 3.0f, 1.0f}};
    static constexpr float kStretchV[3][2] = {{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}};
    for (int s = 0; s < 3; ++s) {
        const float* v = (m_edgeMode & kKeepRows) ? kKeptV[s] : kStretchV[s];
        for (int i = 0; i < 4; ++i) {
            // Kept columns give u = 0, 1/3, 2/3, 1. Stretched ones give 0, 0, 1, 1: the outer
            // cells then have no width and the middle cell shows the full texture.
            float u = (m_edgeMode & kKeepColumns) ? static_cast<float>(i) / 3.0f : kStretchU[i];
            m_strips[s][2 * i].u = u;
            m_strips[s][2 * i].v = v[0];
            m_strips[s][2 * i + 1].u = u;
            m_strips[s][2 * i + 1].v = v[1];
        }
    }
}

int PhFramePrim::SetParamInt(int id, int value) {
    if (id != PrimParam::kEdgeMode) return PhPlanePrim::SetParamInt(id, value);
    m_edgeMode = static_cast<uint32_t>(value);
    BuildUv();
    // The edge mode also decides the corner sizes, so the positions need rebuilding too.
    m_change |= PrimChange::kEdgeMode;
    return 0;
}

int PhFramePrim::GetParamInt(int id, int* value) {
    if (id != PrimParam::kEdgeMode) return PhPlanePrim::GetParamInt(id, value);
    *value = static_cast<int>(m_edgeMode);
    return 0;
}

int PhFramePrim::UpdateGeometry(const PhWidget* widget) {
    // With nothing changed, the strips and the matrix of the last rebuild are still right and only
    // the matrix is loaded.
    if (!(m_change & PrimChange::kGeometry) && PhWidgetTransformChanges(widget) == 0) {
        qorGumLoadMatrix(&m_model);
        return 0;
    }
    Vector4 position;
    Vector4 size;
    PlaceGeometry(&position, &size);
    float hx = size.x / 2.0f;
    float hy = size.y / 2.0f;
    float cw = 0.0f;
    float ch = 0.0f;
    if (m_texture) {
        // A texture 96 wide gives corners of 32. In a frame 40 wide they are cut to 20, so left
        // and right corners meet in the middle instead of overlapping.
        if (m_edgeMode & kKeepColumns) cw = std::min(static_cast<float>(m_texture->Width() / 3), hx);
        if (m_edgeMode & kKeepRows) ch = std::min(static_cast<float>(m_texture->Height() / 3), hy);
    }
    const float xs[4] = {-hx, -hx + cw, hx - cw, hx};
    // Rows run from top to bottom: hy = 50 and ch = 10 give 50 to 40, 40 to -40 and -40 to -50.
    const float ys[3][2] = {{hy, hy - ch}, {hy - ch, ch - hy}, {ch - hy, -hy}};
    for (int s = 0; s < 3; ++s) {
        for (int i = 0; i < 4; ++i) {
            m_strips[s][2 * i].x = xs[i];
            m_strips[s][2 * i].y = ys[s][0];
            m_strips[s][2 * i + 1].x = xs[i];
            m_strips[s][2 * i + 1].y = ys[s][1];
        }
    }
    UtilService::WritebackAllDcache();
    // The strips are in units of the size, so the matrix only moves them.
    qorGumTranslate(&position);
    qorGumStoreMatrix(&m_model);
    m_change &= ~PrimChange::kGeometry;
    return 0;
}

int PhFramePrim::Draw(const PhWidget* widget, const Vector4* parentColour) {
    if (!PrepareColour(parentColour, true)) {
        // A pending transform change is remembered, so the next draw that is visible rebuilds the
        // geometry.
        KeepChange(widget);
        return 1;
    }
    float uv[4] = {m_uvOffset[0], m_uvOffset[1], m_uvScale[0], m_uvScale[1]};
    if (m_param != nullptr) m_param->ApplyWithTexture(m_texture, uv);
    // UpdateGeometry replaces the current matrix; the push and pop keep that from reaching
    // whatever is drawn next.
    qorGumPushMatrix();
    UpdateGeometry(widget);
    for (const auto& strip : m_strips) {
        // The engine fetches vertices from memory, so each strip leaves the cache before its draw
        // call.
        UtilService::WritebackDcacheRange(strip, sizeof(strip));
        qorGumDrawArray(kPrimitiveStrip, kStripVertexType, 8, nullptr, strip);
    }
    qorGumPopMatrix();
    return 0;
}
