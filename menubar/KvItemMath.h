// Small vector helpers of the menu bar draw objects. Offsets move x, y and z and keep w, so a
// position stays a point however many offsets it takes.
#pragma once
#include <cstdint>

#include "hux/Handler.h"
#include "hux/VectorMath.h"

class PhWidget;

namespace kvmath {

inline Vector4 V(float x, float y, float z = 0.0f, float w = 1.0f) { return {x, y, z, w}; }

inline Vector4 Offset(const Vector4& a, const Vector4& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w}; }

inline Vector4 Mul(const Vector4& a, const Vector4& b) { return {a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w}; }

inline Vector4 Scaled(const Vector4& a, float s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }

inline float Lerp(float a, float b, float t) { return a * (1.0f - t) + b * t; }

inline Vector4 Lerp(const Vector4& a, const Vector4& b, float t) {
    return {Lerp(a.x, b.x, t), Lerp(a.y, b.y, t), Lerp(a.z, b.z, t), Lerp(a.w, b.w, t)};
}

inline Vector4 WithAlpha(const Vector4& a, float alpha) { return {a.x, a.y, a.z, alpha}; }

// Shared by the layers and the animated properties.
constexpr int kEdgeStretch = 3;  // the frames follow their margins only in this edge mode
constexpr Vector4 kWhite{1.0f, 1.0f, 1.0f, 1.0f};
constexpr Vector4 kShade{0.9f, 0.9f, 0.9f, 1.0f};  // shadows take the layer's colour times this
constexpr Vector4 kBackdropOffset{-11.0f, -2.0f, 0.0f, 0.0f};
constexpr Vector4 kBackdropGrowth{26.0f, 16.0f, 0.0f, 0.0f};
// x offsets of strip planes 17-19 from the icon by strip mode (0-3).
constexpr float kStripX[4][3] = {{0, 0, 0}, {0, 0, 0}, {4, -4, 0}, {8, 0, -8}};

}  // namespace kvmath

// The title colour every item starts from (qorHuxSetKvItemTitleColor replaces it).
const Vector4& KvDefaultTitleColour();

// Stops the owner's animations first..end-1, also while its animations are suspended: a draw
// object's per-frame functions must not outlive it.
void KvStopOwnerAnimations(PhWidget* owner, uint32_t first, uint32_t end);

// Starts fn as the owner's animation runId, or with both times 0 stops it and applies the end
// values (t = 1) at once. 0, or -1 when nothing could start.
int KvRunOrApply(PhWidget* owner, uint32_t runId, uint32_t easing, PhAnimCallback fn, void* user, float durationMs,
                 float delayMs);
