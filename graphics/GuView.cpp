// Viewport, depth range, screen offset, scissor and the engine's matrices.
#include <algorithm>
#include <cstdint>

#include "graphics/GuLibrary.h"

using namespace gu;

namespace {

// Converts view settings to command words. Depth range, depth offset and scissor edges are stored
// in the context first, since a later call may need them; viewport, screen offset and matrices are
// emitted without being kept. The depth words are rebuilt whenever near, far or offset changes:
// near 65535, far 0 and offset 0 give midpoint 32767, scale -32768, minimum 0 and maximum 65535.
void EmitDepthRange(const ContextSettings& c) {
    // Computed wide: the caller's near and far may be any 32-bit values.
    int64_t z = (int64_t{c.depthNear} + c.depthFar) / 2;
    Emit(FloatWord(0x44, static_cast<float>(z) - static_cast<float>(c.depthNear)),
         FloatWord(0x47, static_cast<float>(z) + static_cast<float>(c.depthOffset)),
         Word(0xD6, static_cast<uint32_t>(std::min(c.depthNear, c.depthFar))),
         Word(0xD7, static_cast<uint32_t>(std::max(c.depthNear, c.depthFar))));
}

// Rows 0-3, their first three elements.
void EmitAffine(uint32_t startCommand, uint32_t dataCommand, const float* m) {
    // One start word plus 4 x 3 elements makes 13; the reserved count must match the words
    // written. If Reserve gives null, the matrix is skipped.
    if (uint32_t* at = Reserve(13)) {
        *at++ = Word(startCommand, 0);
        for (int row = 0; row < 4; ++row) {
            for (int column = 0; column < 3; ++column) *at++ = FloatWord(dataCommand, m[row * 4 + column]);
        }
    }
}

}  // namespace

extern "C" {

void qorGuViewport(int centreX, int centreY, int width, int height) {
    // The vertical scale is negated so that upward y becomes downward screen y: 480 x 272 gives
    // 240 and -136.
    Emit(FloatWord(0x42, static_cast<float>(width / 2)), FloatWord(0x43, static_cast<float>(-(height / 2))),
         FloatWord(0x45, static_cast<float>(centreX)), FloatWord(0x46, static_cast<float>(centreY)));
}

void qorGuDepthRange(int near, int far) {
    ContextSettings& c = Settings();
    c.depthNear = near;
    c.depthFar = far;
    EmitDepthRange(c);
}

void qorGuDepthOffset(int offset) {
    ContextSettings& c = Settings();
    c.depthOffset = offset;
    EmitDepthRange(c);
}

void qorGuOffset(uint32_t x, uint32_t y) { Emit(Word(0x4C, x << 4), Word(0x4D, y << 4)); }

void qorGuScissor(int x, int y, int width, int height) {
    ContextSettings& c = Settings();
    c.scissorLeft = x;
    c.scissorTop = y;
    // Edges are inclusive: x 10 with width 100 ends at 109. They are stored even while scissor is
    // off, ready for SetState to emit when it is enabled.
    c.scissorRight = x + width - 1;
    c.scissorBottom = y + height - 1;
    // Only the words: the enabled-state mask is the library's, not this context's.
    if (c.scissorEnabled) EmitScissorRectangle(c);
}

void qorGuSetMatrix(int kind, const float* m) {
    if (!m) return;
    // The kinds follow the stack order of Gum.cpp: projection, view, model, texture. Projection
    // sends all sixteen elements because its fourth column carries the perspective term; the
    // others send three per row.
    switch (kind) {
        case 0:
            if (uint32_t* at = Reserve(17)) {
                *at++ = Word(0x3E, 0);
                for (int i = 0; i < 16; ++i) *at++ = FloatWord(0x3F, m[i]);
            }
            break;
        case 1: EmitAffine(0x3C, 0x3D, m); break;
        case 2: EmitAffine(0x3A, 0x3B, m); break;
        case 3: EmitAffine(0x40, 0x41, m); break;
        default: break;
    }
}

void qorGuBoneMatrix(int bone, const float* m) {
    if (!m) return;
    // Two leading words plus twelve elements. Bones lie twelve elements apart, so bone 2 starts at
    // element 24.
    if (uint32_t* at = Reserve(14)) {
        *at++ = Word(0xFF, 0);
        *at++ = Word(0x2A, static_cast<uint32_t>(bone) * 12);
        for (int row = 0; row < 4; ++row) {
            for (int column = 0; column < 3; ++column) *at++ = FloatWord(0x2B, m[row * 4 + column]);
        }
    }
}

void qorGuMorphWeight(int index, float weight) {
    Emit(Word(0xFF, 0), FloatWord(0x2C + static_cast<uint32_t>(index), weight));
}

}  // extern "C"
