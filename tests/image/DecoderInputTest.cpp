/*
 * Runs small PNG, JPEG, GIF and BMP pictures through the image decoders to check how they read
 * their input, not which colours come out. Samples builds the files afresh for each test, and
 * PixelsOf turns an image into plain bytes and frees it. One test compares the same picture across
 * memory, file and offset; the other cuts each file at every length.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hux/Image.h"
#include "huxhost/kernel/HostControl.h"
#include "support/BmpWriter.h"
#include "support/GifWriter.h"
#include "support/JpegWriter.h"
#include "support/PngWriter.h"
#include "support/TestEnv.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Takes over the image and deletes it, so the result of a create call can be passed straight in. A
// missing image and missing pixels both give an empty result, and the caller cannot tell them
// apart.
Bytes PixelsOf(Image* image) {
    if (image == nullptr) return {};
    const PlaneEntry plane = image->GetPixels(1);
    Bytes out;
    if (plane.data != nullptr) out.assign(static_cast<uint8_t*>(plane.data), static_cast<uint8_t*>(plane.data) + plane.size);
    delete image;
    return out;
}

struct Sample {
    const char* name;
    Bytes file;
};

std::vector<Sample> Samples() {
    PngWriter::Png png;
    png.width = 6;
    png.height = 4;
    png.colourType = PNG_COLOR_TYPE_RGB;
    for (int y = 0; y < 4; ++y) png.rows.push_back(Bytes(18, static_cast<uint8_t>(40 * y + 3)));
    PngWriter::Png palette = png;
    palette.colourType = PNG_COLOR_TYPE_PALETTE;
    palette.bitDepth = 4;
    palette.palette = {{1, 2, 3}, {9, 8, 7}};
    // Six pixels of 4 bits fill three bytes, and the indices used are 0 and 1, matching the two
    // colours given.
    palette.rows.assign(4, Bytes{0x01, 0x10, 0x11});
    JpegWriter::Jpeg jpeg;
    GifWriter::Gif gif;
    gif.width = 5;
    gif.height = 3;
    gif.globalColours = {{0, 0, 0}, {255, 255, 255}};
    GifWriter::Frame frame;
    frame.width = 5;
    frame.height = 3;
    frame.pixels = {0, 1, 0, 1, 0, 1, 1, 0, 0, 1, 0, 0, 1, 1, 1};
    gif.frames = {frame};
    BmpWriter::Bmp bmp;
    bmp.width = 3;
    bmp.height = 2;
    bmp.bitsPerPixel = 24;
    bmp.pixelData.assign(24, 0x44);
    return {{"png", PngWriter::Encode(png)},
            {"png_palette", PngWriter::Encode(palette)},
            {"jpeg", JpegWriter::Encode(jpeg)},
            {"gif", GifWriter::Encode(gif)},
            {"bmp", BmpWriter::File(bmp)}};
}

// The same picture decodes alike from memory, from its own file and from inside a larger one.
TEST(ImageDecoders, FileMemoryAndOffsetAgree) {
    TestEnv::DataRoot();
    const fs::path folder = fs::path(HostControl::DeviceFolder("flash1:")) / "decoders";
    fs::create_directories(folder);
    for (const Sample& s : Samples()) {
        SCOPED_TRACE(s.name);
        const Bytes expected = PixelsOf(Image::CreateFromMemory(s.file.data(), static_cast<int32_t>(s.file.size()), nullptr, 0));
        // PixelsOf returns empty bytes on failure, so without this check three failed decodes
        // would count as equal.
        ASSERT_FALSE(expected.empty());
        std::ofstream(folder / s.name, std::ios::binary).write(reinterpret_cast<const char*>(s.file.data()), static_cast<std::streamsize>(s.file.size()));
        Bytes padded(1000, 0x5A);
        padded.insert(padded.end(), s.file.begin(), s.file.end());
        const std::string inside = std::string(s.name) + ".inside";
        std::ofstream(folder / inside, std::ios::binary).write(reinterpret_cast<const char*>(padded.data()), static_cast<std::streamsize>(padded.size()));
        // Kind 0 and a name without a usual picture extension leave the format to be found from
        // the content.
        EXPECT_EQ(expected, PixelsOf(Image::CreateFromFile(("flash1:/decoders/" + std::string(s.name)).c_str(), nullptr, 0, 0, 0)));
        EXPECT_EQ(expected, PixelsOf(Image::CreateFromFile(("flash1:/decoders/" + inside).c_str(), nullptr, 0, 1000, 0)));
    }
}

// Every prefix of every sample fails or decodes inside its own bytes (an exact-size copy).
TEST(ImageDecoders, EveryTruncationStaysInBounds) {
    for (const Sample& s : Samples()) {
        for (size_t size = 1; size < s.file.size(); ++size) {
            const Bytes cut(s.file.begin(), s.file.begin() + static_cast<std::ptrdiff_t>(size));
            // The result is dropped because a shortened picture may fail or still decode in part.
            // A read past the copy shows up only as a crash or under a memory checker.
            PixelsOf(Image::CreateFromMemory(cut.data(), static_cast<int32_t>(cut.size()), nullptr, 0));
        }
    }
}

}  // namespace
