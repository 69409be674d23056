// Pictures the engine stand-in shows: PNG, JPEG and GIF (its first image only, which must lie on
// its screen), decoded from memory into premultiplied 32-bit pixels (R, G, B, A in memory order).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace EnginePicture {

// Larger pictures are refused before their pixels are allocated.
constexpr uint32_t kMaxSide = 4096;
constexpr uint64_t kMaxPixels = uint64_t{1} << 22;
// Scans of a progressive JPEG past this many refuse the file.
constexpr int kMaxJpegScans = 100;

enum class Failure { kNone, kUnknownFormat, kTooLarge, kCorrupt };

struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> pixels;  // width * height, premultiplied
};

// Pictures of more than `maxPixels` (what is left of a page's budget) are refused before decoding.
Failure Decode(const uint8_t* data, size_t size, Picture* picture, uint64_t maxPixels = kMaxPixels);

}  // namespace EnginePicture
