// The rasteriser's pipeline for one draw: decode the pixel state, fetch and transform the
// vertices, assemble primitives, clip against the near plane and a guard band, project, and
// hand the screen primitives to set-up.
#include "graphics/GeRaster.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "graphics/GeRasterInternal.h"

namespace GeRaster {

namespace {

// Relaxed loads and stores are enough for this flag because it stands alone: no other data is
// published along with it. It starts false and keeps its last value across draws.
std::atomic<bool> g_generalPathsOnly{false};

// Screen coordinates are clipped to this band around the buffer before set-up.
constexpr float kGuardBand = 4096.0f;
// w below this counts as behind the eye.
constexpr float kMinimumW = 1e-5f;
// Both counts let Lerp treat a vertex as a flat run of floats: 4 position, 4 colour, 2 texture and
// 1 fog, 11 in each type. A member that is not a float would break that.
constexpr int kScreenFields = sizeof(ScreenVertex) / sizeof(float);
constexpr int kClipFields = sizeof(ClipVertex) / sizeof(float);

// One loop interpolates position and attributes alike, so a new float member is picked up without
// a change here. At t = 0 the result is a.
template <typename V, int Fields>
V Lerp(const V& a, const V& b, float t) {
    V out;
    const auto* fa = reinterpret_cast<const float*>(&a);
    const auto* fb = reinterpret_cast<const float*>(&b);
    auto* fo = reinterpret_cast<float*>(&out);
    for (int i = 0; i < Fields; ++i) fo[i] = fa[i] + (fb[i] - fa[i]) * t;
    return out;
}

// Sutherland-Hodgman against one plane; distance >= 0 is inside.
template <typename V, int Fields, typename Distance>
void ClipPolygon(std::vector<V>& polygon, std::vector<V>& scratch, Distance distance) {
    scratch.clear();
    for (size_t i = 0; i < polygon.size(); ++i) {
        const V& a = polygon[i];
        // The modulo joins the last vertex back to the first, so the closing edge is clipped too.
        const V& b = polygon[(i + 1) % polygon.size()];
        const float da = distance(a), db = distance(b);
        if (da >= 0) scratch.push_back(a);
        // The signs differ here, so da - db cannot be zero. With da = 3 and db = -1 the cut lies
        // at t = 3 / 4 of the way from a to b.
        if ((da >= 0) != (db >= 0)) scratch.push_back(Lerp<V, Fields>(a, b, da / (da - db)));
    }
    // a and b refer into polygon, so the result is built in scratch and swapped in after the loop.
    // Both buffers keep their capacity for the next call.
    polygon.swap(scratch);
}

// Lives for one draw. It holds references to the register file and, through m_raster, to the pixel
// state, so both must outlive it.
class Assembler {
public:
    Assembler(const EngineState& state, const PixelState& pixels, bool through)
        : m_registers(state.registers), m_through(through),
          m_smooth((state.registers[kRegShading] & 1) != 0),
          m_raster(pixels, CullOf(state.registers)) {
        m_scale[0] = FloatRegister(m_registers[kRegViewportScaleX]);
        m_scale[1] = FloatRegister(m_registers[kRegViewportScaleY]);
        m_scale[2] = FloatRegister(m_registers[kRegViewportScaleZ]);
        // The offset counts sixteenths of a pixel and moves the drawing space onto the buffer:
        // centre 2048 with offset 0x7000 (1792 pixels) gives 256.
        m_centre[0] = FloatRegister(m_registers[kRegViewportCentreX]) - float(m_registers[kRegOffsetX] & 0xFFFF) / 16.0f;
        m_centre[1] = FloatRegister(m_registers[kRegViewportCentreY]) - float(m_registers[kRegOffsetY] & 0xFFFF) / 16.0f;
        m_centre[2] = FloatRegister(m_registers[kRegViewportCentreZ]);
    }

    // Leftover vertices that do not complete a primitive are ignored. The bounds add to i instead
    // of subtracting from n, which is unsigned and would wrap for an empty list.
    void Draw(uint32_t primitive, const std::vector<ClipVertex>& v) {
        const size_t n = v.size();
        switch (primitive) {
            case kPoints:
                for (size_t i = 0; i < n; ++i)
                    if (Visible(v[i])) m_raster.Point(Project(v[i]));
                break;
            case kLines:
                for (size_t i = 0; i + 1 < n; i += 2) Line(v[i], v[i + 1]);
                break;
            case kLineStrip:
                for (size_t i = 0; i + 1 < n; ++i) Line(v[i], v[i + 1]);
                break;
            case kTriangles:
                for (size_t i = 0; i + 2 < n; i += 3) Triangle(v[i], v[i + 1], v[i + 2]);
                break;
            case kTriangleStrip:
                // Every other triangle turns round, so all keep the first one's winding.
                for (size_t i = 0; i + 2 < n; ++i) {
                    // Only the first two vertices trade places. The third stays last, because
                    // Triangle takes the flat colour from its last argument.
                    if (i & 1)
                        Triangle(v[i + 1], v[i], v[i + 2]);
                    else
                        Triangle(v[i], v[i + 1], v[i + 2]);
                }
                break;
            case kTriangleFan:
                for (size_t i = 1; i + 1 < n; ++i) Triangle(v[0], v[i], v[i + 1]);
                break;
            case kSprites:
                for (size_t i = 0; i + 1 < n; i += 2) {
                    // Sprites are not clipped: one corner behind the eye or the near plane drops
                    // the whole sprite.
                    if (!Visible(v[i]) || !Visible(v[i + 1])) continue;
                    m_raster.Sprite(ProjectFlat(v[i]), ProjectFlat(v[i + 1]));
                }
                break;
            default: break;
        }
    }

private:
    static Rasteriser::Cull CullOf(const Registers& r) {
        // The value returned names the winding to drop, not the one to keep.
        if (!(r[kRegCulling] & 1)) return Rasteriser::Cull::kNone;
        // Front face 1: counter-clockwise triangles (as seen) are the front ones.
        return (r[kRegFrontFace] & 1) ? Rasteriser::Cull::kClockwise : Rasteriser::Cull::kCounterClockwise;
    }

    // Tests the same two planes that Triangle and Line clip against. It also keeps points and
    // sprites with a zero or negative w away from the division in Project.
    bool Visible(const ClipVertex& v) const { return m_through || (v.w >= kMinimumW && v.z >= -v.w); }

    ScreenVertex Project(const ClipVertex& v) const {
        ScreenVertex s;
        if (m_through) {
            s.x = v.x, s.y = v.y, s.z = v.z, s.q = 1.0f;
        } else {
            // With w = 2, x = 1, scale 240 and centre 240, q is 0.5 and the screen x is 360.
            // Texture coordinates are scaled by the same q, which makes them linear across the
            // screen.
            s.q = 1.0f / v.w;
            s.x = v.x * s.q * m_scale[0] + m_centre[0];
            s.y = v.y * s.q * m_scale[1] + m_centre[1];
            s.z = v.z * s.q * m_scale[2] + m_centre[2];
        }
        std::memcpy(s.colour, v.colour, sizeof s.colour);
        s.s = v.s * s.q, s.t = v.t * s.q;
        s.fog = v.fog;
        return s;
    }

    // Sprites stay screen-aligned: their texture coordinates are not divided by w.
    ScreenVertex ProjectFlat(const ClipVertex& v) const {
        ScreenVertex s = Project(v);
        s.s = v.s, s.t = v.t, s.q = 1.0f;
        return s;
    }

    // Clips twice: in clip space before the divide, where w may still be zero or negative, then on
    // screen against the guard band. The flat colour is taken first, since clipping can remove c.
    void Triangle(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c) {
        // The last vertex gives a flat-shaded triangle its colour.
        const ScreenVertex flat = Project(c);
        m_clip.assign({a, b, c});
        if (!m_through) {
            ClipPolygon<ClipVertex, kClipFields>(m_clip, m_clipScratch, [](const ClipVertex& v) { return v.w - kMinimumW; });
            ClipPolygon<ClipVertex, kClipFields>(m_clip, m_clipScratch, [](const ClipVertex& v) { return v.z + v.w; });
        }
        m_screen.clear();
        bool outside = false;
        for (const ClipVertex& v : m_clip) {
            m_screen.push_back(Project(v));
            const ScreenVertex& s = m_screen.back();
            // Written as a negated <= so that a NaN also counts as outside.
            outside = outside || !(std::fabs(s.x) <= kGuardBand && std::fabs(s.y) <= kGuardBand);
        }
        if (outside) {
            for (int axis = 0; axis < 2; ++axis) {
                for (float sign : {1.0f, -1.0f}) {
                    ClipPolygon<ScreenVertex, kScreenFields>(m_screen, m_screenScratch, [axis, sign](const ScreenVertex& v) {
                        // Sign 1 keeps x up to 4096 and sign -1 keeps x down to -4096: for x =
                        // 5000 the first distance is -904, outside.
                        return kGuardBand - sign * (axis == 0 ? v.x : v.y);
                    });
                }
            }
        }
        // The clipped polygon is convex, so a fan from its first vertex covers it and keeps the
        // winding. Fewer than three vertices left means nothing is drawn.
        for (size_t i = 1; i + 1 < m_screen.size(); ++i)
            m_raster.Triangle(m_screen[0], m_screen[i], m_screen[i + 1], flat, m_smooth);
    }

    // The ends are passed by value because clipping moves them.
    void Line(ClipVertex a, ClipVertex b) {
        const ScreenVertex flat = Project(b);
        if (!m_through) {
            // The unary plus turns both lambdas into plain function pointers, giving the list a
            // single element type.
            for (auto distance : {+[](const ClipVertex& v) { return v.w - kMinimumW; },
                                  +[](const ClipVertex& v) { return v.z + v.w; }}) {
                // The same t serves whichever end is cut: da = -1 and db = 3 give 0.25, measured
                // from a.
                const float da = distance(a), db = distance(b);
                if (da < 0 && db < 0) return;
                if (da < 0)
                    a = Lerp<ClipVertex, kClipFields>(a, b, da / (da - db));
                else if (db < 0)
                    b = Lerp<ClipVertex, kClipFields>(a, b, da / (da - db));
            }
        }
        m_raster.Line(Project(a), Project(b), flat, m_smooth);
    }

    const Registers& m_registers;
    bool m_through;
    bool m_smooth;
    Rasteriser m_raster;
    float m_scale[3], m_centre[3];
    std::vector<ClipVertex> m_clip, m_clipScratch;
    std::vector<ScreenVertex> m_screen, m_screenScratch;
};

// memcpy allows indices at unaligned addresses, and widening i to size_t keeps the byte offset
// from wrapping at 32 bits.
uint32_t IndexAt(const uint8_t* indices, uint32_t code, uint32_t i) {
    switch (code) {
        case 1: return indices[i];
        case 2: {
            uint16_t v;
            std::memcpy(&v, indices + 2 * size_t{i}, 2);
            return v;
        }
        default: {
            uint32_t v;
            std::memcpy(&v, indices + 4 * size_t{i}, 4);
            return v;
        }
    }
}

}  // namespace

// Every vertex is fetched, transformed and checked before the Assembler runs, so a bad one rejects
// the draw as a whole instead of leaving part of it in the buffer.
Outcome Draw(const EngineState& state, const DrawCall& call) {
    VertexFormat format;
    if (!DecodeVertexFormat(state.registers[kRegVertexType], &format)) return Outcome::kRejected;
    PixelState pixels;
    switch (DecodePixelState(state, format.through, &pixels)) {
        case Refusal::kNone: break;
        case Refusal::kNoTarget: return Outcome::kDrawn;
        default: return Outcome::kRejected;
    }

    const bool patch = call.command != DrawCommand::kPrimitive;
    // For a patch the low byte is the u count and the next the v count: 0x0504 means 4 x 5, so 20
    // control points.
    const uint32_t uCount = call.argument & 0xFF, vCount = (call.argument >> 8) & 0xFF;
    const uint32_t count = patch ? uCount * vCount : call.count;
    std::vector<Vertex> fetched(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t index = call.indices ? IndexAt(call.indices, format.index, i) : i;
        // The range test comes first, so FetchVertex is not called for an index past the checked
        // vertices.
        if (index >= call.vertexCount || !FetchVertex(format, call.vertices, index, state.registers, &fetched[i]))
            return Outcome::kRejected;
    }
    uint32_t primitive = call.primitive;
    // The tessellated vertices and their primitive replace the control points, so the later steps
    // treat a patch like an ordinary draw.
    if (patch) {
        std::vector<Vertex> tessellated;
        primitive = TessellatePatch(fetched, uCount, vCount, call.command == DrawCommand::kSpline,
                                    state.registers[kRegPatchDivide], state.registers[kRegPatchPrimitive] & 3,
                                    format.texture == 0, &tessellated);
        fetched.swap(tessellated);
    }

    const Transformer transformer(state, format);
    std::vector<ClipVertex> transformed(fetched.size());
    for (size_t i = 0; i < fetched.size(); ++i) {
        transformed[i] = transformer.Transform(fetched[i]);
        const ClipVertex& v = transformed[i];
        // Finite inputs can still overflow in the matrices, so the position is tested again after
        // transform.
        if (!(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w)))
            return Outcome::kRejected;
    }
    Assembler(state, pixels, format.through).Draw(primitive, transformed);
    return Outcome::kDrawn;
}

bool GeneralPathsOnly() { return g_generalPathsOnly.load(std::memory_order_relaxed); }

void SetGeneralPathsOnly(bool on) { g_generalPathsOnly.store(on, std::memory_order_relaxed); }

}  // namespace GeRaster
