// The libpng side of the PNG benchmarks: decodes a whole file from memory into 32-bit rows, as
// a user of libpng would.
#pragma once
#include <png.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace bench {

enum class PngFiller { kNone, kOpaqueAlpha };

struct PngBytes {
    const std::vector<uint8_t>* file;
    size_t at;
};

inline void ReadPngBytes(png_structp png, png_bytep out, size_t n) {
    auto* in = static_cast<PngBytes*>(png_get_io_ptr(png));
    if (in->at + n > in->file->size()) png_error(png, "short");
    std::memcpy(out, in->file->data() + in->at, n);
    in->at += n;
}

// `pixels` holds width x height x 4 bytes.
inline void DecodeWithLibpng(const std::vector<uint8_t>& file, int width, int height, PngFiller filler,
                             uint8_t* pixels) {
    PngBytes in{&file, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_read_fn(png, &in, ReadPngBytes);
    png_read_info(png, info);
    if (filler == PngFiller::kOpaqueAlpha) png_set_filler(png, 255, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    for (int y = 0; y < height; ++y) png_read_row(png, pixels + static_cast<size_t>(y) * width * 4, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
}

}  // namespace bench
