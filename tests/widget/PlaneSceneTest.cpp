// A page as the framework builds one: a scene with its camera at (0, 0, 500) looking at the
// origin, planes, framed planes and label frames over textures made here, a cursor moved by a
// pad script and a plane turning on its own. Frames go through the widget system, the camera and
// the engine's rasteriser to the display and are written as widget-scene-NN.png in the working
// folder for a person to look at; the pixels at a plane's corners are checked.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "hux/Camera.h"
#include "hux/Gu.h"
#include "hux/Heap.h"
#include "hux/LabelPrim.h"
#include "hux/Plane.h"
#include "hux/Surface.h"
#include "hux/Widget.h"
#include "huxhost/graphics/Display.h"
#include "huxhost/graphics/DisplayCapture.h"
#include "huxhost/graphics/Ge.h"
#include "tests/support/FrameDriver.h"
#include "support/TestEnv.h"

namespace planescene {

constexpr int kScreenWidth = 480;
constexpr int kScreenHeight = 272;
constexpr int kNearestTexels = 0x0200;  // texture filter parameter 9: corners show exact colours
constexpr float kCursorStep = 16.0f;

// Pixels as the display shows them: bytes red, green, blue.
struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Rgb& c) {
    char text[16];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
    return out << text;
}

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kGreen{0, 255, 0};
constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kCursorColour{255, 200, 0};

uint32_t Texel(const Rgb& c, uint8_t alpha = 255) {
    return uint32_t{c.r} | uint32_t{c.g} << 8 | uint32_t{c.b} << 16 | uint32_t{alpha} << 24;
}

// A texture over pixels in framework memory (the engine reads only inside the device window).
class SceneTexture {
public:
    template <typename Colour>
    SceneTexture(int16_t width, int16_t height, Colour colour) {
        m_pixels = static_cast<uint32_t*>(qorHuxMemalign(64, qorHuxCalcSurfaceSize(width, height, 3, 1)));
        m_surface = new Surface(width, height, 3, 1, false, 1, m_pixels, 0);
        const uint32_t stride = m_surface->Pitch() / 4;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) m_pixels[y * stride + x] = colour(x, y);
    }
    ~SceneTexture() {
        m_surface = nullptr;
        qorHuxFree(m_pixels);
    }
    SceneTexture(const SceneTexture&) = delete;
    SceneTexture& operator=(const SceneTexture&) = delete;
    const SurfaceRef& Ref() const { return m_surface; }

private:
    uint32_t* m_pixels = nullptr;
    SurfaceRef m_surface;
};

// Moves its plane one step for each direction key that reaches the scene (presses and repeats).
struct CursorMover {
    PhPlane* cursor;
    int moves = 0;

    static int OnKey(PhHandler*, PhEvent* event, void* user) {
        auto* self = static_cast<CursorMover*>(user);
        Vector4 p = self->cursor->Position();
        switch (event->Key()) {
            case 1: p.y += kCursorStep; break;
            case 2: p.y -= kCursorStep; break;
            case 3: p.x -= kCursorStep; break;
            case 4: p.x += kCursorStep; break;
            default: return 0;
        }
        self->cursor->SetPosition(&p, nullptr);
        ++self->moves;
        return 1;
    }
};

class PlaneSceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_scene = new PhScene;
        // The page set-up: at (0, 0, 500), turned to the origin, a 480 x 272 view plane at 500.
        m_camera = new PhCamera(m_scene);
        const Vector4 eye{0, 0, 500, 1};
        m_camera->SetPosition(&eye, nullptr);
        const Vector4 origin{0, 0, 0, 1};
        m_camera->LookAtWidget(m_scene, &origin, nullptr, nullptr);
        m_camera->SetPerspective(480, 272, 500);
        m_camera->Target()->m_clearColour = {0, 0, 0, 1};
        m_scene->Activate(nullptr, 1);
        qorGuDisplay(1);  // as the shell does once the widget system runs
        m_driver.Frame();  // the scene joins the draw snapshot
    }
    // The page goes before its textures' pixels do.
    void TearDown() override {
        m_scene->Destroy();
        m_driver.Frame();
        m_textures.clear();
    }

    template <typename Colour>
    const SceneTexture& Texture(int16_t width, int16_t height, Colour colour) {
        m_textures.push_back(std::make_unique<SceneTexture>(width, height, colour));
        return *m_textures.back();
    }

    PhPlane* Plane(PhWidget* parent, PhDrawObject* draw, const SceneTexture& texture, float x, float y, float w,
                   float h) {
        auto* plane = new PhPlane(parent, draw);
        const Vector4 position{x, y, 0, 1};
        const Vector4 size{w, h, 1, 1};
        plane->SetPosition(&position, nullptr);
        plane->SetSize(&size);
        plane->SetTexture(texture.Ref(), 0);
        plane->SetParamInt(RenderParamId::kTextureFilter, kNearestTexels);
        return plane;
    }

    // Runs one frame and reads what the display shows.
    void Frame() {
        m_driver.Frame();
        void* address = nullptr;
        int bufferWidth = 0, format = -1;
        ASSERT_EQ(qorDisplayGetFrameBuf(&address, &bufferWidth, &format, 0), 0);
        ASSERT_NE(address, nullptr);
        ASSERT_TRUE(DisplayCapture::ToRgb(address, kScreenWidth, kScreenHeight, bufferWidth, format, &m_rgb));
        EXPECT_TRUE(GeTrace::ListFaults().empty());
        EXPECT_EQ(GeTrace::RejectedCount(), 0u);
        GeTrace::Clear();
    }
    void Save(int index) {
        char name[32];
        std::snprintf(name, sizeof name, "widget-scene-%02d.png", index);
        std::string error;
        EXPECT_TRUE(DisplayCapture::WritePng(TestEnv::PicturePath(name), m_rgb.data(), kScreenWidth, kScreenHeight, &error)) << error;
    }
    // Screen pixel (column, row from the top).
    Rgb Pixel(int x, int y) const {
        const uint8_t* p = &m_rgb[(size_t(y) * kScreenWidth + x) * 3];
        return Rgb{p[0], p[1], p[2]};
    }
    // The pixel under scene point (x, y) at z = 0: one unit one pixel, y up, origin at the centre.
    Rgb At(float x, float y) const { return Pixel(kScreenWidth / 2 + int(x), kScreenHeight / 2 - 1 - int(y)); }

    FrameDriver m_driver;
    PhScene* m_scene = nullptr;
    PhCamera* m_camera = nullptr;
    std::vector<std::unique_ptr<SceneTexture>> m_textures;
    RenderParam m_titleParams;  // given to the title bar, so it outlives the page
    std::vector<uint8_t> m_rgb;
};


TEST_F(PlaneSceneTest, PlanesAndFramesMovedByAPadScriptDrawThroughTheCamera) {
    const SceneTexture& quadrants = Texture(4, 4, [](int x, int y) {
        return Texel(y < 2 ? (x < 2 ? kRed : kGreen) : (x < 2 ? kBlue : kWhite));
    });
    const SceneTexture& checker = Texture(8, 8, [](int x, int y) {
        return Texel(((x ^ y) & 1) ? Rgb{40, 40, 90} : Rgb{25, 25, 60});
    });
    const SceneTexture& frame = Texture(12, 12, [](int x, int y) {
        const bool edge = x < 4 || x >= 8 || y < 4 || y >= 8;
        const bool rim = x == 0 || x == 11 || y == 0 || y == 11;
        return Texel(rim ? Rgb{250, 250, 250} : edge ? Rgb{70, 140, 220} : Rgb{20, 40, 80});
    });
    const SceneTexture& stripes =
        Texture(16, 16, [](int x, int) { return Texel(x < 8 ? Rgb{230, 90, 40} : Rgb{250, 220, 120}); });
    const SceneTexture& glow = Texture(12, 12, [](int x, int y) {
        const bool edge = x < 4 || x >= 8 || y < 4 || y >= 8;
        return Texel(kCursorColour, edge ? 255 : 60);
    });

    // In drawing order: the background, framed panels, the quadrant plane, a turning plane, a
    // title bar with an icon, the cursor.
    std::vector<PhWidget*> rest;
    rest.push_back(Plane(m_scene, nullptr, checker, 0, 0, kScreenWidth, kScreenHeight));
    PhPlane* panel = Plane(m_scene, new PhFramePlaneDraw, frame, -165, 30, 120, 120);
    EXPECT_EQ(panel->SetParamInt(PrimParam::kEdgeMode, 3), 0);
    rest.push_back(panel);
    PhPlane* bar = Plane(m_scene, new PhFramePlaneDraw, frame, 10, -90, 300, 40);
    EXPECT_EQ(bar->SetParamInt(PrimParam::kEdgeMode, 1), 0);  // only the columns keep their size
    rest.push_back(bar);
    // 100 x 50 at (10, 20): screen columns 200-299, rows 91-140.
    Plane(m_scene, nullptr, quadrants, 10, 20, 100, 50);
    PhPlane* turning = Plane(m_scene, nullptr, stripes, 170, 30, 80, 80);
    rest.push_back(turning);
    auto* title = new PhLabelPrimDiv(m_scene, nullptr);
    const Vector4 titlePosition{0, 105, 0, 1};
    const Vector4 titleSize{440, 36, 1, 1};
    title->SetPosition(&titlePosition, nullptr);
    title->SetSize(&titleSize);
    title->SetTexture(frame.Ref(), 0);
    RenderParam& titleParams = m_titleParams;
    titleParams.SetParamInt(RenderParamId::kTextureFilter, kNearestTexels);
    title->SetRenderParam(&titleParams);
    rest.push_back(title);
    auto* icon = new PhLabelPrim(title, nullptr);
    const Vector4 iconPosition{-196, 0, 0, 1};
    const Vector4 iconSize{24, 24, 1, 1};
    icon->SetPosition(&iconPosition, nullptr);
    icon->SetSize(&iconSize);
    icon->SetTexture(quadrants.Ref(), 0);
    icon->SetParamInt(RenderParamId::kTextureFilter, kNearestTexels);
    rest.push_back(icon);
    PhPlane* cursor = Plane(m_scene, new PhFramePlaneDraw, glow, 10, 20, 48, 48);
    rest.push_back(cursor);

    // First the quadrant plane alone over the cleared picture: its corner pixels, exactly.
    for (PhWidget* w : rest) w->m_visible = 0;
    m_scene->InvalidateCameras();
    ASSERT_NO_FATAL_FAILURE(Frame());
    Save(0);
    struct Corner {
        int x, y;
        Rgb inside;
    };
    const Corner corners[] = {{200, 91, kRed}, {299, 91, kGreen}, {200, 140, kBlue}, {299, 140, kWhite}};
    for (const Corner& c : corners) {
        SCOPED_TRACE(::testing::Message() << "corner " << c.x << "," << c.y);
        EXPECT_EQ(Pixel(c.x, c.y), c.inside);
        const int outX = c.x == 200 ? 199 : 300;
        const int outY = c.y == 91 ? 90 : 141;
        EXPECT_EQ(Pixel(outX, c.y), kBlack);
        EXPECT_EQ(Pixel(c.x, outY), kBlack);
        EXPECT_EQ(Pixel(outX, outY), kBlack);
    }
    EXPECT_EQ(At(9, 19), kBlue);  // the centre's lower left quadrant (y up)

    // Then the whole page, the cursor driven by the script while the plane on the right turns.
    for (PhWidget* w : rest) w->m_visible = 1;
    m_scene->InvalidateCameras();
    CursorMover mover{cursor};
    ASSERT_EQ(m_scene->SetCallback(PhCallbackId::kKeyDown, CursorMover::OnKey, &mover), 0);
    // Presses in frames 7, 11 and 15; left held from frame 19 (repeats in 31 and 34); down in 39.
    const char* const script = "6 -\n1 right\n3 -\n1 right\n3 -\n1 up\n3 -\n16 left\n4 -\n1 down\n10 -\n";
    ASSERT_TRUE(m_driver.Script(script));
    const int frames = 49;
    for (int f = 1; f <= frames; ++f) {
        const Vector4 angles{0, 0.12f * float(f), 0, 1};
        turning->SetRotation(&angles, nullptr, 1);
        ASSERT_NO_FATAL_FAILURE(Frame());
        if (f % 6 == 0 || f == frames) Save(f / 6 + (f % 6 != 0));
    }
    EXPECT_EQ(mover.moves, 7);
    const Vector4 end = cursor->Position();
    EXPECT_EQ(end.x, 10.0f + 2 * kCursorStep - 3 * kCursorStep);
    EXPECT_EQ(end.y, 20.0f + kCursorStep - kCursorStep);
    // The cursor's opaque corner over the quadrant plane: its top left at column 210, row 92.
    const int left = kScreenWidth / 2 + int(end.x) - 24;
    const int top = kScreenHeight / 2 - int(end.y) - 24;
    EXPECT_EQ(Pixel(left, top), kCursorColour);
    EXPECT_EQ(Pixel(left - 1, top), kRed);
    // A framed panel keeps its white rim at the corner, and the background shows around it.
    EXPECT_EQ(At(-225, 89), (Rgb{250, 250, 250}));
    EXPECT_NE(At(-226, 90), (Rgb{250, 250, 250}));
    m_scene->SetCallback(PhCallbackId::kKeyDown, nullptr, nullptr);
}

}  // namespace planescene
