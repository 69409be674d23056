// Cameras through frames: draw groups and their order, visibility, the cached collection, the
// render target and scissor on the engine trace, the picture size per output mode and what an
// output change does to every camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>
#include <string>
#include <vector>

#include "hux/Camera.h"
#include "hux/Gum.h"
#include "hux/Heap.h"
#include "hux/Plane.h"
#include "hux/Widget.h"
#include "hux/WidgetSystem.h"
#include "huxhost/graphics/Ge.h"
#include "huxhost/kernel/Interrupt.h"
#include "huxhost/shell/TzoBridge.h"
#include "tests/support/FrameDriver.h"
#include "tests/widget/WidgetProbe.h"
#include "widget/PhSystem.h"

namespace {

// Drives cameras through whole frames and checks them by two records: a log that the drawn widgets
// write their names into, and the trace of what reached the graphics engine. A test builds widgets
// under the fixture's scene, changes camera or widget fields, runs a frame and compares the names
// drawn or the registers and matrices of the last traced draw. Fields read while collecting, such
// as the visibility bytes, wait for the next collection, so tests mark the cameras before the
// frame. Output changes are likewise only requested by the setters and reach the cameras in a
// following frame.
constexpr uint32_t kCmdScissorStart = 0xD4;
constexpr uint32_t kCmdScissorEnd = 0xD5;
constexpr uint32_t kCmdOffsetX = 0x4C;
constexpr uint32_t kCmdOffsetY = 0x4D;
constexpr uint32_t kCmdClearColour = 0xD3;  // clear mode word of the clear draw
constexpr uint32_t kPointVertexType = 0x180;  // float positions, transformed

// Writes its name into a log when drawn; with a point, the draw also reaches the engine trace.
class LoggingDraw : public PhDrawObject {
public:
    // The log is borrowed and must outlive the object, which writes to it in every draw. The point
    // flag stays off where only the order of names matters, so those draws add nothing to the
    // engine trace.
    LoggingDraw(std::vector<std::string>* log, std::string name, bool point = false)
        : m_log(log), m_name(std::move(name)), m_point(point) {}
    int Draw() override {
        m_log->push_back(m_name);
        if (m_point) {
            // The engine reads vertices only inside the device window: from the framework heap.
            auto* vertex = static_cast<float*>(qorHuxMemalign(16, 3 * sizeof(float)));
            vertex[0] = vertex[1] = vertex[2] = 0.0f;
            qorGumDrawArray(0, kPointVertexType, 1, nullptr, vertex);
            // Each draw hands over a new vertex, and the old ones are kept until the object is
            // destroyed, so the memory is still there for a reader that comes after Draw has
            // returned.
            m_vertices.push_back(vertex);
        }
        return 0;
    }
    ~LoggingDraw() override {
        for (float* vertex : m_vertices) qorHuxFree(vertex);
    }

private:
    std::vector<std::string>* m_log;
    std::string m_name;
    bool m_point;
    std::vector<float*> m_vertices;
};

// Holds one scene with one camera. The draw objects point into m_log, so the scene has to be gone
// before the members are destroyed; TearDown sees to that.
class CameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_scene = new PhScene;
        m_camera = new PhCamera(m_scene);
        m_driver.Frame();  // the scene joins the draw snapshot
        TzoBridgeControl::TakeOutputCalls();
    }
    void TearDown() override {
        // Destroy alone leaves the widgets in place until a frame collects them, so the count of
        // live probes is checked only after that frame.
        m_scene->Destroy();
        m_driver.Frame();
        EXPECT_EQ(Probe::s_live, 0);
    }

    PhWidget* Logged(PhWidget* parent, const std::string& name, bool point = false) {
        return new PhWidget(parent, new LoggingDraw(&m_log, name, point));
    }
    // Clearing first limits the answer to one frame. The log is returned as a copy, so a later
    // frame cannot change names a test has already taken.
    std::vector<std::string> DrawnInNextFrame() {
        m_log.clear();
        m_driver.Frame();
        return m_log;
    }

    FrameDriver m_driver;
    PhScene* m_scene = nullptr;
    PhCamera* m_camera = nullptr;
    std::vector<std::string> m_log;
};

using Names = std::vector<std::string>;

}  // namespace

// A subtree follows its root into the group. c and e go first, with c1; c2 leaves c's subtree and
// lands at the end with c2x, between a's subtree and f as in the tree; b and d stay in the middle.
TEST_F(CameraTest, GroupsOfModeFourDrawFirstAndOfModeThreeLastEachWithItsSubtree) {
    PhWidget* a = Logged(m_scene, "a");
    Logged(a, "a1");
    Logged(m_scene, "b");
    PhWidget* c = Logged(m_scene, "c");
    Logged(c, "c1");
    PhWidget* c2 = Logged(c, "c2");
    Logged(c2, "c2x");
    Logged(m_scene, "d");
    PhWidget* e = Logged(m_scene, "e");
    PhWidget* f = Logged(m_scene, "f");
    a->m_drawGrouping = PhDrawGroup::kAfter;
    c->m_drawGrouping = PhDrawGroup::kBefore;
    c2->m_drawGrouping = PhDrawGroup::kAfter;  // nested: a group of its own at the end
    e->m_drawGrouping = PhDrawGroup::kBefore;
    f->m_drawGrouping = PhDrawGroup::kAfter;
    // The grouping fields are plain writes that mark nothing themselves, so the mark has to stand
    // before the frame for them to be read.
    m_scene->InvalidateCameras();
    EXPECT_EQ(DrawnInNextFrame(), (Names{"c", "c1", "e", "b", "d", "a", "a1", "c2", "c2x", "f"}));
    EXPECT_EQ(m_camera->CollectedCount(), 12);  // the scene and the camera are collected too
}

// m_visible switches the widget's own draw and m_childrenVisible the children below it, and
// neither implies the other. m_drawBeforeChildren picks the side of the children on which the
// parent is drawn.
TEST_F(CameraTest, VisibilityBytesAndDrawingAfterChildren) {
    PhWidget* parent = Logged(m_scene, "parent");
    Logged(parent, "child1");
    Logged(parent, "child2");
    struct Case {
        uint8_t visible, childrenVisible, beforeChildren;
        Names drawn;
    } cases[] = {
        {1, 1, 1, {"parent", "child1", "child2"}},
        {0, 1, 1, {"child1", "child2"}},  // hidden parent, visible children
        {1, 0, 1, {"parent"}},
        {1, 1, 0, {"child1", "child2", "parent"}},
        {0, 0, 1, {}},
    };
    for (const Case& c : cases) {
        parent->m_visible = c.visible;
        parent->m_childrenVisible = c.childrenVisible;
        parent->m_drawBeforeChildren = c.beforeChildren;
        // No child is added between the cases, so without this mark each case after the first
        // would draw the first one's collection.
        m_scene->InvalidateCameras();
        EXPECT_EQ(DrawnInNextFrame(), c.drawn) << int{c.visible} << int{c.childrenVisible} << int{c.beforeChildren};
    }
}

TEST_F(CameraTest, MovingKeepsTheCollectionAndAddingAChildCollectsAgain) {
    // Drawn with a point so that its world matrix appears in the trace.
    PhWidget* a = Logged(m_scene, "a", true);
    EXPECT_TRUE(m_camera->NeedsCollection());  // marked by the new child
    EXPECT_EQ(DrawnInNextFrame(), Names{"a"});
    EXPECT_FALSE(m_camera->NeedsCollection());

    // World matrices are read when drawing: a move needs no new collection.
    const Vector4 moved{30.0f, -7.0f, 2.0f, 1.0f};
    a->SetPosition(&moved, nullptr);
    EXPECT_FALSE(m_camera->NeedsCollection());
    GeTrace::Clear();
    EXPECT_EQ(DrawnInNextFrame(), Names{"a"});
    const auto draws = GeTrace::Draws();
    ASSERT_FALSE(draws.empty());
    const auto& world = draws.back().world;
    // The matrix is stored as four rows of three floats, so entries 9 to 11 are the translation.
    EXPECT_EQ((std::vector<float>{world[9], world[10], world[11]}), (std::vector<float>{30.0f, -7.0f, 2.0f}));

    // Visibility bytes are read while collecting: without a mark the old collection stands.
    a->m_drawBeforeChildren = 0;
    // The new child sets the mark, and the byte changed just before is read in the same
    // collection, which puts a1 ahead of a.
    Logged(a, "a1");
    EXPECT_TRUE(m_camera->NeedsCollection());
    EXPECT_EQ(DrawnInNextFrame(), (Names{"a1", "a"}));

    // A collected widget that is deleted leaves the collection with it.
    a->GetChildAt(0)->Destroy();
    EXPECT_EQ(DrawnInNextFrame(), (Names{"a1", "a"}));  // destroyed widgets draw until collected
    EXPECT_EQ(DrawnInNextFrame(), Names{"a"});
}

// m_keepOrder and m_renderMask are read when drawing, so changing them needs no mark. Keys sort
// upwards: -5, the untouched middle and 5 give far, middle, near, while the tree order is near,
// far, middle.
TEST_F(CameraTest, KeepOrderZeroDrawsEachGroupByDepthKey) {
    PhWidget* near = Logged(m_scene, "near");
    PhWidget* far = Logged(m_scene, "far");
    PhWidget* middle = Logged(m_scene, "middle");
    near->m_depthBias = 5.0f;
    far->m_depthBias = -5.0f;
    m_scene->InvalidateCameras();
    EXPECT_EQ(DrawnInNextFrame(), (Names{"near", "far", "middle"}));
    m_camera->m_keepOrder = 0;
    EXPECT_EQ(DrawnInNextFrame(), (Names{"far", "middle", "near"}));  // farthest first
    m_camera->m_renderMask = 0;
    EXPECT_TRUE(DrawnInNextFrame().empty());
    (void)middle;
}

// The viewport is placed from the picture's centre: its start is (picture - size) / 2 plus the
// offset. 100 x 50 at (0, 0) covers x from (480 - 100) / 2 = 190 to 289 and y from (272 - 50) / 2
// = 111 to 160. The offset (-10, 20) moves the start to 180 and 131, so y grows downwards.
TEST_F(CameraTest, ViewportOutsideThePictureGivesTheEmptyScissor) {
    Logged(m_scene, "a", true);
    m_scene->InvalidateCameras();
    struct Case {
        int32_t x, y, width, height;
        uint32_t start, end;  // x | y << 10 of the first and last pixel inside
    } cases[] = {
        {0, 0, 4096, 4096, 0, 479 | 271 << 10},     // the default: the whole picture
        {0, 0, 100, 50, 190 | 111 << 10, 289 | 160 << 10},  // centred
        {-10, 20, 100, 50, 180 | 131 << 10, 279 | 180 << 10},
        {400, 0, 100, 50, 0, 0xFFFFFF},             // right of the picture: empty
        {0, -200, 100, 100, 0, 0xFFFFFF},           // above it
    };
    for (const Case& c : cases) {
        m_camera->SetViewport(c.x, c.y, c.width, c.height);
        GeTrace::Clear();
        m_driver.Frame();
        const auto draws = GeTrace::Draws();
        ASSERT_FALSE(draws.empty());
        const GeTrace::Draw& point = draws.back();
        // The mask keeps the 24 argument bits of the register word.
        EXPECT_EQ(point.Register(kCmdScissorStart) & 0xFFFFFF, c.start) << c.x << "," << c.y;
        EXPECT_EQ(point.Register(kCmdScissorEnd) & 0xFFFFFF, c.end) << c.x << "," << c.y;
    }
}

TEST_F(CameraTest, RenderTargetPlacesThePictureAndClearsWithItsColour) {
    Logged(m_scene, "a", true);
    m_scene->InvalidateCameras();
    PhRenderTarget* target = m_camera->Target();
    EXPECT_EQ(target->m_surface.Get(), qorHuxPhiGetMainSurface()->Get());
    EXPECT_EQ(target->m_flags, PhRenderTargetFlags::kDefault);
    target->m_clearColour = {0.5f, 0.25f, 1.0f, 7.0f};  // out of range: clamped
    target->m_flags |= PhRenderTargetFlags::kClear;
    PhSystem::SetCurrentSurface(SurfaceRef());  // binds again
    GeTrace::Clear();
    m_driver.Frame();
    const auto draws = GeTrace::Draws();
    ASSERT_GE(draws.size(), 3u);  // the frame's clear, the camera's clear, the point
    // The point is the last draw, so the camera's own clear is the one just before it.
    const GeTrace::Draw& clear = draws[draws.size() - 2];
    EXPECT_EQ(clear.Register(kCmdClearColour) >> 8 & 7, 3u);  // colour and stencil
    uint32_t colour = 0;
    std::memcpy(&colour, clear.vertices.data(), sizeof colour);
    // Channels are cut, not rounded: 0.5 * 255 = 127.5 gives 7F in the lowest byte, 0.25 * 255 =
    // 63.75 gives 3F, and 1.0 gives FF.
    EXPECT_EQ(colour, 0x00FF3F7Fu);  // the alpha byte carries the stencil clear value 0
    const GeTrace::Draw& point = draws.back();
    // The offset centres the picture in a space of 4096 x 4096 and carries four fraction bits:
    // (4096 - 480) / 2 = 1808 and (4096 - 272) / 2 = 1912, each shifted left by 4.
    EXPECT_EQ(point.Register(kCmdOffsetX), (4096u - 480) / 2 << 4);
    EXPECT_EQ(point.Register(kCmdOffsetY), (4096u - 272) / 2 << 4);

    target->m_surface = SurfaceRef();  // no target: the camera draws nothing
    EXPECT_TRUE(DrawnInNextFrame().empty());
}

// 720 * 0.85 = 612 and, for 240 lines, 240 * 0.85 = 204; mode 0 keeps the full 480 x 272. The
// second camera lives in a scene of its own, which shows that an output change reaches cameras
// beyond one scene.
TEST_F(CameraTest, ResolutionIsEightyFivePercentOfTheTvPictureUnlessFullOutput) {
    PhScene* other = new PhScene;
    PhCamera* second = new PhCamera(other);
    struct Case {
        int32_t mode, variant;
        int32_t width, height;          // default
        int32_t fullWidth, fullHeight;  // SetFullOutput(1)
    } cases[] = {
        {1, 1, 612, 204, 720, 240}, {1, 0, 612, 153, 720, 180}, {2, 0, 612, 306, 720, 360},
        {2, 2, 612, 408, 720, 480}, {3, 2, 612, 204, 720, 240}, {0, 1, 480, 272, 480, 272},
    };
    for (const Case& c : cases) {
        PhSystem::SetOutputMode(c.mode);
        PhSystem::SetOutputVariant(c.variant);
        m_driver.Frame();
        const Surface* main = qorHuxPhiGetMainSurface()->Get();
        for (PhCamera* camera : {m_camera, second}) {
            EXPECT_EQ(camera->ResolutionWidth(), c.width) << c.mode << "/" << c.variant;
            EXPECT_EQ(camera->ResolutionHeight(), c.height) << c.mode << "/" << c.variant;
            EXPECT_EQ(camera->Target()->m_surface.Get(), main);  // bound to the new display surface
        }
        const int32_t pictureWidth = c.fullWidth, pictureHeight = c.fullHeight;
        // The scale stretches the camera's resolution to the picture, here 720 / 612, about 1.176.
        // With full output the two sizes match and it becomes 1.
        EXPECT_FLOAT_EQ(m_camera->Scale().x, static_cast<float>(pictureWidth) / static_cast<float>(c.width));
        EXPECT_FLOAT_EQ(m_camera->Scale().y, static_cast<float>(pictureHeight) / static_cast<float>(c.height));
        m_camera->SetFullOutput(1);
        EXPECT_EQ(m_camera->ResolutionWidth(), c.fullWidth);
        EXPECT_EQ(m_camera->ResolutionHeight(), c.fullHeight);
        EXPECT_FLOAT_EQ(m_camera->Scale().x, 1.0f);
        // Put back, so that the next case starts from the reduced size again.
        m_camera->SetFullOutput(0);
    }
    other->Destroy();
}

// Each way of not changing the output is followed by a frame and must leave size and surface
// alone. The last step lets a change through, which shows that the same fields do move when the
// output does.
TEST_F(CameraTest, HeldDroppedAndUnchangedOutputsKeepTheCameraAsItIs) {
    const Surface* lcd = qorHuxPhiGetMainSurface()->Get();
    auto expectLcd = [&](const char* what) {
        EXPECT_EQ(m_camera->ResolutionWidth(), 480) << what;
        EXPECT_EQ(m_camera->ResolutionHeight(), 272) << what;
        EXPECT_EQ(m_camera->Target()->m_surface.Get(), lcd) << what;
    };
    PhSystem::SetOutputMode(2);
    PhSystem::SetOutputMode(0);  // back to the current mode before Present
    m_driver.Frame();
    expectLcd("same mode");

    TzoBridgeControl::SetTvOutAnswer(0);
    PhSystem::SetOutputMode(2);
    m_driver.Frame();
    expectLcd("dropped");

    TzoBridgeControl::SetTvOutAnswer(1);
    PhSystem::SetOutputMode(2);
    PhSystem::HoldOutputChange();
    // Two frames, to show that a held change stays pending and does not slip through one frame
    // late.
    m_driver.Frames(2);
    expectLcd("held");
    // The notification's listeners see the camera as it was, too.
    PhSystem::ReleaseOutputChange();
    m_driver.Frame();
    EXPECT_EQ(m_camera->ResolutionWidth(), 612);
    EXPECT_EQ(m_camera->ResolutionHeight(), 408);
    // Keeps the next comparison from passing with two null pointers.
    EXPECT_NE(m_camera->Target()->m_surface.Get(), nullptr);
    EXPECT_EQ(m_camera->Target()->m_surface.Get(), qorHuxPhiGetMainSurface()->Get());
}

TEST_F(CameraTest, InterlacedOutputShiftsTheViewHalfALineByField) {
    PhSystem::SetOutputMode(1);
    m_driver.Frame();
    int field = -1;
    ListenerBoard board;
    // The field is noted at the render callback, within the frame whose view matrix is compared
    // with it.
    board.Set(m_scene, PhSceneCallback::kRender, [&field](PhHandler*, PhEvent*) { field = qorHuxPhiGetDisplayField(); });
    m_camera->m_interlaceCorrection = 0;
    m_driver.Frame();
    // Copied by value with the correction off, since later frames rewrite the camera's matrix.
    const Matrix4 plain = m_camera->ViewMatrix();
    m_camera->m_interlaceCorrection = 1;
    // 272 / 408 * 0.5 is about 0.333, where 204 is the camera's height in this mode. Field 0 moves
    // the view by minus this amount and the other field by plus this amount.
    const float halfLine = 272.0f / (2.0f * 204.0f) * 0.5f;
    std::vector<int> fields;
    for (int i = 0; i < 2; ++i) {
        m_driver.Frame();
        fields.push_back(field);
        const float sign = field == 0 ? -1.0f : 1.0f;
        const Matrix4& view = m_camera->ViewMatrix();
        EXPECT_FLOAT_EQ(view.m[3].y - plain.m[3].y, sign * halfLine * plain.m[1].y) << field;
        EXPECT_FLOAT_EQ(view.m[3].x, plain.m[3].x);
    }
    EXPECT_NE(fields[0], fields[1]);  // both fields were seen
}

// A refused size answers -1 and leaves resolution and scale untouched; 1 means taken. The scale
// divides the picture by the resolution, so a height of 0 would make it infinite. 480 / 240 and
// 272 / 136 both give 2.
TEST_F(CameraTest, ResolutionBelowOnePixelIsRefused) {
    const Vector4 scale = m_camera->Scale();
    for (auto [w, h] : {std::pair{0, 272}, {480, 0}, {-5, 10}}) {
        EXPECT_EQ(m_camera->SetResolution(0, 0, w, h), -1) << w << "x" << h;
    }
    EXPECT_EQ(m_camera->ResolutionWidth(), 480);
    EXPECT_EQ(m_camera->ResolutionHeight(), 272);
    EXPECT_EQ(m_camera->Scale().x, scale.x);
    EXPECT_TRUE(std::isfinite(m_camera->Scale().y));
    EXPECT_EQ(m_camera->SetResolution(0, 0, 240, 136), 1);
    EXPECT_FLOAT_EQ(m_camera->Scale().x, 2.0f);
    EXPECT_FLOAT_EQ(m_camera->Scale().y, 2.0f);
}

// Page open's camera: at (0, 0, 500), turned to the scene's origin, a 480 x 272 view plane at
// 500. A 100 x 50 plane at (10, 20) then covers exactly pixels 200..300 x 91..141 of the LCD.
TEST_F(CameraTest, PageCameraDrawsOneUnitAsOnePixel) {
    const Vector4 eye{0.0f, 0.0f, 500.0f, 1.0f};
    m_camera->SetPosition(&eye, nullptr);
    m_camera->LookAtWidget(m_scene, nullptr, nullptr, nullptr);
    m_camera->SetPerspective(480.0f, 272.0f, 500.0f);
    m_camera->Target()->m_clearColour = {0.0f, 0.0f, 0.0f, 1.0f};
    auto* plane = new PhPlane(m_scene, nullptr);
    const Vector4 at{10.0f, 20.0f, 0.0f, 1.0f}, size{100.0f, 50.0f, 0.0f, 1.0f};
    plane->SetPosition(&at, nullptr);
    plane->SetSize(&size);
    // The surface has no pixels, since only geometry and registers are looked at here.
    plane->SetTexture(SurfaceRef(new Surface(8, 8, 3, 0, false, 1, nullptr, 0)), 0);
    GeTrace::Clear();
    m_driver.Frame();

    // The camera-to-world matrix is a pure translation: the plane's origin is 500 in front.
    const Matrix4& view = m_camera->ViewMatrix();
    Vector4 origin{10.0f, 20.0f, 0.0f, 1.0f};
    // The view matrix takes world space to camera space, where forward is negative z.
    Matrix4::TransformPoint(&origin, &view, &origin);
    EXPECT_NEAR(origin.z, -500.0f, 1e-3f);

    const auto draws = GeTrace::Draws();
    ASSERT_FALSE(draws.empty());
    const GeTrace::Draw& quad = draws.back();
    EXPECT_EQ(quad.primitive, 4u);  // triangle strip
    EXPECT_EQ(quad.vertexType, 0x1E3u);
    ASSERT_EQ(quad.count, 4u);
    const std::vector<float> world(quad.world.begin(), quad.world.end());
    // Four rows of three: the plane's size scales the corners, its zero depth empties the third
    // row, and its position is the last row.
    EXPECT_EQ(world, (std::vector<float>{100, 0, 0, 0, 50, 0, 0, 0, 0, 10, 20, 0}));
    const std::vector<float> viewRows(quad.view.begin(), quad.view.end());
    EXPECT_EQ(viewRows, (std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, -500}));
    // The register holds the upper 24 bits of a float, so shifting left by 8 restores any value
    // whose low byte is zero, as with 240 and -136. These are half of 480 and half of 272, with y
    // turned over.
    EXPECT_EQ(quad.Register(0x42) << 8, std::bit_cast<uint32_t>(240.0f));   // viewport scale x
    EXPECT_EQ(quad.Register(0x43) << 8, std::bit_cast<uint32_t>(-136.0f));  // and y
    EXPECT_EQ(quad.Register(kCmdOffsetX) >> 4, 1808u);
    EXPECT_EQ(quad.Register(kCmdOffsetY) >> 4, 1912u);

    // Every corner through world, view, projection and viewport, less the offset.
    std::vector<std::pair<float, float>> corners;
    // A vertex takes 32 bytes, and its position is the last three floats, from byte 20.
    for (uint32_t v = 0; v < 4; ++v) {
        float p[3];
        std::memcpy(p, quad.vertices.data() + v * 32 + 20, sizeof p);
        float w[3], e[3], clip[4];
        for (int c = 0; c < 3; ++c) w[c] = p[0] * world[c] + p[1] * world[3 + c] + p[2] * world[6 + c] + world[9 + c];
        for (int c = 0; c < 3; ++c) e[c] = w[0] * viewRows[c] + w[1] * viewRows[3 + c] + w[2] * viewRows[6 + c] + viewRows[9 + c];
        for (int c = 0; c < 4; ++c) {
            clip[c] = e[0] * quad.projection[c] + e[1] * quad.projection[4 + c] + e[2] * quad.projection[8 + c] +
                      quad.projection[12 + c];
        }
        // The left edge is 10 - 50 = -40 units, which gives 2048 - 40 - 1808 = 200. The top edge
        // is 20 + 25 = 45, which gives 2048 - 45 - 1912 = 91. The plane's position is therefore
        // its centre.
        corners.emplace_back(2048.0f + 240.0f * clip[0] / clip[3] - 1808.0f,
                             2048.0f - 136.0f * clip[1] / clip[3] - 1912.0f);
    }
    // Sorted by x, then y, so the order of the corners in the strip does not matter.
    std::sort(corners.begin(), corners.end());
    const std::pair<float, float> expected[] = {{200, 91}, {200, 141}, {300, 91}, {300, 141}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(corners[i].first, expected[i].first, 1e-3f) << i;
        EXPECT_NEAR(corners[i].second, expected[i].second, 1e-3f) << i;
    }
}
