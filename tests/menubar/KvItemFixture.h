// An item draw object on a bare widget, with the pump driven by hand one frame at a time and
// textures of chosen sizes.
#pragma once
#include <gtest/gtest.h>

#include "hux/KvItem.h"
#include "hux/Surface.h"
#include "hux/Widget.h"
#include "text/PhTextPrim.h"
#include "widget/PhSystem.h"

namespace kvtest {

// A texture of w x h pixels (the pixels are never read).
inline SurfaceRef Texture(int w, int h) {
    static uint32_t s_pixels[4];
    return SurfaceRef(new Surface(static_cast<int16_t>(w), static_cast<int16_t>(h), 3, 0, false, 1, s_pixels, 16));
}

inline Vector4 V(float x, float y, float z = 0.0f, float w = 1.0f) { return {x, y, z, w}; }

#define EXPECT_XY(v, ex, ey)          \
    do {                              \
        const Vector4 got_ = (v);     \
        EXPECT_FLOAT_EQ(got_.x, (ex)); \
        EXPECT_FLOAT_EQ(got_.y, (ey)); \
    } while (0)

#define EXPECT_V4(v, ex, ey, ez, ew)   \
    do {                               \
        const Vector4 got_ = (v);      \
        EXPECT_NEAR(got_.x, (ex), 1e-5); \
        EXPECT_NEAR(got_.y, (ey), 1e-5); \
        EXPECT_NEAR(got_.z, (ez), 1e-5); \
        EXPECT_NEAR(got_.w, (ew), 1e-5); \
    } while (0)

class KvItemTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_widget = new PhWidget(nullptr, nullptr);
        m_draw = new PhKvItemDraw(m_widget);
        m_widget->SetDrawObject(m_draw);
    }
    void TearDown() override {
        delete m_widget;
        qorHuxPhiPumpAnimations();  // nothing may be left running
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) qorHuxPhiPumpAnimations();
    }
    PhPlanePrim* P(int element) { return m_draw->Plane(element); }
    PhTextPrim* T(int element) { return m_draw->Text(element); }
    // Marks a text laid out at the given width, as the layout thread would.
    void LaidOut(int element, float width) {
        PhTextPrim* text = T(element);
        text->m_laidOutSize.x = width;
        text->m_flags.store(0);
    }

    PhWidget* m_widget = nullptr;
    PhKvItemDraw* m_draw = nullptr;
};

}  // namespace kvtest
