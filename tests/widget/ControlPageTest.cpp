// A page of edit controls drawn through its camera: an address entry, a clock that ticks a
// second forward every quarter of a second, and a textured model that turns a little every
// frame. A pad script edits the address (begin, roll, move to the next octet, roll back,
// decide), moves down to the clock and edits its year. Every frame goes to
// control-page/frame-NNN.png in the working folder so a person can look at it.
#include <cmath>
#include <string>
#include <vector>

#include "models/GmoModel.h"
#include "hux/Button.h"
#include "hux/Clock.h"
#include "hux/IPAddr.h"
#include "hux/Model.h"
#include "hux/Spin.h"
#include "support/GmoWriter.h"
#include "widget/PageFixture.h"
#include "widget/PhSystem.h"
#include "widget/WidgetProbe.h"

namespace {

constexpr const char* kControlPageScript =
    "8 -\n2 face1\n10 -\n2 up\n6 -\n2 up\n6 -\n2 right\n10 -\n2 down\n6 -\n2 face1\n10 -"  // the address
    "\n2 down\n6 -\n2 face1\n6 -\n2 up\n6 -\n2 face1\n30 -";                                  // the clock's year

// One bone drawing a square of two-sided triangles textured from texture 0, one unit across.
GmoWriter::Bytes ControlPageSquare() {
    using namespace GmoWriter;
    using namespace gmo;
    Data vertices;
    vertices.Floats({0, 1, -0.5f, -0.5f, 0}).Floats({1, 1, 0.5f, -0.5f, 0});
    vertices.Floats({0, 0, -0.5f, 0.5f, 0}).Floats({1, 0, 0.5f, 0.5f, 0});
    return ModelFile({
        Bone({Short(kDrawPart, Words({0}))}),
        Part({Arrays(kTexturedIndexedType, vertices),
              Mesh({Short(kMeshMaterial, Words({0})),
                    Command(kDrawArrays, 3, 3, 4, {0, 1, 2, 2, 1, 3, 0, 2, 1, 2, 3, 1})})}),
        Material({Layer({Short(kLayerTexture, Words({0}))})}),
        Texture({}),
    });
}

class ControlPageTest : public PageTest {
protected:
    void TearDown() override {
        PageTest::TearDown();
        qorGmoModelRelease(m_model);
    }

    GmoModel* m_model = nullptr;
    ListenerBoard m_board;
};

}  // namespace

TEST_F(ControlPageTest, AnAddressEntryAndATurningModelFollowAPadScript) {
    auto* ip = new PhIPAddr(m_scene);
    ASSERT_EQ(0, ip->Setup());
    const Vector4 scale{2.0f, 2.0f, 1.0f, 1.0f};
    ip->SetScale(&scale);
    Place(ip, -220.0f, 70.0f, 0.0f, 0.0f);
    Place(ip->EditButton(), 101.4f, 0.0f, 230.0f, 26.0f);
    ip->EditButton()->SetTexture(Shaded(16, 16, {40, 60, 110, 255}), PhButtonElement::kMain);
    ip->SetTexture(Shaded(16, 16, {255, 220, 120, 160}), 8);
    ip->SetTexture(Shaded(8, 8, {240, 240, 240, 255}), 6);
    for (int i = 0; i < PhIPAddr::kOctets; ++i) Watch(ip->OctetCell(i));
    for (int i = 0; i < PhIPAddr::kOctets - 1; ++i) Watch(ip->DotCell(i));
    ASSERT_EQ(4, ip->SetAddressString("192.168.0.1"));

    auto* clock = new PhClock(m_scene);
    const PhDateTime start{2007, 6, 15, 13, 45, 30, 0};
    ASSERT_EQ(0, clock->Setup(&start, PhClockFlag::kEditButton, String16(u"AM"), String16(u"PM"),
                              PhClockLayout::kYearMonthDay, PhClockLayout::k24Hour, 0.25f));
    Place(clock, -40.0f, 0.0f, 0.0f, 0.0f);
    Place(clock->EditButton(), 0.0f, 0.0f, 300.0f, 26.0f);
    clock->EditButton()->SetTexture(Shaded(16, 16, {40, 60, 110, 255}), PhButtonElement::kMain);
    int ticks = 0;
    // The page keeps the time: each tick a second on, unless the clock is being edited.
    m_board.Set(clock, PhClockCallback::kTick, [&](PhHandler*, PhEvent*) {
        ++ticks;
        PhDateTime now{};
        clock->GetDateTime(&now);
        now.second = static_cast<uint8_t>((now.second + 1) % 60);
        clock->SetDateTime(&now);
    });
    // Down from the address entry goes to the clock, as a page's direction handler does.
    m_board.Set(ip, PhCallbackId::kFocusUp + 1, [&](PhHandler*, PhEvent*) { clock->Activate(nullptr, 0); });

    const GmoWriter::Bytes square = ControlPageSquare();
    m_model = qorGmoModelCreate(nullptr);
    ASSERT_TRUE(qorGmoModelLoad(m_model, square.data(), square.size(), 0));
    auto* model = new PhModel(m_scene, nullptr);
    model->SetModel(m_model, 0);
    model->SetTexture(Shaded(64, 64, {90, 200, 140, 255}), 0);
    const Vector4 modelAt{160.0f, -80.0f, 0.0f, 1.0f};
    const Vector4 modelScale{90.0f, 90.0f, 90.0f, 1.0f};
    model->SetPosition(&modelAt, nullptr);
    model->SetScale(&modelScale);

    ip->Activate(nullptr, 0);
    ASSERT_EQ(ip->EditButton(), PhSystem::GetFocusHandler());
    std::string error;
    ASSERT_TRUE(m_driver->Script(kControlPageScript, &error)) << error;
    std::vector<float> spinX;
    const int frames = ScriptFrames(kControlPageScript);
    for (int frame = 0; frame < frames; ++frame) {
        const Vector4 turn{0.0f, 0.05f * static_cast<float>(frame), 0.2f, 1.0f};
        model->SetRotation(&turn, nullptr, 0);
        ASSERT_NO_FATAL_FAILURE(FrameToPng("control-page", frame));
        if (ip->IsEditing()) spinX.push_back(ip->Spin()->Position().x);
    }
    // 192 rolled up twice (to 194), 168 rolled down once, then decided.
    char text[PhIPAddr::kMaxTextSize];
    ASSERT_EQ(0, ip->GetAddressString(text, sizeof text));
    EXPECT_STREQ("194.167.0.1", text);
    ASSERT_FALSE(spinX.empty());
    EXPECT_FLOAT_EQ(30.78f, spinX.front());
    EXPECT_NEAR(30.78f + 54.08f, spinX.back(), 1e-4f);
    // The model kept its own copy for its texture; the resource's texture has no picture.
    EXPECT_NE(model->GetModel(), m_model);
    EXPECT_EQ(nullptr, qorGmoTextureGetPicture(qorGmoModelGetTexture(m_model, 0)));

    // The clock took the focus, its year was rolled up and decided, and it kept ticking.
    EXPECT_EQ(clock->EditButton(), PhSystem::GetFocusHandler());
    EXPECT_FALSE(clock->IsEditing());
    EXPECT_EQ(frames / 15, ticks);
    PhDateTime now{};
    ASSERT_EQ(0, clock->GetDateTime(&now));
    EXPECT_EQ(2008, now.year);
    EXPECT_EQ(13, now.hour);
    EXPECT_GT(now.second, 30);
    EXPECT_LE(now.second, 30 + ticks);
}
