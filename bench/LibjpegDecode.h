// The libjpeg-turbo side of the JPEG benchmarks: decodes a whole file from memory into RGBA rows,
// at 1/`scaleDenom` of its size, as a user of the library would.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

namespace bench {

// `pixels` holds (the scaled width) x (the scaled height) x 4 bytes.
inline void DecodeWithLibjpeg(const std::vector<uint8_t>& file, int scaleDenom, int width, uint8_t* pixels) {
    jpeg_decompress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), file.size());
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_RGBA;
    info.scale_num = 1;
    info.scale_denom = static_cast<unsigned>(scaleDenom);
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels + static_cast<size_t>(info.output_scanline) * width * 4;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
}

}  // namespace bench
