// Image operations: producers that derive an image from its parent's planes (mirror, resize,
// rotation, sharpening, conversion to 8888, copy, bordered conversion), and the filtered
// resize they and the row driver share.
#pragma once
#include <cstdint>

#include "hux/Image.h"

class ImageOperation : public ImageProducer {
public:
    int32_t Open(int32_t kind, PlaneTable* pixels, PlaneTable* palette,
                 TextureFormat* format) override;
    int32_t Produce(PlaneTable* pixels, PlaneTable* palette, TextureFormat* format,
                    uint8_t releaseParent, ImageCancelCallback cancel, void* cookie) override;
    void Detach(Image* image) override;

    virtual int32_t ProcessPlane(PlanePosition position, const TextureFormat& source,
                                 const PlaneEntry& sourcePixels, const PlaneEntry* sourcePalette,
                                 const TextureFormat& destination, PlaneEntry& destinationPixels,
                                 PlaneTable* destinationPalette) = 0;
    virtual int32_t Prepare(const TextureFormat& source, const PlaneTable& sourcePixels,
                            const PlaneTable& sourcePalette, TextureFormat* destination,
                            PlaneTable* destinationPixels, PlaneTable* destinationPalette);

    int32_t Apply(const TextureFormat& source, const PlaneTable& sourcePixels,
                  const PlaneTable& sourcePalette, const TextureFormat& destination,
                  PlaneTable* destinationPixels, PlaneTable* destinationPalette);

    Image* m_parent = nullptr;
};

class MirrorOperation : public ImageOperation {
public:
    int32_t ProcessPlane(PlanePosition, const TextureFormat&, const PlaneEntry&, const PlaneEntry*,
                         const TextureFormat&, PlaneEntry&, PlaneTable*) override;
    int32_t Prepare(const TextureFormat&, const PlaneTable&, const PlaneTable&, TextureFormat*,
                    PlaneTable*, PlaneTable*) override;
};

class RotateOperation : public ImageOperation {
public:
    explicit RotateOperation(int32_t turns) : m_turns(turns) {}
    int32_t ProcessPlane(PlanePosition, const TextureFormat&, const PlaneEntry&, const PlaneEntry*,
                         const TextureFormat&, PlaneEntry&, PlaneTable*) override;
    int32_t Prepare(const TextureFormat&, const PlaneTable&, const PlaneTable&, TextureFormat*,
                    PlaneTable*, PlaneTable*) override;
    int32_t m_turns;
};

class ResizeOperation : public ImageOperation {
public:
    ResizeOperation(ImageSize size, int32_t filter)
        : m_width(size.width), m_height(size.height), m_filter(filter) {}
    int32_t ProcessPlane(PlanePosition, const TextureFormat&, const PlaneEntry&, const PlaneEntry*,
                         const TextureFormat&, PlaneEntry&, PlaneTable*) override;
    int32_t Prepare(const TextureFormat&, const PlaneTable&, const PlaneTable&, TextureFormat*,
                    PlaneTable*, PlaneTable*) override;
    int32_t m_width;
    int32_t m_height;
    int32_t m_filter;
};

class SharpenOperation : public ImageOperation {
public:
    SharpenOperation(int32_t threshold, float amount) : m_amount(amount), m_threshold(threshold) {}
    int32_t ProcessPlane(PlanePosition, const TextureFormat&, const PlaneEntry&, const PlaneEntry*,
                         const TextureFormat&, PlaneEntry&, PlaneTable*) override;
    int32_t Prepare(const TextureFormat&, const PlaneTable&, const PlaneTable&, TextureFormat*,
                    PlaneTable*, PlaneTable*) override;
    float m_amount;
    int32_t m_threshold;
};

class ExpandOperation : public ImageOperation {
public:
    int32_t ProcessPlane(PlanePosition, const TextureFormat&, const PlaneEntry&, const PlaneEntry*,
                         const TextureFormat&, PlaneEntry&, PlaneTable*) override;
    int32_t Prepare(const TextureFormat&, const PlaneTable&, const PlaneTable&, TextureFormat*,
                    PlaneTable*, PlaneTable*) override;
};

class CopyOperation : public ImageOperation {
public:
    int32_t ProcessPlane(PlanePosition, const TextureFormat&, const PlaneEntry&, const PlaneEntry*,
                         const TextureFormat&, PlaneEntry&, PlaneTable*) override;
    int32_t Prepare(const TextureFormat&, const PlaneTable&, const PlaneTable&, TextureFormat*,
                    PlaneTable*, PlaneTable*) override;
};

class BorderOperation : public ImageOperation {
public:
    int32_t ProcessPlane(PlanePosition, const TextureFormat&, const PlaneEntry&, const PlaneEntry*,
                         const TextureFormat&, PlaneEntry&, PlaneTable*) override;
    int32_t Prepare(const TextureFormat&, const PlaneTable&, const PlaneTable&, TextureFormat*,
                    PlaneTable*, PlaneTable*) override;
};

// Resize kernels by filter number (0 box, 1 triangle, 2 bell, 3 B-spline, 4 Hermite,
// 5 Lanczos3, 6 Mitchell).
using ResizeKernel = float (*)(float x);
struct ResizeFilter {
    ResizeKernel kernel;
    float support;
};
// False for a number outside 0-6.
bool GetResizeFilter(int32_t number, ResizeFilter* filter);

// Per output pixel, the source pixels it weighs (byte offsets, index x 4) and their weights,
// summing to 1. The lists share one flat pool.
struct Contribution {
    int32_t offset;
    float weight;
};
struct ContributionList {
    int32_t count;
    Contribution* entries;
};
struct Contributions {
    int32_t lists = 0;
    ContributionList* list = nullptr;
    Contribution* pool = nullptr;
};
// False (error 8) when the lists cannot be allocated, or for a bad filter or length.
bool BuildContributions(int32_t sourceLength, int32_t destinationLength, int32_t filter,
                        Contributions* out);
void FreeContributions(Contributions* contributions);
// True when every output pixel is its own source pixel at weight 1 (same size, no blur).
bool IsIdentity(const Contributions& lists);

// One row of sourceWidth 8888 pixels through the horizontal lists into out (one pixel per
// list); scratch holds sourceWidth x 4 floats.
void FilterRowsHorizontal(const uint8_t* sourceRow, int32_t sourceWidth, const Contributions& lists,
                          float* scratch, uint8_t* out);
// The vertical pass from an intermediate of width x sourceHeight pixels (rows top first).
bool FilterColumnsVertical(const uint8_t* intermediate, int32_t sourceHeight,
                           int32_t destinationHeight, int32_t width, int32_t filter,
                           uint8_t* destination, uint64_t destinationPitch);
int32_t ResizePlaneFiltered(PlanePosition position, const TextureFormat& source,
                            const PlaneEntry& sourcePixels, const TextureFormat& destination,
                            PlaneEntry& destinationPixels, int32_t filter);

// The part of a source plane an operation reads: the level's source rectangle, with reads
// clamped into the plane (level rectangles are halved member by member and can reach past it).
struct SourceWindow {
    const uint8_t* data;
    uint64_t pitch;
    ImageRect rect;
    int32_t planeWidth;
    int32_t planeHeight;

    int32_t X(int64_t u) const { return Clamp(rect.x + u, planeWidth); }
    int32_t Y(int64_t v) const { return Clamp(rect.y + v, planeHeight); }
    const uint8_t* Row(int64_t v) const { return data + Y(v) * pitch; }

    static int32_t Clamp(int64_t value, int32_t size) {
        return static_cast<int32_t>(value < 0 ? 0 : value >= size ? size - 1 : value);
    }
};
// False when the plane is missing, empty or smaller than its format says.
bool MakeSourceWindow(const TextureFormat& format, int32_t level, const PlaneEntry& plane,
                      SourceWindow* window);
// False when the destination plane is smaller than its format says.
bool DestinationFits(const TextureFormat& format, int32_t level, const PlaneEntry& plane);
