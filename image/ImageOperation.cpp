// The operation base (run protocol, Apply, Prepare) and the geometric operations mirror and
// rotation.
#include "image/ImageOperation.h"

#include <cstring>

namespace {

// Bytes of one pixel moved whole by mirror and rotation; 0 for formats they refuse.
int32_t WholePixelBytes(int32_t pixelFormat) {
    switch (pixelFormat) {
        case PixelFormat::k5650:
        case PixelFormat::k5551:
        case PixelFormat::k4444:
        case PixelFormat::kIndex16:
            return 2;
        case PixelFormat::k8888:
        case PixelFormat::kIndex32:
            return 4;
        case PixelFormat::kIndex8:
            return 1;
        // The caller reads 0 as a refusal: ProcessPlane of mirror and rotation fails the plane
        // before it touches a pixel.
        default:
            return 0;
    }
}

// Compares against the level 0 size, so a rectangle at 0,0 that is one pixel short already counts
// as partial.
bool IsFullRect(const TextureFormat& format) {
    const ImageRect& r = format.sourceRect;
    return r.x == 0 && r.y == 0 && r.width == format.width && r.height == format.height;
}

// Copies only the level and frame counts. Byte sizes and memory follow in Apply, which takes them
// from the destination format.
bool DimensionLike(PlaneTable* table, const PlaneTable& model) {
    return table->SetDimensions(model.m_levels, model.m_frames) != 0;
}

// Moves each destination pixel from the source pixel that at() names.
template <class At>
int32_t MapPixels(const SourceWindow& window, int32_t bytes, const TextureFormat& destination,
                  int32_t level, PlaneEntry& out, At at) {
    // The loops walk the destination, so each of its pixels is written exactly once whatever at()
    // returns. The lambda gives coordinates relative to the source rectangle; the window adds the
    // rectangle's origin and clamps.
    const ImageSize size = destination.LevelSize(level);
    const uint64_t pitch = destination.RowBytes(level);
    auto* base = static_cast<uint8_t*>(out.data);
    for (int32_t y = 0; y < size.height; ++y) {
        uint8_t* row = base + y * pitch;
        for (int32_t x = 0; x < size.width; ++x) {
            int64_t u;
            int64_t v;
            at(x, y, &u, &v);
            // Row and X clamp into the plane, so a coordinate past the edge repeats the nearest
            // row or column instead of reading outside the buffer. Indexed pixels travel as raw
            // indices and are never looked up in the palette.
            std::memcpy(row + x * bytes, window.Row(v) + window.X(u) * bytes,
                        static_cast<size_t>(bytes));
        }
    }
    return 1;
}

}  // namespace

bool MakeSourceWindow(const TextureFormat& format, int32_t level, const PlaneEntry& plane,
                      SourceWindow* window) {
    const ImageSize size = format.LevelSize(level);
    const uint64_t pitch = format.RowBytes(level);
    // Clamp yields size - 1 as its upper bound, so a width or height of 0 would give index -1. A
    // pitch of 0 would make the size test below pass for any plane.
    if (plane.data == nullptr || size.width <= 0 || size.height <= 0 || pitch == 0) return false;
    // The last row must be present at full pitch too: at a pitch of 512 and 10 rows the plane
    // needs 5120 bytes, even if the pixels end earlier in the row.
    if (plane.size < pitch * static_cast<uint64_t>(size.height)) return false;
    *window = {static_cast<const uint8_t*>(plane.data), pitch, format.LevelSourceRect(level),
               size.width, size.height};
    return true;
}

// The size test comes before the cast, because a negative height turned unsigned would become a
// huge byte count.
bool DestinationFits(const TextureFormat& format, int32_t level, const PlaneEntry& plane) {
    const ImageSize size = format.LevelSize(level);
    if (size.width <= 0 || size.height <= 0) return false;
    return plane.data != nullptr &&
           plane.size >= format.RowBytes(level) * static_cast<uint64_t>(size.height);
}

// An operation takes its input from m_parent and its format from Prepare, so opening it by picture
// kind is refused.
int32_t ImageOperation::Open(int32_t, PlaneTable*, PlaneTable*, TextureFormat*) { return 0; }

// Pulls the parent's planes and runs Apply on them. The format must be the one Prepare filled in,
// and the tables must have the level and frame counts set there.
int32_t ImageOperation::Produce(PlaneTable* pixels, PlaneTable* palette, TextureFormat* format,
                                uint8_t releaseParent, ImageCancelCallback, void*) {
    Image* parent = m_parent;
    // The parent has to be decoded before its format and tables are read. When this fails, nothing
    // has been written to the caller's tables.
    if (parent == nullptr || !parent->Decode(releaseParent)) return 0;
    const int32_t result = Apply(parent->m_format, parent->m_pixels, parent->m_palette, *format,
                                 pixels, palette);
    // Runs after a failed Apply as well, so a caller that asked for the release gets it either
    // way.
    if (releaseParent) parent->FreeBuffers();
    return result;
}

// The image passed in is the derived one; the parent drops it from its dependents.
void ImageOperation::Detach(Image* image) {
    if (m_parent != nullptr) m_parent->RemoveDependent(image);
}

// Derives only the destination format. The two tables are ignored here, which is why overrides may
// pass null for them and set the dimensions themselves.
int32_t ImageOperation::Prepare(const TextureFormat& source, const PlaneTable& sourcePixels,
                                const PlaneTable& sourcePalette, TextureFormat* destination,
                                PlaneTable*, PlaneTable*) {
    // Relies on the indexed formats being numbered from kIndex4 upwards. They need one palette per
    // plane or one shared by all: pixels of 3 levels and 1 frame accept a 3x1 or a 1x1 palette,
    // but not 1x3.
    if (source.pixelFormat >= PixelFormat::kIndex4) {
        const bool same = sourcePalette.m_levels == sourcePixels.m_levels &&
                          sourcePalette.m_frames == sourcePixels.m_frames;
        const bool single = sourcePalette.m_levels == 1 && sourcePalette.m_frames == 1;
        if (!same && !single) return 0;
    }
    const ImageRect r = source.sourceRect;
    *destination = source;
    // Zero lies outside the decoder kinds 1-6. From here on the source rectangle becomes the whole
    // result: a 100x50 rectangle at 10,20 gives a 100x50 picture whose own rectangle starts at
    // 0,0.
    destination->kind = 0;
    destination->width = r.width;
    destination->height = r.height;
    destination->naturalWidth = r.width;
    destination->naturalHeight = r.height;
    destination->sourceRect = {0, 0, r.width, r.height};
    destination->clipRect = destination->sourceRect;
    return 1;
}

// Allocates the destination, then hands each level and frame to ProcessPlane. The result is all or
// nothing: on failure both tables are released.
int32_t ImageOperation::Apply(const TextureFormat& source, const PlaneTable& sourcePixels,
                              const PlaneTable& sourcePalette, const TextureFormat& destination,
                              PlaneTable* destinationPixels, PlaneTable* destinationPalette) {
    // Prepare must have set the table's dimensions already, since only sizes are filled in here.
    if (!destinationPixels->SetSizesFromFormat(destination) || !destinationPixels->Allocate()) {
        return 0;
    }
    // A destination palette without planes means the operation wants none carried over, so the
    // copy is skipped.
    if (destinationPalette->PlaneCount() > 0 && !destinationPalette->Assign(sourcePalette)) {
        destinationPixels->Release();
        return 0;
    }
    const bool singlePalette = sourcePalette.m_levels == 1 && sourcePalette.m_frames == 1;
    int32_t result = 1;
    for (int32_t level = 0; level < sourcePixels.m_levels; ++level) {
        for (int32_t frame = 0; frame < sourcePixels.m_frames; ++frame) {
            const PlanePosition position = {level, frame};
            const PlaneEntry* in = sourcePixels.EntryAt(position);
            // With a single palette, each plane gets entry 0; otherwise the palette at the same
            // level and frame. Unlike the pixel entries, this pointer is not tested for null
            // below, so a ProcessPlane that uses it has to do so.
            const PlaneEntry* palette =
                singlePalette ? sourcePalette.EntryAt(0) : sourcePalette.EntryAt(position);
            PlaneEntry* out = destinationPixels->EntryAt(position);
            if (in == nullptr || out == nullptr ||
                !ProcessPlane(position, source, *in, palette, destination, *out,
                              destinationPalette)) {
                result = 0;
                break;
            }
        }
    }
    // Nothing sets result back to 1, so one refused plane discards those that succeeded.
    if (!result) {
        destinationPixels->Release();
        destinationPalette->Release();
    }
    return result;
}

// What mirror and rotation refuse: no planes, index4 pixels, a swizzled source cut short.
static bool MovesWholePixels(const TextureFormat& source, const PlaneTable& sourcePixels) {
    if (sourcePixels.PlaneCount() == 0 || source.pixelFormat == PixelFormat::kIndex4) return false;
    // Only pixel order 2 demands the full rectangle; other orders may be cut to a part.
    return source.pixelOrder != 2 || IsFullRect(source);
}

int32_t MirrorOperation::Prepare(const TextureFormat& source, const PlaneTable& sourcePixels,
                                 const PlaneTable& sourcePalette, TextureFormat* destination,
                                 PlaneTable* destinationPixels, PlaneTable* destinationPalette) {
    // The refusals come first, so a source that cannot be mirrored leaves the destination format
    // untouched.
    if (!MovesWholePixels(source, sourcePixels) ||
        !ImageOperation::Prepare(source, sourcePixels, sourcePalette, destination, nullptr, nullptr)) {
        return 0;
    }
    return DimensionLike(destinationPixels, sourcePixels) &&
           DimensionLike(destinationPalette, sourcePalette);
}

int32_t MirrorOperation::ProcessPlane(PlanePosition position, const TextureFormat& source,
                                      const PlaneEntry& sourcePixels, const PlaneEntry*,
                                      const TextureFormat& destination, PlaneEntry& out,
                                      PlaneTable*) {
    const int32_t bytes = WholePixelBytes(source.pixelFormat);
    SourceWindow window;
    if (bytes == 0 || !MakeSourceWindow(source, position.level, sourcePixels, &window) ||
        !DestinationFits(destination, position.level, out)) {
        return 0;
    }
    // The mirror axis follows the level's own width. With w = 4, destination columns 0, 1, 2, 3
    // read source columns 3, 2, 1, 0, while rows keep their place.
    const int32_t w = destination.LevelSize(position.level).width;
    return MapPixels(window, bytes, destination, position.level, out,
                     [w](int32_t x, int32_t y, int64_t* u, int64_t* v) {
                         *u = w - 1 - x;
                         *v = y;
                     });
}

int32_t RotateOperation::Prepare(const TextureFormat& source, const PlaneTable& sourcePixels,
                                 const PlaneTable& sourcePalette, TextureFormat* destination,
                                 PlaneTable* destinationPixels, PlaneTable* destinationPalette) {
    if (!MovesWholePixels(source, sourcePixels) ||
        !ImageOperation::Prepare(source, sourcePixels, sourcePalette, destination, nullptr, nullptr)) {
        return 0;
    }
    // An odd number of quarter turns swaps the sides, so 100x50 becomes 50x100. Testing against 0
    // rather than 1 matters for negative turns, because -3 % 2 is -1 in C++.
    if (m_turns % 2 != 0) {
        const int32_t w = destination->width;
        destination->width = destination->height;
        destination->height = w;
        destination->naturalWidth = destination->width;
        destination->naturalHeight = destination->height;
        // Both rectangles must follow the swap, or they would still describe the unrotated shape.
        destination->sourceRect = {0, 0, destination->width, destination->height};
        destination->clipRect = destination->sourceRect;
    }
    return DimensionLike(destinationPixels, sourcePixels) &&
           DimensionLike(destinationPalette, sourcePalette);
}

int32_t RotateOperation::ProcessPlane(PlanePosition position, const TextureFormat& source,
                                      const PlaneEntry& sourcePixels, const PlaneEntry*,
                                      const TextureFormat& destination, PlaneEntry& out,
                                      PlaneTable*) {
    const int32_t bytes = WholePixelBytes(source.pixelFormat);
    SourceWindow window;
    if (bytes == 0 || !MakeSourceWindow(source, position.level, sourcePixels, &window) ||
        !DestinationFits(destination, position.level, out)) {
        return 0;
    }
    const ImageSize size = destination.LevelSize(position.level);
    // In a quarter turn, destination x runs along the source's height and y along its width, so
    // the far edges come from the source rectangle and not from the destination size.
    const ImageRect r = window.rect;
    const int32_t turns = m_turns;
    return MapPixels(window, bytes, destination, position.level, out,
                     [&](int32_t x, int32_t y, int64_t* u, int64_t* v) {
                         // For a 3x2 source turned once, destination 0,0 reads u = 0, v = 1, the
                         // bottom left pixel, which is a clockwise turn. Turns of 3 and -1 use the
                         // last branch: destination 0,0 reads u = 2, v = 0, the top right pixel,
                         // which is counterclockwise.
                         if (turns == 1 || turns == -3) {
                             *u = y;
                             *v = static_cast<int64_t>(r.height) - 1 - x;
                         } else if (turns == 2 || turns == -2) {
                             *u = static_cast<int64_t>(size.width) - 1 - x;
                             *v = static_cast<int64_t>(size.height) - 1 - y;
                         } else {
                             *u = static_cast<int64_t>(r.width) - 1 - y;
                             *v = x;
                         }
                     });
}
