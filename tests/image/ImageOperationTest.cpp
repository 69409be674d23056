/*
 * Checks the operations that derive one image from another: resizing, mirroring, rotating,
 * copying, expanding to 8888, bordering and sharpening. A typical test makes a source image, from
 * the fixture's pattern or from bytes it lists itself, asks it for a derived image and compares
 * that image's plane with values worked out by hand. Listed bytes travel through one static
 * vector, so a source must have its pixels fetched before the next one is made from bytes.
 * Refusals appear in two forms: a null image, or an image whose pixels come back null.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ImageFixtures.h"
#include "image/ImageOperation.h"

using namespace imagetest;

namespace {

// An image whose level-0 plane holds the given bytes (one frame, one level).
struct BytesImage {
    // Static because Fill receives no pointer to a test's own data, so the bytes have to be
    // reachable without an argument.
    static std::vector<uint8_t>& Bytes() {
        static std::vector<uint8_t> bytes;
        return bytes;
    }
    // Copies the whole vector whatever position and format are asked for, so the vector must not
    // be longer than the plane. For 8888 that is width x height x 4 bytes; for index4 a row of 5
    // pixels takes 3 bytes.
    static void Fill(int32_t, int32_t, const TextureFormat&, uint8_t* plane) {
        std::memcpy(plane, Bytes().data(), Bytes().size());
    }
};

Image* MakeBytesImage(const TextureFormat& format, std::vector<uint8_t> bytes, int32_t* produced) {
    BytesImage::Bytes() = std::move(bytes);
    return MakeImage(format, produced, 1, 1, BytesImage::Fill);
}

// Turns each value into an opaque 8888 pixel, so Gray({0, 101}) gives the eight bytes 0, 0, 0,
// 255, 101, 101, 101, 255.
std::vector<uint8_t> Gray(std::initializer_list<uint8_t> values) {
    std::vector<uint8_t> out;
    for (uint8_t v : values) out.insert(out.end(), {v, v, v, 255});
    return out;
}

// Dereferences the image without a check, so a test that expects a possible null image has to
// assert on it first. The returned pointer may itself be null.
const uint8_t* PlanePixels(Image* image) { return static_cast<const uint8_t*>(image->GetPixels(0).data); }

TEST(ImageOperation, NearestResizeTakesTheCentreSamples) {
    int32_t produced = 0;
    Image* image = MakeImage(Format(PixelFormat::k8888, 4, 4), &produced);
    Image* half = image->CreateResized({2, 2}, 0);
    ASSERT_NE(nullptr, half);
    const uint8_t* p = PlanePixels(half);
    ASSERT_NE(nullptr, p);
    // Halving 4 pixels to 2 samples source position (i + 0.5) x 2, so outputs 0 and 1 take source
    // pixels 1 and 3 on both axes. The stride of 8 is two output pixels of 4 bytes.
    EXPECT_EQ(Pattern(1, 1), ReadPixel32(p, 8, 0, 0));
    EXPECT_EQ(Pattern(3, 1), ReadPixel32(p, 8, 1, 0));
    EXPECT_EQ(Pattern(3, 3), ReadPixel32(p, 8, 1, 1));
    Destroy(half);
    Destroy(image);
}

TEST(ImageOperation, TriangleWeightsAndClampedEdges) {
    Contributions lists;
    // Enlarges 2 pixels to 4 with filter 1. Output i sits at source position (i + 0.5) / 2 - 0.5,
    // that is -0.25, 0.25, 0.75 and 1.25. Output 1 therefore weighs the two pixels 0.75 and 0.25,
    // while at output 0 the share that falls left of the image goes back to pixel 0, which gets
    // the full 1.
    ASSERT_TRUE(BuildContributions(2, 4, 1, &lists));
    const float expected[4][2] = {{1, 0}, {0.75f, 0.25f}, {0.25f, 0.75f}, {0, 1}};
    for (int32_t i = 0; i < 4; ++i) {
        float w[2] = {0, 0};
        for (int32_t k = 0; k < lists.list[i].count; ++k) {
            // Offsets count bytes of 4-byte pixels, so dividing by 4 gives the source pixel.
            // Weights are summed because clamping at an edge can send more than one entry to the
            // same pixel.
            w[lists.list[i].entries[k].offset / 4] += lists.list[i].entries[k].weight;
        }
        EXPECT_FLOAT_EQ(expected[i][0], w[0]) << i;
        EXPECT_FLOAT_EQ(expected[i][1], w[1]) << i;
    }
    FreeContributions(&lists);

    int32_t produced = 0;
    Image* image = MakeBytesImage(Format(PixelFormat::k8888, 2, 1), Gray({0, 101}), &produced);
    Image* wide = image->CreateResized({4, 1}, 1);
    const uint8_t* p = PlanePixels(wide);
    ASSERT_NE(nullptr, p);
    // 0.25 x 101 = 25.25 and 0.75 x 101 = 75.75. The second value tells truncation (75) from
    // rounding (76).
    const uint8_t expectedBytes[] = {0, 25, 75, 101};  // truncated after weighting
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(expectedBytes[i], p[i * 4]) << i;
    Destroy(wide);
    Destroy(image);
}

TEST(ImageOperation, KernelsKeepAConstantAndClampAHardEdge) {
    ResizeFilter box;
    ASSERT_TRUE(GetResizeFilter(0, &box));
    // The box is half open: 0.5 belongs to it and -0.5 does not, so a sample exactly between two
    // pixels counts for one of them and not for both.
    EXPECT_EQ(1.0f, box.kernel(0.5f));
    EXPECT_EQ(0.0f, box.kernel(-0.5f));
    EXPECT_FALSE(GetResizeFilter(7, &box));
    EXPECT_FALSE(GetResizeFilter(-1, &box));
    int32_t produced = 0;
    std::vector<uint8_t> flat;
    // Alpha differs from the colour so that a mix-up of channels shows.
    for (int32_t i = 0; i < 12 * 12; ++i) flat.insert(flat.end(), {90, 90, 90, 200});
    Image* constant = MakeBytesImage(Format(PixelFormat::k8888, 12, 12), flat, &produced);
    ASSERT_NE(nullptr, PlanePixels(constant));  // decoded now: the fill bytes are shared
    std::vector<uint8_t> edge;
    for (int32_t i = 0; i < 16; ++i) {
        const uint8_t v = i < 8 ? 0 : 255;
        edge.insert(edge.end(), {v, v, v, 255});
    }
    Image* hard = MakeBytesImage(Format(PixelFormat::k8888, 16, 1), edge, &produced);
    ASSERT_NE(nullptr, PlanePixels(hard));
    for (int32_t filter = 1; filter <= 6; ++filter) {
        // One size shrinks both axes of the 12 x 12 source and the other enlarges both, so the
        // kernels are tried in both directions.
        for (ImageSize size : {ImageSize{5, 7}, ImageSize{31, 17}}) {
            Image* resized = constant->CreateResized(size, filter);
            const uint8_t* p = PlanePixels(resized);
            ASSERT_NE(nullptr, p) << filter;
            // Each of the two passes truncates a sum of weights that may fall a hair short of 1.
            for (int32_t i = 0; i < size.width * size.height; ++i) {
                // One unit may be lost in each pass, so 90 can end as 88; the allowance of 2
                // covers exactly that.
                ASSERT_NEAR(90, p[i * 4], 2) << filter;
                ASSERT_NEAR(200, p[i * 4 + 3], 2) << filter;
            }
            Destroy(resized);
        }
        // Ringing kernels overshoot past 255 and below 0: clamped, never wrapped.
        Image* stretched = hard->CreateResized({45, 1}, filter);
        const uint8_t* p = PlanePixels(stretched);
        ASSERT_NE(nullptr, p);
        // The edge falls at output 22.5; kernels reach three source pixels (8.4 outputs).
        for (int32_t i = 0; i < 45; ++i) {
            const uint8_t v = p[i * 4];
            // Output 12 is centred at 12.5 / 2.8125 = 4.44 in the source, over 4 pixels from the
            // first white centre at 8.5. That is out of reach of a three-pixel kernel, so the
            // result must be exactly 0.
            if (i <= 12) EXPECT_EQ(0, v) << filter << " " << i;
            else if (i <= 22) EXPECT_LE(v, 127) << filter << " " << i;
            else if (i <= 32) EXPECT_GE(v, 128) << filter << " " << i;
            else EXPECT_GE(v, 253) << filter << " " << i;  // truncated twice
        }
        Destroy(stretched);
    }
    Destroy(hard);
    Destroy(constant);
}

TEST(ImageOperation, ResizeRefusesWhatItCannotFilter) {
    int32_t produced = 0;
    Image* indexed = MakeImage(Format(PixelFormat::kIndex4, 4, 4), &produced);
    // Palette indices cannot be blended, so the filtered resize is refused, and mirroring and
    // rotating are refused for this format too. Nearest sampling only picks existing indices and
    // is allowed.
    EXPECT_EQ(nullptr, indexed->CreateMirrored());
    EXPECT_EQ(nullptr, indexed->CreateRotated(1));
    EXPECT_EQ(nullptr, indexed->CreateResized({2, 2}, 1));
    Image* nearest = indexed->CreateResized({2, 2}, 0);
    ASSERT_NE(nullptr, nearest);
    const uint8_t* p = PlanePixels(nearest);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(0x31, p[0]);  // pixels (1, 1) and (3, 1): values 17 and 19, low nibbles 1 and 3
    EXPECT_EQ(16u * 4, nearest->GetPalette(0).size);  // the palette came along
    Destroy(nearest);
    Destroy(indexed);

    Image* rgba = MakeImage(Format(PixelFormat::k8888, 4, 4), &produced);
    // An unknown filter number does not stop the image from being created; the failure shows when
    // its pixels are requested. Such an image still has to be destroyed.
    Image* badFilter = rgba->CreateResized({2, 2}, 7);
    ASSERT_NE(nullptr, badFilter);
    EXPECT_EQ(nullptr, badFilter->GetPixels(0).data);
    Destroy(badFilter);

    TextureFormat swizzled = Format(PixelFormat::k8888, 4, 4);
    swizzled.pixelOrder = 2;
    Image* tiled = MakeImage(swizzled, &produced);
    // With this pixel order even the nearest resize is refused.
    EXPECT_EQ(nullptr, tiled->CreateResized({2, 2}, 0));
    Image* whole = tiled->CreateMirrored();
    EXPECT_NE(nullptr, whole);
    Destroy(whole);
    // Mirroring worked on the whole image just above. Once the source rectangle covers only part
    // of it, mirroring and rotating are refused as well.
    ASSERT_EQ(1, tiled->SetSourceRect({0, 0, 2, 2}));
    EXPECT_EQ(nullptr, tiled->CreateMirrored());
    EXPECT_EQ(nullptr, tiled->CreateRotated(2));
    Destroy(tiled);
    Destroy(rgba);
}

// Covers how packed 16-bit pixels spread into four bytes. The lowest bits go to byte 0, so 0x001F
// in 5650 fills the first byte and 0xF800 the third. 5650 has no alpha bits and becomes opaque,
// while 5551 takes alpha from bit 15. A nibble n widens to n x 17: 0x1234 gives 4 x 17 = 68, then
// 51, 34 and 17.
TEST(ImageOperation, ExpansionTable) {
    struct Case {
        int32_t format;
        uint16_t pixel;
        uint8_t rgba[4];
    } cases[] = {
        {PixelFormat::k5650, 0xFFFF, {255, 255, 255, 255}},
        {PixelFormat::k5650, 0xF800, {0, 0, 255, 255}},
        {PixelFormat::k5650, 0x001F, {255, 0, 0, 255}},
        {PixelFormat::k5551, 0x8000, {0, 0, 0, 255}},
        {PixelFormat::k5551, 0x7FFF, {255, 255, 255, 0}},
        {PixelFormat::k4444, 0x1234, {68, 51, 34, 17}},
    };
    for (const Case& c : cases) {
        int32_t produced = 0;
        // The pixel is stored low byte first, so 0x1234 goes in as 0x34, 0x12.
        Image* image = MakeBytesImage(Format(c.format, 1, 1),
                                      {static_cast<uint8_t>(c.pixel), static_cast<uint8_t>(c.pixel >> 8)},
                                      &produced);
        Image* expanded = image->Create8888();
        ASSERT_NE(nullptr, expanded);
        const uint8_t* p = PlanePixels(expanded);
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(0, std::memcmp(p, c.rgba, 4)) << c.format << " " << c.pixel;
        Destroy(expanded);
        Destroy(image);
    }
}

// 8-bit indices and 8888 expand a row at a time: each pixel of a source rectangle away from the
// plane's corner comes from its own index or colour.
TEST(ImageOperation, ExpansionOfASourceRectangle) {
    for (int32_t format : {PixelFormat::kIndex8, PixelFormat::k8888}) {
        SCOPED_TRACE(format);
        int32_t produced = 0;
        Image* image = MakeImage(Format(format, 7, 4), &produced);
        const auto* source = static_cast<const uint8_t*>(image->GetPixels(0).data);
        const auto* palette = static_cast<const uint8_t*>(image->GetPalette(0).data);
        ASSERT_NE(nullptr, source);
        ASSERT_EQ(1, image->SetSourceRect({2, 1, 4, 3}));
        Image* expanded = image->Create8888();
        ASSERT_NE(nullptr, expanded);
        const uint8_t* p = PlanePixels(expanded);
        ASSERT_NE(nullptr, p);
        for (int32_t y = 0; y < 3; ++y) {
            for (int32_t x = 0; x < 4; ++x) {
                // The rectangle starts at column 2, row 1 of a plane 7 pixels wide, so output (0,
                // 0) comes from source pixel 1 x 7 + 2 = 9. An index is multiplied by 4 to reach
                // its palette colour; an 8888 pixel is compared directly.
                const uint8_t* expected = format == PixelFormat::kIndex8
                                              ? palette + source[(y + 1) * 7 + x + 2] * 4
                                              : source + ((y + 1) * 7 + x + 2) * 4;
                EXPECT_EQ(0, std::memcmp(p + (y * 4 + x) * 4, expected, 4)) << x << "," << y;
            }
        }
        Destroy(expanded);
        Destroy(image);
    }
}

TEST(ImageOperation, IndexedExpansionNeedsAFull8888Palette) {
    int32_t produced = 0;
    TextureFormat wrongCount = Format(PixelFormat::kIndex4, 2, 2);
    // Index4 can address 16 colours, and a palette of any other count, even a larger one, is
    // refused.
    wrongCount.paletteEntries = 256;
    Image* a = MakeImage(wrongCount, &produced);
    EXPECT_EQ(nullptr, a->Create8888());
    TextureFormat wrongFormat = Format(PixelFormat::kIndex8, 2, 2);
    wrongFormat.paletteFormat = PixelFormat::k5650;
    Image* b = MakeImage(wrongFormat, &produced);
    EXPECT_EQ(nullptr, b->Create8888());
    // 16-bit indices are refused although the palette is 8888, yet a plain copy of the same image
    // works because it needs no palette lookup.
    TextureFormat index16 = Format(PixelFormat::kIndex16, 2, 2);
    index16.paletteEntries = 4;
    index16.paletteFormat = PixelFormat::k8888;
    Image* c = MakeImage(index16, &produced);
    EXPECT_EQ(nullptr, c->Create8888());
    Image* copy16 = c->CreateCopy();
    ASSERT_NE(nullptr, copy16);
    EXPECT_EQ(16, static_cast<const uint8_t*>(copy16->GetPixels(0).data)[4]);  // pixel (0, 1)

    Image* index8 = MakeImage(Format(PixelFormat::kIndex8, 2, 2), &produced);
    Image* expanded = index8->Create8888();
    ASSERT_NE(nullptr, expanded);
    const uint8_t* p = PlanePixels(expanded);
    ASSERT_NE(nullptr, p);
    // Pixel (1, 1) is index 17; the palette bytes are i * 7 + 3.
    for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(static_cast<uint8_t>((17 * 4 + k) * 7 + 3), p[12 + k]);
    for (Image* image : {a, b, c, copy16, index8, expanded}) Destroy(image);
}

TEST(ImageOperation, Index4CopyFromAnOddColumnStaysInsideTheRow) {
    int32_t produced = 0;
    // 5 x 2 index4, pixel values x + 1 (row 0) and x + 9 (row 1); rows of 3 bytes.
    Image* image = MakeBytesImage(Format(PixelFormat::kIndex4, 5, 2),
                                  {0x21, 0x43, 0x05, 0xA9, 0xCB, 0x0D}, &produced);
    // The low nibble holds the left pixel. Starting at column 1, an output byte joins the high
    // nibble of one source byte with the low nibble of the next: 0x21 and 0x43 give 0x32.
    ASSERT_EQ(1, image->SetSourceRect({1, 0, 4, 2}));
    Image* copy = image->CreateCopy();
    ASSERT_NE(nullptr, copy);
    const uint8_t* p = PlanePixels(copy);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(0x32, p[0]);
    EXPECT_EQ(0x54, p[1]);
    EXPECT_EQ(0xBA, p[2]);
    EXPECT_EQ(0xDC, p[3]);
    Destroy(copy);

    Destroy(image);

    // 4 x 2, rows of 2 bytes: from x = 1 with width 3 the last byte's high nibble would come
    // from past the row (past the plane on the last row).
    image = MakeBytesImage(Format(PixelFormat::kIndex4, 4, 2), {0x21, 0x43, 0xA9, 0xCB}, &produced);
    ASSERT_EQ(1, image->SetSourceRect({1, 0, 3, 2}));
    copy = image->CreateCopy();
    p = PlanePixels(copy);
    ASSERT_NE(nullptr, p);
    // Width 3 leaves half of the last byte unused, and that half must be 0. Reading on past row 0
    // would pick up the 9 that starts row 1 and give 0x94 instead of 0x04.
    const uint8_t expected[] = {0x32, 0x04, 0xBA, 0x0C};
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(expected[i], p[i]) << i;
    Destroy(copy);
    Destroy(image);
}

TEST(ImageOperation, BorderRepeatsTheEdgesTransparent) {
    int32_t produced = 0;
    Image* image = MakeBytesImage(Format(PixelFormat::k8888, 1, 1), {10, 20, 30, 40}, &produced);
    Image* bordered = image->Create8888WithBorder();
    ASSERT_NE(nullptr, bordered);
    EXPECT_EQ(3, bordered->m_format.width);
    const uint8_t* p = PlanePixels(bordered);
    ASSERT_NE(nullptr, p);
    for (int32_t i = 0; i < 9; ++i) {
        EXPECT_EQ(10, p[i * 4]);
        EXPECT_EQ(30, p[i * 4 + 2]);
        // Pixel 4 is the centre of the 3 x 3 result and the only one to keep its alpha of 40. The
        // eight around it repeat the colour with alpha 0.
        EXPECT_EQ(i == 4 ? 40 : 0, p[i * 4 + 3]) << i;
    }
    Destroy(bordered);
    Destroy(image);
}

TEST(ImageOperation, SharpenKeepsColoursUnderTheThresholdAndSmallPlanesInBounds) {
    int32_t produced = 0;
    Image* image = MakeImage(Format(PixelFormat::k8888, 6, 5), &produced);
    // Two bytes differ by at most 255, so no difference can exceed this threshold and the plane
    // must come back unchanged despite the strong amount.
    Image* same = image->CreateSharpened(255, 3.0f);
    ASSERT_NE(nullptr, same);
    const uint8_t* p = PlanePixels(same);
    const auto* source = static_cast<const uint8_t*>(image->GetPixels(0).data);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(0, std::memcmp(p, source, 6 * 5 * 4));
    Destroy(same);

    // A spike in a flat field: blur (8 x 10 + 4 x 250) / 12 = 90, d = 160.
    std::vector<uint8_t> bytes = Gray({10, 10, 10, 10, 250, 10, 10, 10, 10});
    Image* spike = MakeBytesImage(Format(PixelFormat::k8888, 3, 3), bytes, &produced);
    Image* sharp = spike->CreateSharpened(0, 0.5f);
    p = PlanePixels(sharp);
    ASSERT_NE(nullptr, p);
    // Byte 16 starts the centre pixel; 250 + 80 = 330 would wrap to 74 if it were not clamped.
    EXPECT_EQ(255, p[16]);  // 250 + 0.5 x 160 clamps
    EXPECT_EQ(255, p[19]);  // alpha kept
    Destroy(sharp);
    Destroy(spike);

    // These planes have no pixel with a full 3 x 3 neighbourhood, so the blur meets a missing
    // neighbour everywhere. Only the presence of a result is checked.
    for (ImageSize size : {ImageSize{1, 4}, ImageSize{4, 1}, ImageSize{1, 1}}) {
        Image* thin = MakeImage(Format(PixelFormat::k8888, size.width, size.height), &produced);
        Image* sharpened = thin->CreateSharpened(0, 1.0f);
        EXPECT_NE(nullptr, PlanePixels(sharpened));
        Destroy(sharpened);
        Destroy(thin);
    }
    Destroy(image);
}

TEST(ImageOperation, HalvedLevelRectanglesReadInsideTheirPlane) {
    int32_t produced = 0;
    TextureFormat mip = Format(PixelFormat::k8888, 4, 4);
    mip.levelMode = 1;
    Image* image = MakeImage(mip, &produced, 2);
    // {0, 1, 4, 3} halves to {0, 1, 2, 2} on level 1's 2 x 2 plane: row 2 does not exist.
    ASSERT_EQ(1, image->SetSourceRect({0, 1, 4, 3}));
    for (Image* derived : {image->CreateMirrored(), image->CreateCopy(), image->CreateRotated(1),
                           image->CreateResized({3, 3}, 0), image->Create8888()}) {
        ASSERT_NE(nullptr, derived);
        // At level 0 the rectangle fits, covering rows 1 to 3 of 4. Moving to level 1 is what
        // makes it reach beyond its plane: rows 1 and 2 where only 0 and 1 exist.
        ASSERT_EQ(1, derived->SetPixelPosition({1, 0}));
        EXPECT_NE(nullptr, derived->GetPixels(0).data);
        Destroy(derived);
    }
    Destroy(image);
}

}  // namespace
