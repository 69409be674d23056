/*
 * Tests the Image object apart from real file formats, over a PatternProducer whose counter shows
 * how often a decode ran. Creating an image fills in its format; the first request for pixels runs
 * the producer, and the planes then stay until FreeBuffers. Copies, mirrored and rotated images
 * derive their planes from a parent, so several tests watch the counter, the parent's list of
 * dependents and the order of destruction.
 */
#include <gtest/gtest.h>

#include "ImageFixtures.h"

using namespace imagetest;

namespace {

TEST(Image, CreationOnlyReadsTheHeaderAndDecodesOnDemand) {
    int32_t produced = 0;
    Image* image = MakeImage(Format(PixelFormat::k8888, 4, 3), &produced);
    ASSERT_NE(nullptr, image);
    EXPECT_EQ(4, image->GetNaturalSize().width);
    EXPECT_EQ(3, image->m_format.sourceRect.height);
    EXPECT_EQ(3, image->m_format.clipRect.height);
    EXPECT_EQ(0, produced);

    const PlaneEntry first = image->GetPixels(1);
    ASSERT_NE(nullptr, first.data);
    // 4 x 3 pixels of 4 bytes.
    EXPECT_EQ(48u, first.size);
    EXPECT_EQ(Pattern(2, 1), ReadPixel32(static_cast<uint8_t*>(first.data), 16, 2, 1));
    // The second request is answered from the planes already there, so the counter stays at 1.
    image->GetPixels(1);
    EXPECT_EQ(1, produced);
    EXPECT_EQ(nullptr, image->GetPalette(1).data);  // no palette planes: no decode either

    // Frees the planes but keeps the producer, so the next request decodes again and the counter
    // goes to 2.
    EXPECT_EQ(1, image->FreeBuffers());
    EXPECT_NE(nullptr, image->GetPixels(1).data);
    EXPECT_EQ(2, produced);
    Destroy(image);
}

TEST(Image, SourceAndClipRectanglesAreClipped) {
    int32_t produced = 0;
    Image* image = MakeImage(Format(PixelFormat::k8888, 100, 100), &produced);
    ASSERT_NE(nullptr, image);
    // The cases run in order on one image. A refused rectangle must leave the last accepted one in
    // place, which is why {90, 95, 10, 5} is expected three more times.
    struct Case {
        ImageRect in;
        int32_t result;
        ImageRect out;
    } cases[] = {
        {{-5, -5, 10, 10}, 1, {0, 0, 5, 5}},
        {{90, 95, 20, 20}, 1, {90, 95, 10, 5}},
        {{100, 0, 10, 10}, 0, {90, 95, 10, 5}},
        {{0, 0, 0, 10}, 0, {90, 95, 10, 5}},
        {{2147483600, 0, 100, 10}, 0, {90, 95, 10, 5}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, image->SetSourceRect(c.in));
        const ImageRect r = image->m_format.sourceRect;
        EXPECT_EQ(c.out.x, r.x);
        EXPECT_EQ(c.out.y, r.y);
        EXPECT_EQ(c.out.width, r.width);
        EXPECT_EQ(c.out.height, r.height);
    }
    EXPECT_EQ(1, image->SetClipRect({10, 10, 500, 5}));
    // From x = 10, 90 of the 500 columns asked for are left in a picture 100 wide.
    EXPECT_EQ(90, image->m_format.clipRect.width);
    EXPECT_EQ(0, image->SetDecodeSize({0, 5}, 1));
    EXPECT_EQ(1, image->SetDecodeSize({50, 25}, 1));
    // The source rectangle follows the decode size, replacing the 10 wide one set before.
    EXPECT_EQ(50, image->m_format.sourceRect.width);
    // 3 is refused and 16 accepted.
    EXPECT_EQ(0, image->SetRowAlignment(3));
    EXPECT_EQ(1, image->SetRowAlignment(16));
    // The image has a single level, so level 1 is out of range.
    EXPECT_EQ(0, image->SetPixelPosition({1, 0}));

    Image* copy = image->CreateCopy();
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(0, copy->SetDecodeSize({5, 5}, 0));  // derived images are not decoded
    EXPECT_EQ(0, copy->SetClipRect({0, 0, 5, 5}));
    Destroy(copy);
    Destroy(image);
}

TEST(Image, DerivedImagesReleaseTheirParentAndSurviveIt) {
    int32_t produced = 0;
    Image* parent = MakeImage(Format(PixelFormat::k8888, 4, 4), &produced);
    ASSERT_NE(nullptr, parent);
    Image* mirrored = parent->CreateMirrored();
    Image* copy = parent->CreateCopy();
    ASSERT_NE(nullptr, mirrored);
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(2, parent->m_dependents.Count());

    // Asking the mirrored image for pixels makes the parent decode, which is the one Produce call
    // counted here.
    ASSERT_NE(nullptr, mirrored->GetPixels(1).data);
    EXPECT_EQ(1, produced);
    EXPECT_EQ(1, parent->m_pixels.m_empty);  // released after the derivation
    mirrored->GetPixels(1);                  // its own planes are there: the parent is left alone
    EXPECT_EQ(1, produced);

    Destroy(copy);  // the derived one first: it leaves the parent's list
    EXPECT_EQ(1, parent->m_dependents.Count());

    Destroy(parent);  // then the parent: the survivor keeps its planes, cannot decode again
    // Destroying the parent has to clear this pointer in its dependents, or the survivor would
    // later call into a deleted object.
    EXPECT_EQ(nullptr, mirrored->m_producer);
    const PlaneEntry kept = mirrored->GetPixels(1);
    ASSERT_NE(nullptr, kept.data);
    // Mirroring 4 columns puts source column 3 at column 0.
    EXPECT_EQ(Pattern(3, 0), ReadPixel32(static_cast<uint8_t*>(kept.data), 16, 0, 0));
    // Once its own planes are gone, the survivor has no producer to make them again, so it stays
    // without pixels.
    mirrored->FreeBuffers();
    EXPECT_EQ(nullptr, mirrored->GetPixels(1).data);
    EXPECT_EQ(nullptr, mirrored->CreateCopy());  // nothing left to derive from
    Destroy(mirrored);
}

TEST(Image, RotationTurnsKeepTheirSign) {
    int32_t produced = 0;
    Image* image = MakeImage(Format(PixelFormat::k8888, 3, 2), &produced);
    ASSERT_NE(nullptr, image);
    // Turns count modulo 4, also below zero: 5 and -3 act like 1, and -1 acts like 3. The %
    // operator in C++ gives -3 for -3 % 4, so negative turns need their own care. An odd number of
    // turns swaps the sides, so the width becomes 2.
    struct Case {
        int32_t turns;
        int32_t width;
        uint32_t topLeft;  // what lands at (0, 0)
    } cases[] = {
        {0, 3, Pattern(0, 0)},  {4, 3, Pattern(0, 0)},  {1, 2, Pattern(0, 1)},
        {5, 2, Pattern(0, 1)},  {-3, 2, Pattern(0, 1)}, {2, 3, Pattern(2, 1)},
        {-1, 2, Pattern(2, 0)}, {3, 2, Pattern(2, 0)},
    };
    for (const Case& c : cases) {
        Image* turned = image->CreateRotated(c.turns);
        ASSERT_NE(nullptr, turned) << c.turns;
        EXPECT_EQ(c.width, turned->m_format.width) << c.turns;
        const PlaneEntry plane = turned->GetPixels(0);
        ASSERT_NE(nullptr, plane.data);
        // A pitch of 0 does no harm because row 0 is the one read; the real pitch varies with the
        // turned width.
        EXPECT_EQ(c.topLeft, ReadPixel32(static_cast<uint8_t*>(plane.data), 0, 0, 0)) << c.turns;
        Destroy(turned);
    }
    // A quarter turn of 3 x 2: the top-right pixel is the source's top-left.
    Image* quarter = image->CreateRotated(1);
    const PlaneEntry plane = quarter->GetPixels(0);
    EXPECT_EQ(Pattern(0, 0), ReadPixel32(static_cast<uint8_t*>(plane.data), 8, 1, 0));
    Destroy(quarter);
    Destroy(image);
}

TEST(Image, ClearBorderAlphaClearsTheOutermostPixelsOfTheShownLevel) {
    int32_t produced = 0;
    Image* small = MakeImage(Format(PixelFormat::k8888, 2, 2), &produced);
    ASSERT_EQ(1, small->ClearBorderAlpha());
    const auto* bytes = static_cast<uint8_t*>(small->GetPixels(1).data);
    // In a 2 x 2 picture every pixel is on the border, so all four alpha bytes are cleared.
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(0, bytes[i * 4 + 3]);
    Destroy(small);

    Image* wide = MakeImage(Format(PixelFormat::k5650, 4, 4), &produced);
    // 5650 has no alpha bits to clear, so the call reports 0.
    EXPECT_EQ(0, wide->ClearBorderAlpha());
    Destroy(wide);

    // With a single row, the top and bottom borders are the same pixels, and each of the three
    // must be cleared.
    Image* oneRow = MakeImage(Format(PixelFormat::k8888, 3, 1), &produced);
    ASSERT_EQ(1, oneRow->ClearBorderAlpha());
    const auto* row = static_cast<uint8_t*>(oneRow->GetPixels(1).data);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(0, row[i * 4 + 3]);
    Destroy(oneRow);

    // Level 1 of a halving 4 x 4 picture is 2 x 2: its own geometry, not level 0's.
    TextureFormat mip = Format(PixelFormat::k8888, 4, 4);
    mip.levelMode = 1;
    Image* levels = MakeImage(mip, &produced, 2);
    // The position chooses the level that ClearBorderAlpha and GetPixels work on below.
    ASSERT_EQ(1, levels->SetPixelPosition({1, 0}));
    ASSERT_EQ(1, levels->ClearBorderAlpha());
    const PlaneEntry level1 = levels->GetPixels(1);
    // 2 x 2 pixels of 4 bytes; level 0 would be 64.
    EXPECT_EQ(16u, level1.size);
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(0, static_cast<uint8_t*>(level1.data)[i * 4 + 3]);
    Destroy(levels);
}

TEST(Image, IsPowerOfTwoLooksAtTheLow31Bits) {
    EXPECT_EQ(0, IsPowerOfTwo(0));
    // Without its sign bit, -8 is 0x7FFFFFF8, which has many bits set.
    EXPECT_EQ(0, IsPowerOfTwo(-8));
    EXPECT_EQ(1, IsPowerOfTwo(1));
    // Bit 30 is the highest that is looked at, so this is the largest power of two an int32_t can
    // hold.
    EXPECT_EQ(1, IsPowerOfTwo(1 << 30));
    EXPECT_EQ(0, IsPowerOfTwo(12));
}

}  // namespace
