/*
 * Checks with fixed numbers how the shape of a surface becomes its pitch, rows, buffer size, cost
 * and alignment. Layout() runs ComputeSurfaceLayout, expects success and hands back the result, so
 * the shape that must be refused calls the function directly. The last test goes through the C
 * function qorHuxCalcSurfaceSize, which returns just a size.
 */
#include <gtest/gtest.h>

#include "graphics/SurfaceLayout.h"

extern "C" uint32_t qorHuxCalcSurfaceSize(int32_t width, int32_t height, int32_t format, int32_t layout);

namespace {

SurfaceLayout Layout(const SurfaceShape& shape) {
    SurfaceLayout layout;
    EXPECT_TRUE(ComputeSurfaceLayout(shape, &layout));
    return layout;
}

}  // namespace

TEST(SurfaceLayout, ScreenSurfaceNumbers) {
    const SurfaceLayout l = Layout({480, 272, 3, SurfaceLayoutKind::kLinear, true, 2, 0, EdgePadding::kNone});
    EXPECT_EQ(l.pitch, 2048u);  // 512 pixels
    EXPECT_EQ(l.bytesPerBuffer, 557056u);
    EXPECT_EQ(l.pow2Width, 512);
    EXPECT_EQ(l.pow2Height, 512);
    // The scales are the used share of the power-of-two sides: 480 / 512 and 272 / 512.
    EXPECT_FLOAT_EQ(l.uScale, 0.9375f);
    EXPECT_FLOAT_EQ(l.vScale, 0.53125f);
    EXPECT_EQ(l.cost, 1114112u);
    EXPECT_EQ(l.vramAlignShift, 13);
}

TEST(SurfaceLayout, RenderablePitchIsWholeSixtyFourPixels) {
    EXPECT_EQ(Layout({720, 503, 3, 1, true, 2, 0, EdgePadding::kNone}).pitch, 3072u);
    EXPECT_EQ(Layout({480, 272, SurfaceFormat::kDepth, 1, true, 1, 0, EdgePadding::kNone}).pitch, 1024u);
    EXPECT_EQ(Layout({480, 272, 1, 1, false, 1, 0, EdgePadding::kNone}).pitch, 960u);
}

TEST(SurfaceLayout, PoolSurfaceReservesAnEdgeColumnAndRow) {
    const SurfaceLayout l = Layout({100, 50, 3, 1, false, 1, 0, EdgePadding::kReplicate});
    EXPECT_EQ(l.pitch, 416u);  // 101 pixels rounded to 16 bytes
    EXPECT_EQ(l.rows, 51u);
    // 416 * 51 = 21216, and the next multiple of 64 is 21248.
    EXPECT_EQ(l.bytesPerBuffer, 21248u);  // rounded to 64
    EXPECT_EQ(l.rowBytes, 400u);
    EXPECT_EQ(l.vramAlignShift, 6);
    // Power-of-two sides need no padding; swizzled rows come in bands of 8.
    const SurfaceLayout square = Layout({64, 32, 5, 2, false, 1, 0, EdgePadding::kReplicate});
    EXPECT_EQ(square.pitch, 64u);
    EXPECT_EQ(square.rows, 32u);
    EXPECT_EQ(square.cost, square.bytesPerBuffer);  // swizzled counts once
    EXPECT_EQ(Layout({10, 10, 4, 2, false, 1, 0, EdgePadding::kReplicate}).rows, 16u);
}

TEST(SurfaceLayout, CallerPitchIsKeptWhenItHoldsARow) {
    EXPECT_EQ(Layout({100, 10, 3, 1, false, 1, 404, EdgePadding::kNone}).pitch, 404u);
    // Too short for a row, or not whole units in a swizzled buffer: the natural pitch.
    EXPECT_EQ(Layout({100, 10, 3, 1, false, 1, 396, EdgePadding::kNone}).pitch, 400u);
    EXPECT_EQ(Layout({100, 10, 3, 2, false, 1, 404, EdgePadding::kNone}).pitch, 400u);
}

TEST(SurfaceLayout, CallerBuffersAreNotRoundedUp) {
    SurfaceShape shape{13, 10, 4, 1, false, 1, 7, EdgePadding::kNone, true};
    // The caller's pitch of 7 bytes times 10 rows is exactly 70; a buffer that is not the caller's
    // is rounded up to 128.
    EXPECT_EQ(Layout(shape).bytesPerBuffer, 70u);
    shape.callerBuffer = false;
    EXPECT_EQ(Layout(shape).bytesPerBuffer, 128u);
}

TEST(SurfaceLayout, HugeSurfacesGetNoStorage) {
    SurfaceLayout l;
    // Two buffers of this size exceed what 32 bits can count, so the call fails and the size reads
    // 0.
    EXPECT_FALSE(ComputeSurfaceLayout({32767, 32767, 3, 1, true, 2, 0, EdgePadding::kNone}, &l));
    EXPECT_EQ(l.bytesPerBuffer, 0u);
}

TEST(SurfaceLayout, CalcSurfaceSize) {
    // No rounding to 64 pixels here: 480 * 272 * 4 = 522240.
    EXPECT_EQ(qorHuxCalcSurfaceSize(480, 272, 3, 1), 522240u);
    EXPECT_EQ(qorHuxCalcSurfaceSize(10, 10, 4, 2), 256u);
}
