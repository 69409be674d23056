// What the progress and scroll bars' draw objects share: the anchor offset from the anchor
// word and the colour they draw with.
#pragma once
#include <cstdint>

#include "hux/Prim.h"
#include "hux/Widget.h"

namespace BarDraw {

constexpr int kAnchorParam = 14;

// Half the owner's size along each axis the anchor word names: low nibble x (1 plus, 2 minus),
// bits 4-7 y (0x10 minus, 0x20 plus), bits 8-11 z (0x100 minus, 0x200 plus); 0 for a nibble of
// 0, and any other nibble value leaves that component as it was.
inline void AnchorOffset(float offset[3], uint32_t anchor, const Vector4& size) {
    const float half[3] = {size.x * 0.5f, size.y * 0.5f, size.z * 0.5f};
    // Sign of the half size for nibble values 1 and 2 per axis.
    static constexpr float kSign[3][2] = {{1.0f, -1.0f}, {-1.0f, 1.0f}, {-1.0f, 1.0f}};
    for (int axis = 0; axis < 3; ++axis) {
        const uint32_t nibble = anchor >> (4 * axis) & 0xF;
        if (nibble == 0) {
            offset[axis] = 0.0f;
        } else if (nibble == 1 || nibble == 2) {
            offset[axis] = half[axis] * kSign[axis][nibble - 1];
        }
    }
}

// The owner's colour with its alpha multiplied by the owner's alpha.
inline Vector4 OwnerColour(const PhWidget* owner) {
    if (owner == nullptr) return {1.0f, 1.0f, 1.0f, 1.0f};
    Vector4 colour = owner->Colour();
    colour.w *= owner->Alpha();
    return colour;
}

// Marks a primitive's geometry stale: it caches its model matrix between transform changes.
inline void MarkMoved(PhPlanePrim* prim) { prim->m_change |= PrimChange::kPosition; }

// A texture handed to a primitive: its size may come from the texture, so the geometry follows.
inline void GiveTexture(PhPlanePrim* prim, const SurfaceRef& texture) {
    prim->m_texture = texture;
    prim->m_change |= PrimChange::kSizeFromTexture;
}

// Sets a parameter on each primitive an element names, the results ORed; an element that
// names none goes to the base draw object's element operation instead.
template <class Set, class Otherwise>
int SetOnPrims(PhPlanePrim* const* prims, int count, Set set, Otherwise otherwise) {
    if (count == 0) return otherwise();
    int result = 0;
    for (int i = 0; i < count; ++i) result |= set(prims[i]);
    return result;
}

}  // namespace BarDraw
