// A colour as the engine's 32-bit word: red in bits 0-7, then green, blue and alpha. Components
// outside 0..1 (and NaN) are held to the byte's range rather than spilling into a neighbour.
#pragma once
#include <cstdint>

#include "hux/VectorMath.h"

inline uint32_t PackColourByte(float component) {
    const float v = component * 255.0f;
    if (!(v > 0.0f)) return 0;
    return v >= 255.0f ? 255u : static_cast<uint32_t>(v);
}

inline uint32_t PackColourBytes(const Vector4& c) {
    return PackColourByte(c.x) | PackColourByte(c.y) << 8 | PackColourByte(c.z) << 16 | PackColourByte(c.w) << 24;
}
