// Writes the seed corpora of the image decoder fuzz targets with the test writers:
//   image_seeds <fuzz/corpus folder>
// Each seed is the 10 control bytes the targets read first, then a picture.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/BmpWriter.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

void Write(const fs::path& folder, const std::string& name, const Bytes& control, const Bytes& picture) {
    fs::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(control.data()), static_cast<std::streamsize>(control.size()));
    out.write(reinterpret_cast<const char*>(picture.data()), static_cast<std::streamsize>(picture.size()));
}

const Bytes kWhole = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const Bytes kClipScaleCancel = {7, 1, 1, 3, 2, 5, 4, 1, 2, 0};

void BmpSeeds(const fs::path& folder) {
    BmpWriter::Bmp rgb;
    rgb.width = 5;
    rgb.height = 3;
    rgb.bitsPerPixel = 24;
    rgb.pixelData.assign(48, 0x7F);
    Write(folder, "rgb24", kWhole, BmpWriter::File(rgb));
    rgb.height = -3;
    Write(folder, "rgb24_top_down_clipped", kClipScaleCancel, BmpWriter::File(rgb));

    BmpWriter::Bmp masked;
    masked.width = 3;
    masked.height = 2;
    masked.bitsPerPixel = 16;
    masked.compression = 3;
    masked.masks = {0xF800, 0x07E0, 0x001F};
    masked.pixelData.assign(16, 0xA5);
    Write(folder, "rgb16_5650", kWhole, BmpWriter::File(masked));
    masked.bitsPerPixel = 32;
    masked.masks = {0xFFC00000, 0x003FF000, 0x00000FFF};
    masked.pixelData.assign(24, 0x3C);
    Write(folder, "rgb32_wide_masks", kClipScaleCancel, BmpWriter::File(masked));

    for (uint16_t bits : {1, 4, 8}) {
        BmpWriter::Bmp indexed;
        indexed.width = 7;
        indexed.height = 2;
        indexed.bitsPerPixel = bits;
        indexed.infoSize = bits == 8 ? 56 : 40;
        indexed.coloursUsed = 3;
        indexed.palette = {0x102030, 0x405060, 0x708090};
        indexed.pixelData.assign(8, 0x96);
        Write(folder, "indexed" + std::to_string(bits), bits == 4 ? kClipScaleCancel : kWhole, BmpWriter::File(indexed));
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
    return 0;
}
