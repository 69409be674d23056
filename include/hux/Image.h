// Images: a picture held as planes of pixels (mip levels x frames) and, for indexed pictures,
// planes of palette entries, described by a TextureFormat. An image is filled on demand by its
// producer (a decoder over a file or memory, or an operation over a parent image) and can be
// released and filled again. A module-wide error word tells why the last failing call failed.
//
// Ownership: an image owns its producer and its plane buffers (unless they are borrowed from
// caller memory); it does not own the images derived from it, which it only orphans when it
// goes. Destruction is two steps: Image::~Image, then operator delete by whoever allocated it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hux/Export.h"
#include "hux/Vector.h"

struct Heap;
class Image;

// Codes of the image error word.
namespace ImageError {
constexpr int32_t kOk = 1;
constexpr int32_t kUnsupported = 2;
constexpr int32_t kLibrary = 3;
constexpr int32_t kNoDecoder = 4;
constexpr int32_t kOpen = 5;
constexpr int32_t kSeek = 6;
constexpr int32_t kCancelled = 7;
constexpr int32_t kAllocation = 8;
}  // namespace ImageError

// Decoder kinds (also TextureFormat::kind; 0 there means a derived image).
namespace ImageKind {
constexpr int32_t kProbe = 0;
constexpr int32_t kPng = 1;
constexpr int32_t kJpeg = 2;
constexpr int32_t kTiff = 3;
constexpr int32_t kGif = 4;
constexpr int32_t kBmp = 5;
constexpr int32_t kGim = 6;
}  // namespace ImageKind

// Pixel formats of images (numbered as those of surfaces); 16-bit formats keep red low.
namespace PixelFormat {
constexpr int32_t kNone = -1;
constexpr int32_t k5650 = 0;
constexpr int32_t k5551 = 1;
constexpr int32_t k4444 = 2;
constexpr int32_t k8888 = 3;
constexpr int32_t kIndex4 = 4;
constexpr int32_t kIndex8 = 5;
constexpr int32_t kIndex16 = 6;
constexpr int32_t kIndex32 = 7;
}  // namespace PixelFormat

struct ImageSize {
    int32_t width;
    int32_t height;
};

struct ImageRect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

struct PlanePosition {
    int32_t level;
    int32_t frame;
};

// One plane: its bytes and their count.
struct PlaneEntry {
    void* data;
    uint32_t size;
};

// Nonzero asks the decoder to stop.
using ImageCancelCallback = int32_t (*)(void* cookie);

// A path on the memory card, as UTF-16 components under "rk0:".
struct CardPath {
    const char16_t* const* components;  // null-terminated
    int32_t value0;
    int32_t value1;
    const char* name;
};

// Geometry and pixel format of an image's planes. The framework reads the fields directly.
struct TextureFormat {
    int32_t width = 0;
    int32_t height = 0;
    int32_t naturalWidth = 0;
    int32_t naturalHeight = 0;
    ImageRect sourceRect = {0, 0, 0, 0};
    ImageRect clipRect = {0, 0, 0, 0};
    int32_t scaleFilter = 0;
    int32_t kind = 0;
    int32_t pixelFormat = PixelFormat::kNone;
    int32_t pixelOrder = 0;  // 1 linear rows, 2 swizzled, 0 other
    int32_t levelMode = 0;   // 1 halving levels
    int32_t frameMode = 0;
    uint16_t rowAlignment = 0;
    uint16_t heightAlignment = 0;
    int32_t paletteEntries = 0;
    int32_t paletteFormat = PixelFormat::kNone;

    static int32_t BitsPerPixel(int32_t pixelFormat);
    ImageSize LevelSize(int32_t level) const;
    ImageRect LevelSourceRect(int32_t level) const;
    // Sizes are computed wide; an alignment of 0 counts as 1.
    uint64_t RowBytes(int32_t level) const;
    uint64_t AlignedRows(int32_t level) const;
    uint64_t PlaneBytes(int32_t level) const;
};

// A grid of plane buffers by level and frame; entry {level, frame} is at level + frame * levels.
class PlaneTable {
public:
    // The largest plane a table sizes or allocates: anything larger comes from a broken header.
    static constexpr uint64_t kMaxPlaneBytes = 256u << 20;

    explicit PlaneTable(Heap* heap = nullptr);
    ~PlaneTable();
    PlaneTable(const PlaneTable&) = delete;
    PlaneTable& operator=(const PlaneTable&) = delete;

    int32_t SetDimensions(int32_t levels, int32_t frames);
    int32_t SetSize(PlanePosition position, uint32_t size);
    int32_t SetSizeAt(int32_t index, uint32_t size);
    PlaneEntry* EntryAt(PlanePosition position) const;
    PlaneEntry* EntryAt(int32_t index) const;
    int32_t Allocate();
    int32_t Release();
    int32_t MarkExternal();
    // 0 (error 8) when a plane would exceed kMaxPlaneBytes; the sizes are then all 0.
    int32_t SetSizesFromFormat(const TextureFormat& format);
    int32_t SetPaletteSizes(const TextureFormat& format);
    int32_t Assign(const PlaneTable& other);
    int32_t Clear();

    int32_t PlaneCount() const { return m_entries == nullptr ? 0 : m_levels * m_frames; }
    bool IsEmpty() const { return m_empty != 0 || PlaneCount() == 0; }

    PlaneEntry* m_entries = nullptr;
    Heap* m_heap = nullptr;
    int32_t m_levels = 0;
    int32_t m_frames = 0;
    uint8_t m_owned = 0;
    uint8_t m_empty = 1;
};

// What fills an image's planes: a decoding producer or an operation over a parent image.
class ImageProducer {
public:
    virtual int32_t Open(int32_t kind, PlaneTable* pixels, PlaneTable* palette,
                         TextureFormat* format) = 0;
    virtual int32_t Produce(PlaneTable* pixels, PlaneTable* palette, TextureFormat* format,
                            uint8_t releaseParent, ImageCancelCallback cancel, void* cookie) = 0;
    virtual void Detach(Image* image);
    virtual ~ImageProducer();
};

class Image {
public:
    explicit Image(Heap* heap);
    HUX_EXPORT ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    HUX_EXPORT static Image* CreateFromFile(const char* path, Heap* heap, int32_t kind,
                                            int32_t offset, int32_t size);
    HUX_EXPORT static Image* CreateFromCardPath(const CardPath* path, Heap* heap, int32_t kind,
                                                int32_t offset, int32_t size);
    HUX_EXPORT static Image* CreateFromMemory(const void* data, int32_t size, Heap* heap,
                                              int32_t kind);
    HUX_EXPORT static Image* CreateInPlace(const void* data, int32_t size);
    static Image* CreateWithProducer(ImageProducer* producer, Heap* heap, int32_t kind);

    HUX_EXPORT Image* CreateMirrored();
    HUX_EXPORT Image* CreateResized(ImageSize size, int32_t filter);
    HUX_EXPORT Image* CreateRotated(int32_t quarterTurns);
    Image* CreateSharpened(int32_t threshold, float amount);
    HUX_EXPORT Image* CreateCopy();
    HUX_EXPORT Image* Create8888();
    HUX_EXPORT Image* Create8888WithBorder();
    Image* CreateDerived(ImageProducer* operation);

    HUX_EXPORT int32_t Decode(uint8_t releaseParent);
    HUX_EXPORT PlaneEntry GetPixels(uint8_t releaseParent);
    HUX_EXPORT PlaneEntry GetPalette(uint8_t releaseParent);
    HUX_EXPORT int32_t FreeBuffers();
    int32_t SetPixelPosition(PlanePosition position);
    int32_t SetPalettePosition(PlanePosition position);

    HUX_EXPORT int32_t SetDecodeSize(ImageSize size, int32_t scaleFilter);
    HUX_EXPORT ImageSize GetNaturalSize();
    HUX_EXPORT int32_t SetSourceRect(ImageRect rect);
    HUX_EXPORT int32_t SetClipRect(ImageRect rect);
    int32_t SetRowAlignment(int32_t n);
    int32_t SetHeightAlignment(int32_t n);

    HUX_EXPORT int32_t SetCancelCallback(ImageCancelCallback callback, void* cookie);
    HUX_EXPORT int32_t ClearBorderAlpha();
    static int32_t SetLastError(int32_t code);
    HUX_EXPORT static int32_t GetLastError();
    // Stores code only while the word still says no error.
    static void SetLastErrorIfUnset(int32_t code);

    int32_t CanDerive() const;
    int32_t HasMatchingPaletteLayout() const;
    int32_t AddDependent(Image* image);
    int32_t RemoveDependent(Image* image);
    void CutDependent(Image* image);

    ImageProducer* m_producer = nullptr;
    PlaneTable m_pixels;
    PlaneTable m_palette;
    TextureFormat m_format;
    PlanePosition m_pixelPosition = {0, 0};
    PlanePosition m_palettePosition = {0, 0};
    Vector<Image*> m_dependents;
    ImageCancelCallback m_cancel = nullptr;
    void* m_cancelCookie = nullptr;
};

// 1 when exactly one of the low 31 bits of n is set.
int32_t IsPowerOfTwo(int32_t n);
