/*
 * Draws a symbol and a palette for each glyph of the framework's first image-font descriptor and
 * lays them out in memory as a complete font file, at the offsets that table dictates.
 * InstallImageFont sizes a zeroed buffer, Place compresses each picture and palette into its
 * block, and the result is then compared with the file on disk. Only a missing or differing file
 * is written. A symbol depends on nothing but its glyph's index and size, which is what lets the
 * comparison hold from one run to the next.
 */
#include "ImageFontSetup.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "huxhost/kernel/FileService.h"
#include "huxhost/kernel/HostControl.h"
#include "huxhost/kernel/HostFile.h"
#include "DataFolder.h"
#include "SetupFiles.h"
#include "support/LzrcEncoder.h"
#include "text/ImageFont.h"

namespace ImageFontSetup {
namespace {

constexpr uint32_t kPaletteEntries = 256;

// Symbol n of w x h: a rounded badge (index 1) with a ring (index 2) and a mark in its middle
// (index 3) whose shape changes with n; index 0 is transparent.
std::vector<uint8_t> SymbolPixels(uint32_t n, uint32_t w, uint32_t h) {
    std::vector<uint8_t> pixels(size_t{w} * h, 0);
    // The centre may lie between two pixels, which keeps the badge symmetrical: for w = 16, cx is
    // 7.5 and rx is 8, so columns 0 and 15 give dx of -0.9375 and +0.9375.
    const float cx = (static_cast<float>(w) - 1.0f) / 2.0f;
    const float cy = (static_cast<float>(h) - 1.0f) / 2.0f;
    const float rx = static_cast<float>(w) / 2.0f;
    const float ry = static_cast<float>(h) / 2.0f;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const float dx = (static_cast<float>(x) - cx) / rx;
            const float dy = (static_cast<float>(y) - cy) / ry;
            const float d = dx * dx + dy * dy;
            uint8_t index = 0;
            // d is a squared distance, so the ring starts at about 0.77 of the radius (the root of
            // 0.6), not at 0.6.
            if (d <= 1.0f) index = d > 0.6f ? 2 : 1;
            // A one-pixel cross through the truncated centre (7.5 becomes 7), a dot of about 0.35
            // of the radius, or diagonal stripes every fourth pixel.
            const bool mark = (n % 3 == 0) ? (x == static_cast<uint32_t>(cx) || y == static_cast<uint32_t>(cy))
                              : (n % 3 == 1) ? d < 0.12f
                                             : (x + y) % 4 == 0 && d < 0.4f;
            // Testing for index 1 keeps the arms of the cross off the ring and out of the
            // transparent corners.
            if (index == 1 && mark) index = 3;
            pixels[size_t{y} * w + x] = index;
        }
    }
    return pixels;
}

// Four colours (transparent, badge, ring, mark) of 8:8:8:8 entries; the rest are zero.
std::vector<uint8_t> SymbolPalette(uint32_t n) {
    std::vector<uint8_t> palette(kPaletteEntries * 4, 0);
    // Wraps modulo 256: symbol 7 gives 259, stored as 3. In the entry below, 200 - hue / 2 stays
    // between 73 and 200, so it cannot go negative.
    const uint8_t hue = static_cast<uint8_t>(n * 37);
    const uint8_t entries[4][4] = {
        {0, 0, 0, 0}, {hue, static_cast<uint8_t>(200 - hue / 2), 220, 255}, {40, 40, 60, 255}, {255, 255, 255, 255}};
    for (int i = 0; i < 4; ++i) std::copy(entries[i], entries[i] + 4, palette.begin() + i * 4);
    return palette;
}

// packedSize is the room the table gives the block, not the size of the result: shorter data is
// accepted, longer data fails with `file` untouched.
bool Place(std::vector<uint8_t>* file, uint32_t offset, uint32_t packedSize, const std::vector<uint8_t>& data,
           uint32_t code, std::string* message) {
    const std::vector<uint8_t> packed = lzrc::Compress(data);
    if (packed.size() > packedSize || size_t{offset} + packedSize > file->size()) {
        char text[96];
        std::snprintf(text, sizeof text, "image-font symbol U+%04X does not fit its block\n", code);
        *message = text;
        return false;
    }
    std::copy(packed.begin(), packed.end(), file->begin() + offset);  // the rest of the block stays 0
    return true;
}

}  // namespace

bool InstallImageFont(std::string* message) {
    const std::filesystem::path path =
        std::filesystem::path(HostControl::DeviceFolder("flash0:")) / "font" / SetupFiles::kImageFont;
    const ImageFontDescriptor& table = qorHuxImageFontDescriptors[0];
    const uint32_t count = table.info->glyphCount;
    size_t size = 0;
    // The file ends where the furthest block ends, so the blocks may come in any order in the
    // table.
    for (uint32_t i = 0; i < count; ++i) {
        size = std::max(size, size_t{table.pixels[i].offset} + table.pixels[i].packedSize);
        size = std::max(size, size_t{table.palettes[i].offset} + table.palettes[i].packedSize);
    }
    const std::string device = std::string("flash0:/font/") + SetupFiles::kImageFont;
    std::vector<uint8_t> file(size, 0);
    for (uint32_t i = 0; i < count; ++i) {
        const ImageFontGlyphRecord& glyph = table.glyphs[i];
        if (!Place(&file, table.pixels[i].offset, table.pixels[i].packedSize,
                   SymbolPixels(i, glyph.width, glyph.height), glyph.code, message) ||
            !Place(&file, table.palettes[i].offset, table.palettes[i].packedSize, SymbolPalette(i), glyph.code,
                   message)) {
            return false;
        }
    }
    // Every glyph is read at its table offset, and the file is made the same each time: one whose
    // bytes differ (cut short, overwritten) is made again.
    std::string there;
    // Reading up to one byte beyond the expected size keeps a longer file with the same beginning
    // from passing as equal.
    if (HostFile::Read(path.string(), file.size() + 1, &there, nullptr) == 0 &&
        there.size() == file.size() && std::memcmp(file.data(), there.data(), file.size()) == 0)
        return true;
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::symlink_status(path, error)))
        std::printf("font: %s is not the file made (its bytes differ); making it again\n", device.c_str());
    if (FileService::MakeFolders("flash0:/font") != 0 ||
        FileService::Replace(device.c_str(), file.data(), file.size()) != 0) {
        // Taken before the message is put together, so that no later file call can replace the
        // cause; 0 means none was recorded.
        const int cause = HostControl::LastFileError();
        *message = "cannot write " + path.string() + ": " + (cause != 0 ? std::strerror(cause) : "the write failed") +
                   DataFolder::WriteAdvice(cause, path.parent_path().string()) + "\n";
        return false;
    }
    return true;
}

}  // namespace ImageFontSetup
