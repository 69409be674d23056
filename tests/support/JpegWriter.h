// Test-side JPEG files, written with libjpeg's encoder.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

namespace JpegWriter {

using Bytes = std::vector<uint8_t>;

struct Jpeg {
    int width = 16;
    int height = 16;
    int components = 3;  // 1 grey, 3 RGB, 4 CMYK
    bool progressive = false;
    int quality = 95;
    // Sample of component c at (x, y).
    std::function<uint8_t(int x, int y, int c)> sample = [](int x, int y, int c) {
        return static_cast<uint8_t>(x * 8 + y * 4 + c * 60);
    };
};

Bytes Encode(const Jpeg& jpeg);
// The same bytes with the first start-of-frame marker changed to SOF3 (lossless).
Bytes AsLossless(Bytes file);
// Decodes with libjpeg itself, at 1 / scale, to RGBA rows.
Bytes DecodeRgba(const Bytes& file, int scale, int* width, int* height);
// The same into `pixels`, whose memory is reused when it is already the size.
void DecodeRgbaInto(const Bytes& file, int scale, int* width, int* height, Bytes* pixels);

}  // namespace JpegWriter
