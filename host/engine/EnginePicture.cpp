/*
 * Turns the bytes of a PNG, JPEG or GIF held in memory into one array of premultiplied pixels. The
 * entry point empties the result, picks a decoder by the leading bytes and hands it the caller's
 * pixel budget. Each decoder reads the dimensions first, checks them against the shared limit and
 * only then allocates pixels. The PNG and JPEG paths decode into a scratch buffer and fill the
 * picture after the library has succeeded; the GIF path writes into the picture directly and
 * clears it on failure.
 */
#include "EnginePicture.h"

#include <gif_lib.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

namespace EnginePicture {

namespace {

// The sides are checked before the product, so the multiplication stays at or below 4096 * 4096
// and cannot overflow. A caller can lower the pixel limit but not raise it: 4096 x 1024 is exactly
// kMaxPixels and passes, 4096 x 1025 does not.
bool SizeAllowed(uint64_t width, uint64_t height, uint64_t maxPixels) {
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide &&
           width * height <= std::min(kMaxPixels, maxPixels);
}

// Adding 127 before dividing rounds to the nearest value: a channel of 101 at alpha 128 gives
// (12928 + 127) / 255 = 51, where plain division would give 50. A scaled channel never exceeds
// alpha, so the shifted parts cannot overlap.
uint32_t Premultiplied(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    auto scale = [a](uint32_t c) { return (c * a + 127) / 255; };
    return scale(r) | scale(g) << 8 | scale(b) << 16 | a << 24;
}

Failure DecodePng(const uint8_t* data, size_t size, uint64_t maxPixels, Picture* picture) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size)) return Failure::kCorrupt;
    if (!SizeAllowed(image.width, image.height, maxPixels)) {
        // Leaving before png_image_finish_read means the read state libpng allocated for the
        // header has to be released here.
        png_image_free(&image);
        return Failure::kTooLarge;
    }
    // Set after the header read, which fills in the file's own format; libpng then converts any
    // PNG to four bytes a pixel, with alpha not yet multiplied in.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(size_t{image.width} * image.height * 4);
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return Failure::kCorrupt;
    }
    picture->width = image.width;
    picture->height = image.height;
    picture->pixels.resize(size_t{image.width} * image.height);
    for (size_t i = 0; i < picture->pixels.size(); ++i)
        picture->pixels[i] = Premultiplied(rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2], rgba[i * 4 + 3]);
    return Failure::kNone;
}

// The manager must stay the first member: JpegFail gets a pointer to it from libjpeg and casts
// that back to the whole struct.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return. The jump lands in whichever read step set the
// point last, and that step then returns false.
void JpegFail(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }

// Each scan of a progressive file is a pass over every coefficient: a file of tiny scans
// would decode for minutes. Real files have a dozen or so.
void JpegLimitScans(j_common_ptr common) {
    if (!common->is_decompressor) return;
    const auto* info = reinterpret_cast<j_decompress_ptr>(common);
    if (info->input_scan_number > kMaxJpegScans) JpegFail(common);
}
// Warnings are dropped, so data that libjpeg can recover from still decodes instead of being
// refused.
void JpegQuiet(j_common_ptr, int) {}
void JpegNoOutput(j_common_ptr) {}

// Each step holds the jump point itself and owns nothing a jump could skip.
bool ReadJpegHeader(jpeg_decompress_struct* info, JpegError* error, const uint8_t* data, size_t size) {
    if (setjmp(error->jump)) return false;
    jpeg_mem_src(info, data, static_cast<unsigned long>(size));
    return jpeg_read_header(info, TRUE) == JPEG_HEADER_OK;
}

bool ReadJpegRows(jpeg_decompress_struct* info, JpegError* error, uint8_t* rows) {
    if (setjmp(error->jump)) return false;
    // Must come between the header read, which sets the default, and the start of decompression.
    // Grayscale is expanded to three channels; a colour space libjpeg cannot convert to RGB ends
    // in JpegFail.
    info->out_color_space = JCS_RGB;
    jpeg_start_decompress(info);
    if (info->output_components != 3) return false;
    while (info->output_scanline < info->output_height) {
        // libjpeg advances output_scanline itself, so the row address is worked out anew from it
        // on each turn.
        JSAMPROW row = rows + size_t{info->output_scanline} * info->output_width * 3;
        jpeg_read_scanlines(info, &row, 1);
    }
    jpeg_finish_decompress(info);
    return true;
}

Failure DecodeJpeg(const uint8_t* data, size_t size, uint64_t maxPixels, Picture* picture) {
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JpegFail;
    error.manager.emit_message = JpegQuiet;
    error.manager.output_message = JpegNoOutput;
    jpeg_create_decompress(&info);
    jpeg_progress_mgr progress{};
    progress.progress_monitor = JpegLimitScans;
    // Attached after jpeg_create_decompress, which zeroes the struct apart from its error manager
    // and would wipe the pointer.
    info.progress = &progress;
    Failure failure = Failure::kNone;
    std::vector<uint8_t> rows;
    if (!ReadJpegHeader(&info, &error, data, size)) {
        failure = Failure::kCorrupt;
    } else if (!SizeAllowed(info.image_width, info.image_height, maxPixels)) {
        failure = Failure::kTooLarge;
    } else {
        rows.resize(size_t{info.image_width} * info.image_height * 3);
        if (!ReadJpegRows(&info, &error, rows.data())) failure = Failure::kCorrupt;
    }
    // Copied out before the decompressor is destroyed. Failed steps also come through here, since
    // they return instead of jumping past the cleanup.
    const uint32_t width = info.image_width, height = info.image_height;
    jpeg_destroy_decompress(&info);
    if (failure != Failure::kNone) return failure;
    picture->width = width;
    picture->height = height;
    picture->pixels.resize(size_t{width} * height);
    for (size_t i = 0; i < picture->pixels.size(); ++i)
        picture->pixels[i] = Premultiplied(rows[i * 3], rows[i * 3 + 1], rows[i * 3 + 2], 255);
    return Failure::kNone;
}

struct GifSource {
    const uint8_t* data;
    size_t size;
    size_t at;
};

// Keeps `at` no greater than `size`, so the subtraction cannot wrap. With 10 bytes left, a request
// for 20 copies 10 and returns 10, and giflib treats the short count as a read error.
int GifRead(GifFileType* file, GifByteType* out, int length) {
    auto* source = static_cast<GifSource*>(file->UserData);
    size_t count = length < 0 ? 0 : static_cast<size_t>(length);
    if (count > source->size - source->at) count = source->size - source->at;
    std::memcpy(out, source->data + source->at, count);
    source->at += count;
    return static_cast<int>(count);
}

// The records before the first image: its graphic control (transparent index) and the image
// description. False when the file ends first or does not read.
bool ReadToFirstImage(GifFileType* file, int* transparent) {
    for (;;) {
        GifRecordType record;
        if (DGifGetRecordType(file, &record) == GIF_ERROR || record == TERMINATE_RECORD_TYPE) return false;
        if (record == IMAGE_DESC_RECORD_TYPE) return DGifGetImageDesc(file) != GIF_ERROR;
        if (record != EXTENSION_RECORD_TYPE) continue;
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(file, &code, &block) == GIF_ERROR) return false;
        // The index is the block's fourth byte: only a block that long holds one.
        if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4 && (block[1] & 1))
            *transparent = block[4];
        // The remaining sub-blocks have to be read up to the null that ends them before giflib can
        // find the next record.
        while (block != nullptr)
            if (DGifGetExtensionNext(file, &block) == GIF_ERROR) return false;
    }
}

// Only the first image is decoded (the rest of the file is never read), and it must lie on
// the screen: its rows are decoded straight into the picture.
Failure DecodeGifImage(GifFileType* file, uint64_t maxPixels, Picture* picture) {
    // The screen is what gets checked, because the picture takes the screen's size and the image
    // must fit inside it.
    if (!SizeAllowed(static_cast<uint64_t>(file->SWidth), static_cast<uint64_t>(file->SHeight), maxPixels))
        return Failure::kTooLarge;
    int transparent = NO_TRANSPARENT_COLOR;
    if (!ReadToFirstImage(file, &transparent)) return Failure::kCorrupt;
    const GifImageDesc& desc = file->Image;
    if (desc.Left < 0 || desc.Top < 0 || desc.Width <= 0 || desc.Height <= 0 ||
        int64_t{desc.Left} + desc.Width > file->SWidth || int64_t{desc.Top} + desc.Height > file->SHeight)
        return Failure::kCorrupt;
    // The image's own colour table wins over the file's. With neither, the rows are still read but
    // every pixel stays transparent.
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : file->SColorMap;
    const uint32_t width = static_cast<uint32_t>(file->SWidth), height = static_cast<uint32_t>(file->SHeight);
    picture->width = width;
    picture->height = height;
    picture->pixels.assign(size_t{width} * height, 0);  // outside the image: transparent
    // Interlaced rows arrive in four passes. For a height of 10 they are 0, 8, then 4, then 2, 6,
    // then 1, 3, 5, 7, 9.
    static constexpr int kStarts[] = {0, 4, 2, 1};
    static constexpr int kSteps[] = {8, 8, 4, 2};
    std::vector<GifPixelType> line(static_cast<size_t>(desc.Width));
    const int passes = desc.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = desc.Interlace ? kStarts[pass] : 0; y < desc.Height; y += desc.Interlace ? kSteps[pass] : 1) {
            if (DGifGetLine(file, line.data(), desc.Width) == GIF_ERROR) return Failure::kCorrupt;
            uint32_t* row = picture->pixels.data() + size_t(desc.Top + y) * width + size_t(desc.Left);
            for (int x = 0; map && x < desc.Width; ++x) {
                const int index = line[size_t(x)];
                // Skipped pixels keep the zero they were assigned, as do indexes past the end of
                // the colour table.
                if (index == transparent || index >= map->ColorCount) continue;
                const GifColorType& c = map->Colors[index];
                row[x] = Premultiplied(c.Red, c.Green, c.Blue, 255);
            }
        }
    }
    return Failure::kNone;
}

Failure DecodeGif(const uint8_t* data, size_t size, uint64_t maxPixels, Picture* picture) {
    GifSource source{data, size, 0};
    int error = 0;
    GifFileType* file = DGifOpen(&source, GifRead, &error);
    if (!file) return Failure::kCorrupt;
    const Failure failure = DecodeGifImage(file, maxPixels, picture);
    DGifCloseFile(file, &error);
    // A failure partway through the rows leaves some pixels written, so the picture is emptied
    // again.
    if (failure != Failure::kNone) *picture = Picture{};
    return failure;
}

}  // namespace

Failure Decode(const uint8_t* data, size_t size, Picture* picture, uint64_t maxPixels) {
    *picture = Picture{};
    // Each size test comes before its comparison, so short input is never read past its end. Four
    // bytes are enough to choose the PNG path; libpng checks the full signature itself.
    static const uint8_t kPng[] = {0x89, 'P', 'N', 'G'};
    if (size >= 8 && std::memcmp(data, kPng, 4) == 0) return DecodePng(data, size, maxPixels, picture);
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        return DecodeJpeg(data, size, maxPixels, picture);
    if (size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0))
        return DecodeGif(data, size, maxPixels, picture);
    return Failure::kUnknownFormat;
}

}  // namespace EnginePicture
