// Render parameters and the plane and frame primitives: parameter ids and change flags, the
// state Apply writes, geometry, and what the engine is asked to draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>

#include "DrawListFixture.h"
#include "graphics/Gu.h"
#include "graphics/Gum.h"
#include "hux/Prim.h"
#include "hux/RenderParam.h"
#include "hux/Widget.h"

namespace {

// The words a call writes into the current list.
std::vector<uint32_t> Written(const std::function<void()>& call) {
    // The words are whatever lies between the list cursor before and after the call. A list must
    // therefore be open, and the call must not start another one, or the two pointers would not
    // bound one range.
    auto* from = static_cast<uint32_t*>(qorGuGetListCursor(nullptr));
    call();
    auto* to = static_cast<uint32_t*>(qorGuGetListCursor(nullptr));
    return std::vector<uint32_t>(from, to);
}

// A widget without parent whose transform has just been set: its change word is non-zero.
struct ChangedWidget {
    // The struct owns the widget through a raw pointer and has no copy handling, so a copy would
    // delete the widget twice. Keep it as a local that outlives the draw calls using Get().
    ChangedWidget() : widget(new PhWidget(nullptr, nullptr)) {
        widget->InvalidateTransform(PhWidgetDirty::kLocal);
    }
    ~ChangedWidget() { delete widget; }
    const PhWidget* Get() const { return widget; }
    PhWidget* widget;
};

// Each prim made here gets the address of the same m_param, so a render parameter set through one
// prim stays in force for the rest of that test. The prims must be destroyed before the fixture
// goes away.
class PrimTest : public DrawListFixture {
protected:
    template <class T>
    T* Make() {
        return new T(&m_param);
    }
    template <class T>
    void Destroy(T* prim) {
        delete prim;
    }
    RenderParam m_param;
    // Handed to Draw as the outer colour. Being all ones, it leaves the expected register values
    // to follow from the prim's own colour and alpha.
    Vector4 m_white{1.0f, 1.0f, 1.0f, 1.0f};
};

TEST(RenderParamTest, DefaultsAndMaskedSetters) {
    RenderParam p;
    int v = -5;
    // Ids 7, 8 and 9 share the word m_filter: the low byte, the second byte and the upper half.
    // The defaults 0x40, 1 and 0x0111 thus pack to 0x01110140, the value checked on the default
    // object below.
    const std::pair<int, int> defaults[] = {{9, 0x0111}, {7, 0x40}, {8, 1}, {1, 0}, {6, 1}};
    for (auto [id, expected] : defaults) {
        ASSERT_EQ(p.GetParamInt(id, &v), 0);
        EXPECT_EQ(v, expected) << id;
    }
    EXPECT_EQ(p.GetParamInt(12, &v), -1);
    v = -5;
    // Id 3 is accepted but has no value to give: the call succeeds and leaves the output alone,
    // which the -5 put in beforehand makes visible. Id 12, by contrast, is refused.
    EXPECT_EQ(p.GetParamInt(3, &v), 0);
    EXPECT_EQ(v, -5);
    EXPECT_EQ(p.SetParamInt(4, 7), 0);
    EXPECT_EQ(p.SetParamInt(12, 7), -1);
    EXPECT_EQ(p.SetParamFloat(6, 1.0f), -1);
    // Out-of-range values stay in their own field.
    p.SetParamInt(1, 0x123);
    p.SetParamInt(6, 0x12345);
    p.SetParamInt(7, 0x1FF);
    p.SetParamInt(8, 0x102);
    p.SetParamInt(9, 0x10200);
    // Of 0x123 only the 3 survives, placed at bit 16; the higher digits must not spill into
    // neighbouring mode bits.
    EXPECT_EQ(p.m_mode, 0x30000u);
    EXPECT_EQ(p.m_blend, 0x2345u);
    // 0x1FF keeps 0xFF in the low byte, 0x102 keeps 0x02 in the second byte and 0x10200 keeps
    // 0x0200 in the upper half. The three setters leave one another's bits alone.
    EXPECT_EQ(p.m_filter, 0x020002FFu);
    EXPECT_EQ(qorHuxGetDefaultRenderParam()->m_filter, 0x01110140u);
    EXPECT_NE(qorHuxGetDefaultRenderParam(), qorHuxGetAdditiveRenderParam());
}

TEST_F(PrimTest, ApplyWritesTheStateOfTheTables) {
    struct Case {
        uint32_t mode;
        uint32_t blend;
        uint32_t filter;
        int globalDefault;
        std::function<void()> expected;
    };
    // In the filter column the third hex digit picks the base of the first TexFilter argument (0
    // gives 4, 1 gives 6, 2 gives 0), the middle digit is added to it and the last digit is the
    // second argument. So 0x0210 gives 0 + 1 and 0, that is TexFilter(1, 0). Blend 10 takes the
    // global default; if that is 10 as well, the functions of blend 1 are used.
    const Case cases[] = {
        {1, 1, 0x0111, 9, [] { qorGuTexFilter(7, 1); qorGuTexFunc(1, 1); qorGuBlendFunc(0, 2, 3, 0, 0); qorGuTexWrap(0, 0); qorGuDisable(5); }},
        {0x10, 10, 0x0200, 9, [] { qorGuTexFilter(0, 0); qorGuTexFunc(0, 0); qorGuBlendFunc(2, 1, 10, 0, 0xFFFFFFFF); qorGuTexWrap(0, 0); qorGuDisable(5); }},
        {0x1100, 10, 0x0011, 10, [] { qorGuTexFilter(5, 1); qorGuTexFunc(0, 1); qorGuBlendFunc(0, 2, 3, 0, 0); qorGuTexWrap(1, 0); qorGuDisable(5); }},
        {0x10100, 2, 0x0100, 9, [] { qorGuTexFilter(6, 0); qorGuTexFunc(0, 1); qorGuBlendFunc(0, 2, 10, 0, 0xFFFFFFFF); qorGuFrontFace(0); qorGuEnable(5); }},
        {0x26100, 7, 0x0000, 9, [] { qorGuTexFilter(4, 0); qorGuTexFunc(0, 1); qorGuBlendFunc(0, 10, 0, 0, 0); qorGuTexWrap(1, 1); qorGuFrontFace(1); qorGuEnable(5); }},
        {0x2100, 3, 0x0210, 9, [] { qorGuTexFilter(1, 0); qorGuTexFunc(0, 1); qorGuBlendFunc(2, 2, 10, 0, 0xFFFFFFFF); qorGuTexWrap(0, 1); qorGuDisable(5); }},
    };
    for (const Case& c : cases) {
        RenderParam p;
        p.m_mode = c.mode;
        p.m_blend = c.blend;
        // The column holds only the upper half of m_filter, so the fields of ids 7 and 8 are zero
        // in these cases.
        p.m_filter = c.filter << 16;
        // The default blend mode is global and outlives the test, so the value returned by the
        // setter is put back after each case. The check after the loop relies on this: setting 9
        // must report 9 as the previous value.
        int previous = qorHuxSetDefaultBlendMode(c.globalDefault);
        // Both sides are recorded as raw list words, so the order of the Gu calls counts as much
        // as their arguments. Reordering the calls in Apply means reordering the expected ones
        // too.
        EXPECT_EQ(Written([&] { p.Apply(); }), Written(c.expected)) << std::hex << c.mode;
        qorHuxSetDefaultBlendMode(previous);
    }
    EXPECT_EQ(qorHuxSetDefaultBlendMode(9), 9);
}

TEST_F(PrimTest, PlaneParametersAndChangeFlags) {
    PhPlanePrim* plane = Make<PhPlanePrim>();
    // A new prim has every change bit set, so its first update builds everything. The word is
    // cleared here so that the flags raised by single setters can be told apart.
    EXPECT_EQ(plane->m_change, 0xFFFFFFFFu);
    plane->m_change = 0;
    Vector4 v{1, 2, 3, 4};
    EXPECT_EQ(plane->SetParamVector(16, &v), 0);
    EXPECT_EQ(plane->m_change, PrimChange::kPosition);
    EXPECT_EQ(plane->SetParamVector(18, &v), 0);
    EXPECT_EQ(plane->SetParamInt(24, 5), 0);
    // The rotation wraps to the four quarter turns: 5 is stored as 1.
    EXPECT_EQ(plane->m_rotation, 1);
    // Setters add their bits to the change word and never drop earlier ones, so the position bit
    // is still there after size and rotation were set.
    EXPECT_EQ(plane->m_change, PrimChange::kPosition | PrimChange::kSize | PrimChange::kAnchor | PrimChange::kSizeFromTexture);
    EXPECT_EQ(plane->SetParamVector(21, &v), 0);
    Vector4 out;
    // Id 21 covers only the offset half of the vector that id 23 returns whole. The 3 passed as z
    // is not stored: reading id 21 gives z as 0, and id 23 still shows a scale of 1.
    EXPECT_EQ(plane->GetParamVector(21, &out), 0);
    EXPECT_EQ(out.x, 1.0f);
    EXPECT_EQ(out.z, 0.0f);
    EXPECT_EQ(plane->GetParamVector(23, &out), 0);
    EXPECT_EQ(out.z, 1.0f);   // scale untouched
    // Wrong kinds and unknown ids.
    EXPECT_EQ(plane->SetParamInt(16, 1), -1);
    EXPECT_EQ(plane->SetParamVector(17, &v), -1);
    EXPECT_EQ(plane->SetParamInt(26, 1), -1);
    EXPECT_EQ(plane->SetParamFloat(13, 1.0f), -1);
    EXPECT_EQ(plane->SetParamByte(13, 0), 0);
    EXPECT_EQ(plane->m_visible, 0);
    // Ids up to 12 are the render parameters'.
    EXPECT_EQ(plane->SetParamInt(6, 3), 0);
    // The value lands in the shared RenderParam and not in the plane. Id 12 is passed on in the
    // same way and refused there.
    EXPECT_EQ(m_param.m_blend, 3u);
    EXPECT_EQ(plane->SetParamInt(12, 3), -1);
    Destroy(plane);
}

TEST_F(PrimTest, PlaneGeometry) {
    PhPlanePrim* plane = Make<PhPlanePrim>();
    Vector4 size{100, 50, 1, 1};
    plane->SetParamVector(18, &size);
    plane->SetParamInt(24, 1);
    // UpdateGeometry works on the current Gum matrix, so each call stands between a push and a pop
    // to leave the matrix stack as it was.
    qorGumPushMatrix();
    plane->UpdateGeometry(nullptr);
    qorGumPopMatrix();
    // One quarter turn swaps the sides: a plane of 100 x 50 is scaled by 50 in x and 100 in y.
    EXPECT_FLOAT_EQ(plane->m_model.m[0].x, 50.0f);
    EXPECT_FLOAT_EQ(plane->m_model.m[1].y, 100.0f);
    EXPECT_EQ(plane->m_change & PrimChange::kGeometry, 0u);

    Vector4 small{10, 20, 1, 1};
    plane->SetParamVector(18, &small);
    plane->SetParamInt(24, 0);
    plane->SetParamInt(14, 0x21);
    qorGumPushMatrix();
    plane->UpdateGeometry(nullptr);
    qorGumPopMatrix();
    // With id 14 at 0x21 the centre lies half the size away from the position: 10 / 2 = 5 and 20 /
    // 2 = 10.
    EXPECT_FLOAT_EQ(plane->m_model.m[3].x, 5.0f);
    EXPECT_FLOAT_EQ(plane->m_model.m[3].y, 10.0f);
    EXPECT_FLOAT_EQ(plane->m_model.m[3].z, 0.0f);
    // Without changes the stored matrix is loaded; the widget's change bits force a rebuild.
    plane->m_position = {7, 0, 0, 1};
    qorGumPushMatrix();
    plane->UpdateGeometry(nullptr);
    qorGumPopMatrix();
    EXPECT_FLOAT_EQ(plane->m_model.m[3].x, 5.0f);
    ChangedWidget widget;
    qorGumPushMatrix();
    plane->UpdateGeometry(widget.Get());
    qorGumPopMatrix();
    // The assignment to m_position bypassed the setter and raised no flag, which is why the update
    // before this one still gave 5. The rebuild now picks it up: 7 + 5 = 12.
    EXPECT_FLOAT_EQ(plane->m_model.m[3].x, 12.0f);
    Destroy(plane);
}

TEST_F(PrimTest, TransparentPlaneIsSkippedAndKeepsTheChange) {
    PhPlanePrim* plane = Make<PhPlanePrim>();
    plane->m_change = 0;
    plane->SetParamFloat(20, 0.02f);
    ChangedWidget widget;
    EXPECT_EQ(Written([&] { EXPECT_EQ(plane->Draw(widget.Get(), &m_white), 1); }).size(), 0u);
    // The skipped draw must record the widget's change in the plane. If it were lost, the plane
    // would later load its stale stored matrix when it becomes visible again.
    EXPECT_EQ(plane->m_change, PrimChange::kGeometry);
    Destroy(plane);
}

// The strip drawn for each rotation: texture coordinates turn, positions stay.
TEST_F(PrimTest, PlaneDrawsItsStripInEveryRotation) {
    // One row per rotation, in strip order: top left, bottom left, top right, bottom right. In row
    // 1 the top left vertex takes (0, 1), the picture's lower left corner, so the picture turns
    // clockwise.
    static constexpr float kUv[4][4][2] = {
        {{0, 0}, {0, 1}, {1, 0}, {1, 1}},
        {{0, 1}, {1, 1}, {0, 0}, {1, 0}},
        {{1, 1}, {1, 0}, {0, 1}, {0, 0}},
        {{1, 0}, {0, 0}, {1, 1}, {0, 1}},
    };
    // A unit square around the origin; the plane's size enters through the model matrix and not
    // through the vertices.
    static constexpr float kPos[4][2] = {{-0.5f, 0.5f}, {-0.5f, -0.5f}, {0.5f, 0.5f}, {0.5f, -0.5f}};
    PhPlanePrim* plane = Make<PhPlanePrim>();
    Vector4 colour{2.0f, 0.5f, -1.0f, 1.0f};  // out of range: clamped per component
    plane->SetParamVector(19, &colour);
    for (int r = 0; r < 4; ++r) {
        plane->SetParamInt(24, r);
        std::vector<uint32_t> words = Written([&] { EXPECT_EQ(plane->Draw(nullptr, &m_white), 0); });
        // Red sits in the lowest byte. Red 2.0 is clamped to 0xFF, green 0.5 * 255 = 127.5 is cut
        // to 0x7F and blue -1.0 is clamped to 0, giving 0x007FFF.
        EXPECT_NE(std::find(words.begin(), words.end(), (0x55u << 24) | 0x007FFFu), words.end());
        EXPECT_NE(std::find(words.begin(), words.end(), (0x58u << 24) | 0xFFu), words.end());
    }
    FinishList();
    std::vector<GeTrace::Draw> draws = GeTrace::Draws();
    ASSERT_EQ(draws.size(), 4u);
    for (int r = 0; r < 4; ++r) {
        const GeTrace::Draw& d = draws[r];
        EXPECT_EQ(d.command, 0x04u);
        EXPECT_EQ(d.primitive, 4u);
        EXPECT_EQ(d.vertexType, 0x1E3u);
        ASSERT_EQ(d.vertices.size(), 4u * sizeof(PrimVertex));
        for (int i = 0; i < 4; ++i) {
            PrimVertex v;
            std::memcpy(&v, d.vertices.data() + i * sizeof(v), sizeof(v));
            EXPECT_EQ(v.u, kUv[r][i][0]) << r << " " << i;
            EXPECT_EQ(v.v, kUv[r][i][1]) << r << " " << i;
            EXPECT_EQ(v.x, kPos[i][0]);
            EXPECT_EQ(v.y, kPos[i][1]);
            EXPECT_EQ(v.nz, 1.0f);
        }
    }
    StartList();
    Destroy(plane);
}

TEST_F(PrimTest, LargeTextureDrawsAPatch) {
    PhPlanePrim* plane = Make<PhPlanePrim>();
    for (auto [w, h, patch] : {std::tuple{256, 64, true}, std::tuple{127, 127, false}}) {
        plane->m_texture = new Surface(static_cast<int16_t>(w), static_cast<int16_t>(h), 3, 0, false, 1, nullptr, 0);
        // Drops the draws of the pass before, so that exactly one is left to check.
        GeTrace::Clear();
        std::vector<uint32_t> words = Written([&] { plane->Draw(nullptr, &m_white); });
        // The divisions are the sides in steps of 64 texels: 256 / 64 = 4 in the low byte and 64 /
        // 64 = 1 in the next, hence 0x0104.
        bool divided = std::find(words.begin(), words.end(), (0x36u << 24) | 0x0104u) != words.end();
        EXPECT_EQ(divided, patch) << w;
        FinishList();
        std::vector<GeTrace::Draw> draws = GeTrace::Draws();
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].command, patch ? 0x05u : 0x04u);
        EXPECT_EQ(draws[0].vertexType, patch ? 0x183u : 0x1E3u);
        StartList();
    }
    plane->m_texture = nullptr;
    Destroy(plane);
}

// The Bezier grid drawn for each rotation: positions turn a quarter clockwise per step,
// texture coordinates stay.
TEST_F(PrimTest, PatchGridTurnsWithTheRotation) {
    // Mirrors the vertex the patch is drawn with: five floats, texture coordinates first. Field
    // order and size must match, since the traced bytes are copied straight into it.
    struct GridVertex {
        float u, v, x, y, z;
    };
    static constexpr float kC[4] = {0.0f, 0.25f, 0.75f, 1.0f};
    PhPlanePrim* plane = Make<PhPlanePrim>();
    plane->m_texture = new Surface(256, 128, 3, 0, false, 1, nullptr, 0);
    for (int r = 0; r < 4; ++r) {
        plane->SetParamInt(24, r);
        EXPECT_EQ(plane->Draw(nullptr, &m_white), 0);
    }
    std::vector<GeTrace::Draw> draws = TakeDraws();
    ASSERT_EQ(draws.size(), 4u);
    for (int r = 0; r < 4; ++r) {
        const GeTrace::Draw& d = draws[r];
        EXPECT_EQ(d.command, 0x05u);
        EXPECT_EQ(d.vertexType, 0x183u);
        EXPECT_EQ(d.Register(0x36), 4u | 2u << 8);  // steps of 64 texels
        ASSERT_EQ(d.count, 16u);
        ASSERT_EQ(d.vertices.size(), 16 * sizeof(GridVertex));
        for (int j = 0; j < 4; ++j) {
            for (int i = 0; i < 4; ++i) {
                GridVertex g;
                std::memcpy(&g, d.vertices.data() + (j * 4 + i) * sizeof(g), sizeof(g));
                const float x0 = kC[i] - 0.5f, y0 = 0.5f - kC[j];
                // Each step maps (x, y) to (y, -x), so the top left point (-0.5, 0.5) goes to
                // (0.5, 0.5), the top right. All values are exact binary fractions, so the checks
                // below can compare for equality.
                const float turned[4][2] = {{x0, y0}, {y0, -x0}, {-x0, -y0}, {-y0, x0}};
                SCOPED_TRACE(::testing::Message() << "rotation " << r << " point " << j * 4 + i);
                EXPECT_EQ(g.u, kC[i]);
                EXPECT_EQ(g.v, kC[j]);
                EXPECT_EQ(g.x, turned[r][0]);
                EXPECT_EQ(g.y, turned[r][1]);
                EXPECT_EQ(g.z, 0.0f);
            }
        }
    }
    plane->m_texture = nullptr;
    Destroy(plane);
}

// Blend modes that add or subtract (3, 9, and 10 whatever it stands for) draw with colour and
// alpha premultiplied by alpha; the others with the colour as it is.
TEST_F(PrimTest, AdditiveBlendModesPremultiplyTheColour) {
    PhPlanePrim* plane = Make<PhPlanePrim>();
    Vector4 colour{1.0f, 0.5f, 0.25f, 1.0f};
    plane->SetParamVector(19, &colour);
    plane->SetParamFloat(20, 0.5f);
    struct Case {
        int mode;
        int globalDefault;
        uint32_t rgb, alpha;
    };
    // With alpha 0.5 the plain colour is 0xFF, 0x7F, 0x3F from red to blue. Premultiplied, it
    // halves to 0x7F, 0x3F, 0x1F, and alpha becomes 0.5 * 0.5 = 0.25, or 0x3F. The rows {10, 2}
    // and {7, 3} show that the mode itself decides, not the global default.
    const Case cases[] = {
        {3, 9, 0x1F3F7F, 0x3F},  {9, 9, 0x1F3F7F, 0x3F}, {10, 2, 0x1F3F7F, 0x3F},
        {2, 9, 0x3F7FFF, 0x7F},  {1, 9, 0x3F7FFF, 0x7F}, {7, 3, 0x3F7FFF, 0x7F},
    };
    for (const Case& c : cases) {
        m_param.m_blend = static_cast<uint32_t>(c.mode);
        int previous = qorHuxSetDefaultBlendMode(c.globalDefault);
        EXPECT_EQ(plane->Draw(nullptr, &m_white), 0);
        qorHuxSetDefaultBlendMode(previous);
    }
    std::vector<GeTrace::Draw> draws = TakeDraws();
    ASSERT_EQ(draws.size(), std::size(cases));
    for (size_t i = 0; i < draws.size(); ++i) {
        SCOPED_TRACE(cases[i].mode);
        EXPECT_EQ(draws[i].Register(0x55), cases[i].rgb);
        EXPECT_EQ(draws[i].Register(0x56), cases[i].rgb);
        EXPECT_EQ(draws[i].Register(0x58), cases[i].alpha);
    }
    Destroy(plane);
}

// Texturing is enabled only after the texture is bound, and off for a plane without one.
TEST_F(PrimTest, TextureIsEnabledAfterItIsBound) {
    PhPlanePrim* plane = Make<PhPlanePrim>();
    plane->m_texture = new Surface(64, 32, 3, 0, false, 1, nullptr, 0);
    std::vector<uint32_t> words = Written([&] { EXPECT_EQ(plane->Draw(nullptr, &m_white), 0); });
    auto enable = std::find(words.begin(), words.end(), 0x1E000001u);
    auto image = std::find_if(words.begin(), words.end(), [](uint32_t w) { return w >> 24 == 0xA0; });
    ASSERT_NE(enable, words.end());
    ASSERT_NE(image, words.end());
    // Both searches find the first match, so the comparison is between the first enabling word and
    // the first word of command 0xA0.
    EXPECT_GT(enable - words.begin(), image - words.begin());
    plane->m_texture = nullptr;
    EXPECT_EQ(plane->Draw(nullptr, &m_white), 0);
    std::vector<GeTrace::Draw> draws = TakeDraws();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].Register(0x1E), 1u);
    // The register holds the sides as powers of two: 64 is 2^6 in the low byte and 32 is 2^5 in
    // the next.
    EXPECT_EQ(draws[0].Register(0xB8), 6u | 5u << 8);
    EXPECT_EQ(draws[1].Register(0x1E), 0u);
    Destroy(plane);
}

TEST_F(PrimTest, DrawSpriteDrawsTheTextureAtTheTopLeftCorner) {
    struct SpriteVertex {
        uint16_t u, v, x, y, z;
    };
    PhPlanePrim* plane = Make<PhPlanePrim>();
    // Without a texture nothing is drawn and texturing is off.
    EXPECT_EQ(plane->DrawSprite(nullptr, 480, 272, &m_white), -1);
    EXPECT_EQ(qorGuGetStatus(9), 0);
    plane->m_texture = new Surface(64, 32, 3, 0, false, 1, nullptr, 0);
    Vector4 position{10, 20, 3, 1};
    Vector4 size{40, 30, 1, 1};
    Vector4 uv{0.5f, 0.25f, 0.5f, 0.5f};  // offset u, v; scale u, v
    plane->SetParamVector(16, &position);
    plane->SetParamVector(18, &size);
    plane->SetParamVector(23, &uv);
    EXPECT_EQ(plane->DrawSprite(nullptr, 480, 272, &m_white), 0);
    plane->SetParamFloat(20, 0.02f);
    EXPECT_EQ(plane->DrawSprite(nullptr, 480, 272, &m_white), 1);
    std::vector<GeTrace::Draw> draws = TakeDraws();
    // Three calls leave one draw: the one without a texture returned -1 and the nearly transparent
    // one returned 1, and neither reached the engine.
    ASSERT_EQ(draws.size(), 1u);
    const GeTrace::Draw& d = draws[0];
    EXPECT_EQ(d.primitive, 6u);
    EXPECT_EQ(d.vertexType, 0x800102u);
    EXPECT_EQ(d.Register(0x1E), 1u);
    ASSERT_EQ(d.vertices.size(), 2 * sizeof(SpriteVertex));
    SpriteVertex v[2];
    std::memcpy(v, d.vertices.data(), sizeof v);
    // Top-left corner (-10, 35, 3) in a y-up world, moved to the viewport's centre (240, 136)
    // with y down; the texture window starts at (32, 8) and is 32 x 16 texels.
    EXPECT_EQ(v[0].x, 230);
    EXPECT_EQ(v[0].y, 101);
    EXPECT_EQ(v[0].z, 3);
    EXPECT_EQ(v[0].u, 32);
    EXPECT_EQ(v[0].v, 8);
    // The second vertex is the opposite corner: 230 + 40 = 270 across and 101 + 30 = 131 down. Its
    // texture coordinates are the window's start plus its size, 32 + 32 and 8 + 16.
    EXPECT_EQ(v[1].x, 270);
    EXPECT_EQ(v[1].y, 131);
    EXPECT_EQ(v[1].u, 64);
    EXPECT_EQ(v[1].v, 24);
    plane->m_texture = nullptr;
    Destroy(plane);
}

TEST_F(PrimTest, FrameCornersAndUv) {
    PhFramePrim* frame = Make<PhFramePrim>();
    int edge = 0;
    EXPECT_EQ(frame->GetParamInt(26, &edge), 0);
    EXPECT_EQ(edge, 3);
    frame->m_texture = new Surface(90, 90, 3, 0, false, 1, nullptr, 0);
    Vector4 size{30, 30, 1, 1};
    frame->SetParamVector(18, &size);
    qorGumPushMatrix();
    frame->UpdateGeometry(nullptr);
    qorGumPopMatrix();
    // Corners of 15: half the size wins over a third of the texture.
    EXPECT_EQ(frame->m_strips[0][2].x, 0.0f);
    EXPECT_EQ(frame->m_strips[0][0].x, -15.0f);
    EXPECT_EQ(frame->m_strips[0][1].y, 0.0f);
    // Shrinking the corners does not change the part of the texture they show: the cuts stay at
    // one and two thirds.
    EXPECT_FLOAT_EQ(frame->m_strips[0][2].u, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(frame->m_strips[1][1].v, 2.0f / 3.0f);
    frame->m_change = 0;
    EXPECT_EQ(frame->SetParamInt(26, 0), 0);
    EXPECT_EQ(frame->m_change, PrimChange::kEdgeMode);
    qorGumPushMatrix();
    frame->UpdateGeometry(nullptr);
    qorGumPopMatrix();
    // In edge mode 0 the corners have no extent. The middle part spans the whole size from -15 to
    // 15 and the whole texture from 0 to 1, while the border strips collapse onto its edges.
    EXPECT_EQ(frame->m_strips[0][4].x, 15.0f);
    EXPECT_EQ(frame->m_strips[0][1].y, 15.0f);
    EXPECT_EQ(frame->m_strips[1][1].y, -15.0f);
    EXPECT_EQ(frame->m_strips[0][2].u, 0.0f);
    EXPECT_EQ(frame->m_strips[0][4].u, 1.0f);
    EXPECT_EQ(frame->m_strips[1][1].v, 1.0f);
    EXPECT_EQ(frame->m_strips[2][0].v, 1.0f);
    // The matrix only moves the strips.
    EXPECT_FLOAT_EQ(frame->m_model.m[0].x, 1.0f);
    frame->m_texture = nullptr;
    Destroy(frame);
}

TEST_F(PrimTest, FrameDrawsThreeStrips) {
    PhFramePrim* frame = Make<PhFramePrim>();
    Vector4 size{40, 20, 1, 1};
    frame->SetParamVector(18, &size);
    for (int r = 0; r < 4; ++r) {
        frame->SetParamInt(24, r);
        EXPECT_EQ(frame->Draw(nullptr, &m_white), 0);
    }
    FinishList();
    std::vector<GeTrace::Draw> draws = GeTrace::Draws();
    ASSERT_EQ(draws.size(), 12u);
    for (size_t i = 0; i < draws.size(); ++i) {
        EXPECT_EQ(draws[i].vertexType, 0x1E3u);
        EXPECT_EQ(draws[i].count, 8u);
        ASSERT_EQ(draws[i].vertices.size(), sizeof(frame->m_strips[0]));
        // Each rotation adds three consecutive strips, so the draw index divided by 3 gives the
        // rotation.
        int r = static_cast<int>(i / 3);
        PrimVertex last;
        std::memcpy(&last, draws[i].vertices.data() + 7 * sizeof(PrimVertex), sizeof(last));
        // The last vertex lies on the right edge, at half the width. The 40 x 20 frame gives 20,
        // and 10 for odd rotations, where the sides swap.
        float hx = (r & 1) ? 10.0f : 20.0f;
        EXPECT_EQ(last.x, hx) << i;
    }
    StartList();
    Destroy(frame);
}

}  // namespace
