// The plane and the 9-slice frame as the widgets draw them, through the library, the matrix
// stacks and the engine's rasteriser, checked at their corners in each rotation. Each scene
// also goes to raster-*.png in the working folder.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "SurfaceFixture.h"
#include "graphics/Gu.h"
#include "graphics/Gum.h"
#include "hux/Prim.h"
#include "hux/RenderParam.h"
#include "huxhost/graphics/DisplayCapture.h"
#include "support/TestEnv.h"

namespace {

constexpr int kSide = 64;  // the draw buffer, 64 x 64 pixels
constexpr uint32_t kRed = 0xFF0000FF, kGreen = 0xFF00FF00, kBlue = 0xFFFF0000, kWhite = 0xFFFFFFFF;

class RasterPrimTest : public SurfaceFixture {
protected:
    void SetUp() override {
        SurfaceFixture::SetUp();
        m_stacks = static_cast<Matrix4*>(qorHuxMemalign(16, sizeof(Matrix4) * 32));
        qorGumSetMatrixStack(m_stacks, 8, 8, 8, 8);
        m_target = new Surface(kSide, kSide, 3, 1, true, 1, nullptr, 0);
        m_param.SetParamInt(9, 0x0200);  // nearest texels, so corners show exact colours
    }
    void TearDown() override {
        m_target = nullptr;
        m_texture = nullptr;
        qorHuxFree(m_stacks);
        SurfaceFixture::TearDown();
    }

    // A texture of `side` x `side` texels from a function of the texel.
    template <typename Colour>
    void MakeTexture(int side, Colour colour) {
        m_pixels = static_cast<uint32_t*>(qorHuxMemalign(64, kSide * kSide * 4));
        m_texture = new Surface(int16_t(side), int16_t(side), 3, 1, false, 1, m_pixels, 0);
        const uint32_t stride = m_texture->Pitch() / 4;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) m_pixels[y * stride + x] = colour(x, y);
    }
    void FreeTexture() {
        m_texture = nullptr;
        qorHuxFree(m_pixels);
    }

    // Starts a frame: the target cleared to black, the screen in pixels with y up, the
    // origin at the buffer's centre.
    void BeginFrame() {
        std::memset(m_target->GetBuffer(0), 0, size_t(kSide) * m_target->Pitch());
        StartList();
        ASSERT_EQ(m_target->BindRenderTarget(), 0);
        qorGuScissor(0, 0, kSide, kSide);
        qorGuEnable(2);
        qorGuViewport(2048, 2048, kSide, kSide);
        qorGuOffset(2048 - kSide / 2, 2048 - kSide / 2);
        qorGumMatrixMode(kGumProjection);
        qorGumLoadIdentity();
        qorGumOrtho(-kSide / 2, kSide / 2, -kSide / 2, kSide / 2, -1, 1);
        qorGumMatrixMode(kGumView);
        qorGumLoadIdentity();
        qorGumMatrixMode(kGumModel);
        qorGumLoadIdentity();
    }

    uint32_t Pixel(int x, int y) const {
        uint32_t v;
        std::memcpy(&v, static_cast<uint8_t*>(m_target->GetBuffer(0)) + size_t(y) * m_target->Pitch() + x * 4, 4);
        return v;
    }

    void SavePng(const std::string& name) const {
        std::vector<uint8_t> rgb;
        std::string error;
        if (DisplayCapture::ToRgb(m_target->GetBuffer(0), kSide, kSide, int(m_target->PitchInPixels()), 3, &rgb))
            DisplayCapture::WritePng(TestEnv::PicturePath("raster-" + name + ".png"), rgb.data(), kSide, kSide, &error);
    }

    template <class T>
    T* Make() {
        return new T(&m_param);
    }
    template <class T>
    void Destroy(T* prim) {
        delete prim;
    }

    RenderParam m_param;
    Matrix4* m_stacks = nullptr;
    SurfaceRef m_target;
    SurfaceRef m_texture;
    uint32_t* m_pixels = nullptr;
    Vector4 m_white{1.0f, 1.0f, 1.0f, 1.0f};
};

TEST_F(RasterPrimTest, PlaneShowsItsTextureTurnedByEachRotation) {
    // Quadrants red, green / blue, white.
    const uint32_t quadrant[4] = {kRed, kGreen, kWhite, kBlue};  // clockwise from the top left
    MakeTexture(4, [](int x, int y) { return y < 2 ? (x < 2 ? kRed : kGreen) : (x < 2 ? kBlue : kWhite); });
    PhPlanePrim* plane = Make<PhPlanePrim>();
    plane->m_texture = m_texture;
    Vector4 size{32, 32, 1, 1};
    plane->SetParamVector(18, &size);
    for (int r = 0; r < 4; ++r) {
        SCOPED_TRACE(r);
        BeginFrame();
        plane->SetParamInt(24, r);
        ASSERT_EQ(plane->Draw(nullptr, &m_white), 0);
        FinishList();
        SavePng("plane-" + std::to_string(r));
        // Turned r quarter turns clockwise: the top left shows what was r corners before it.
        const int corners[4][2] = {{16, 16}, {47, 16}, {47, 47}, {16, 47}};
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(Pixel(corners[c][0], corners[c][1]), quadrant[(c - r + 4) % 4]) << "corner " << c;
        EXPECT_EQ(Pixel(15, 16) | Pixel(16, 15) | Pixel(48, 47) | Pixel(47, 48), 0u);
    }
    Destroy(plane);
    FreeTexture();
}

TEST_F(RasterPrimTest, FrameKeepsItsCornersInEachRotation) {
    // Nine 2 x 2 blocks, each its own colour; corners of 2 pixels at this size.
    auto block = [](int bx, int by) { return 0xFF000000u | uint32_t(40 + bx * 80) | uint32_t(40 + by * 80) << 8; };
    MakeTexture(6, [&](int x, int y) { return block(x / 2, y / 2); });
    PhFramePrim* frame = Make<PhFramePrim>();
    frame->m_texture = m_texture;
    Vector4 size{40, 20, 1, 1};
    frame->SetParamVector(18, &size);
    for (int r = 0; r < 4; ++r) {
        SCOPED_TRACE(r);
        BeginFrame();
        frame->SetParamInt(24, r);
        ASSERT_EQ(frame->Draw(nullptr, &m_white), 0);
        FinishList();
        SavePng("frame-" + std::to_string(r));
        // Rotations 1 and 3 exchange width and height; the slices stay upright.
        const int w = (r & 1) ? 20 : 40, h = (r & 1) ? 40 : 20;
        const int left = (kSide - w) / 2, top = (kSide - h) / 2, right = left + w - 1, bottom = top + h - 1;
        EXPECT_EQ(Pixel(left, top), block(0, 0));
        EXPECT_EQ(Pixel(right, top), block(2, 0));
        EXPECT_EQ(Pixel(left, bottom), block(0, 2));
        EXPECT_EQ(Pixel(right, bottom), block(2, 2));
        EXPECT_EQ(Pixel(left + 2, top + 2), block(1, 1));
        EXPECT_EQ(Pixel(kSide / 2, kSide / 2), block(1, 1));
        EXPECT_EQ(Pixel(left - 1, top) | Pixel(left, top - 1) | Pixel(right + 1, bottom) | Pixel(right, bottom + 1), 0u);
    }
    Destroy(frame);
    FreeTexture();
}

}  // namespace
