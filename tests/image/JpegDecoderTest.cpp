/*
 * Checks JPEG decoding through Image and the decoder's choice of scale, then the separate
 * functions that decode to RGB and encode line by line into a caller's buffer. Test files are
 * generated by JpegWriter, whose DecodeRgba also supplies the reference pixels for exact
 * comparisons. Image tests follow one order: create from memory, set clip and decode size if
 * needed, then fetch the pixels. The last error is a shared status, reset before each creation so
 * that a later check sees only what this image caused.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "hux/Image.h"
#include "hux/JpegCodec.h"
#include "image/ImageDecoder.h"
#include "support/JpegWriter.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the plane out, so the bytes stay valid after FreeBuffers or after the image is deleted. A
// failed decode gives an empty vector, which tests use as the sign of failure.
Bytes JpegPixels(Image* image) {
    const PlaneEntry plane = image->GetPixels(1);
    if (plane.data == nullptr) return {};
    return Bytes(static_cast<uint8_t*>(plane.data), static_cast<uint8_t*>(plane.data) + plane.size);
}

// The vector must outlive the last pixel request on the returned image, so pass a named one and
// not a temporary.
Image* FromMemory(const Bytes& file) {
    Image::SetLastError(ImageError::kOk);
    return Image::CreateFromMemory(file.data(), static_cast<int32_t>(file.size()), nullptr, 0);
}

// The decoder takes the strongest reduction that still covers the wanted size on both axes. For
// 1000 x 800 and a wanted 240 x 200, a quarter gives 250 x 200, while an eighth would give 125 x
// 100 and be too small. It never enlarges: 1200 x 900 yields the natural size. With a clip the
// clip's size is what gets reduced, so 200 x 200 becomes 100 x 100.
TEST(JpegDecoder, ScaleChoice) {
    ImageDecoder* decoder = MakeJpegDecoder();
    struct Case {
        ImageSize natural;
        ImageRect clip;
        ImageSize wanted;
        ImageSize result;
    } cases[] = {
        {{1000, 800}, {0, 0, 1000, 800}, {240, 200}, {250, 200}},
        {{1000, 800}, {0, 0, 1000, 800}, {100, 100}, {125, 100}},
        {{1000, 800}, {0, 0, 1000, 800}, {1200, 900}, {1000, 800}},
        {{640, 480}, {0, 0, 640, 480}, {640, 480}, {640, 480}},
        {{1000, 1000}, {100, 100, 200, 200}, {100, 100}, {100, 100}},
        {{1000, 1000}, {100, 100, 50, 60}, {100, 100}, {50, 60}},
    };
    for (const Case& c : cases) {
        ImageSize out = {0, 0};
        ASSERT_EQ(1, decoder->ComputeScaledSize(c.natural, c.clip, c.wanted, &out));
        EXPECT_EQ(c.result.width, out.width) << c.wanted.width;
        EXPECT_EQ(c.result.height, out.height) << c.wanted.width;
    }
    ImageSize out;
    // An empty picture has no scale, so the call reports 0.
    EXPECT_EQ(0, decoder->ComputeScaledSize({0, 5}, {0, 0, 0, 5}, {1, 1}, &out));
    delete decoder;
}

TEST(JpegDecoder, DecodesAsLibjpegDoesAtEachScale) {
    JpegWriter::Jpeg jpeg;
    jpeg.width = 64;
    jpeg.height = 40;
    const Bytes file = JpegWriter::Encode(jpeg);
    // Each decode size is the 64 x 40 picture divided by its scale, so no further resizing should
    // come in and the bytes must match the reference exactly.
    for (auto [decodeSize, scale] : {std::pair{ImageSize{64, 40}, 1}, std::pair{ImageSize{32, 20}, 2},
                                     std::pair{ImageSize{8, 5}, 8}}) {
        Image* image = FromMemory(file);
        ASSERT_NE(nullptr, image);
        EXPECT_EQ(PixelFormat::k8888, image->m_format.pixelFormat);
        ASSERT_EQ(1, image->SetDecodeSize(decodeSize, 0));
        const Bytes got = JpegPixels(image);
        int w = 0, h = 0;
        const Bytes expected = JpegWriter::DecodeRgba(file, scale, &w, &h);
        ASSERT_EQ(decodeSize.width, w);
        EXPECT_EQ(expected, got) << scale;
        delete image;
    }
}

TEST(JpegDecoder, ALargerDecodeAfterFreeingMatchesAFreshOne) {
    JpegWriter::Jpeg jpeg;
    jpeg.width = 64;
    jpeg.height = 40;
    const Bytes file = JpegWriter::Encode(jpeg);
    Image* fresh = FromMemory(file);
    ASSERT_NE(nullptr, fresh);
    // Twice the natural size, more than a reduced decode can deliver. The fresh image supplies the
    // expected result.
    ASSERT_EQ(1, fresh->SetDecodeSize({128, 80}, 0));
    const Bytes expected = JpegPixels(fresh);
    delete fresh;

    Image* image = FromMemory(file);
    ASSERT_NE(nullptr, image);
    ASSERT_EQ(1, image->SetDecodeSize({8, 5}, 0));  // scale 8
    ASSERT_FALSE(JpegPixels(image).empty());
    // The first decode left the image at an eighth. After freeing, the larger decode has to start
    // again from the file; enlarging the 8 x 5 picture would lose detail and differ from the fresh
    // result.
    image->FreeBuffers();
    ASSERT_EQ(1, image->SetDecodeSize({128, 80}, 0));
    const Bytes got = JpegPixels(image);
    // Checked first so that a wrong size is reported as such: 128 x 80 x 4 = 40960 bytes.
    ASSERT_EQ(128u * 80 * 4, got.size());
    EXPECT_EQ(expected, got);
    delete image;
}

TEST(JpegDecoder, AWindowIsCutFromTheScaledPictureAndKeptInside) {
    JpegWriter::Jpeg jpeg;
    jpeg.width = 64;
    jpeg.height = 64;
    const Bytes file = JpegWriter::Encode(jpeg);
    int w = 0, h = 0;
    const Bytes half = JpegWriter::DecodeRgba(file, 2, &w, &h);
    Image* image = FromMemory(file);
    ASSERT_NE(nullptr, image);
    // The clip is in full-size coordinates and ends exactly at the bottom edge, 40 + 24 = 64, so a
    // window placed one row too low would leave the picture.
    ASSERT_EQ(1, image->SetClipRect({16, 40, 32, 24}));
    ASSERT_EQ(1, image->SetDecodeSize({16, 12}, 0));  // scale 2: the window {8, 20, 16, 12}
    const Bytes got = JpegPixels(image);
    ASSERT_EQ(16u * 12 * 4, got.size());
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 16; ++x) {
            for (int k = 0; k < 4; ++k) {
                // The half-size reference is 32 pixels wide, so output (0, 0) is its pixel 20 x 32
                // + 8 = 648. Output rows are 16 pixels wide.
                ASSERT_EQ(half[((20 + y) * 32 + 8 + x) * 4 + k], got[(y * 16 + x) * 4 + k]) << x << "," << y;
            }
        }
    }
    delete image;
}

TEST(JpegDecoder, GreyAndCmykBecomeOpaqueRgba) {
    JpegWriter::Jpeg grey;
    grey.components = 1;
    // A flat field, so JPEG loss stays within one unit. The three colour bytes must still be
    // identical to each other.
    grey.sample = [](int, int, int) { return uint8_t{120}; };
    const Bytes greyFile = JpegWriter::Encode(grey);  // images decode from the caller's memory
    Image* image = FromMemory(greyFile);
    ASSERT_NE(nullptr, image);
    Bytes p = JpegPixels(image);
    ASSERT_FALSE(p.empty());
    EXPECT_NEAR(120, p[0], 1);
    EXPECT_EQ(p[0], p[1]);
    EXPECT_EQ(p[0], p[2]);
    EXPECT_EQ(255, p[3]);
    delete image;

    JpegWriter::Jpeg cmyk;
    cmyk.components = 4;
    // The first three components are 40, 90 and 140. With the fourth at 255 they are expected to
    // come through undimmed as red, green and blue.
    cmyk.sample = [](int, int, int c) { return uint8_t(c == 3 ? 255 : 40 + 50 * c); };
    const Bytes cmykFile = JpegWriter::Encode(cmyk);
    image = FromMemory(cmykFile);
    ASSERT_NE(nullptr, image);
    p = JpegPixels(image);
    ASSERT_FALSE(p.empty());
    EXPECT_NEAR(40, p[0], 2);
    EXPECT_NEAR(90, p[1], 2);
    EXPECT_NEAR(140, p[2], 2);
    EXPECT_EQ(255, p[3]);
    delete image;
}

TEST(JpegDecoder, LosslessIsRefusedAndProgressiveDecodes) {
    JpegWriter::Jpeg jpeg;
    const Bytes lossless = JpegWriter::AsLossless(JpegWriter::Encode(jpeg));
    // The refusal comes at creation, before any pixels are requested, and is told apart from a
    // damaged file by the error code.
    EXPECT_EQ(nullptr, FromMemory(lossless));
    EXPECT_EQ(ImageError::kUnsupported, Image::GetLastError());
    jpeg.progressive = true;
    const Bytes file = JpegWriter::Encode(jpeg);
    Image* image = FromMemory(file);
    ASSERT_NE(nullptr, image);
    int w = 0, h = 0;
    EXPECT_EQ(JpegWriter::DecodeRgba(file, 1, &w, &h), JpegPixels(image));
    delete image;
}

TEST(JpegDecoder, ShortInputEndsAsAnEndMarkerAndNeverReadsPast) {
    JpegWriter::Jpeg jpeg;
    jpeg.width = 256;
    jpeg.height = 256;
    // A busy pattern compresses badly, which keeps the file longer than the 4096 bytes it is cut
    // to below.
    jpeg.sample = [](int x, int y, int c) { return static_cast<uint8_t>((x * 31 + y * 17 + c * 101) ^ (x * y)); };
    const Bytes file = JpegWriter::Encode(jpeg);
    ASSERT_GT(file.size(), 4096u);
    const Bytes cut(file.begin(), file.begin() + 4096);
    Image* image = FromMemory(cut);
    ASSERT_NE(nullptr, image);
    EXPECT_FALSE(JpegPixels(image).empty());
    // Cut data is not an error: the decoder ends the picture as if the end marker had been reached
    // and still returns pixels.
    EXPECT_EQ(ImageError::kOk, Image::GetLastError());
    delete image;
    for (size_t size = 1; size < 700; size += 7) {
        // Each piece is its own vector of exactly that size, so a memory checker can notice a read
        // past its end. The sizes run 1, 8, 15 up to 694. Short pieces may be refused at creation,
        // so neither outcome is asserted.
        const Bytes piece(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
        Image* partial = FromMemory(piece);
        if (partial != nullptr) JpegPixels(partial);
        delete partial;
    }
}

TEST(JpegDecoder, ACancelStopsBeforeTheFirstRow) {
    JpegWriter::Jpeg jpeg;
    const Bytes file = JpegWriter::Encode(jpeg);
    Image* image = FromMemory(file);
    ASSERT_NE(nullptr, image);
    // Creation already succeeded; a nonzero return from the callback makes the pixel request fail
    // and sets the cancel error.
    image->SetCancelCallback([](void*) -> int32_t { return 1; }, nullptr);
    EXPECT_TRUE(JpegPixels(image).empty());
    EXPECT_EQ(ImageError::kCancelled, Image::GetLastError());
    delete image;
}

TEST(JpegCodec, DecodeRgbChecksSizeAndOutputFirst) {
    JpegWriter::Jpeg wide;
    wide.width = 1281;
    wide.height = 10;
    Bytes file = JpegWriter::Encode(wide);
    // Large enough for the whole picture, so the refusal can only come from the width of 1281, one
    // above the 1280 accepted below.
    std::vector<uint8_t> out(1281 * 10 * 3);
    int32_t w = 0, h = 0;
    EXPECT_EQ(JpegCodecResult::kTooLarge, qorHuxDecodeJpegRgb(out.data(), static_cast<int32_t>(out.size()), &w, &h, file.data(), static_cast<int32_t>(file.size())));

    JpegWriter::Jpeg full;
    full.width = 1280;
    full.height = 960;
    file = JpegWriter::Encode(full);
    out.assign(1280 * 960 * 3, 0);
    // One byte short of 1280 x 960 x 3 = 3686400 is refused; the exact size passes.
    EXPECT_EQ(JpegCodecResult::kOutputTooSmall, qorHuxDecodeJpegRgb(out.data(), static_cast<int32_t>(out.size()) - 1, &w, &h, file.data(), static_cast<int32_t>(file.size())));
    EXPECT_EQ(1, qorHuxDecodeJpegRgb(out.data(), static_cast<int32_t>(out.size()), &w, &h, file.data(), static_cast<int32_t>(file.size())));
    EXPECT_EQ(1280, w);
    EXPECT_EQ(960, h);

    JpegWriter::Jpeg cmyk;
    cmyk.components = 4;
    file = JpegWriter::Encode(cmyk);
    // Four-component files decode through Image but not through this RGB function, which reports
    // them as a library failure, like the junk bytes below.
    EXPECT_EQ(JpegCodecResult::kLibrary, qorHuxDecodeJpegRgb(out.data(), static_cast<int32_t>(out.size()), &w, &h, file.data(), static_cast<int32_t>(file.size())));
    const uint8_t junk[] = {1, 2, 3, 4};
    EXPECT_EQ(JpegCodecResult::kLibrary, qorHuxDecodeJpegRgb(out.data(), 100, &w, &h, junk, 4));
}

// An encode runs as start, one write per row, then finish. The calls take the address of the
// encoder pointer, and finish sets it to null whether or not the encode succeeded.
TEST(JpegCodec, EncodesIntoTheBufferAndSurvivesOverflow) {
    constexpr int32_t kW = 64, kH = 32;
    std::vector<uint8_t> row(kW * 3);
    std::vector<uint8_t> buffer(64 * 1024);
    JpegEncoder* encoder = nullptr;
    ASSERT_EQ(1, qorHuxStartJpegEncode(&encoder, buffer.data(), static_cast<int32_t>(buffer.size()), 90, kW, kH));
    ASSERT_NE(nullptr, encoder);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            row[x * 3] = static_cast<uint8_t>(x * 4);
            row[x * 3 + 1] = static_cast<uint8_t>(y * 8);
            row[x * 3 + 2] = 128;
        }
        ASSERT_EQ(1, qorHuxWriteJpegLine(&encoder, row.data()));
    }
    // Returns the number of bytes written to the buffer, which is the length the decoder needs.
    const int32_t bytes = qorHuxFinishJpegEncode(&encoder, 0);
    EXPECT_EQ(nullptr, encoder);
    ASSERT_GT(bytes, 100);
    std::vector<uint8_t> rgb(kW * kH * 3);
    int32_t w = 0, h = 0;
    ASSERT_EQ(1, qorHuxDecodeJpegRgb(rgb.data(), static_cast<int32_t>(rgb.size()), &w, &h, buffer.data(), bytes));
    ASSERT_EQ(kW, w);
    // Pixel (30, 10) was written as 30 x 4 = 120 red and 10 x 8 = 80 green; the allowance of 8
    // covers the loss in compression.
    EXPECT_NEAR(4 * 30, rgb[(10 * kW + 30) * 3], 8);
    EXPECT_NEAR(8 * 10, rgb[(10 * kW + 30) * 3 + 1], 8);

    std::vector<uint8_t> tiny(200);
    ASSERT_EQ(1, qorHuxStartJpegEncode(&encoder, tiny.data(), static_cast<int32_t>(tiny.size()), 95, kW, kH));
    int32_t refused = 0;
    for (int y = 0; y < kH; ++y) {
        // Noise at quality 95 cannot fit 64 x 32 pixels into 200 bytes.
        for (int x = 0; x < kW * 3; ++x) row[x] = static_cast<uint8_t>(std::rand());
        // Early rows may be accepted before the buffer fills, so refusals are counted instead of
        // expected on a given row. Writing on after an overflow must be harmless.
        if (qorHuxWriteJpegLine(&encoder, row.data()) == JpegCodecResult::kOverflow) ++refused;
    }
    EXPECT_GT(refused, 0);
    EXPECT_EQ(JpegCodecResult::kOverflow, qorHuxFinishJpegEncode(&encoder, 0));
    EXPECT_EQ(nullptr, encoder);
    // A width of 0 is refused and leaves no encoder to finish.
    EXPECT_EQ(JpegCodecResult::kLibrary, qorHuxStartJpegEncode(&encoder, tiny.data(), 200, 95, 0, 4));
    EXPECT_EQ(nullptr, encoder);
}

}  // namespace
