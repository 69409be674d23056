// The engine's rasteriser: turns each draw into pixels of the draw buffer in VRAM, from the
// register file and matrices alone, on the thread that runs the list.
#pragma once
#include <array>
#include <cstdint>

namespace GeRaster {

using Registers = std::array<uint32_t, 256>;

// The engine state a draw reads. Matrices are row by row, 4x3 (12 floats) or 4x4.
struct EngineState {
    const Registers& registers;
    const float* world;
    const float* view;
    const float* projection;
    const float* texture;
    const float* bones;  // eight 4x3 matrices
    uint32_t vramSize;
    const uint8_t* clut;  // the colour table as last loaded
    uint32_t clutBytes;
    bool clutRefused;     // its load reached outside the window
};

// Bytes readable from an engine address: inside one region of the window and, for VRAM,
// inside the VRAM the engine has.
uint64_t ReadableBytes(uint32_t address, uint64_t wanted, uint32_t vramSize);

enum class DrawCommand : uint32_t { kPrimitive = 0x04, kBezier = 0x05, kSpline = 0x06 };

// One draw word. The engine has checked that the vertices (vertexCount of them) and the
// indices (count of them, when the vertex type has indices) lie inside the device window.
struct DrawCall {
    DrawCommand command;
    uint32_t primitive;  // for kPrimitive
    uint32_t count;      // vertices (u count x v count for patches)
    uint32_t argument;   // the draw word's argument
    const uint8_t* vertices;
    const uint8_t* indices;  // null without indices
    uint32_t vertexCount;
};

enum class Outcome {
    kDrawn,     // drawn, or nothing to draw
    kRejected,  // a fault: a texture or colour table outside the window, an unreadable vertex
};

Outcome Draw(const EngineState& state, const DrawCall& call);

// Makes every later draw take the general per-pixel code (GeTrace::SetGeneralPathsOnly).
void SetGeneralPathsOnly(bool on);

}  // namespace GeRaster
