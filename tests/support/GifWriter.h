// Test-side GIF files, written with giflib's encoder.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace GifWriter {

using Bytes = std::vector<uint8_t>;
using Colours = std::vector<std::array<uint8_t, 3>>;

struct Frame {
    int left = 0;
    int top = 0;
    int width = 1;
    int height = 1;
    bool interlaced = false;
    Colours localColours;      // empty: none
    Bytes pixels;              // width x height indices, top row first
    int transparentBefore = -1;  // a graphic-control extension with this index before the image
};

struct Gif {
    int width = 1;
    int height = 1;
    int background = 0;
    Colours globalColours;  // empty: none
    std::vector<Frame> frames;
};

Bytes Encode(const Gif& gif);

}  // namespace GifWriter
