// The image widget and its two draw objects: parameter routing to the plane or the frame, the
// plane mode and the default blend mode it switches, texture references, and what a drawn plane
// asks of the engine.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "hux/Plane.h"
#include "tests/graphics/DrawListFixture.h"

namespace planetest {

constexpr uint32_t kCmdBlend = 0xDF;
// Blend words of the default blend modes 1, 3 and 9 (operation, destination, source factors).
constexpr uint32_t kBlendRow1 = 0x032;
constexpr uint32_t kBlendRow3 = 0x2A2;
constexpr uint32_t kBlendRow9 = 0x2A1;

class PlaneTest : public DrawListFixture {
protected:
    void SetUp() override {
        DrawListFixture::SetUp();
        m_savedBlendMode = qorHuxSetDefaultBlendMode(1);
    }
    void TearDown() override {
        qorHuxSetDefaultBlendMode(m_savedBlendMode);
        DrawListFixture::TearDown();
    }

    static SurfaceRef Texture(int16_t width, int16_t height) {
        return SurfaceRef(new Surface(width, height, 3, 0, false, 1, nullptr, 0));
    }

    int m_savedBlendMode = 0;
};

PhPlaneDraw* PlaneDrawOf(PhPlane* plane) { return static_cast<PhPlaneDraw*>(plane->DrawObject()); }


TEST_F(PlaneTest, NewPlaneTakesStateEventsAndReadsItsModeOnlyThroughItsOwnSlot) {
    auto* plane = new PhPlane(nullptr, nullptr);
    EXPECT_TRUE(plane->IsKindOf(PhPlane::StaticTypeName()));
    EXPECT_TRUE(plane->IsKindOf(PhWidget::StaticTypeName()));
    EXPECT_FALSE(plane->IsKindOf(PhScene::StaticTypeName()));
    EXPECT_STREQ(plane->GetTypeName(), "PhPlane");
    EXPECT_EQ(plane->m_categories & PhCategory::kFocusable, PhCategory::kState);

    PhPlaneDraw* draw = PlaneDrawOf(plane);
    EXPECT_EQ(draw->Owner(), plane);
    EXPECT_EQ(draw->Plane()->m_param, draw->Params());
    int32_t value = -7;
    EXPECT_EQ(draw->ReadPlaneMode(PlaneParam::kPlaneMode, &value), PlaneMode::kDefault);

    EXPECT_EQ(plane->SetParamInt(PlaneParam::kPlaneMode, 3), 0);
    value = -7;
    EXPECT_EQ(plane->GetParamInt(PlaneParam::kPlaneMode, &value), -1);
    EXPECT_EQ(value, -7);
    EXPECT_EQ(draw->ReadPlaneMode(PlaneParam::kPlaneMode, &value), 3);
    // Other ids read the render parameters.
    EXPECT_EQ(draw->ReadPlaneMode(RenderParamId::kBlendMode, &value), 0);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(draw->ReadPlaneMode(PrimParam::kAnchor, &value), -1);
    // Only the public setter takes the mode; the element form routes it to the plane.
    EXPECT_EQ(plane->SetElementParamInt(0, PlaneParam::kPlaneMode, 9), -1);
    EXPECT_EQ(draw->PlaneModeValue(), 3);
    delete plane;
}

// The same calls through a plane with each draw object: ids 13 to 26 reach the primitive, the
// rest the render parameters; the getters the base keeps answer from the render parameters.
TEST_F(PlaneTest, ParametersRouteToThePlaneOrTheFrame) {
    struct Kind {
        const char* name;
        std::function<PhDrawObject*()> make;
        std::function<PhPlanePrim*(PhDrawObject*)> prim;
        bool frame;
    };
    const Kind kinds[] = {
        {"plane", [] { return new PhPlaneDraw; }, [](PhDrawObject* d) { return static_cast<PhPlaneDraw*>(d)->Plane(); },
         false},
        {"frame", [] { return new PhFramePlaneDraw; },
         [](PhDrawObject* d) -> PhPlanePrim* { return static_cast<PhFramePlaneDraw*>(d)->Frame(); }, true},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        PhDrawObject* draw = kind.make();
        auto* plane = new PhPlane(nullptr, draw);
        ASSERT_EQ(plane->DrawObject(), draw);
        EXPECT_EQ(draw->Owner(), plane);
        PhPlanePrim* prim = kind.prim(draw);

        // Edge mode: the frame's alone; the plane primitive has none.
        EXPECT_EQ(plane->SetParamInt(PrimParam::kEdgeMode, 1), kind.frame ? 0 : -1);
        EXPECT_EQ(prim->m_edgeMode, kind.frame ? 1u : 0u);
        EXPECT_EQ(plane->SetElementParamInt(0, PrimParam::kEdgeMode, 2), kind.frame ? 0 : -1);
        EXPECT_EQ(plane->SetParamInt(PlaneParam::kPlaneMode, 3), kind.frame ? -1 : 0);

        int32_t i = 0;
        EXPECT_EQ(plane->SetParamInt(RenderParamId::kBlendMode, 2), 0);
        EXPECT_EQ(plane->GetParamInt(RenderParamId::kBlendMode, &i), 0);
        EXPECT_EQ(i, 2);
        EXPECT_EQ(plane->SetElementParamInt(1, RenderParamId::kBlendMode, 7), -1);
        EXPECT_EQ(plane->SetParamInt(27, 1), -1);
        EXPECT_EQ(plane->SetParamInt(PrimParam::kRotation, 1), 0);
        EXPECT_EQ(prim->m_rotation, 1);
        EXPECT_EQ(plane->GetParamInt(PrimParam::kRotation, &i), -1);

        EXPECT_EQ(plane->SetParamByte(PrimParam::kVisible, 0), 0);
        EXPECT_EQ(prim->m_visible, 0);
        EXPECT_EQ(plane->SetParamFloat(PrimParam::kOpacity, 0.25f), 0);
        EXPECT_EQ(prim->m_opacity, 0.25f);
        float f = 0.0f;
        EXPECT_EQ(plane->GetParamFloat(PrimParam::kOpacity, &f), -1);

        const Vector4 position{5, 6, 7, 1};
        EXPECT_EQ(plane->SetParamVector(PrimParam::kPosition, &position), 0);
        Vector4 read{};
        // The plane draw object reads its vectors from the plane; the frame's keeps the base's.
        EXPECT_EQ(plane->GetParamVector(PrimParam::kPosition, &read), kind.frame ? -1 : 0);
        if (!kind.frame) {
            EXPECT_EQ(std::memcmp(&read, &position, sizeof read), 0);
        }
        EXPECT_EQ(plane->GetParamVector(RenderParamId::kBlendMode, &read), -1);

        const Vector4 size{40, 30, 1, 1};
        EXPECT_EQ(plane->SetSize(&size), 0);
        EXPECT_EQ(prim->m_size.x, 40.0f);
        EXPECT_EQ(prim->m_size.y, 30.0f);
        delete plane;
    }
}

TEST_F(PlaneTest, TextureReferencesAreTakenOnceAndReleasedOnce) {
    SurfaceRef first = Texture(8, 8);
    SurfaceRef second = Texture(16, 8);
    auto* plane = new PhPlane(nullptr, nullptr);
    PhPlanePrim* prim = PlaneDrawOf(plane)->Plane();
    prim->m_change = 0;
    EXPECT_EQ(plane->SetTexture(first, 3), 0);  // any element is the plane's texture
    EXPECT_EQ(prim->m_texture.Get(), first.Get());
    EXPECT_EQ(prim->m_change, PrimChange::kSizeFromTexture);
    EXPECT_EQ(first->m_refCount, 2);
    {
        SurfaceRef out;
        EXPECT_EQ(plane->GetTexture(&out, 5), 1);
        EXPECT_EQ(out.Get(), first.Get());
        EXPECT_EQ(first->m_refCount, 3);
    }
    EXPECT_EQ(plane->SetTexture(second, 0), 0);
    EXPECT_EQ(plane->SetTexture(second, 0), 0);
    EXPECT_EQ(first->m_refCount, 1);
    EXPECT_EQ(second->m_refCount, 2);
    delete plane;
    EXPECT_EQ(second->m_refCount, 1);

    // The frame draw object takes textures the same way but does not hand them out.
    auto* framed = new PhPlane(nullptr, new PhFramePlaneDraw);
    EXPECT_EQ(framed->SetTexture(first, 0), 0);
    EXPECT_EQ(first->m_refCount, 2);
    SurfaceRef out;
    EXPECT_EQ(framed->GetTexture(&out, 0), -1);
    EXPECT_FALSE(out);
    delete framed;
    EXPECT_EQ(first->m_refCount, 1);
}

// Modes 3 and 9 switch the default blend mode when owner colour alpha x owner alpha x plane
// colour alpha x opacity is strictly above one half; a later plane that blends in the default
// mode then draws with the switched one.
TEST_F(PlaneTest, PlaneModeSwitchesTheDefaultBlendModeAboveHalfOpacity) {
    struct Case {
        int32_t mode;
        float ownerColourAlpha, ownerAlpha, planeAlpha, opacity;
        uint8_t visible;
        int expected;        // default blend mode afterwards (1 before)
        uint32_t blendRow;   // what the following plane blends with
    };
    const Case cases[] = {
        {9, 1.0f, 0.6f, 1.0f, 1.0f, 1, 9, kBlendRow9},  {9, 1.0f, 0.5f, 1.0f, 1.0f, 1, 1, kBlendRow1},
        {3, 1.0f, 0.6f, 1.0f, 1.0f, 1, 3, kBlendRow3},  {10, 1.0f, 1.0f, 1.0f, 1.0f, 1, 1, kBlendRow1},
        {2, 1.0f, 1.0f, 1.0f, 1.0f, 1, 1, kBlendRow1},  {9, 0.6f, 1.0f, 1.0f, 1.0f, 1, 9, kBlendRow9},
        {9, 1.0f, 1.0f, 0.8f, 0.7f, 1, 9, kBlendRow9},  {9, 1.0f, 1.0f, 1.0f, 0.5f, 1, 1, kBlendRow1},
        {9, 1.0f, 1.0f, 1.0f, 1.0f, 0, 1, kBlendRow1},
    };
    SurfaceRef texture = Texture(8, 8);
    const Vector4 size{16, 16, 1, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " alpha " << c.ownerAlpha << " opacity "
                                          << c.opacity);
        qorHuxSetDefaultBlendMode(1);
        auto* plane = new PhPlane(nullptr, nullptr);
        auto* follower = new PhPlane(nullptr, nullptr);
        for (PhPlane* p : {plane, follower}) {
            p->SetTexture(texture, 0);
            p->SetSize(&size);
        }
        const Vector4 colour{1, 1, 1, c.ownerColourAlpha};
        plane->SetColor(&colour);
        plane->SetAlpha(0, c.ownerAlpha);
        const Vector4 planeColour{1, 1, 1, c.planeAlpha};
        plane->SetParamVector(PrimParam::kColour, &planeColour);
        plane->SetParamFloat(PrimParam::kOpacity, c.opacity);
        plane->SetParamByte(PrimParam::kVisible, c.visible);
        EXPECT_EQ(plane->SetParamInt(PlaneParam::kPlaneMode, c.mode), 0);
        follower->SetParamInt(RenderParamId::kBlendMode, RenderBlend::kUseDefault);
        plane->Draw();
        follower->Draw();
        EXPECT_EQ(qorHuxSetDefaultBlendMode(1), c.expected);
        const std::vector<GeTrace::Draw> draws = TakeDraws();
        ASSERT_FALSE(draws.empty());
        EXPECT_EQ(draws.back().Register(kCmdBlend), c.blendRow);
        delete plane;
        delete follower;
    }

    // Without an owner a draw object draws nothing and switches nothing.
    PhPlaneDraw ownerless;
    ownerless.SetParamInt(PlaneParam::kPlaneMode, 9);
    ownerless.SetTexture(texture, 0);
    EXPECT_EQ(ownerless.Draw(), 0);
    EXPECT_EQ(qorHuxSetDefaultBlendMode(1), 1);
    EXPECT_TRUE(TakeDraws().empty());
}

TEST_F(PlaneTest, FramePlaneDrawsItsThreeStripsFromFrameworkMemory) {
    SurfaceRef texture = Texture(12, 12);
    auto* framed = new PhPlane(nullptr, new PhFramePlaneDraw(nullptr));
    auto* draw = static_cast<PhFramePlaneDraw*>(framed->DrawObject());
    EXPECT_EQ(draw->Frame()->m_edgeMode, 3u);
    EXPECT_EQ(draw->Frame()->m_param, draw->Params());
    const Vector4 size{60, 30, 1, 1};
    framed->SetSize(&size);
    framed->SetTexture(texture, 0);
    const Vector4 red{1, 0, 0, 1};
    framed->SetColor(&red);
    framed->SetAlpha(0, 0.5f);
    framed->Draw();
    const std::vector<GeTrace::Draw> draws = TakeDraws();
    EXPECT_EQ(GeTrace::RejectedCount(), 0u);
    // Three strips of 8 vertices, read from the draw object, in the owner's colour with its
    // alpha multiplied by the owner's alpha.
    ASSERT_EQ(draws.size(), 3u);
    for (const GeTrace::Draw& d : draws) {
        EXPECT_EQ(d.vertexType, 0x1E3u);
        EXPECT_EQ(d.count, 8u);
        EXPECT_EQ(d.Register(0x55), 0x0000FFu);
        EXPECT_EQ(d.Register(0x58), 0x7Fu);
    }
    delete framed;

    PhFramePlaneDraw ownerless;
    ownerless.SetTexture(texture, 0);
    EXPECT_EQ(ownerless.Draw(), 0);
    EXPECT_TRUE(TakeDraws().empty());
}

}  // namespace planetest
