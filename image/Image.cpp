// The image object: factories, decode on demand, derived images and the error word.
#include "hux/Image.h"

#include <atomic>
#include <new>

#include "image/ImageOperation.h"
#include "image/ImageProducers.h"

namespace {

// Written from whichever thread decodes; the last writer wins.
std::atomic<int32_t> s_lastError{ImageError::kOk};

// Clips rect against a width x height area; false when nothing is left.
bool ClipRect(ImageRect rect, int32_t width, int32_t height, ImageRect* out) {
    const int64_t x0 = rect.x < 0 ? 0 : rect.x;
    const int64_t y0 = rect.y < 0 ? 0 : rect.y;
    // The sums are made in 64 bits so that x + width near INT32_MAX cannot wrap. For {-5, 0, 20,
    // 10} against 10 x 10, right is 15 and is cut to 10, x0 is 0, and w comes out as 10.
    const int64_t right = static_cast<int64_t>(rect.x) + rect.width;
    const int64_t bottom = static_cast<int64_t>(rect.y) + rect.height;
    const int64_t w = (right < width ? right : width) - x0;
    const int64_t h = (bottom < height ? bottom : height) - y0;
    // This also catches negative sizes and rects wholly outside the area, where the right edge
    // falls at or before the left one; *out is then left untouched.
    if (w <= 0 || h <= 0) return false;
    *out = {static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(w),
            static_cast<int32_t>(h)};
    return true;
}

}  // namespace

void ImageProducer::Detach(Image*) {}
ImageProducer::~ImageProducer() = default;

int32_t IsPowerOfTwo(int32_t n) {
    if (n <= 0) return 0;
    const uint32_t bits = static_cast<uint32_t>(n) & 0x7FFFFFFFu;
    // Clearing the lowest set bit leaves zero only for a single-bit number: 8 & 7 is 0, but 12 &
    // 11 is 8. Zero would pass this test too, so it has to be refused above.
    return (bits & (bits - 1)) == 0 ? 1 : 0;
}

Image::Image(Heap* heap) : m_pixels(heap), m_palette(heap) {}

// Dependents lose their producers first, because an operation made by CreateDerived holds an
// m_parent pointer to this image. The images themselves are not deleted here.
Image::~Image() {
    // Walk by index: cutting a dependent never touches this list.
    for (int32_t i = 0; i < m_dependents.Count(); ++i) CutDependent(m_dependents[i]);
    if (m_producer != nullptr) {
        m_producer->Detach(this);
        // The field is read again because Detach is handed this image and could have cleared it.
        if (m_producer != nullptr) {
            delete m_producer;
            m_producer = nullptr;
        }
    }
    m_dependents.Clear();
    m_palette.Clear();
    m_pixels.Clear();
}

int32_t Image::SetLastError(int32_t code) {
    s_lastError.store(code, std::memory_order_relaxed);
    return 1;
}

int32_t Image::GetLastError() { return s_lastError.load(std::memory_order_relaxed); }

// Stores the code only over kOk, so a more exact error recorded earlier survives. The compare and
// the store are one atomic step, so an error from another thread cannot be overwritten in between.
void Image::SetLastErrorIfUnset(int32_t code) {
    int32_t expected = ImageError::kOk;
    s_lastError.compare_exchange_strong(expected, code, std::memory_order_relaxed);
}

// Takes ownership of the producer on success and on failure. Until the image exists it must be
// deleted by hand; afterwards deleting the image disposes of it. A null producer, as left by a
// failed nothrow new, gives null without touching the error word.
Image* Image::CreateWithProducer(ImageProducer* producer, Heap* heap, int32_t kind) {
    if (producer == nullptr) return nullptr;
    auto* image = new (std::nothrow) Image(heap);
    if (image == nullptr) {
        delete producer;
        SetLastError(ImageError::kAllocation);
        return nullptr;
    }
    image->m_producer = producer;
    if (!producer->Open(kind, &image->m_pixels, &image->m_palette, &image->m_format)) {
        delete image;
        return nullptr;
    }
    TextureFormat& format = image->m_format;
    // The natural size is kept apart because SetDecodeSize later overwrites width and height,
    // while SetClipRect still needs the picture's own dimensions.
    format.naturalWidth = format.width;
    format.naturalHeight = format.height;
    format.sourceRect = {0, 0, format.width, format.height};
    format.clipRect = format.sourceRect;
    return image;
}

Image* Image::CreateFromFile(const char* path, Heap* heap, int32_t kind, int32_t offset,
                             int32_t size) {
    return CreateWithProducer(FileProducer::Create(path, offset, size), heap, kind);
}

Image* Image::CreateFromCardPath(const CardPath* path, Heap* heap, int32_t kind, int32_t offset,
                                 int32_t size) {
    return CreateWithProducer(FileProducer::Create(path, offset, size), heap, kind);
}

Image* Image::CreateFromMemory(const void* data, int32_t size, Heap* heap, int32_t kind) {
    return CreateWithProducer(new (std::nothrow) MemoryProducer(data, size), heap, kind);
}

Image* Image::CreateInPlace(const void* data, int32_t size) {
    // The kind is fixed because GIM is the format whose planes can point straight into the
    // caller's bytes. The data must therefore stay valid for as long as the image's planes are
    // used.
    return CreateWithProducer(new (std::nothrow) InPlaceProducer(data, size), nullptr,
                              ImageKind::kGim);
}

// Takes ownership of the operation, which must really be an ImageOperation since the cast is
// unchecked. The new image shares this image's heap, and Prepare fills in its format and tables;
// pixels are made later, by Decode.
Image* Image::CreateDerived(ImageProducer* producer) {
    auto* operation = static_cast<ImageOperation*>(producer);
    if (operation == nullptr) return nullptr;
    auto* image = new (std::nothrow) Image(m_pixels.m_heap);
    if (image == nullptr) {
        delete operation;
        return nullptr;
    }
    // From here the image owns the operation, so each later failure deletes only the image.
    image->m_producer = operation;
    if (!CanDerive()) {
        delete image;
        return nullptr;
    }
    operation->m_parent = this;
    if (!operation->Prepare(m_format, m_pixels, m_palette, &image->m_format, &image->m_pixels,
                            &image->m_palette)) {
        delete image;
        return nullptr;
    }
    // A dependent the parent cannot list would outlive its parent's pointer.
    if (!AddDependent(image)) {
        delete image;
        return nullptr;
    }
    return image;
}

Image* Image::CreateMirrored() { return CreateDerived(new (std::nothrow) MirrorOperation()); }

Image* Image::CreateResized(ImageSize size, int32_t filter) {
    return CreateDerived(new (std::nothrow) ResizeOperation(size, filter));
}

Image* Image::CreateRotated(int32_t quarterTurns) {
    const int32_t turns = quarterTurns % 4;  // keeps the sign: -1 stays -1
    // Whole turns, such as 4 or -8, leave nothing to rotate and become a plain copy; 5 becomes 1.
    if (turns == 0) return CreateDerived(new (std::nothrow) CopyOperation());
    return CreateDerived(new (std::nothrow) RotateOperation(turns));
}

Image* Image::CreateSharpened(int32_t threshold, float amount) {
    return CreateDerived(new (std::nothrow) SharpenOperation(threshold, amount));
}

Image* Image::CreateCopy() { return CreateDerived(new (std::nothrow) CopyOperation()); }

Image* Image::Create8888() { return CreateDerived(new (std::nothrow) ExpandOperation()); }

Image* Image::Create8888WithBorder() {
    return CreateDerived(new (std::nothrow) BorderOperation());
}

// Planes are produced on the first call and kept, so later calls return at once. Settings changed
// after that reach the pixels only once FreeBuffers has run. Returns 0 when there are no planes
// and no producer, as for a dependent whose parent died before it was decoded.
int32_t Image::Decode(uint8_t releaseParent) {
    if (m_format.sourceRect.width <= 0 || m_format.sourceRect.height <= 0 ||
        m_format.clipRect.width <= 0 || m_format.clipRect.height <= 0) {
        return 0;
    }
    if (!m_pixels.IsEmpty() || !m_palette.IsEmpty()) return 1;
    if (m_producer == nullptr) return 0;
    return m_producer->Produce(&m_pixels, &m_palette, &m_format, releaseParent, m_cancel,
                               m_cancelCookie);
}

// A table that declares no planes fails before any decoding is tried. The result is a copy of the
// entry, but its data pointer still refers to the image's plane, so it must not be used after
// FreeBuffers.
PlaneEntry Image::GetPixels(uint8_t releaseParent) {
    if (m_pixels.PlaneCount() == 0 || !Decode(releaseParent)) return {nullptr, 0};
    const PlaneEntry* entry = m_pixels.EntryAt(m_pixelPosition);
    return entry == nullptr ? PlaneEntry{nullptr, 0} : *entry;
}

PlaneEntry Image::GetPalette(uint8_t releaseParent) {
    if (m_palette.PlaneCount() == 0 || !Decode(releaseParent)) return {nullptr, 0};
    const PlaneEntry* entry = m_palette.EntryAt(m_palettePosition);
    return entry == nullptr ? PlaneEntry{nullptr, 0} : *entry;
}

// Both tables go together: Decode takes either one being filled as proof of a finished decode, so
// releasing just one would keep it from being produced again.
int32_t Image::FreeBuffers() {
    m_pixels.Release();
    m_palette.Release();
    return 1;
}

int32_t Image::SetPixelPosition(PlanePosition position) {
    if (position.level < 0 || position.level >= m_pixels.m_levels || position.frame < 0 ||
        position.frame >= m_pixels.m_frames) {
        return 0;
    }
    m_pixelPosition = position;
    return 1;
}

int32_t Image::SetPalettePosition(PlanePosition position) {
    if (position.level < 0 || position.level >= m_palette.m_levels || position.frame < 0 ||
        position.frame >= m_palette.m_frames) {
        return 0;
    }
    m_palettePosition = position;
    return 1;
}

// Refused for GIM, whose planes are used as stored and cannot be scaled while decoding. The size
// takes effect at the next real decode.
int32_t Image::SetDecodeSize(ImageSize size, int32_t scaleFilter) {
    if (size.width <= 0 || size.height <= 0) return 0;
    if (m_format.kind == 0 || m_format.kind == ImageKind::kGim) return 0;
    m_format.width = size.width;
    m_format.height = size.height;
    m_format.scaleFilter = scaleFilter;
    // The old rect was measured against the previous size, so it is reset to the whole area. Call
    // SetSourceRect after this method, not before, or its rect is lost.
    m_format.sourceRect = {0, 0, size.width, size.height};
    return 1;
}

ImageSize Image::GetNaturalSize() { return {m_format.naturalWidth, m_format.naturalHeight}; }

// The rect is in decode-size coordinates, whereas SetClipRect works in natural ones. With a 640 x
// 480 picture decoded at 320 x 240, this one is cut to 320 x 240 and the other to 640 x 480.
int32_t Image::SetSourceRect(ImageRect rect) {
    ImageRect clipped;
    if (!ClipRect(rect, m_format.width, m_format.height, &clipped)) return 0;
    m_format.sourceRect = clipped;
    return 1;
}

int32_t Image::SetClipRect(ImageRect rect) {
    if (m_format.kind == 0 || m_format.kind == ImageKind::kGim) return 0;
    ImageRect clipped;
    if (!ClipRect(rect, m_format.naturalWidth, m_format.naturalHeight, &clipped)) return 0;
    m_format.clipRect = clipped;
    return 1;
}

int32_t Image::SetRowAlignment(int32_t n) {
    // The field holds 16 bits, so 32768 is the largest value accepted; 65536 would be stored as 0.
    if (!IsPowerOfTwo(n) || n > 0xFFFF) return 0;
    m_format.rowAlignment = static_cast<uint16_t>(n);
    return 1;
}

int32_t Image::SetHeightAlignment(int32_t n) {
    if (!IsPowerOfTwo(n) || n > 0xFFFF) return 0;
    m_format.heightAlignment = static_cast<uint16_t>(n);
    return 1;
}

int32_t Image::SetCancelCallback(ImageCancelCallback callback, void* cookie) {
    m_cancel = callback;
    m_cancelCookie = cookie;
    return 1;
}

// Zeroes the fourth byte of each pixel on the outer edge of the current plane, decoding first if
// needed. Other formats and orders are refused because the byte at offset 3 is taken to be alpha.
int32_t Image::ClearBorderAlpha() {
    if (m_format.width < 0 || m_format.height < 0 || m_format.pixelFormat != PixelFormat::k8888 ||
        m_format.pixelOrder != 1) {
        return 0;
    }
    const PlaneEntry plane = GetPixels(1);
    if (plane.data == nullptr) return 0;
    // The plane shown may be any level: use that level's geometry, and touch only its rows.
    const ImageSize size = m_format.LevelSize(m_pixelPosition.level);
    const uint64_t pitch = m_format.RowBytes(m_pixelPosition.level);
    if (size.width <= 0 || size.height <= 0 || pitch == 0) return 1;
    // Only rows that fit in the plane are visited. With a pitch of 64 and 640 bytes, a level 16
    // rows high is treated as 10, and row 9 becomes the bottom edge.
    const uint64_t rows = plane.size / pitch;
    const int64_t height = static_cast<int64_t>(rows) < size.height ? rows : size.height;
    auto* bytes = static_cast<uint8_t*>(plane.data);
    auto clear = [&](int64_t x, int64_t y) { bytes[y * pitch + x * 4 + 3] = 0; };
    for (int64_t y = 0; y < height; ++y) {
        if (y == 0 || y == height - 1) {
            for (int64_t x = 0; x < size.width; ++x) clear(x, y);
        } else {
            clear(0, y);
            clear(size.width - 1, y);
        }
    }
    return 1;
}

int32_t Image::CanDerive() const {
    return !m_pixels.IsEmpty() || !m_palette.IsEmpty() || m_producer != nullptr;
}

// Relies on the numeric order of the PixelFormat constants: values up to k8888 pass without a look
// at the palette. Above that, pixels with 4 levels and 2 frames accept a palette of 4 x 2, or a
// single 1 x 1 shared by all, but not 1 x 2.
int32_t Image::HasMatchingPaletteLayout() const {
    if (m_format.pixelFormat <= PixelFormat::k8888) return 1;
    if (m_palette.m_levels == m_pixels.m_levels && m_palette.m_frames == m_pixels.m_frames) return 1;
    return m_palette.m_levels == 1 && m_palette.m_frames == 1;
}

int32_t Image::AddDependent(Image* image) { return m_dependents.PushBack(image) ? 1 : 0; }

// An empty list counts as success, while an image missing from a non-empty list gives 0. Erase
// takes a half-open range, so i to i + 1 removes one entry.
int32_t Image::RemoveDependent(Image* image) {
    if (m_dependents.Count() == 0) return 1;
    for (int32_t i = 0; i < m_dependents.Count(); ++i) {
        if (m_dependents[i] == image) {
            m_dependents.Erase(i, i + 1);
            return 1;
        }
    }
    return 0;
}

// Deletes the producer without calling Detach, since ~Image is still walking the list. The pointer
// is cleared so that the dependent's own destructor does not delete it twice; planes already
// decoded stay readable.
void Image::CutDependent(Image* image) {
    if (image->m_producer == nullptr) return;
    delete image->m_producer;
    image->m_producer = nullptr;
}
