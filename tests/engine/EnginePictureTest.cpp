// Pictures a page names are bounded by what they declare: a GIF's first image only, on its
// screen; a progressive JPEG's scans; the pixels left of the page's budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "EnginePicture.h"
#include "support/GifWriter.h"
#include "support/JpegWriter.h"
#include "support/PngWriter.h"

namespace {

using Bytes = std::vector<uint8_t>;
using EnginePicture::Failure;

// A 4x4 screen whose first image fills it; more images after it when asked.
GifWriter::Gif Screen(const std::vector<GifWriter::Frame>& more = {}) {
    GifWriter::Gif gif;
    gif.width = gif.height = 4;
    gif.globalColours = {{255, 255, 255}, {0, 0, 255}};
    GifWriter::Frame frame;
    frame.width = frame.height = 4;
    // Every pixel is index 1, the second of the two colours above.
    frame.pixels.assign(16, 1);
    gif.frames.push_back(frame);
    // The extra images go after the full-screen one, so frames[0] stays the image that is decoded.
    gif.frames.insert(gif.frames.end(), more.begin(), more.end());
    return gif;
}

GifWriter::Frame Frame(int left, int top, int width, int height) {
    GifWriter::Frame frame;
    frame.left = left, frame.top = top, frame.width = width, frame.height = height;
    frame.pixels.assign(size_t(width) * size_t(height), 0);
    return frame;
}

// The image description of a 1x1 image at 0,0, made 8000x8000: 64 MB of pixels, none stored.
Bytes WithHugeLastImage(Bytes file) {
    // An image separator, then left, top, width and height as 16-bit numbers, low byte first. The
    // last match is taken, since the file may hold these bytes earlier too. The caller's last
    // image must be 1x1 at 0,0, or nothing matches.
    const Bytes desc = {0x2C, 0, 0, 0, 0, 1, 0, 1, 0};
    auto at = std::find_end(file.begin(), file.end(), desc.begin(), desc.end());
    EXPECT_NE(at, file.end());
    // Low bytes of width and height here, high bytes next: 0x1F40 is 8000.
    at[5] = at[7] = 0x40;
    at[6] = at[8] = 0x1F;
    return file;
}

// A progressive JPEG with its first scan repeated: every repeat is a pass over the picture.
Bytes WithRepeatedScan(const Bytes& file, size_t repeats) {
    // Offsets of the start-of-scan markers. Inside a scan's coded data a 0xFF is followed by a
    // stuffed zero or a restart marker, so this pair does not turn up there.
    std::vector<size_t> scans;
    for (size_t i = 0; i + 1 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == 0xDA) scans.push_back(i);
    EXPECT_GE(scans.size(), 2u);
    // Runs up to the second scan's marker, so any tables between the two scans are repeated as
    // well. This is why at least two scans are needed.
    const Bytes scan(file.begin() + long(scans[0]), file.begin() + long(scans[1]));
    Bytes out(file.begin(), file.begin() + long(scans[1]));
    for (size_t i = 0; i < repeats; ++i) out.insert(out.end(), scan.begin(), scan.end());
    // The rest follows unchanged, so the result has the file's own scans plus the repeats.
    out.insert(out.end(), file.begin() + long(scans[1]), file.end());
    return out;
}

Bytes Progressive() {
    JpegWriter::Jpeg jpeg;
    jpeg.progressive = true;
    return JpegWriter::Encode(jpeg);
}

Bytes Png(int side) {
    PngWriter::Png png;
    png.width = png.height = side;
    png.rows.assign(size_t(side), PngWriter::PackRow(8, std::vector<uint32_t>(size_t(side), 200)));
    return PngWriter::Encode(png);
}

}  // namespace

TEST(EnginePictures, DecodeWithinWhatTheyDeclare) {
    struct Case {
        const char* name;
        Bytes file;
        uint64_t budget;
        Failure failure;
        // Expected width, and height too, as every picture here is square; 0 when decoding fails.
        uint32_t width;
    };
    const uint64_t kAll = EnginePicture::kMaxPixels;
    // Budgets are tested on both sides of the edge: 4x4 needs 16 pixels and gets 15, 64x64 needs
    // 4096 and gets 4096, then 4095. The scan limit less 20 leaves room for the scans the file
    // already has.
    const Case cases[] = {
        {"GIF, its first image on its screen", GifWriter::Encode(Screen()), kAll, Failure::kNone, 4},
        {"GIF image past the screen's right", GifWriter::Encode([] {
             GifWriter::Gif gif = Screen();
             // Left 1 plus width 4 is 5, one column past the 4-wide screen.
             gif.frames[0] = Frame(1, 0, 4, 4);
             return gif;
         }()), kAll, Failure::kCorrupt, 0},
        {"GIF image past the screen's foot", GifWriter::Encode([] {
             GifWriter::Gif gif = Screen();
             // Top 3 plus height 2 is 5, one row past the screen, while the width fits.
             gif.frames[0] = Frame(0, 3, 1, 2);
             return gif;
         }()), kAll, Failure::kCorrupt, 0},
        {"GIF images after the first are never read",
         WithHugeLastImage(GifWriter::Encode(Screen({Frame(2, 2, 2, 2), Frame(0, 0, 1, 1)}))), kAll, Failure::kNone, 4},
        {"GIF screen above the budget", GifWriter::Encode(Screen()), 15, Failure::kTooLarge, 0},
        {"JPEG of a few scans", Progressive(), kAll, Failure::kNone, 16},
        {"JPEG at the scan limit", WithRepeatedScan(Progressive(), EnginePicture::kMaxJpegScans - 20), kAll,
         Failure::kNone, 16},
        {"JPEG of 5,000 scans", WithRepeatedScan(Progressive(), 5000), kAll, Failure::kCorrupt, 0},
        {"PNG filling the budget", Png(64), 64 * 64, Failure::kNone, 64},
        {"PNG a pixel past the budget", Png(64), 64 * 64 - 1, Failure::kTooLarge, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnginePicture::Picture picture;
        EXPECT_EQ(EnginePicture::Decode(c.file.data(), c.file.size(), &picture, c.budget), c.failure);
        EXPECT_EQ(picture.width, c.width);
        // A failed decode must also leave no pixels behind: 0 times 0.
        EXPECT_EQ(picture.pixels.size(), size_t(c.width) * c.width);
    }
}
