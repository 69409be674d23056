// A page as a plug-in builds one, for tests that look at whole frames: the text widgets' page
// (TextWidgetFixture.h) drawn through a real camera placed as pages place it (FrameDriver gives
// the VRAM heap all of VRAM), with shaded textures in framework memory where the engine reads them,
// and text in the fonts converted from the system's (support/ConvertedFonts.h) so frames read.
#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "hux/Camera.h"
#include "hux/Surface.h"
#include "huxhost/graphics/DisplayCapture.h"
#include "huxhost/graphics/Ge.h"
#include "support/ConvertedFonts.h"
#include "widget/TextWidgetFixture.h"
#include "support/TestEnv.h"

struct PageColour {
    uint8_t r, g, b, a;
};

class PageTest : public TextWidgetTest {
protected:
    // In place of the text tests' fonts of fixed advance; the suite's end installs the standard
    // fonts again.
    static void SetUpTestSuite() { s_fontsReady = convertedfonts::Install(&s_fontError); }

    void SetUp() override {
        ASSERT_TRUE(s_fontsReady) << s_fontError;
        TextWidgetTest::SetUp();
        // The stand-in camera of the fixture gives way to a real one, placed as pages place it.
        m_scene->SetCallback(PhSceneCallback::kRender, nullptr, nullptr);
        m_camera = new PhCamera(m_scene);
        const Vector4 eye{0.0f, 0.0f, 500.0f, 1.0f};
        const Vector4 origin{0.0f, 0.0f, 0.0f, 1.0f};
        m_camera->SetPosition(&eye, nullptr);
        m_camera->LookAtWidget(m_scene, &origin, nullptr, nullptr);
        m_camera->SetPerspective(480.0f, 272.0f, 500.0f);
        m_camera->Target()->m_clearColour = Vector4{0.06f, 0.09f, 0.18f, 1.0f};
        m_camera->Target()->m_flags |= PhRenderTargetFlags::kClear;
    }

    void TearDown() override {
        TextWidgetTest::TearDown();  // the widgets and their textures go first
        for (void* pixels : m_pixels) qorHuxFree(pixels);
    }

    // A texture of one colour fading to a darker one from top to bottom. Sides are powers of
    // two, so the rows need no padding.
    SurfaceRef Shaded(int16_t width, int16_t height, PageColour top) {
        auto* pixels = static_cast<uint32_t*>(qorHuxMemalign(16, size_t{4} * width * height));
        m_pixels.push_back(pixels);
        for (int y = 0; y < height; ++y) {
            const float shade = 1.0f - 0.4f * static_cast<float>(y) / static_cast<float>(height);
            const auto channel = [shade](uint8_t c) { return static_cast<uint32_t>(static_cast<float>(c) * shade); };
            const uint32_t word = channel(top.r) | channel(top.g) << 8 | channel(top.b) << 16 |
                                  static_cast<uint32_t>(top.a) << 24;
            for (int x = 0; x < width; ++x) pixels[y * width + x] = word;
        }
        return SurfaceRef(new Surface(width, height, 3, 0, false, 1, pixels, 0));
    }

    static void Place(PhWidget* widget, float x, float y, float width, float height) {
        const Vector4 position{x, y, 0.0f, 1.0f};
        const Vector4 size{width, height, 0.0f, 1.0f};
        widget->SetPosition(&position, nullptr);
        widget->SetSize(&size);
    }

    // One frame, which must draw cleanly, written as folder/frame-NNN.png.
    void FrameToPng(const std::string& folder, int frame) {
        Frame();
        ASSERT_FALSE(Draws().empty()) << frame;
        EXPECT_TRUE(GeTrace::ListFaults().empty()) << frame;
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%03d.png", frame);
        std::string error;
        ASSERT_TRUE(DisplayCapture::WriteDisplayedFrame(TestEnv::PicturePath(folder + name), &error)) << error;
    }

    PhCamera* m_camera = nullptr;
    std::vector<void*> m_pixels;
    static inline bool s_fontsReady = false;
    static inline std::string s_fontError;
};
