// Patches: Bezier and uniform B-spline surfaces over a grid of control vertices, cut into
// triangles, lines or points by the patch divide.
#include <algorithm>

#include "graphics/GeRasterInternal.h"

namespace GeRaster {

namespace {

constexpr uint32_t kMaxDivide = 64;
// Evaluate reads and writes a Vertex as this many floats in a row, so Vertex must hold only floats
// without padding; any other member would be weighted as if it were one.
constexpr int kFields = sizeof(Vertex) / sizeof(float);

enum PatchPrimitive : uint32_t { kPatchTriangles = 0, kPatchLines = 1, kPatchPoints = 2 };

// Both sets of weights add up to 1. At s = 0 the Bezier gives 1, 0, 0, 0 and so touches its corner
// vertex, while the spline gives 1/6, 4/6, 1/6, 0 and only passes near it.
void Basis(bool spline, float s, float out[4]) {
    const float r = 1.0f - s;
    if (spline) {
        out[0] = r * r * r / 6.0f;
        out[1] = (3.0f * s * s * s - 6.0f * s * s + 4.0f) / 6.0f;
        out[2] = (-3.0f * s * s * s + 3.0f * s * s + 3.0f * s + 1.0f) / 6.0f;
        out[3] = s * s * s / 6.0f;
    } else {
        out[0] = r * r * r, out[1] = 3.0f * s * r * r, out[2] = 3.0f * s * s * r, out[3] = s * s * s;
    }
}

// The surface point of the 4 x 4 control vertices from (column, row).
Vertex Evaluate(const std::vector<Vertex>& control, uint32_t uCount, uint32_t column, uint32_t row,
                const float bu[4], const float bv[4]) {
    float sum[kFields] = {};
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
            const float w = bu[i] * bv[j];
            // Control vertices lie row by row, uCount to a row. Nothing is checked here: the
            // caller keeps column + 3 and row + 3 inside the grid.
            const auto* fields = reinterpret_cast<const float*>(&control[(row + j) * uCount + column + i]);
            for (int k = 0; k < kFields; ++k) sum[k] += w * fields[k];
        }
    }
    Vertex v;
    std::copy(sum, sum + kFields, reinterpret_cast<float*>(&v));
    return v;
}

}  // namespace

// Appends to out without clearing it and returns the primitive to draw it with. A grid too small
// for one patch appends nothing.
uint32_t TessellatePatch(const std::vector<Vertex>& control, uint32_t uCount, uint32_t vCount, bool spline,
                         uint32_t divide, uint32_t patchPrimitive, bool generateUv, std::vector<Vertex>* out) {
    if (uCount < 4 || vCount < 4 || control.size() < size_t{uCount} * vCount) return kTriangles;
    // The lower bound of 1 keeps the divisions by du and dv below from dividing by zero.
    const uint32_t du = std::clamp<uint32_t>(divide & 0xFF, 1, kMaxDivide);
    const uint32_t dv = std::clamp<uint32_t>((divide >> 8) & 0xFF, 1, kMaxDivide);
    // A Bezier patch takes 3n + 1 control vertices a side, a spline n + 3.
    const uint32_t uPatches = spline ? uCount - 3 : (uCount - 1) / 3;
    // Seven Bezier vertices give two patches, from 0 and from 3, sharing vertex 3; seven spline
    // vertices give four, from 0, 1, 2 and 3. Left-over Bezier vertices go unused.
    const uint32_t vPatches = spline ? vCount - 3 : (vCount - 1) / 3;
    const uint32_t stride = spline ? 1 : 3;
    std::vector<Vertex> grid(size_t{du + 1} * (dv + 1));
    for (uint32_t pv = 0; pv < vPatches; ++pv) {
        for (uint32_t pu = 0; pu < uPatches; ++pu) {
            for (uint32_t j = 0; j <= dv; ++j) {
                float bv[4];
                Basis(spline, float(j) / float(dv), bv);
                for (uint32_t i = 0; i <= du; ++i) {
                    float bu[4];
                    Basis(spline, float(i) / float(du), bu);
                    Vertex& v = grid[j * (du + 1) + i];
                    v = Evaluate(control, uCount, pu * stride, pv * stride, bu, bv);
                    if (generateUv) {
                        // Coordinates run from 0 to 1 over the whole surface, not each patch:
                        // halfway through the second of two patches is (1 + 0.5) / 2 = 0.75.
                        v.uv[0] = (float(pu) + float(i) / float(du)) / float(uPatches);
                        v.uv[1] = (float(pv) + float(j) / float(dv)) / float(vPatches);
                    }
                }
            }
            auto at = [&](uint32_t i, uint32_t j) { return grid[j * (du + 1) + i]; };
            // The last row and column are included for points and for the closing lines; triangles
            // leave them out by their own condition.
            for (uint32_t j = 0; j <= dv; ++j) {
                for (uint32_t i = 0; i <= du; ++i) {
                    if (patchPrimitive == kPatchPoints) {
                        out->push_back(at(i, j));
                    } else if (patchPrimitive == kPatchLines) {
                        if (i < du) out->push_back(at(i, j)), out->push_back(at(i + 1, j));
                        if (j < dv) out->push_back(at(i, j)), out->push_back(at(i, j + 1));
                    } else if (i < du && j < dv) {
                        // Two triangles a quad, wound like the rows of a triangle strip.
                        for (const Vertex& v : {at(i, j), at(i, j + 1), at(i + 1, j), at(i + 1, j), at(i, j + 1),
                                                at(i + 1, j + 1)})
                            out->push_back(v);
                    }
                }
            }
        }
    }
    return patchPrimitive == kPatchPoints ? kPoints : patchPrimitive == kPatchLines ? kLines : kTriangles;
}

}  // namespace GeRaster
