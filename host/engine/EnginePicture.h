// Pictures the engine stand-in shows: PNG, JPEG and GIF (its first image), decoded from memory
// into premultiplied 32-bit pixels (R, G, B, A in memory order).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace EnginePicture {

// Larger pictures are refused before their pixels are allocated.
constexpr uint32_t kMaxSide = 4096;
constexpr uint64_t kMaxPixels = uint64_t{1} << 22;

enum class Failure { kNone, kUnknownFormat, kTooLarge, kCorrupt };

struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> pixels;  // width * height, premultiplied
};

Failure Decode(const uint8_t* data, size_t size, Picture* picture);

}  // namespace EnginePicture
