// Writes the seed corpora of the image decoder fuzz targets with the test writers:
//   image_seeds <fuzz/corpus folder>
// Each seed is the 10 control bytes the targets read first, then a picture.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/BmpWriter.h"
#include "support/GifWriter.h"
#include "support/GimWriter.h"
#include "support/JpegWriter.h"
#include "support/PngWriter.h"
#include "support/TiffWriter.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// Builds small pictures in six formats from fixed settings and stores them as files, one folder
// per format under the corpus. The per-format functions fill in a writer's struct, encode it and
// pass the result here with one of two control prefixes; the GIM seed bypasses this function and
// has no prefix. The engine picture folder is then derived from the PNG, JPEG and GIF files on
// disk, so those must be written first. Folders are made on demand, and a file of the same name is
// overwritten.
void Write(const fs::path& folder, const std::string& name, const Bytes& control, const Bytes& picture) {
    fs::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(control.data()), static_cast<std::streamsize>(control.size()));
    out.write(reinterpret_cast<const char*>(picture.data()), static_cast<std::streamsize>(picture.size()));
}

// Both prefixes must stay ten bytes long: the targets read that many, and EnginePictureSeeds
// strips kWhole.size() bytes whichever prefix a seed has.
const Bytes kWhole = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const Bytes kClipScaleCancel = {7, 1, 1, 3, 2, 5, 4, 1, 2, 0};

void BmpSeeds(const fs::path& folder) {
    BmpWriter::Bmp rgb;
    rgb.width = 5;
    rgb.height = 3;
    rgb.bitsPerPixel = 24;
    // BMP rows are padded to four bytes: 5 pixels of 3 bytes are 15, padded to 16, and 3 rows make
    // 48.
    rgb.pixelData.assign(48, 0x7F);
    Write(folder, "rgb24", kWhole, BmpWriter::File(rgb));
    // A negative height marks rows stored from the top down; the amount of pixel data stays the
    // same.
    rgb.height = -3;
    Write(folder, "rgb24_top_down_clipped", kClipScaleCancel, BmpWriter::File(rgb));

    BmpWriter::Bmp masked;
    masked.width = 3;
    masked.height = 2;
    masked.bitsPerPixel = 16;
    // Compression 3 means the channels are given by the masks, here 5, 6 and 5 bits wide.
    masked.compression = 3;
    masked.masks = {0xF800, 0x07E0, 0x001F};
    masked.pixelData.assign(16, 0xA5);
    Write(folder, "rgb16_5650", kWhole, BmpWriter::File(masked));
    masked.bitsPerPixel = 32;
    // Masks of 10, 10 and 12 bits, so each channel is wider than a byte and has to be reduced.
    masked.masks = {0xFFC00000, 0x003FF000, 0x00000FFF};
    masked.pixelData.assign(24, 0x3C);
    Write(folder, "rgb32_wide_masks", kClipScaleCancel, BmpWriter::File(masked));

    for (uint16_t bits : {1, 4, 8}) {
        BmpWriter::Bmp indexed;
        indexed.width = 7;
        indexed.height = 2;
        indexed.bitsPerPixel = bits;
        // The 8-bit seed gets the longer info header, so both header sizes occur among the indexed
        // seeds.
        indexed.infoSize = bits == 8 ? 56 : 40;
        indexed.coloursUsed = 3;
        indexed.palette = {0x102030, 0x405060, 0x708090};
        indexed.pixelData.assign(8, 0x96);
        Write(folder, "indexed" + std::to_string(bits), bits == 4 ? kClipScaleCancel : kWhole, BmpWriter::File(indexed));
    }
}

void PngSeeds(const fs::path& folder) {
    struct Kind {
        const char* name;
        int colourType;
        int depth;
        bool interlaced;
        int channels;
    } kinds[] = {{"grey2", 0, 2, false, 1},       {"grey16_interlaced", 0, 16, true, 1},
                 {"grey_alpha8", 4, 8, false, 2}, {"rgb8", 2, 8, false, 3},
                 {"rgba16", 6, 16, false, 4},     {"palette4", 3, 4, false, 1},
                 {"palette2", 3, 2, false, 1},    {"palette1_interlaced", 3, 1, true, 1},
                 {"palette8_trns", 3, 8, false, 1}};
    for (const Kind& k : kinds) {
        PngWriter::Png png;
        png.width = 7;
        png.height = 5;
        png.colourType = k.colourType;
        png.bitDepth = k.depth;
        png.interlaced = k.interlaced;
        // Samples must fit the depth, and for palette pictures also index the two colours set
        // below, so they stay 0 or 1 at any depth. For "grey2" the limit is 4: x = 3, y = 1 gives
        // 122 % 4 = 2.
        const uint32_t limit = k.colourType == 3 ? 2u : (k.depth == 16 ? 65536u : 1u << k.depth);
        for (int y = 0; y < png.height; ++y) {
            std::vector<uint32_t> samples;
            // One sample per channel, interleaved: a "rgba16" row has 7 * 4 = 28.
            for (int x = 0; x < png.width * k.channels; ++x) samples.push_back(static_cast<uint32_t>(x * 37 + y * 11) % limit);
            png.rows.push_back(PngWriter::PackRow(k.depth, samples));
        }
        if (k.colourType == 3) {
            png.palette = {{1, 2, 3}, {200, 100, 50}};
            // One alpha per palette entry: the first colour is fully transparent, the second about
            // half.
            if (k.depth == 8) png.transparency = {0, 128};
        }
        Write(folder, k.name, k.interlaced ? kClipScaleCancel : kWhole, PngWriter::Encode(png));
    }
}

void JpegSeeds(const fs::path& folder) {
    // One struct is changed step by step, so a setting lasts until it is reset: progressive is
    // switched off again before the grey seed. A height of 17 leaves one row beyond two 8-row
    // blocks.
    JpegWriter::Jpeg jpeg;
    jpeg.width = 24;
    jpeg.height = 17;
    jpeg.quality = 60;
    Write(folder, "rgb", kWhole, JpegWriter::Encode(jpeg));
    Write(folder, "rgb_clipped_scaled", kClipScaleCancel, JpegWriter::Encode(jpeg));
    jpeg.progressive = true;
    Write(folder, "progressive", kWhole, JpegWriter::Encode(jpeg));
    jpeg.progressive = false;
    jpeg.components = 1;
    Write(folder, "grey", kClipScaleCancel, JpegWriter::Encode(jpeg));
    jpeg.components = 4;
    Write(folder, "cmyk", kWhole, JpegWriter::Encode(jpeg));
    jpeg.components = 3;
    // AsLossless takes an already encoded stream, so the settings in force here still shape the
    // picture.
    Write(folder, "lossless_marker", kWhole, JpegWriter::AsLossless(JpegWriter::Encode(jpeg)));
}

void GifSeeds(const fs::path& folder) {
    GifWriter::Gif gif;
    gif.width = 12;
    gif.height = 9;
    gif.background = 2;
    for (int i = 0; i < 8; ++i) gif.globalColours.push_back({uint8_t(i * 30), uint8_t(i * 20), uint8_t(i * 10)});
    GifWriter::Frame frame;
    frame.left = 2;
    frame.top = 1;
    frame.width = 7;
    frame.height = 6;
    frame.transparentBefore = 3;
    // 42 is 7 * 6, one index per pixel of the frame, each within the eight global colours.
    for (int i = 0; i < 42; ++i) frame.pixels.push_back(static_cast<uint8_t>(i % 8));
    gif.frames = {frame};
    Write(folder, "one_image", kWhole, GifWriter::Encode(gif));
    frame.interlaced = true;
    frame.localColours = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
    // The local table has four colours, so the indices are folded into it: 7 becomes 3.
    for (auto& p : frame.pixels) p %= 4;
    gif.frames = {frame, frame};
    Write(folder, "interlaced_local_two_frames", kClipScaleCancel, GifWriter::Encode(gif));
}

void GimSeeds(const fs::path& folder) {
    GimWriter::Block image;
    image.format = 5;
    image.bitsPerPixel = 8;
    image.width = 8;
    image.height = 6;
    image.levels = 2;
    image.frames = 2;
    GimWriter::Block palette;
    palette.format = 3;
    // 256 entries, so that any 8-bit index of the image has a colour.
    palette.width = 256;
    palette.height = 1;
    // The image and palette chunks are nested in one picture chunk, which the file then wraps.
    const Bytes picture = GimWriter::Chunk(3, {}, {GimWriter::Chunk(4, GimWriter::BlockBytes(image)),
                                                   GimWriter::Chunk(5, GimWriter::BlockBytes(palette))});
    const Bytes file = GimWriter::File({picture});
    fs::create_directories(folder);
    // Written directly, without control bytes: the file starts with the picture itself.
    std::ofstream(folder / "index8_levels_frames", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

void TiffSeeds(const fs::path& folder) {
    struct Kind {
        const char* name;
        uint16_t photometric;
        uint16_t bits;
        uint16_t samples;
        uint16_t compression;
        uint32_t tile;  // 0: strips of 3 rows
    } kinds[] = {{"rgb_strips", 2, 8, 3, 1, 0},        {"rgba_lzw", 2, 8, 4, 5, 0},
                 {"grey16_deflate", 1, 16, 1, 8, 0},   {"grey1", 0, 1, 1, 1, 0},
                 {"rgb_tiles", 2, 8, 3, 5, 16},        {"palette8_strips", 3, 8, 1, 1, 0},
                 {"palette4_strips", 3, 4, 1, 5, 0},   {"palette4_tiles", 3, 4, 1, 1, 16},
                 {"palette8_tiles", 3, 8, 1, 8, 16}};
    for (const Kind& k : kinds) {
        TiffWriter::Tiff tiff;
        // 21 by 18 is no multiple of 16, so the tiled kinds have partly filled tiles at the right
        // and bottom; in strips it is six of 3 rows.
        tiff.width = 21;
        tiff.height = 18;
        tiff.photometric = k.photometric;
        tiff.bits = k.bits;
        tiff.samples = k.samples;
        tiff.compression = k.compression;
        tiff.rowsPerStrip = 3;
        tiff.tileWidth = tiff.tileLength = k.tile;
        tiff.pixels.resize(static_cast<size_t>(tiff.RowBytes()) * tiff.height);
        // The cast wraps the value to a byte; i / 21 shifts the pattern so that it does not simply
        // repeat every 256 bytes.
        for (size_t i = 0; i < tiff.pixels.size(); ++i) tiff.pixels[i] = static_cast<uint8_t>(i * 13 + i / 21);
        if (k.photometric == 3) {
            // A TIFF colour map holds all reds, then all greens, then all blues, with 2^bits of
            // each: 48 values at 4 bits, 768 at 8.
            tiff.colourMap.resize(3u << k.bits);
            for (size_t i = 0; i < tiff.colourMap.size(); ++i) tiff.colourMap[i] = static_cast<uint16_t>(i * 997);
        }
        // The prefix alternates with the position in the table, so inserting or moving a kind
        // changes the prefix of those after it.
        Write(folder, k.name, (&k - kinds) % 2 == 1 ? kClipScaleCancel : kWhole, TiffWriter::Encode(tiff));
        // Found by fuzzing: tags that ask for a 33 GB tile of a picture this size.
        if (std::string(k.name) == "palette4_tiles") {
            Bytes huge = TiffWriter::Encode(tiff);
            // Tag 277 is the samples per pixel and 322 the tile width. With 16 rows of 4-bit
            // samples a tile needs 65520 * 16 * 62976 / 2 bytes, about 33 GB, while the file stays
            // small. The seed is written only if both tags were patched.
            if (TiffWriter::PatchTag(huge, 277, 62976) && TiffWriter::PatchTag(huge, 322, 65520))
                Write(folder, "palette4_tiles_huge_samples", kWhole, huge);
        }
    }
}

// The engine stand-in's picture loader reads the pictures alone: the PNG, JPEG and GIF seeds
// without their control bytes.
void EnginePictureSeeds(const fs::path& corpus) {
    const fs::path folder = corpus / "engine_picture";
    fs::create_directories(folder);
    for (const char* format : {"image_png", "image_jpeg", "image_gif"}) {
        // Takes every file found in the folder, including ones this run did not write.
        for (const auto& entry : fs::directory_iterator(corpus / format)) {
            std::ifstream in(entry.path(), std::ios::binary);
            Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // Skips files with nothing after the prefix, and keeps the offset below within the
            // bytes.
            if (bytes.size() <= kWhole.size()) continue;
            // Adding 6 steps over "image_", so "grey2" from image_png becomes "png_grey2". The
            // format in the name keeps equal names from different folders apart.
            Write(folder, std::string(format + 6) + "_" + entry.path().filename().string(), {},
                  Bytes(bytes.begin() + std::ptrdiff_t(kWhole.size()), bytes.end()));
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: image_seeds <fuzz/corpus folder>\n");
        return 2;
    }
    const fs::path corpus(argv[1]);
    BmpSeeds(corpus / "image_bmp");
    PngSeeds(corpus / "image_png");
    JpegSeeds(corpus / "image_jpeg");
    GifSeeds(corpus / "image_gif");
    GimSeeds(corpus / "image_gim");
    TiffSeeds(corpus / "image_tiff");
    // Has to stay after the PNG, JPEG and GIF calls: it lists their folders, and a missing one
    // throws.
    EnginePictureSeeds(corpus);
    return 0;
}
