// Resizing: the nearest-neighbour map, the seven kernels, contribution lists and the two
// passes of the filtered resize (which the row driver shares).
#include <cmath>
#include <cstring>
#include <new>

#include <immintrin.h>

#include "hux/Math.h"
#include "image/ImageOperation.h"

namespace {

// Resizes planes either by picking the nearest source pixel or by weighing neighbours with a
// kernel. The filtered path builds, for each output position, a list of source offsets and
// weights, and applies such lists first along rows into an intermediate picture and then down its
// columns. ResizeOperation prepares the destination format and tables, then sends each plane down
// one of the two paths by m_filter, where 0 means nearest. Contribution lists live in one pool and
// must be released with FreeContributions.
constexpr float kPi = 3.14159265358979323846f;
// The largest contribution pool and intermediate a resize may ask for.
constexpr uint64_t kMaxContributionEntries = uint64_t{1} << 25;
constexpr uint64_t kMaxIntermediateBytes = PlaneTable::kMaxPlaneBytes;

// Open on one side, so a sample exactly half way between two positions counts for one and not for
// both: 0.5 gives 1, -0.5 gives 0.
float Box(float x) { return (x > -0.5f && x <= 0.5f) ? 1.0f : 0.0f; }

float Triangle(float x) {
    const float t = std::fabs(x);
    return t < 1.0f ? 1.0f - t : 0.0f;
}

// Two quadratic pieces that meet at 0.5, where both give 0.5; the second falls to 0 at 1.5.
float Bell(float x) {
    const float t = std::fabs(x);
    if (t < 0.5f) return 0.75f - t * t;
    if (t < 1.5f) {
        const float u = t - 1.5f;
        return 0.5f * (u * u);
    }
    return 0.0f;
}

// Two cubic pieces that meet at 1, where both give 1/6. The centre weighs just 2/3, so this kernel
// softens a picture even at its own size.
float BSpline(float x) {
    const float t = std::fabs(x);
    if (t < 1.0f) return 0.5f * t * t * t - t * t + 2.0f / 3.0f;
    if (t < 2.0f) {
        const float u = 2.0f - t;
        return u * u * u * (1.0f / 6.0f);
    }
    return 0.0f;
}

// A smooth step from 1 at the centre to 0 at distance 1, passing 0.5 half way.
float Hermite(float x) {
    const float t = std::fabs(x);
    return t < 1.0f ? (2.0f * t - 3.0f) * (t * t) + 1.0f : 0.0f;
}

float Sinc(float x) {
    // The limit at 0; the division below would give NaN.
    if (x == 0.0f) return 1.0f;
    const float px = kPi * x;
    return qorHuxSinf(px) / px;
}

// Goes below 0 in places, so sums can leave the range 0 to 255 and ClampChannel is needed.
float Lanczos3(float x) {
    const float t = std::fabs(x);
    return t < 3.0f ? Sinc(t) * Sinc(t / 3.0f) : 0.0f;
}

// Two cubic pieces that meet at 1, where both give 1/18; the second is negative near its outer
// end.
float Mitchell(float x) {
    const float t = std::fabs(x);
    if (t < 1.0f) return (7.0f * t * t * t - 12.0f * t * t + 16.0f / 3.0f) / 6.0f;
    if (t < 2.0f) {
        return (-7.0f / 3.0f * t * t * t + 12.0f * t * t - 20.0f * t + 32.0f / 3.0f) / 6.0f;
    }
    return 0.0f;
}

// The index is the filter number, so the order matters. The second value is the distance beyond
// which the kernel is 0; if it were too small, BuildContributions would cut off taps that have
// weight.
constexpr ResizeFilter kFilters[] = {
    {Box, 0.5f},     {Triangle, 1.0f}, {Bell, 1.5f},     {BSpline, 2.0f},
    {Hermite, 1.0f}, {Lanczos3, 3.0f}, {Mitchell, 2.0f},
};

uint8_t ClampChannel(float sum) {
    if (sum > 255.0f) return 255;
    if (!(sum >= 0.0f)) return 0;  // below 0, or NaN
    // Drops the fraction, so 254.9 gives 254. The tests above keep out values whose conversion
    // would be undefined.
    return static_cast<uint8_t>(sum);
}

// Bits of a pixel as the nearest-neighbour resize moves it; 0 for formats it cannot.
int32_t NearestPixelBits(int32_t pixelFormat) {
    // Refuses unknown numbers first, because the last line treats whatever is left as 16-bit.
    if (pixelFormat < 0 || pixelFormat > PixelFormat::kIndex32) return 0;
    if (pixelFormat == PixelFormat::k8888 || pixelFormat == PixelFormat::kIndex32) return 32;
    if (pixelFormat == PixelFormat::kIndex8) return 8;
    if (pixelFormat == PixelFormat::kIndex4) return 4;
    return 16;
}

int32_t ResizeNearest(PlanePosition position, const TextureFormat& source,
                      const PlaneEntry& sourcePixels, const TextureFormat& destination,
                      PlaneEntry& out) {
    const int32_t bits = NearestPixelBits(source.pixelFormat);
    SourceWindow window;
    if (bits == 0 || !MakeSourceWindow(source, position.level, sourcePixels, &window) ||
        !DestinationFits(destination, position.level, out)) {
        return 0;
    }
    const ImageRect r = window.rect;
    const ImageSize size = destination.LevelSize(position.level);
    const uint64_t pitch = destination.RowBytes(position.level);
    auto* columns = new (std::nothrow) int32_t[size.width];
    if (columns == nullptr) {
        Image::SetLastError(ImageError::kAllocation);
        return 0;
    }
    const float columnRatio = static_cast<float>(r.width) / static_cast<float>(size.width);
    const float rowRatio = static_cast<float>(r.height) / static_cast<float>(size.height);
    for (int32_t i = 0; i < size.width; ++i) {
        // Samples at pixel centres: going from 4 columns to 2, the ratio is 2 and the outputs take
        // columns 1 and 3 of the window. Worked out once, since the map is the same for all rows.
        columns[i] = window.X(static_cast<int64_t>((static_cast<float>(i) + 0.5f) * columnRatio));
    }
    auto* base = static_cast<uint8_t*>(out.data);
    int64_t previousRow = -1;
    for (int32_t j = 0; j < size.height; ++j) {
        const int64_t row = static_cast<int64_t>((static_cast<float>(j) + 0.5f) * rowRatio);
        uint8_t* to = base + j * pitch;
        // When enlarging, several output rows share a source row, so the finished row above is
        // copied. From 2 rows to 4 the source rows are 0, 0, 1, 1, and two of the four are copies.
        if (j > 0 && row == previousRow) {
            std::memcpy(to, to - pitch, pitch);
            continue;
        }
        previousRow = row;
        const uint8_t* from = window.Row(row);
        switch (bits) {
            case 32:
                for (int32_t i = 0; i < size.width; ++i) std::memcpy(to + i * 4, from + columns[i] * 4, 4);
                break;
            case 16:
                for (int32_t i = 0; i < size.width; ++i) std::memcpy(to + i * 2, from + columns[i] * 2, 2);
                break;
            case 8:
                for (int32_t i = 0; i < size.width; ++i) to[i] = from[columns[i]];
                break;
            default:
                for (int32_t i = 0; i < size.width; ++i) {
                    const int32_t c = columns[i];
                    // Even pixels sit in the low nibble and odd ones in the high nibble, in the
                    // source as in the output.
                    const uint8_t nibble = (c & 1) ? from[c / 2] >> 4 : from[c / 2] & 0x0F;
                    uint8_t& cell = to[i / 2];
                    // Two pixels share a byte, so the other nibble is kept. With an odd width, the
                    // high nibble of the last byte stays as it was.
                    cell = (i & 1) ? static_cast<uint8_t>((cell & 0x0F) | (nibble << 4))
                                   : static_cast<uint8_t>((cell & 0xF0) | nibble);
                }
                break;
        }
    }
    delete[] columns;
    return 1;
}

}  // namespace

bool GetResizeFilter(int32_t number, ResizeFilter* filter) {
    if (number < 0 || number > 6) return false;
    *filter = kFilters[number];
    return true;
}

// Lists, for each output position, the source pixels it draws on and their weights, which are
// scaled to add up to 1. On success the caller must free the result; on failure nothing is left to
// free. One call covers one axis, so the horizontal and vertical passes each need their own.
bool BuildContributions(int32_t sourceLength, int32_t destinationLength, int32_t filter,
                        Contributions* out) {
    ResizeFilter f;
    if (!GetResizeFilter(filter, &f) || sourceLength <= 0 || destinationLength <= 0) return false;
    const float scale = static_cast<float>(destinationLength) / static_cast<float>(sourceLength);
    const bool minify = scale < 1.0f;
    // When shrinking, the kernel is stretched to cover the source pixels that fall together. Going
    // from 100 to 50 with Triangle, the scale is 0.5 and the reach grows from 1 to 2.
    const float width = minify ? f.support / scale : f.support;
    const float inv = 1.0f / scale;
    // The most taps one list can need, with a little to spare: a reach of 2 gives room for 6.
    const uint64_t room = static_cast<uint64_t>(2.0f * width + 2.0f);
    const uint64_t total = room * static_cast<uint64_t>(destinationLength);
    if (room == 0 || total > kMaxContributionEntries) {
        Image::SetLastError(ImageError::kAllocation);
        return false;
    }
    out->list = new (std::nothrow) ContributionList[destinationLength];
    out->pool = new (std::nothrow) Contribution[total];
    if (out->list == nullptr || out->pool == nullptr) {
        FreeContributions(out);
        Image::SetLastError(ImageError::kAllocation);
        return false;
    }
    out->lists = destinationLength;
    for (int32_t i = 0; i < destinationLength; ++i) {
        ContributionList& list = out->list[i];
        // Lists are fixed slices of the pool and are not freed one by one.
        list.entries = out->pool + room * static_cast<uint64_t>(i);
        list.count = 0;
        // Places the output pixel's centre in source coordinates. From 100 to 50, output 0 lies at
        // 0.5, between source pixels 0 and 1, and with a reach of 2 its taps run from -1 to 2.
        const float centre = (static_cast<float>(i) + 0.5f) / scale - 0.5f;
        const int64_t left = static_cast<int64_t>(std::ceil(centre - width));
        const float right = std::floor(centre + width);
        float sum = 0.0f;
        // The count test keeps rounding in the float bounds from running into the next list's
        // slice.
        for (int64_t j = left; static_cast<float>(j) <= right && list.count < static_cast<int64_t>(room); ++j) {
            const float distance = centre - static_cast<float>(j);
            const float weight = minify ? f.kernel(distance / inv) / inv : f.kernel(distance);
            // Taps off the edge use the edge pixel again. In the 100 to 50 case the weights are
            // 0.125, 0.375, 0.375, 0.125, and taps -1 and 0 both read pixel 0.
            const int64_t index = j < 0 ? 0 : j >= sourceLength ? sourceLength - 1 : j;
            // Offsets count channels, four to a pixel, so the horizontal pass can use them as they
            // are.
            list.entries[list.count++] = {static_cast<int32_t>(index * 4), weight};
            sum += weight;
        }
        // Dividing by the sum keeps flat areas at their value. A sum that is 0 or not finite
        // cannot be divided by and takes the other branch.
        if (sum != 0.0f && std::isfinite(sum)) {
            // Entries of weight 0 add nothing to any sum: leave them out.
            int32_t kept = 0;
            for (int32_t k = 0; k < list.count; ++k) {
                if (list.entries[k].weight == 0.0f) continue;
                list.entries[kept] = list.entries[k];
                list.entries[kept++].weight /= sum;
            }
            list.count = kept;
        } else {
            // Nothing weighs: take the nearest source pixel alone.
            const float nearest = std::floor(centre + 0.5f);
            const int64_t index = !(nearest >= 0.0f) ? 0
                                  : nearest >= static_cast<float>(sourceLength) ? sourceLength - 1
                                                                                : static_cast<int64_t>(nearest);
            list.entries[0] = {static_cast<int32_t>(index * 4), 1.0f};
            list.count = 1;
        }
    }
    return true;
}

// True when each output is exactly the source pixel of the same number. At equal sizes Triangle
// gives weights 0, 1, 0 and passes once the zeros are dropped; BSpline gives 1/6, 2/3, 1/6 and
// does not.
bool IsIdentity(const Contributions& lists) {
    for (int32_t i = 0; i < lists.lists; ++i) {
        const ContributionList& list = lists.list[i];
        if (list.count != 1 || list.entries[0].offset != i * 4 || list.entries[0].weight != 1.0f) return false;
    }
    return true;
}

// Works on half-built lists, since deleting null does nothing, and resets the struct so that a
// second call is harmless.
void FreeContributions(Contributions* contributions) {
    delete[] contributions->list;
    delete[] contributions->pool;
    *contributions = Contributions();
}

// Makes one output row of lists.lists pixels. The scratch buffer must hold sourceWidth * 4 floats,
// and the lists must have been built for that same source width.
void FilterRowsHorizontal(const uint8_t* sourceRow, int32_t sourceWidth, const Contributions& lists,
                          float* scratch, uint8_t* out) {
    // Each source channel is converted once; every tap is then one four-channel multiply-add,
    // summed per channel in list order as before.
    for (int32_t i = 0; i < sourceWidth * 4; ++i) scratch[i] = static_cast<float>(sourceRow[i]);
    for (int32_t x = 0; x < lists.lists; ++x) {
        const ContributionList& list = lists.list[x];
        __m128 sum = _mm_setzero_ps();
        for (int32_t k = 0; k < list.count; ++k) {
            const __m128 weight = _mm_set1_ps(list.entries[k].weight);
            // The unaligned load is needed because scratch is an ordinary float array with no
            // promise of 16-byte alignment.
            sum = _mm_add_ps(sum, _mm_mul_ps(weight, _mm_loadu_ps(scratch + list.entries[k].offset)));
        }
        alignas(16) float channels[4];
        _mm_store_ps(channels, sum);
        for (int32_t c = 0; c < 4; ++c) out[x * 4 + c] = ClampChannel(channels[c]);
    }
}

// Second pass: the intermediate has sourceHeight rows of width * 4 bytes with no padding, and its
// columns are already filtered. The row lists are built and freed here.
bool FilterColumnsVertical(const uint8_t* intermediate, int32_t sourceHeight,
                           int32_t destinationHeight, int32_t width, int32_t filter,
                           uint8_t* destination, uint64_t destinationPitch) {
    Contributions lists;
    if (!BuildContributions(sourceHeight, destinationHeight, filter, &lists)) return false;
    const size_t channels = static_cast<size_t>(width) * 4;
    auto* sums = new (std::nothrow) float[channels];
    if (sums == nullptr) {
        FreeContributions(&lists);
        Image::SetLastError(ImageError::kAllocation);
        return false;
    }
    // Row by row: each output pixel still sums its list in order, and the rows stream.
    for (int32_t y = 0; y < destinationHeight; ++y) {
        const ContributionList& list = lists.list[y];
        for (size_t c = 0; c < channels; ++c) sums[c] = 0.0f;
        for (int32_t k = 0; k < list.count; ++k) {
            // Offsets are four to a position, so the division gives the row back: offset 12 is row
            // 3.
            const uint8_t* row = intermediate + static_cast<size_t>(list.entries[k].offset / 4) * channels;
            const float w = list.entries[k].weight;
            for (size_t c = 0; c < channels; ++c) sums[c] += w * static_cast<float>(row[c]);
        }
        // The pitch may be longer than the row; bytes past the last channel are not touched.
        uint8_t* out = destination + y * destinationPitch;
        for (size_t c = 0; c < channels; ++c) out[c] = ClampChannel(sums[c]);
    }
    delete[] sums;
    FreeContributions(&lists);
    return true;
}

// Filters the source rectangle along its rows, then down the columns. The intermediate has the
// output's width and the source's height: from 100 by 80 to 50 by 40 it is 50 * 4 * 80 = 16000
// bytes.
int32_t ResizePlaneFiltered(PlanePosition position, const TextureFormat& source,
                            const PlaneEntry& sourcePixels, const TextureFormat& destination,
                            PlaneEntry& destinationPixels, int32_t filter) {
    SourceWindow window;
    if (!MakeSourceWindow(source, position.level, sourcePixels, &window) ||
        !DestinationFits(destination, position.level, destinationPixels)) {
        return 0;
    }
    // Level rectangles are halved member by member: keep this one inside its plane.
    ImageRect r = window.rect;
    r.x = SourceWindow::Clamp(r.x, window.planeWidth);
    r.y = SourceWindow::Clamp(r.y, window.planeHeight);
    // With x at 6 in a plane 10 wide, a width of 5 is cut to 4.
    if (r.width > window.planeWidth - r.x) r.width = window.planeWidth - r.x;
    if (r.height > window.planeHeight - r.y) r.height = window.planeHeight - r.y;
    const ImageSize size = destination.LevelSize(position.level);
    if (r.width <= 0 || r.height <= 0) return 0;
    Contributions lists;
    if (!BuildContributions(r.width, size.width, filter, &lists)) return 0;
    const uint64_t bytes = static_cast<uint64_t>(size.width) * 4 * static_cast<uint64_t>(r.height);
    // A size past the limit is handled as a failed allocation, without asking for the memory.
    auto* intermediate = bytes > kMaxIntermediateBytes ? nullptr : new (std::nothrow) uint8_t[bytes];
    if (intermediate == nullptr) {
        Image::SetLastError(ImageError::kAllocation);
        FreeContributions(&lists);
        return 0;
    }
    auto* scratch = new (std::nothrow) float[static_cast<size_t>(r.width) * 4];
    if (scratch == nullptr) {
        Image::SetLastError(ImageError::kAllocation);
        FreeContributions(&lists);
        delete[] intermediate;
        return 0;
    }
    const uint64_t rowBytes = static_cast<uint64_t>(size.width) * 4;
    for (int32_t y = 0; y < r.height; ++y) {
        FilterRowsHorizontal(window.data + (r.y + y) * window.pitch + r.x * 4, r.width, lists,
                             scratch, intermediate + y * rowBytes);
    }
    delete[] scratch;
    // The second pass builds lists of its own, so these and the scratch row go first to keep peak
    // memory down.
    FreeContributions(&lists);
    const bool done = FilterColumnsVertical(intermediate, r.height, size.height, size.width, filter,
                                            static_cast<uint8_t*>(destinationPixels.data),
                                            destination.RowBytes(position.level));
    delete[] intermediate;
    return done ? 1 : 0;
}

int32_t ResizeOperation::Prepare(const TextureFormat& source, const PlaneTable& sourcePixels,
                                 const PlaneTable& sourcePalette, TextureFormat* destination,
                                 PlaneTable* destinationPixels, PlaneTable* destinationPalette) {
    if (sourcePixels.PlaneCount() == 0 || source.pixelOrder == 2) return 0;
    // The kernels mix four 8-bit channels. Indices and 16-bit pixels cannot be averaged that way,
    // so they can be resized by the nearest path alone.
    if (m_filter != 0 && source.pixelFormat != PixelFormat::k8888) return 0;
    // The base gets null for both tables, as their dimensions are set at the end of this method.
    if (!ImageOperation::Prepare(source, sourcePixels, sourcePalette, destination, nullptr,
                                 nullptr)) {
        return 0;
    }
    destination->width = m_width;
    destination->height = m_height;
    destination->naturalWidth = m_width;
    destination->naturalHeight = m_height;
    // The output is a picture of its own, so both rectangles start at 0, 0 and cover it, whatever
    // part of the source was selected.
    destination->sourceRect = {0, 0, m_width, m_height};
    destination->clipRect = destination->sourceRect;
    // Keeps the source's levels and frames. SetDimensions refuses a table that still has entries,
    // so the destination tables must come in cleared.
    return destinationPixels->SetDimensions(sourcePixels.m_levels, sourcePixels.m_frames) &&
           destinationPalette->SetDimensions(sourcePalette.m_levels, sourcePalette.m_frames);
}

int32_t ResizeOperation::ProcessPlane(PlanePosition position, const TextureFormat& source,
                                      const PlaneEntry& sourcePixels, const PlaneEntry*,
                                      const TextureFormat& destination, PlaneEntry& out,
                                      PlaneTable*) {
    // Filter 0 goes to the nearest path, so the Box kernel at index 0 of the table is not reached
    // from here.
    if (m_filter == 0) return ResizeNearest(position, source, sourcePixels, destination, out);
    return ResizePlaneFiltered(position, source, sourcePixels, destination, out, m_filter);
}
