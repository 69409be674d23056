// Set-up: turns screen-space triangles, sprites, lines and points into spans of pixels.
//
// Fill convention: a pixel is drawn when its centre (x + 0.5, y + 0.5) lies inside the
// primitive; a centre exactly on an edge belongs to the triangle on the edge's left or top
// side (top-left rule), so triangles that share an edge draw each pixel once. Vertices are
// snapped to 1/16 pixel. Sprites cover the centres in [left, right) x [top, bottom).
#include <algorithm>
#include <cmath>

#include "graphics/GeRasterInternal.h"

namespace GeRaster {

namespace {

constexpr int kSubpixel = 16;
// Snapped coordinates stay well inside this, so edge products fit in 64 bits.
constexpr float kLimit = 1 << 14;

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The attributes of a vertex as one array, in the order of Attributes.
constexpr int kAttributes = 9;
void Unpack(const ScreenVertex& v, const float* colour, float out[kAttributes]) {
    out[0] = v.z, out[1] = v.q;
    for (int i = 0; i < 4; ++i) out[2 + i] = colour[i];
    out[6] = v.s, out[7] = v.t, out[8] = v.fog;
}

Attributes Pack(const double in[kAttributes]) {
    Attributes a;
    a.z = float(in[0]), a.q = float(in[1]);
    for (int i = 0; i < 4; ++i) a.colour[i] = float(in[2 + i]);
    a.s = float(in[6]), a.t = float(in[7]), a.fog = float(in[8]);
    return a;
}

}  // namespace

bool Rasteriser::LinearFilter(float texelsPerPixel) const {
    const Texture& t = m_pixels.texture;
    return texelsPerPixel > 1.0f ? t.linearMinify : t.linearMagnify;
}

void Rasteriser::Triangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                          const ScreenVertex& flat, bool smooth) {
    const ScreenVertex* v[3] = {&a, &b, &c};
    int64_t X[3], Y[3];
    for (int i = 0; i < 3; ++i) {
        if (!(std::fabs(v[i]->x) < kLimit && std::fabs(v[i]->y) < kLimit)) return;
        X[i] = std::lround(v[i]->x * kSubpixel);
        Y[i] = std::lround(v[i]->y * kSubpixel);
    }
    int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (Y[1] - Y[0]) * (X[2] - X[0]);
    if (area == 0 || (area > 0 && m_cullPositive) || (area < 0 && m_cullNegative)) return;
    if (area < 0) {
        std::swap(v[1], v[2]), std::swap(X[1], X[2]), std::swap(Y[1], Y[2]);
        area = -area;
    }

    const Rect& clip = m_pixels.clip;
    const int left = std::max<int64_t>(clip.left, FloorDiv(std::min({X[0], X[1], X[2]}), kSubpixel));
    const int right = std::min<int64_t>(clip.right, FloorDiv(std::max({X[0], X[1], X[2]}), kSubpixel) + 1);
    const int top = std::max<int64_t>(clip.top, FloorDiv(std::min({Y[0], Y[1], Y[2]}), kSubpixel));
    const int bottom = std::min<int64_t>(clip.bottom, FloorDiv(std::max({Y[0], Y[1], Y[2]}), kSubpixel) + 1);
    if (left >= right || top >= bottom) return;

    // Attribute planes over the snapped positions, in pixels.
    double attr[3][kAttributes];
    for (int i = 0; i < 3; ++i) {
        float u[kAttributes];
        Unpack(*v[i], smooth ? v[i]->colour : flat.colour, u);
        for (int k = 0; k < kAttributes; ++k) attr[i][k] = u[k];
    }
    const double x0 = double(X[0]) / kSubpixel, y0 = double(Y[0]) / kSubpixel;
    const double x10 = double(X[1] - X[0]) / kSubpixel, y10 = double(Y[1] - Y[0]) / kSubpixel;
    const double x20 = double(X[2] - X[0]) / kSubpixel, y20 = double(Y[2] - Y[0]) / kSubpixel;
    const double det = x10 * y20 - y10 * x20;
    double ddx[kAttributes], ddy[kAttributes];
    for (int k = 0; k < kAttributes; ++k) {
        const double d1 = attr[1][k] - attr[0][k], d2 = attr[2][k] - attr[0][k];
        ddx[k] = (d1 * y20 - d2 * y10) / det;
        ddy[k] = (d2 * x10 - d1 * x20) / det;
    }

    bool linear = false;
    if (m_pixels.textured) {
        // Texels per pixel at the centre, for the choice of the minifying or magnifying filter.
        const double q = (attr[0][1] + attr[1][1] + attr[2][1]) / 3.0;
        const double s = (attr[0][6] + attr[1][6] + attr[2][6]) / 3.0 / q, t = (attr[0][7] + attr[1][7] + attr[2][7]) / 3.0 / q;
        const double dsdx = (ddx[6] - s * ddx[1]) / q, dsdy = (ddy[6] - s * ddy[1]) / q;
        const double dtdx = (ddx[7] - t * ddx[1]) / q, dtdy = (ddy[7] - t * ddy[1]) / q;
        linear = LinearFilter(float(std::sqrt(std::fabs(dsdx * dtdy - dsdy * dtdx))));
    }

    // Per edge at the centre of pixel x of the current row, the edge function is constant - slope
    // x, and must reach bias (1 unless the edge owns the centres on it); inverse is 1 / slope,
    // for a first guess at the bounds below.
    struct Edge {
        int64_t constant, slope, bias, rowStep;
        double inverse;
    } edges[3];
    for (int e = 0; e < 3; ++e) {
        const int j = (e + 1) % 3;
        const int64_t dx = X[j] - X[e], dy = Y[j] - Y[e];
        const int64_t py = int64_t(top) * kSubpixel + kSubpixel / 2;
        edges[e] = {dx * (py - Y[e]) - dy * (kSubpixel / 2 - X[e]), kSubpixel * dy,
                    (dy < 0 || (dy == 0 && dx > 0)) ? 0 : 1, dx * kSubpixel,
                    dy == 0 ? 0.0 : 1.0 / double(kSubpixel * dy)};
    }

    double stepValues[kAttributes];
    std::copy(ddx, ddx + kAttributes, stepValues);
    const Attributes step = Pack(stepValues);
    for (int y = top; y < bottom; ++y) {
        int64_t from = left, to = right;
        for (Edge& edge : edges) {
            const int64_t constant = edge.constant, slope = edge.slope;
            edge.constant += edge.rowStep;
            if (from >= to) continue;
            if (slope == 0) {
                if (constant < edge.bias) to = from;
            } else if (slope > 0) {
                // Last x with slope x <= constant - bias: a guess from the reciprocal, made exact.
                const int64_t limit = constant - edge.bias;
                int64_t last = int64_t(std::floor(double(limit) * edge.inverse));
                while (slope * (last + 1) <= limit) ++last;
                while (slope * last > limit) --last;
                to = std::min(to, last + 1);
            } else {
                // First x with -slope x >= bias - constant.
                const int64_t limit = edge.bias - constant;
                int64_t firstX = int64_t(std::ceil(double(limit) * -edge.inverse));
                while (-slope * (firstX - 1) >= limit) --firstX;
                while (-slope * firstX < limit) ++firstX;
                from = std::max(from, firstX);
            }
        }
        if (from >= to) continue;
        const double px = double(from) + 0.5 - x0, pyc = double(y) + 0.5 - y0;
        double startValues[kAttributes];
        for (int k = 0; k < kAttributes; ++k) startValues[k] = attr[0][k] + ddx[k] * px + ddy[k] * pyc;
        ShadeSpan(m_pixels, linear, y, int(from), int(to), Pack(startValues), step);
    }
}

void Rasteriser::Sprite(const ScreenVertex& a, const ScreenVertex& b) {
    const Rect& clip = m_pixels.clip;
    // The first pixel whose centre is not left of (or above) the edge; far edges are clamped.
    auto first = [](float edge) { return int(std::ceil(std::clamp(edge, -kLimit, kLimit) - 0.5f)); };
    const int left = std::max(clip.left, first(std::min(a.x, b.x)));
    const int right = std::min(clip.right, first(std::max(a.x, b.x)));
    const int top = std::max(clip.top, first(std::min(a.y, b.y)));
    const int bottom = std::min(clip.bottom, first(std::max(a.y, b.y)));
    if (left >= right || top >= bottom) return;

    // Texture coordinates run from one corner to the other; the rest is the second vertex's.
    const float dsdx = (b.s - a.s) / (b.x - a.x), dtdy = (b.t - a.t) / (b.y - a.y);
    Attributes start{}, step{};
    start.z = b.z, start.q = 1.0f, start.fog = b.fog;
    std::copy(b.colour, b.colour + 4, start.colour);
    step.s = dsdx;
    const bool linear = m_pixels.textured && LinearFilter(std::max(std::fabs(dsdx), std::fabs(dtdy)));
    for (int y = top; y < bottom; ++y) {
        start.s = a.s + (float(left) + 0.5f - a.x) * dsdx;
        start.t = a.t + (float(y) + 0.5f - a.y) * dtdy;
        ShadeSpan(m_pixels, linear, y, left, right, start, step);
    }
}

void Rasteriser::Line(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& flat, bool smooth) {
    if (!(std::fabs(a.x) < kLimit && std::fabs(a.y) < kLimit && std::fabs(b.x) < kLimit && std::fabs(b.y) < kLimit))
        return;
    // One pixel a step along the longer axis; the end pixel belongs to the next segment.
    const int steps = int(std::ceil(std::max(std::fabs(b.x - a.x), std::fabs(b.y - a.y))));
    float from[kAttributes], to[kAttributes];
    Unpack(a, smooth ? a.colour : flat.colour, from);
    Unpack(b, smooth ? b.colour : flat.colour, to);
    const Rect& clip = m_pixels.clip;
    const Attributes none{};
    for (int i = 0; i < steps; ++i) {
        const float t = float(i) / float(steps);
        const int x = int(std::floor(a.x + (b.x - a.x) * t)), y = int(std::floor(a.y + (b.y - a.y) * t));
        if (x < clip.left || x >= clip.right || y < clip.top || y >= clip.bottom) continue;
        double values[kAttributes];
        for (int k = 0; k < kAttributes; ++k) values[k] = from[k] + (to[k] - from[k]) * t;
        ShadeSpan(m_pixels, m_pixels.textured && m_pixels.texture.linearMagnify, y, x, x + 1, Pack(values), none);
    }
}

void Rasteriser::Point(const ScreenVertex& a) {
    if (!(std::fabs(a.x) < kLimit && std::fabs(a.y) < kLimit)) return;
    const int x = int(std::floor(a.x)), y = int(std::floor(a.y));
    const Rect& clip = m_pixels.clip;
    if (x < clip.left || x >= clip.right || y < clip.top || y >= clip.bottom) return;
    float values[kAttributes];
    Unpack(a, a.colour, values);
    double wide[kAttributes];
    std::copy(values, values + kAttributes, wide);
    ShadeSpan(m_pixels, m_pixels.textured && m_pixels.texture.linearMagnify, y, x, x + 1, Pack(wide), Attributes{});
}

}  // namespace GeRaster
