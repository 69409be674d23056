#include "EnginePicture.h"

#include <gif_lib.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

namespace EnginePicture {

namespace {

bool SizeAllowed(uint64_t width, uint64_t height) {
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide && width * height <= kMaxPixels;
}

uint32_t Premultiplied(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    auto scale = [a](uint32_t c) { return (c * a + 127) / 255; };
    return scale(r) | scale(g) << 8 | scale(b) << 16 | a << 24;
}

Failure DecodePng(const uint8_t* data, size_t size, Picture* picture) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size)) return Failure::kCorrupt;
    if (!SizeAllowed(image.width, image.height)) {
        png_image_free(&image);
        return Failure::kTooLarge;
    }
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

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void JpegFail(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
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
    info->out_color_space = JCS_RGB;
    jpeg_start_decompress(info);
    if (info->output_components != 3) return false;
    while (info->output_scanline < info->output_height) {
        JSAMPROW row = rows + size_t{info->output_scanline} * info->output_width * 3;
        jpeg_read_scanlines(info, &row, 1);
    }
    jpeg_finish_decompress(info);
    return true;
}

Failure DecodeJpeg(const uint8_t* data, size_t size, Picture* picture) {
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JpegFail;
    error.manager.emit_message = JpegQuiet;
    error.manager.output_message = JpegNoOutput;
    jpeg_create_decompress(&info);
    Failure failure = Failure::kNone;
    std::vector<uint8_t> rows;
    if (!ReadJpegHeader(&info, &error, data, size)) {
        failure = Failure::kCorrupt;
    } else if (!SizeAllowed(info.image_width, info.image_height)) {
        failure = Failure::kTooLarge;
    } else {
        rows.resize(size_t{info.image_width} * info.image_height * 3);
        if (!ReadJpegRows(&info, &error, rows.data())) failure = Failure::kCorrupt;
    }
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

int GifRead(GifFileType* file, GifByteType* out, int length) {
    auto* source = static_cast<GifSource*>(file->UserData);
    size_t count = length < 0 ? 0 : static_cast<size_t>(length);
    if (count > source->size - source->at) count = source->size - source->at;
    std::memcpy(out, source->data + source->at, count);
    source->at += count;
    return static_cast<int>(count);
}

Failure DecodeGif(const uint8_t* data, size_t size, Picture* picture) {
    GifSource source{data, size, 0};
    int error = 0;
    GifFileType* file = DGifOpen(&source, GifRead, &error);
    if (!file) return Failure::kCorrupt;
    Failure failure = Failure::kNone;
    if (!SizeAllowed(static_cast<uint64_t>(file->SWidth), static_cast<uint64_t>(file->SHeight))) {
        failure = Failure::kTooLarge;
    } else if (DGifSlurp(file) != GIF_OK || file->ImageCount < 1) {
        failure = Failure::kCorrupt;
    }
    if (failure != Failure::kNone) {
        DGifCloseFile(file, &error);
        return failure;
    }
    const SavedImage& image = file->SavedImages[0];
    const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : file->SColorMap;
    GraphicsControlBlock control{};
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    DGifSavedExtensionToGCB(file, 0, &control);
    const uint32_t width = static_cast<uint32_t>(file->SWidth), height = static_cast<uint32_t>(file->SHeight);
    picture->width = width;
    picture->height = height;
    picture->pixels.assign(size_t{width} * height, 0);  // outside the image: transparent
    const GifImageDesc& desc = image.ImageDesc;
    for (int y = 0; map && y < desc.Height; ++y) {
        for (int x = 0; x < desc.Width; ++x) {
            int64_t px = int64_t{desc.Left} + x, py = int64_t{desc.Top} + y;
            if (px < 0 || py < 0 || px >= width || py >= height) continue;
            int index = image.RasterBits[size_t(y) * size_t(desc.Width) + size_t(x)];
            if (index == control.TransparentColor || index >= map->ColorCount) continue;
            const GifColorType& c = map->Colors[index];
            picture->pixels[size_t(py) * width + size_t(px)] = Premultiplied(c.Red, c.Green, c.Blue, 255);
        }
    }
    DGifCloseFile(file, &error);
    return Failure::kNone;
}

}  // namespace

Failure Decode(const uint8_t* data, size_t size, Picture* picture) {
    *picture = Picture{};
    static const uint8_t kPng[] = {0x89, 'P', 'N', 'G'};
    if (size >= 8 && std::memcmp(data, kPng, 4) == 0) return DecodePng(data, size, picture);
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return DecodeJpeg(data, size, picture);
    if (size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0))
        return DecodeGif(data, size, picture);
    return Failure::kUnknownFormat;
}

}  // namespace EnginePicture
