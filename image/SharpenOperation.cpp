// Sharpening: a 3 x 3 unsharp mask over 8888 planes.
#include <cstdlib>
#include <new>

#include "image/ImageOperation.h"

namespace {

// Outside neighbours mirror (-1 reads 1, n reads n - 1), kept inside planes under 2 pixels.
int32_t Neighbour(int32_t index, int32_t size) {
    // In a plane one pixel wide, -1 becomes 1 here and the next line brings it back to 0.
    if (index < 0) index = 1;
    if (index >= size) index = size - 1;
    return index >= size ? size - 1 : index;
}

// Pushes a value away from its blurred surroundings. With value 100, blurred 90, threshold 5 and
// amount 0.5, d is 10 and the result is 105; a difference equal to the threshold changes nothing.
uint8_t SharpenChannel(int32_t value, int32_t blurred, int32_t threshold, float amount) {
    const int32_t d = value - blurred;
    if (std::abs(d) <= threshold) return static_cast<uint8_t>(value);
    const float v = static_cast<float>(value) + amount * static_cast<float>(d);
    // Written as a negated comparison because NaN fails every ordering test; converting NaN to an
    // integer would be undefined.
    if (!(v > 0.0f)) return 0;  // below 0, or NaN
    if (v >= 255.0f) return 255;
    return static_cast<uint8_t>(v);
}

}  // namespace

// Accepts only 8888 sources whose source rectangle covers the whole picture. The base class is
// given null tables, so the destination's levels and frames are set here, to match the source's.
int32_t SharpenOperation::Prepare(const TextureFormat& source, const PlaneTable& sourcePixels,
                                  const PlaneTable& sourcePalette, TextureFormat* destination,
                                  PlaneTable* destinationPixels, PlaneTable*) {
    const ImageRect& r = source.sourceRect;
    if (sourcePixels.PlaneCount() == 0 || source.pixelFormat != PixelFormat::k8888 ||
        source.pixelOrder == 2 || r.x != 0 || r.y != 0 || r.width != source.width ||
        r.height != source.height) {
        return 0;
    }
    if (!ImageOperation::Prepare(source, sourcePixels, sourcePalette, destination, nullptr,
                                 nullptr)) {
        return 0;
    }
    return destinationPixels->SetDimensions(sourcePixels.m_levels, sourcePixels.m_frames);
}

// Works in two passes: the first blurs the colour channels into a temporary buffer, the second
// combines each source pixel with its blurred value and writes the result.
int32_t SharpenOperation::ProcessPlane(PlanePosition position, const TextureFormat& source,
                                       const PlaneEntry& sourcePixels, const PlaneEntry*,
                                       const TextureFormat& destination, PlaneEntry& out,
                                       PlaneTable*) {
    SourceWindow window;
    if (!MakeSourceWindow(source, position.level, sourcePixels, &window) ||
        !DestinationFits(destination, position.level, out)) {
        return 0;
    }
    const ImageSize size = destination.LevelSize(position.level);
    // The blur covers only the area that source and destination share, so no neighbour is read
    // beyond the source plane.
    const int32_t w = size.width < window.planeWidth ? size.width : window.planeWidth;
    const int32_t h = size.height < window.planeHeight ? size.height : window.planeHeight;
    // Three bytes per pixel, since alpha is not blurred.
    auto* blur = new (std::nothrow) uint8_t[static_cast<size_t>(w) * h * 3];
    if (blur == nullptr) {
        Image::SetLastError(ImageError::kAllocation);
        return 0;
    }
    auto at = [&](int32_t x, int32_t y) { return window.data + y * window.pitch + x * 4; };
    for (int32_t y = 0; y < h; ++y) {
        const int32_t ys[3] = {Neighbour(y - 1, h), y, Neighbour(y + 1, h)};
        for (int32_t x = 0; x < w; ++x) {
            const int32_t xs[3] = {Neighbour(x - 1, w), x, Neighbour(x + 1, w)};
            for (int32_t c = 0; c < 3; ++c) {
                int32_t sum = 0;
                for (int32_t j = 0; j < 3; ++j) {
                    for (int32_t i = 0; i < 3; ++i) {
                        // Tests the position in the mask, not the pixel, so an edge neighbour that
                        // maps back onto the centre still counts and the weights always add up to
                        // 12.
                        if (i != 1 || j != 1) sum += at(xs[i], ys[j])[c];
                    }
                }
                // The centre weighs 4 against 1 for each of its eight neighbours. A centre of 100
                // among neighbours of 88 gives (704 + 400) / 12 = 92. The sum is at most 12 * 255,
                // so the quotient fits a byte.
                sum += 4 * at(x, y)[c];
                blur[(static_cast<size_t>(y) * w + x) * 3 + c] = static_cast<uint8_t>(sum / 12);
            }
        }
    }
    const uint64_t pitch = destination.RowBytes(position.level);
    auto* base = static_cast<uint8_t*>(out.data);
    for (int32_t y = 0; y < size.height; ++y) {
        for (int32_t x = 0; x < size.width; ++x) {
            // A destination larger than the shared area repeats its last column and row: with w =
            // 4, x = 4 reads column 3.
            const int32_t sx = x < w ? x : w - 1;
            const int32_t sy = y < h ? y : h - 1;
            const uint8_t* from = at(sx, sy);
            const uint8_t* b = blur + (static_cast<size_t>(sy) * w + sx) * 3;
            uint8_t* to = base + y * pitch + x * 4;
            for (int32_t c = 0; c < 3; ++c) {
                to[c] = SharpenChannel(from[c], b[c], m_threshold, m_amount);
            }
            // Alpha is copied from the source unsharpened.
            to[3] = from[3];
        }
    }
    delete[] blur;
    return 1;
}
