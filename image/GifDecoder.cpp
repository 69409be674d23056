// GIF pictures through giflib: the first image of the file as 8-bit indices on a canvas the
// size of the logical screen, with the colour a graphic-control extension names transparent.
#include <gif_lib.h>

#include <new>

#include "hux/Libc.h"
#include "image/DecoderCommon.h"
#include "image/DecoderInput.h"
#include "image/ImageDecoder.h"

namespace {

constexpr int kGraphicControl = 0xF9;
// The palette has this size whatever the file's colour table holds, so each byte value on the
// canvas has an entry.
constexpr int32_t kPaletteEntries = 256;

// The lock id is created on the first call and then shared by all GifDecoder objects, so their
// info and decode calls run one at a time.
int ClassLock() {
    static const int id = GraphicsLock::Create();
    return id;
}

// The read callback giflib calls for its bytes; UserData is the input given to DGifOpen. A missing
// input or a failed read is reported as 0 bytes, because giflib expects a count and not -1.
int ReadInput(GifFileType* gif, GifByteType* buffer, int count) {
    auto* input = static_cast<DecoderInput*>(gif->UserData);
    if (input == nullptr || buffer == nullptr || count <= 0) return 0;
    const int64_t n = input->Read(buffer, count);
    return n < 0 ? 0 : static_cast<int>(n);
}

// A colour table whose count is the power of two its bits per pixel say.
bool ColourTableHolds(const ColorMapObject* map) {
    // The range test comes first and keeps the shift small; 3 bits per pixel, for example, require
    // 8 colours. The map must not be null.
    return map->BitsPerPixel >= 1 && map->BitsPerPixel <= 8 && map->ColorCount == (1 << map->BitsPerPixel);
}

// The giflib handle over an input; closed (and freed) however the call ends.
class GifHandle {
public:
    // DGifOpen already reads the header through ReadInput, so the input must be open at the
    // picture's start and must outlive this handle. On failure Get returns null.
    explicit GifHandle(DecoderInput* input) {
        int error = 0;
        m_gif = DGifOpen(input, ReadInput, &error);
    }
    ~GifHandle() {
        int error = 0;
        if (m_gif != nullptr) DGifCloseFile(m_gif, &error);
    }
    // A copy would close the same giflib handle twice.
    GifHandle(const GifHandle&) = delete;
    GifHandle& operator=(const GifHandle&) = delete;
    GifFileType* Get() const { return m_gif; }

private:
    GifFileType* m_gif = nullptr;
};

// The info calls read only the header and describe the planes to allocate; the decode calls then
// open the input again and fill those planes. No giflib state is kept between calls, so each one
// parses from the start.
class GifDecoder : public ImageDecoder {
public:
    GifDecoder() : ImageDecoder(DecodePath::kScaledWhole) {}

    int32_t GetInfoFromFile(const ImageSource& source, int32_t offset, int32_t, PlaneTable* pixels,
                            PlaneTable* palette, TextureFormat* format) override {
        if (format == nullptr) return 0;
        GraphicsLock::Guard lock(ClassLock());
        Image::SetLastError(ImageError::kOk);
        DecoderInput input;
        return input.OpenFile(source, offset) && FillFormat(input, pixels, palette, format);
    }

    int32_t GetInfoFromMemory(const void* data, int32_t size, PlaneTable* pixels, PlaneTable* palette,
                              TextureFormat* format) override {
        if (data == nullptr || size == 0 || format == nullptr) return 0;
        GraphicsLock::Guard lock(ClassLock());
        Image::SetLastError(ImageError::kOk);
        DecoderInput input;
        input.OpenMemory(data, size);
        return FillFormat(input, pixels, palette, format);
    }

    int32_t DecodeFile(PlaneTable* pixels, PlaneTable* palette, TextureFormat* format, const ImageSource& source,
                       int32_t offset, int32_t, ImageCancelCallback cancel, void* cookie) override {
        // Checked here although GuardedWholeDecode checks it too, because format->width is read to
        // make the argument. The width serves as the row's byte count, since an index takes one
        // byte.
        if (format == nullptr) return 0;
        return GuardedWholeDecode(ClassLock(), pixels, palette, format, format->width, [&](PlaneEntry& plane) {
            DecoderInput input;
            return input.OpenFile(source, offset) && Decode(input, plane, palette, *format, cancel, cookie);
        });
    }

    int32_t DecodeMemory(PlaneTable* pixels, PlaneTable* palette, TextureFormat* format, const void* data,
                         int32_t size, ImageCancelCallback cancel, void* cookie) override {
        if (data == nullptr || size == 0 || format == nullptr) return 0;
        return GuardedWholeDecode(ClassLock(), pixels, palette, format, format->width, [&](PlaneEntry& plane) {
            DecoderInput input;
            input.OpenMemory(data, size);
            return Decode(input, plane, palette, *format, cancel, cookie);
        });
    }

private:
    bool FillFormat(DecoderInput& input, PlaneTable* pixels, PlaneTable* palette, TextureFormat* format) {
        GifHandle handle(&input);
        GifFileType* gif = handle.Get();
        if (gif == nullptr) return false;
        // A missing global colour table is accepted, as the image may bring its own; Decode
        // settles which one applies.
        if (!ImageLimits::SizeAllowed(gif->SWidth, gif->SHeight) ||
            (gif->SColorMap != nullptr && !ColourTableHolds(gif->SColorMap))) {
            Image::SetLastError(ImageError::kUnsupported);
            return false;
        }
        SetDecodedFormat(format, gif->SWidth, gif->SHeight, ImageKind::kGif);
        m_decodePath = DecodePath::kWhole;
        format->pixelFormat = PixelFormat::kIndex8;
        format->paletteEntries = kPaletteEntries;
        format->paletteFormat = PixelFormat::k8888;
        // One level and one frame, matching the single plane WholeDecodeTarget insists on.
        return pixels->SetDimensions(1, 1) && palette->SetDimensions(1, 1);
    }

    bool Decode(DecoderInput& input, PlaneEntry& plane, PlaneTable* palette, const TextureFormat& format,
                ImageCancelCallback cancel, void* cookie) {
        PlaneEntry* colours = palette == nullptr ? nullptr : palette->EntryAt(0);
        if (colours == nullptr || colours->data == nullptr) return false;
        GifHandle handle(&input);
        GifFileType* gif = handle.Get();
        // The screen read now must still be the one the planes were sized for.
        if (gif == nullptr || gif->SWidth != format.width || gif->SHeight != format.height) return false;
        const uint64_t pitch = format.RowBytes(0);
        auto* canvas = static_cast<uint8_t*>(plane.data);
        // The first image may cover only part of the screen, so the whole plane starts as the
        // background index and ReadImage overwrites its rectangle.
        qorHuxMemset(canvas, gif->SBackGroundColor & 0xFF, static_cast<int>(plane.size));
        // Stays -1 unless a control block before the image names an index.
        int32_t transparent = -1;
        bool imageRead = false;
        while (!imageRead) {
            GifRecordType record;
            if (DGifGetRecordType(gif, &record) == GIF_ERROR) return false;
            if (record == TERMINATE_RECORD_TYPE) break;
            if (record == EXTENSION_RECORD_TYPE) {
                int code = 0;
                GifByteType* block = nullptr;
                if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
                // The index is the fourth byte of the block: only a block that long holds one.
                if (code == kGraphicControl && block != nullptr && block[0] >= 4 && (block[1] & 1)) {
                    transparent = block[4];
                }
                // The remaining sub-blocks must be read up to the terminator, where giflib sets
                // block to null; otherwise the next record type would be read from the middle of
                // the extension.
                while (block != nullptr) {
                    if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
                }
                continue;
            }
            if (record != IMAGE_DESC_RECORD_TYPE) continue;
            if (DGifGetImageDesc(gif) == GIF_ERROR) return false;
            if (!ReadImage(gif, canvas, pitch, cancel, cookie)) return false;
            imageRead = true;
        }
        // The image's own colour table wins over the global one. If the file ends before any
        // image, the canvas keeps its background and the global table is used.
        const ColorMapObject* map = imageRead && gif->Image.ColorMap != nullptr ? gif->Image.ColorMap : gif->SColorMap;
        if (map == nullptr || !ColourTableHolds(map)) return false;
        auto* entries = static_cast<uint8_t*>(colours->data);
        for (int32_t i = 0; i < kPaletteEntries; ++i) {
            uint8_t* entry = entries + i * 4;
            // A table of 4 colours fills entries 0 to 3, and entries 4 to 255 become opaque black.
            if (i < map->ColorCount) {
                entry[0] = map->Colors[i].Red;
                entry[1] = map->Colors[i].Green;
                entry[2] = map->Colors[i].Blue;
            } else {
                entry[0] = entry[1] = entry[2] = 0;
            }
            entry[3] = 255;
        }
        // Has to follow the loop, which sets each alpha to 255. For index 2 the byte cleared is 2
        // * 4 + 3 = 11.
        if (transparent >= 0 && transparent < kPaletteEntries) entries[transparent * 4 + 3] = 0;
        return true;
    }

    static bool ReadImage(GifFileType* gif, uint8_t* canvas, uint64_t pitch, ImageCancelCallback cancel, void* cookie) {
        const GifImageDesc& image = gif->Image;
        // The image must lie wholly within the screen, because lines are written straight to the
        // canvas. The sums are 64-bit so that they cannot overflow.
        if (image.Left < 0 || image.Top < 0 || image.Width <= 0 || image.Height <= 0 ||
            static_cast<int64_t>(image.Left) + image.Width > gif->SWidth ||
            static_cast<int64_t>(image.Top) + image.Height > gif->SHeight) {
            return false;
        }
        // Interlaced rows are stored in four passes. For a height of 10 they arrive as 0, 8, then
        // 4, then 2, 6, then 1, 3, 5, 7, 9; a pass that starts beyond the height is empty.
        static constexpr int kStarts[] = {0, 4, 2, 1};
        static constexpr int kSteps[] = {8, 8, 4, 2};
        const int passes = image.Interlace ? 4 : 1;
        for (int pass = 0; pass < passes; ++pass) {
            const int start = image.Interlace ? kStarts[pass] : 0;
            const int step = image.Interlace ? kSteps[pass] : 1;
            for (int row = start; row < image.Height; row += step) {
                // Asked before each row. Rows already decoded stay on the canvas, but the palette
                // is not written, since Decode returns first.
                if (cancel != nullptr && cancel(cookie) != 0) {
                    Image::SetLastError(ImageError::kCancelled);
                    return false;
                }
                uint8_t* to = canvas + static_cast<uint64_t>(image.Top + row) * pitch + image.Left;
                if (DGifGetLine(gif, to, image.Width) == GIF_ERROR) return false;
            }
        }
        return true;
    }
};

}  // namespace

// Gives null instead of throwing when memory runs out.
ImageDecoder* MakeGifDecoder() { return new (std::nothrow) GifDecoder(); }
