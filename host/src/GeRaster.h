// The engine's rasteriser: turns draws into pixels of the draw buffer in VRAM.
#pragma once
#include <array>
#include <cstdint>

namespace GeRaster {

// Draws a primitive word's vertices with the register file as it stands. Only what the
// rasteriser knows is drawn: sprites of through-mode vertices in clear mode. Anything else,
// and any pixel outside the draw buffer, the scissor, the region or VRAM, is left alone.
// The vertices hold count vertices of the register file's vertex type.
void DrawPrimitive(const std::array<uint32_t, 256>& registers, uint32_t primitive, const uint8_t* vertices,
                   uint32_t count, uint32_t vramSize);

}  // namespace GeRaster
