// A page drawn as the runner draws one: the whole of VRAM for the display surface and the
// textures' copies (set before the widget system starts), and the text fixture's stand-in
// camera replaced by a real one placed as pages place it. Textures made here keep their pixels
// in framework memory, where the engine reads them, until the widgets are gone.
#pragma once
#include <cstdint>
#include <vector>

#include "hux/Camera.h"
#include "huxhost/DeviceWindow.h"
#include "widget/TextWidgetFixture.h"

struct PageColour {
    uint8_t r, g, b, a;
};

class CameraPageTest : public TextWidgetTest {
protected:
    void SetUp() override {
        DeviceWindow::EnsureMapped();
        qorHuxSetVramRegion(DeviceWindow::kVramBase, qorGeEdramGetSize());
        TextWidgetTest::SetUp();
        m_scene->SetCallback(PhSceneCallback::kRender, nullptr, nullptr);
        m_camera = new PhCamera(m_scene);
        const Vector4 eye{0.0f, 0.0f, 500.0f, 1.0f};
        const Vector4 origin{0.0f, 0.0f, 0.0f, 1.0f};
        m_camera->SetPosition(&eye, nullptr);
        m_camera->LookAtWidget(m_scene, &origin, nullptr, nullptr);
        m_camera->SetPerspective(480.0f, 272.0f, 500.0f);
        m_camera->Target()->m_clearColour = {0.06f, 0.09f, 0.18f, 1.0f};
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

    PhCamera* m_camera = nullptr;
    std::vector<void*> m_pixels;
};
