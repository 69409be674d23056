// The push button and its draw objects, driven by pad scripts: key callbacks with repeats,
// focus sounds by the direction focus left in, the highlight pulse, the main primitive's form,
// what the engine is asked to draw and in which order, and a button that ends its own page.
#include <gtest/gtest.h>

#include <map>

#include "hux/Button.h"
#include "widget/TextWidgetFixture.h"
#include "widget/PhSystem.h"
#include "widget/WidgetProbe.h"

namespace {

// Plays pad scripts against push buttons in a scene and checks three kinds of result: the
// callbacks that fired, the state of the button's parts, and the draws the engine was given. Count
// tallies callbacks by id in m_fired, Play feeds a script to the driver and runs frames, and the
// tests compare the whole tally, so an unexpected callback fails as surely as a missing one. Draws
// are told apart by texture size, which is why the tests give each part a shape of its own. Focus
// has to be given with Activate before a button receives keys.
constexpr uint32_t kTextureSize = 0xB8;  // log2 width | log2 height << 8
constexpr uint32_t kMaterialColour = 0x55;

// Builds the size word as kTextureSize holds it, from base-two logarithms: SizeWord(3, 7) is 0x703
// and stands for 8 by 128 texels.
uint32_t SizeWord(int log2Width, int log2Height) { return static_cast<uint32_t>(log2Width | log2Height << 8); }

class ButtonTest : public TextWidgetTest {
protected:
    // Without a draw object the button makes its own, which the tests cast to PhButtonDraw. The
    // scene is the parent, so tests that do not destroy the button leave it to the scene.
    PhButton* MakeButton(PhDrawObject* draw = nullptr) {
        auto* button = new PhButton(m_scene, draw);
        return button;
    }
    // Counts of every listener id fired on the button.
    void Count(PhButton* button, std::initializer_list<uint32_t> ids) {
        // The id is captured by value since the loop variable changes. An id that never fires gets
        // no entry in m_fired, so the tally can be compared directly with a map of the expected
        // calls.
        for (uint32_t id : ids) m_board.Set(button, id, [this, id](PhHandler*, PhEvent*) { ++m_fired[id]; });
    }
    int KeyDowns(uint32_t key) {
        int n = 0;
        // Events with code 0x11 are the key-downs, with the key in the low byte of the parameter;
        // the higher bits are masked off. Repeats are posted as further key-downs and counted too.
        for (const FrameDriver::Posted& p : m_driver->PostedEvents()) n += p.code == 0x11 && (p.parameter & 0xFF) == key;
        return n;
    }
    // Each script line is a number of frames and what is held, with a dash for nothing. The frames
    // argument must cover the script's total, or its tail would run during a later step. A failed
    // parse leaves this helper but not the calling test.
    void Play(const std::string& script, int frames) {
        std::string error;
        ASSERT_TRUE(m_driver->Script(script, &error)) << error;
        Frames(frames);
    }

    ListenerBoard m_board;
    std::map<uint32_t, int> m_fired;
};

TEST_F(ButtonTest, HeldKeysFireOnTheFirstPressOrOnEveryRepeat) {
    struct Case {
        const char* button;
        uint32_t key;
        std::map<uint32_t, int> firstOnly;  // the rest fire with every key-down
        std::vector<uint32_t> everyRepeat;
    };
    const Case cases[] = {
        {"face1", 0x1A, {{PhButtonCallback::kPushSound, 1}}, {PhButtonCallback::kPush}},
        {"face2", 0x1B, {{PhButtonCallback::kCancelSound, 1}}, {}},
        {"face3", 0x1C, {}, {PhButtonCallback::kContextMenu}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        m_fired.clear();
        // Empties the log of posted events, so that KeyDowns below sees this button's presses
        // alone.
        m_driver->TakePosted();
        PhButton* button = MakeButton();
        // Covers the ids that should stay silent as well: an entry for one of them would make the
        // final comparison fail.
        Count(button, {0x80001, 0x80002, 0x80003, 0x80004, 0x80005, 0x80006, PhCallbackId::kKeyUp});
        ASSERT_EQ(1, button->Activate(nullptr, 0));
        Play(std::string("30 ") + c.button + "\n2 -", 32);
        const int downs = KeyDowns(c.key);
        // With a single key-down, firing once and firing on every repeat would look the same, so
        // the test insists on repeats before it compares.
        ASSERT_GT(downs, 3);  // the first press and repeats
        std::map<uint32_t, int> expected = c.firstOnly;
        // The expected count is taken from the key-downs really posted, so the test does not
        // depend on the repeat rate. For face1 with n key-downs it is one push sound, n pushes and
        // one key-up.
        for (uint32_t id : c.everyRepeat) expected[id] = downs;
        expected[PhCallbackId::kKeyUp] = 1;
        EXPECT_EQ(expected, m_fired);
        // The next frame lets the destruction take effect before the following case makes its
        // button.
        button->Destroy();
        Frame();
    }
}

TEST_F(ButtonTest, FocusLeavingByADirectionTellsWhichWayAndActivationTellsNothing) {
    PhButton* a = MakeButton();
    PhButton* b = MakeButton();
    Count(a, {PhButtonCallback::kFocusUpDown, PhButtonCallback::kFocusLeftRight});
    // The four direction ids follow one another from kFocusUp. Each listener moves the focus to b,
    // as a page would.
    for (uint32_t id = PhCallbackId::kFocusUp; id < PhCallbackId::kFocusUp + 4; ++id) {
        m_board.Set(a, id, [b](PhHandler*, PhEvent*) { b->Activate(nullptr, 0); });
    }
    struct Case {
        const char* script;
        uint32_t fired;  // 0: none
    };
    const Case cases[] = {
        {"1 up\n1 -", PhButtonCallback::kFocusUpDown},      {"1 down\n1 -", PhButtonCallback::kFocusUpDown},
        {"1 left\n1 -", PhButtonCallback::kFocusLeftRight}, {"1 right\n1 -", PhButtonCallback::kFocusLeftRight},
        {nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script != nullptr ? c.script : "activation");
        m_fired.clear();
        ASSERT_EQ(1, a->Activate(nullptr, 0));
        if (c.script != nullptr) {
            Play(c.script, 3);
        } else {
            // This case comes last on purpose of the check: after four moves by direction, a
            // direction still remembered from one of them would fire a callback here.
            b->Activate(nullptr, 0);
        }
        EXPECT_EQ(b, PhSystem::GetFocusHandler());
        std::map<uint32_t, int> expected;
        if (c.fired != 0) expected[c.fired] = 1;
        EXPECT_EQ(expected, m_fired);
        // The kind of move must be back to 0 once the focus has left, whichever way it went.
        EXPECT_EQ(0, a->FocusMoveKind());
    }
}

TEST_F(ButtonTest, TheHighlightPulsesOnlyWithATextureAndOnlyWhileFocused) {
    PhButton* plain = MakeButton();
    PhButton* pulsing = MakeButton();
    ASSERT_EQ(1, pulsing->SetTexture(Texture(32, 32), PhButtonElement::kHighlight));
    // Begins as 1 so that the 0 read below must have been written by the call.
    uint8_t visible = 1;
    ASSERT_EQ(0, pulsing->GetElementParamByte(PhButtonElement::kHighlight, 13, &visible));
    EXPECT_EQ(0, visible);

    ASSERT_EQ(1, plain->Activate(nullptr, 0));
    EXPECT_FALSE(plain->IsAnimating(kPhButtonPulseAnim));
    ASSERT_EQ(1, pulsing->Activate(nullptr, 0));
    ASSERT_TRUE(pulsing->IsAnimating(kPhButtonPulseAnim));
    pulsing->GetElementParamByte(PhButtonElement::kHighlight, 13, &visible);
    EXPECT_EQ(1, visible);

    // 600 ms up (36 frames), 600 ms down.
    std::vector<float> opacity;
    // Entry f is the opacity after f + 1 frames. 600 milliseconds are 36 frames, so the peak of 1
    // is entry 35 and the return to 0 is entry 71.
    for (int f = 0; f < 72; ++f) {
        Frame();
        // A read that failed would leave -1 in the list and break the rising or falling order
        // checked below.
        float o = -1;
        pulsing->GetElementParamFloat(PhButtonElement::kHighlight, 20, &o);
        opacity.push_back(o);
    }
    for (int f = 0; f < 35; ++f) EXPECT_LT(opacity[f], opacity[f + 1]) << f;
    EXPECT_FLOAT_EQ(1.0f, opacity[35]);
    for (int f = 36; f < 71; ++f) EXPECT_GT(opacity[f], opacity[f + 1]) << f;
    EXPECT_NEAR(0.0f, opacity[71], 1e-6);

    // Moving the focus away has to stop the pulse and hide the highlight again, although its
    // texture stays set.
    ASSERT_EQ(1, plain->Activate(nullptr, 0));
    EXPECT_FALSE(pulsing->IsAnimating(kPhButtonPulseAnim));
    pulsing->GetElementParamByte(PhButtonElement::kHighlight, 13, &visible);
    EXPECT_EQ(0, visible);
}

TEST_F(ButtonTest, SwitchingTheFrameModeKeepsEveryFieldAndTheSameModeRebuildsNothing) {
    PhButton* button = MakeButton();
    auto* draw = static_cast<PhButtonDraw*>(button->DrawObject());
    const SurfaceRef texture = Texture(64, 32);
    button->SetTexture(texture, PhButtonElement::kMain);
    // The values differ from one another and from plain defaults such as 0 and 1 in the components
    // compared below, so a field that was lost or mixed up in the switch shows.
    const Vector4 position{5, 6, 7, 1}, size{80, 30, 0, 1}, colour{0.5f, 0.25f, 1, 1}, uv{0.1f, 0.2f, 0.5f, 0.75f};
    button->SetElementParamVector(0, PrimParam::kPosition, &position);
    button->SetSize(&size);
    button->SetElementParamVector(0, PrimParam::kColour, &colour);
    button->SetElementParamVector(0, PrimParam::kUvWindow, &uv);
    button->SetElementParamFloat(0, PrimParam::kOpacity, 0.5f);
    button->SetElementParamInt(0, PrimParam::kAnchor, 0x12);

    PhPlanePrim* plane = draw->Main();
    // The button starts in mode 0, so asking for 0 again gives 0 and the primitive keeps its
    // address.
    EXPECT_EQ(0, draw->SetFrameMode(0));
    EXPECT_EQ(plane, draw->Main());
    // Each mode differs from the one before, so the first call has to switch and give 1, and its
    // repeat has to give 0.
    for (int32_t mode : {2, 1, 0}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(1, draw->SetFrameMode(mode));
        EXPECT_EQ(0, draw->SetFrameMode(mode));
        // Fetched anew after each switch, because the switch may put another primitive in its
        // place and the earlier pointer must not be used.
        const PhPlanePrim* main = draw->Main();
        EXPECT_EQ(static_cast<uint32_t>(mode), main->m_edgeMode);
        EXPECT_EQ(texture.Get(), main->m_texture.Get());
        EXPECT_EQ(1, main->m_visible);
        EXPECT_EQ(0.5f, main->m_opacity);
        EXPECT_EQ(0x12, main->m_anchor);
        Vector4 v;
        button->GetElementParamVector(0, PrimParam::kPosition, &v);
        EXPECT_EQ(position.y, v.y);
        button->GetElementParamVector(0, PrimParam::kSize, &v);
        EXPECT_EQ(size.x, v.x);
        button->GetElementParamVector(0, PrimParam::kColour, &v);
        EXPECT_EQ(colour.y, v.y);
        button->GetElementParamVector(0, PrimParam::kUvWindow, &v);
        EXPECT_EQ(uv.w, v.w);
    }
    // Through the parameter: the frame mode, then on to the label.
    EXPECT_EQ(-1, button->SetParamInt(PrimParam::kEdgeMode, 3));
    EXPECT_EQ(3u, draw->Main()->m_edgeMode);
    EXPECT_NE(nullptr, draw->Label());
}

TEST_F(ButtonTest, PartsAreMadeOnDemandAndRoutedByElement) {
    PhButton* button = MakeButton();
    auto* draw = static_cast<PhButtonDraw*>(button->DrawObject());
    EXPECT_EQ(nullptr, draw->Label());
    EXPECT_EQ(nullptr, draw->Highlight());
    float f = 0;
    // Reading a parameter of a part that does not exist fails and does not make the part. Setting
    // one on the highlight does make it, as shown further down.
    EXPECT_EQ(-1, button->GetElementParamFloat(PhButtonElement::kLabel, 28, &f));
    EXPECT_EQ(-1, button->GetElementParamFloat(PhButtonElement::kHighlight, 20, &f));
    EXPECT_EQ(-1, button->SetElementParamFloat(PhButtonElement::kImages, 20, 1.0f));
    EXPECT_EQ(-1, button->SetElementParamFloat(7, 20, 1.0f));
    EXPECT_EQ(0, button->SetParamInt(6, 2));  // the render parameters
    int32_t blend = 0;
    EXPECT_EQ(0, button->GetParamInt(6, &blend));
    EXPECT_EQ(2, blend);

    // Label on demand: empty strings hide it and keep it.
    EXPECT_EQ(0, button->SetString(Str(u""), 0));
    EXPECT_EQ(nullptr, draw->Label());
    EXPECT_EQ(1, button->SetString(Str(u"OK"), 0));
    PhTextPrim* label = draw->Label();
    ASSERT_NE(nullptr, label);
    EXPECT_EQ(0, button->GetElementParamFloat(PhButtonElement::kLabel, 28, &f));
    EXPECT_FLOAT_EQ(7.605f, f);
    // Once made, the label survives an empty string: it is the same object, merely invisible.
    EXPECT_EQ(0, button->SetString(Str(u""), 0));
    EXPECT_EQ(label, draw->Label());
    EXPECT_EQ(0, label->m_visible);

    // Highlight on demand; a null texture deletes it.
    EXPECT_EQ(0, button->SetElementParamFloat(PhButtonElement::kHighlight, 20, 0.5f));
    ASSERT_NE(nullptr, draw->Highlight());
    EXPECT_EQ(0, button->SetTexture(SurfaceRef(), PhButtonElement::kHighlight));
    EXPECT_EQ(nullptr, draw->Highlight());
    // Starts with a real texture so that the empty result proves the call cleared it, even for a
    // highlight that has been deleted.
    SurfaceRef out = Texture(8, 8);
    EXPECT_EQ(1, button->GetTexture(&out, PhButtonElement::kHighlight));
    EXPECT_FALSE(out);
}

// The trace: highlight, main, label; the label dimmed to 0.9 unless the button has the focus.
TEST_F(ButtonTest, DrawsHighlightThenMainThenTheLabelDimmedUnlessFocused) {
    PhButton* button = MakeButton();
    PhButton* other = MakeButton();
    const Vector4 size{64, 32, 0, 1};
    button->SetSize(&size);
    // Tall, narrow textures: no text strip (wide and short, in whatever font is installed) has
    // either shape, so the parts are told apart by size alone.
    button->SetTexture(Texture(16, 256), PhButtonElement::kMain);
    button->SetTexture(Texture(8, 128), PhButtonElement::kHighlight);
    button->SetElementParamByte(PhButtonElement::kHighlight, 13, 1);
    button->SetString(Str(u"Go"), 0);
    Watch(static_cast<PhButtonDraw*>(button->DrawObject())->Label());
    // Gives the focus to the other button, so that the first pass sees this one unfocused.
    ASSERT_EQ(1, other->Activate(nullptr, 0));

    for (bool focused : {false, true}) {
        SCOPED_TRACE(focused);
        if (focused) {
            ASSERT_EQ(1, button->Activate(nullptr, 0));
        }
        // Set by hand in both passes, because an unfocused button hides its highlight and there
        // would be no draw whose order could be checked.
        button->SetElementParamByte(PhButtonElement::kHighlight, 13, 1);
        Frames(3);  // laid out, then its strips rendered
        std::vector<char> order;
        uint32_t labelColour = 0;
        for (const GeTrace::Draw& d : Draws()) {
            const uint32_t texture = d.Register(kTextureSize) & 0xFFFF;
            const char part = texture == SizeWord(3, 7) ? 'h' : texture == SizeWord(4, 8) ? 'm' : 'l';
            // Runs of draws of one part collapse into one letter, since a label may take several
            // strips. If parts were interleaved, a letter would appear again and the list would be
            // longer than three.
            if (order.empty() || order.back() != part) order.push_back(part);
            if (part == 'l') labelColour = d.Register(kMaterialColour);
        }
        EXPECT_EQ((std::vector<char>{'h', 'm', 'l'}), order);
        // The low byte is the alpha. Dimming to 0.9 gives 0.9 * 255 = 229.5, which is cut to 229,
        // or 0xE5; with the focus it is the full 0xFF.
        EXPECT_EQ(focused ? 0xFFu : 0xE5u, labelColour & 0xFF) << std::hex << labelColour;
    }
}

TEST_F(ButtonTest, AnImageButtonDrawsItsImageTwiceTheLowerCopyOffset) {
    auto* draw = new PhImageButtonDraw(nullptr);
    PhButton* button = MakeButton(draw);
    const Vector4 size{16, 16, 0, 1};
    button->SetSize(&size);
    // One texture set for kImages serves both copies, which the two reads below confirm.
    EXPECT_EQ(0, button->SetTexture(Texture(16, 16), PhButtonElement::kImages));
    SurfaceRef lower, upper;
    button->GetTexture(&lower, PhButtonElement::kImages);
    button->GetTexture(&upper, PhButtonElement::kUpperImage);
    EXPECT_EQ(lower.Get(), upper.Get());
    EXPECT_EQ(0, button->SetElementParamInt(PhButtonElement::kImages, 6, 2));
    Frame();
    std::vector<const GeTrace::Draw*> images;
    for (const GeTrace::Draw& d : Draws()) {
        if ((d.Register(kTextureSize) & 0xFFFF) == SizeWord(4, 4)) images.push_back(&d);
    }
    ASSERT_EQ(2u, images.size());
    // Elements 9 and 10 of the model matrix are the x and y translation. The copy drawn first lies
    // 3 to the right of the second and 3 below it, so the second is painted over it.
    EXPECT_NEAR(3.0f, images[0]->world[9] - images[1]->world[9], 1e-3);
    EXPECT_NEAR(-3.0f, images[0]->world[10] - images[1]->world[10], 1e-3);
}

TEST_F(ButtonTest, ASizelessButtonFitsItsHighlightToTheLabelByAnchor) {
    struct Case {
        int32_t anchor;
        float x;
    };
    for (const Case& c : {Case{0x11, -20.0f}, Case{0x12, 20.0f}, Case{0x10, 0.0f}}) {
        SCOPED_TRACE(c.anchor);
        PhButton* button = MakeButton();
        auto* draw = static_cast<PhButtonDraw*>(button->DrawObject());
        button->SetElementParamInt(0, PrimParam::kAnchor, c.anchor);
        button->SetTexture(Texture(32, 32), PhButtonElement::kHighlight);
        button->SetString(Str(u"Fit me"), 0);
        button->SetElementParamFloat(PhButtonElement::kLabel, 28, 14.0f);
        button->SetElementParamInt(PhButtonElement::kLabel, 15, 0x30);
        Watch(draw->Label());
        // The label's size is known after layout, so frames have to run before the fitted
        // highlight can be read.
        Frames(3);
        Vector4 label, highlight, position;
        button->GetElementParamVector(PhButtonElement::kLabel, 18, &label);
        button->GetElementParamVector(PhButtonElement::kHighlight, 18, &highlight);
        button->GetElementParamVector(PhButtonElement::kHighlight, 16, &position);
        EXPECT_EQ(60.0f, label.x);
        // The label is 60 wide and the highlight 40 wider, so 100. The position shifts by half of
        // the added width, -20 or 20 depending on the anchor, and by 0 for 0x10.
        EXPECT_EQ(label.x + 40.0f, highlight.x);
        EXPECT_EQ(label.y, highlight.y);
        EXPECT_EQ(c.x, position.x);
        // The watched label goes away with its button, so the list is emptied before the button is
        // destroyed and another frame runs.
        m_watched.clear();
        button->Destroy();
        Frame();
    }
}

TEST_F(ButtonTest, AButtonMayDestroyItsPageFromItsOwnPush) {
    PhButton* button = MakeButton();
    int pushes = 0;
    // The page that holds the button is destroyed while the button is still inside its own
    // callback, so the rest of the key handling has to cope with an owner already marked for
    // destruction.
    m_board.Set(button, PhButtonCallback::kPush, [&](PhHandler*, PhEvent*) {
        ++pushes;
        m_scene->Destroy();
    });
    m_board.Set(button, PhButtonCallback::kPushSound, [&](PhHandler*, PhEvent*) { ++pushes; });
    ASSERT_EQ(1, button->Activate(nullptr, 0));
    Play("20 face1\n1 -", 21);
    // One push and one push sound make 2: the page's end suppresses neither. A third count would
    // mean that a repeat of the held key still reached the button.
    EXPECT_EQ(2, pushes);
    // The page has ended itself, so the pointer is cleared to keep later code from using it.
    m_scene = nullptr;
}

}  // namespace
