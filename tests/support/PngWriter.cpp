/*
 * Turns a picture description into a PNG file in memory, with libpng sending its output through a
 * callback into a vector. Rows go in already packed, and PackRow makes such rows from plain
 * samples.
 */
#include "support/PngWriter.h"

#include <png.h>

namespace PngWriter {

namespace {

void Append(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Output goes straight to the vector, so there is nothing to flush. Without a function here libpng
// would use its default, which takes the io pointer for a FILE.
void Flush(png_structp) {}

}  // namespace

Bytes Encode(const Png& p) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this point, and the caller then gets an empty
    // vector.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, Append, Flush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(p.width), static_cast<png_uint_32>(p.height), p.bitDepth,
                 p.colourType, p.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> colours;
    for (const auto& c : p.palette) colours.push_back({c[0], c[1], c[2]});
    if (!colours.empty()) png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
    if (!p.transparency.empty()) {
        png_set_tRNS(png, info, p.transparency.data(), static_cast<int>(p.transparency.size()), nullptr);
    }
    png_write_info(png, info);
    std::vector<png_bytep> rows;
    for (const Bytes& row : p.rows) rows.push_back(const_cast<png_bytep>(row.data()));
    // Reads p.height row pointers, in several passes when interlaced, so rows needs that many
    // entries, each long enough for the width.
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

Bytes PackRow(int bitDepth, const std::vector<uint32_t>& samples) {
    Bytes row;
    if (bitDepth >= 8) {
        for (uint32_t s : samples) {
            if (bitDepth == 16) row.push_back(static_cast<uint8_t>(s >> 8));
            row.push_back(static_cast<uint8_t>(s));
        }
        return row;
    }
    const size_t perByte = 8 / static_cast<size_t>(bitDepth);
    // Rounds up to whole bytes, with the first sample in the high bits: at depth 2, samples 1, 2,
    // 3, 0, 1 give 0x6C, 0x40.
    row.assign((samples.size() + perByte - 1) / perByte, 0);
    for (size_t i = 0; i < samples.size(); ++i) {
        const int shift = 8 - bitDepth * static_cast<int>(i % perByte + 1);
        row[i / perByte] |= static_cast<uint8_t>(samples[i] << shift);
    }
    return row;
}

}  // namespace PngWriter
