/*
 * Drives libjpeg in memory, encoding pictures computed by a sample callback and decoding files
 * back to RGBA. Encode feeds the compressor one row at a time, AsLossless alters a finished file,
 * and DecodeRgba hands DecodeRgbaInto a fresh vector. Both directions use libjpeg's standard error
 * manager, which ends the process on a fatal error, so no failure is returned.
 */
#include "support/JpegWriter.h"

#include <cstdio>

extern "C" {
#include <jpeglib.h>
}

namespace JpegWriter {

Bytes Encode(const Jpeg& j) {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(j.width);
    info.image_height = static_cast<JDIMENSION>(j.height);
    info.input_components = j.components;
    info.in_color_space = j.components == 1 ? JCS_GRAYSCALE : j.components == 4 ? JCS_CMYK : JCS_RGB;
    // The defaults depend on in_color_space, so it must be set first; quality and progression then
    // adjust them.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, j.quality, TRUE);
    if (j.progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    Bytes row(static_cast<size_t>(j.width * j.components));
    for (int y = 0; y < j.height; ++y) {
        for (int x = 0; x < j.width; ++x) {
            for (int c = 0; c < j.components; ++c) row[static_cast<size_t>(x * j.components + c)] = j.sample(x, y, c);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The buffer and its size are final only after jpeg_finish_compress. The caller owns that
    // malloc memory, so it is copied and then freed.
    Bytes file(out, out + size);
    free(out);
    return file;
}

Bytes AsLossless(Bytes file) {
    // Searches for the raw byte pair without parsing segments; a file with no match comes back
    // unchanged.
    for (size_t i = 0; i + 1 < file.size(); ++i) {
        if (file[i] == 0xFF && (file[i + 1] == 0xC0 || file[i + 1] == 0xC2)) {
            file[i + 1] = 0xC3;
            break;
        }
    }
    return file;
}

Bytes DecodeRgba(const Bytes& file, int scale, int* width, int* height) {
    Bytes pixels;
    DecodeRgbaInto(file, scale, width, height, &pixels);
    return pixels;
}

void DecodeRgbaInto(const Bytes& file, int scale, int* width, int* height, Bytes* out) {
    jpeg_decompress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), file.size());
    jpeg_read_header(&info, TRUE);
    // jpeg_read_header resets the output settings, so colour space and scale go after it and
    // before jpeg_start_decompress, which fixes the output size.
    info.out_color_space = JCS_EXT_RGBA;
    info.scale_num = 1;
    info.scale_denom = static_cast<unsigned>(scale);
    jpeg_start_decompress(&info);
    *width = static_cast<int>(info.output_width);
    *height = static_cast<int>(info.output_height);
    out->resize(static_cast<size_t>(*width) * static_cast<size_t>(*height) * 4);
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {out->data() + static_cast<size_t>(info.output_scanline) * static_cast<size_t>(*width) * 4};
        jpeg_read_scanlines(&info, rows, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
}

}  // namespace JpegWriter
