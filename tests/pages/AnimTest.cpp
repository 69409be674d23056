#include <cmath>
#include <string>
#include <vector>

#include "pages/PagesEnv.h"

namespace {

using pages::Env;
using pages::W;

Plugin* g_animPlugin = nullptr;
int g_natives = 0;

rco::Entry Action(uint16_t type, std::vector<double> vector = {}, double duration = 0, double curve = 0,
                  const std::string& target = "") {
    rco::RecordWriter w(type);
    if (!vector.empty()) {
        vector.resize(4, 0.0);
        EXPECT_TRUE(w.Numbers("vector", vector));
        w.Number("duration", duration);
        w.Number("curve", curve);
        if (!target.empty()) w.RefTo("target", rco::ref::kWidget, target);
    }
    return w.Take("");
}
rco::Entry Wait(double ms) {
    rco::RecordWriter w(rco::kTypeActionWait);
    w.Number("time", ms);
    return w.Take("");
}
rco::Entry FireAnim(const std::string& anim) {
    rco::RecordWriter w(rco::kTypeActionFire);
    w.RefTo("event", rco::ref::kAnim, anim);
    return w.Take("");
}
rco::Entry FireText(rco::Description& d, const std::string& text) {
    rco::RecordWriter w(rco::kTypeActionFire);
    w.Ref("event", rco::ref::kEventText, d.AddEventText(text));
    return w.Take("");
}
void Anim(rco::Description& d, const std::string& name, std::vector<rco::Entry> actions) {
    d.anims.push_back(rco::RecordWriter(rco::kTypeAnim).Take(name, std::move(actions)));
}

int Count(PhHandler*, PhEvent* event, void*) {
    EXPECT_NE(event, nullptr);  // natives fired by animations get an (empty) event
    ++g_natives;
    return 0;
}
int StartMove(PhHandler* w, PhEvent*, void*) {
    g_animPlugin->StartAnimByName(static_cast<PhWidget*>(w), "move");
    return 0;
}
int ClosePage(PhHandler*, PhEvent*, void*) {
    PageCloseByName(g_animPlugin, "main");
    return 0;
}
const NativeFunctionEntry kAnimNatives[] = {
    {"count", Count, nullptr}, {"startMove", StartMove, nullptr}, {"closePage", ClosePage, nullptr}, {nullptr, nullptr, nullptr}};

rco::Description AnimPages() {
    rco::Description d;
    std::vector<rco::Entry> main;
    main.push_back(W(rco::kTypePlane, "a").Take());
    main.push_back(W(rco::kTypePlane, "b").Take());
    d.pages.push_back(pages::Page("main", std::move(main)));
    std::vector<rco::Entry> second;
    second.push_back(W(rco::kTypePlane, "elsewhere").Take());
    d.pages.push_back(pages::Page("second", std::move(second)));
    Anim(d, "empty", {});
    Anim(d, "move", [] {
        std::vector<rco::Entry> a;
        a.push_back(Action(rco::kTypeActionPosition, {100, 50, 0}, 500, 1));
        return a;
    }());
    Anim(d, "moveWaitMove", [] {
        std::vector<rco::Entry> a;
        a.push_back(Action(rco::kTypeActionPosition, {10, 0, 0}, 0, 0));
        a.push_back(Wait(300));
        a.push_back(Action(rco::kTypeActionPosition, {20, 0, 0}, 0, 0));
        return a;
    }());
    Anim(d, "lockWaitUnlock", [] {
        std::vector<rco::Entry> a;
        a.push_back(Action(rco::kTypeActionLock));
        a.push_back(Action(rco::kTypeActionLock));
        a.push_back(Wait(300));
        a.push_back(Action(rco::kTypeActionUnlock));
        a.push_back(Wait(300));
        return a;
    }());
    Anim(d, "waitLast", [] {
        std::vector<rco::Entry> a;
        a.push_back(Action(rco::kTypeActionAlpha, {0.5}, 0, 0));
        a.push_back(Wait(100));
        return a;
    }());
    Anim(d, "fireSelf", [] {
        std::vector<rco::Entry> a;
        a.push_back(FireAnim("fireSelf"));
        return a;
    }());
    Anim(d, "restart", [&d] {
        std::vector<rco::Entry> a;
        a.push_back(FireText(d, "native:/count"));
        a.push_back(FireText(d, "native:/startMove"));
        a.push_back(Action(rco::kTypeActionPosition, {-1, -1, 0}, 0, 0));
        return a;
    }());
    Anim(d, "closer", [&d] {
        std::vector<rco::Entry> a;
        a.push_back(Action(rco::kTypeActionLock));
        a.push_back(FireText(d, "native:/closePage"));
        a.push_back(Action(rco::kTypeActionPosition, {-1, -1, 0}, 0, 0));
        return a;
    }());
    Anim(d, "odd", [] {
        std::vector<rco::Entry> a;
        a.push_back(Action(rco::kTypeActionPosition, {7, 0, 0}, 0, 7));                 // curve 7: linear
        a.push_back(Action(rco::kTypeActionPosition, {1, 0, 0}, 0, 0, "elsewhere"));  // page closed
        a.push_back(Action(rco::kTypeActionColour, {0.25, 0.5, 0.75, 0.5}, 0, 0, "b"));
        return a;
    }());
    // x to 100 over a second, by curve code.
    for (int curve = 0; curve < 4; ++curve) {
        std::vector<rco::Entry> a;
        a.push_back(Action(rco::kTypeActionPosition, {100, 0, 0}, 1000, curve));
        Anim(d, "curve" + std::to_string(curve), std::move(a));
    }
    return d;
}

class AnimTest : public ::testing::Test {
protected:
    void SetUp() override {
        p = g_animPlugin = env.Make(AnimPages(), 0, kAnimNatives);
        PageOpenByName(p, "main", 0, 0);
        a = p->FindWidgetByName("a");
        ASSERT_NE(a, nullptr);
        g_natives = 0;
        Env::Messages();
    }
    void TearDown() override { g_animPlugin = nullptr; }
    bool Listening(PhWidget* w) {
        for (const PhHandler::Listener& l : *w->ListenersOf(0x100004))
            if (l.id == 0x100004 && !l.removed && l.fn != nullptr) return true;
        return false;
    }
    Env env;
    Plugin* p = nullptr;
    PhWidget* a = nullptr;
};

TEST_F(AnimTest, EmptyAnimationEndsInItsStartingCall) {
    p->StartAnimByName(a, "empty");
    EXPECT_EQ(pages::RunnerOf(p, a), nullptr);
    EXPECT_FALSE(Listening(a));
    p->StartAnimByName(a, "nothing");
    EXPECT_TRUE(Env::Said(Env::Messages(), "Error: unknown anim element - nothing \n"));
}

TEST_F(AnimTest, ActionsFrameByFrame) {
    // Move over 500 ms: animating from the start, at its target once the time has run.
    p->StartAnimByName(a, "move");
    EXPECT_TRUE(a->IsAnimating(PhAnimId::kPosition));
    EXPECT_EQ(pages::RunnerOf(p, a), nullptr);  // no wait: the runner is done at once
    env.Frames(40);
    EXPECT_FLOAT_EQ(a->Position().x, 100.0f);
    EXPECT_FLOAT_EQ(a->Position().y, 50.0f);

    // [move, wait 300, move]: the second move starts when the timer runs out (18 frames).
    p->StartAnimByName(a, "moveWaitMove");
    EXPECT_FLOAT_EQ(a->Position().x, 10.0f);
    ASSERT_NE(pages::RunnerOf(p, a), nullptr);
    EXPECT_TRUE(Listening(a));
    env.Frames(15);
    EXPECT_FLOAT_EQ(a->Position().x, 10.0f);
    env.Frames(5);
    EXPECT_FLOAT_EQ(a->Position().x, 20.0f);
    EXPECT_EQ(pages::RunnerOf(p, a), nullptr);
    EXPECT_FALSE(Listening(a));

    // A wait as the last action: the runner ends when it runs out.
    p->StartAnimByName(a, "waitLast");
    EXPECT_FLOAT_EQ(a->Alpha(), 0.5f);
    EXPECT_NE(pages::RunnerOf(p, a), nullptr);
    env.Frames(10);
    EXPECT_EQ(pages::RunnerOf(p, a), nullptr);

    // Curve 7 runs linear with a message; a target on a closed page is skipped; a colour action
    // passes its four floats to its target.
    p->StartAnimByName(a, "odd");
    const auto said = Env::Messages();
    EXPECT_TRUE(Env::Said(said, "unknown animation function type. - 7"));
    EXPECT_TRUE(Env::Said(said, "animation tartget widget doesn't exist.\n"));
    EXPECT_FLOAT_EQ(a->Position().x, 7.0f);
    const Vector4& c = p->FindWidgetByName("b")->Colour();
    EXPECT_FLOAT_EQ(c.x, 0.25f);
    EXPECT_FLOAT_EQ(c.w, 0.5f);
}

TEST_F(AnimTest, CurvesEaseFrameByFrame) {
    // Widget b moves linearly beside a: its progress is the time's, and a's position must be
    // that curve of it on every frame. Codes 1 and 2 are crossed: 1 squares, 2 takes the root.
    PhWidget* b = p->FindWidgetByName("b");
    const struct {
        int curve;
        float (*ease)(float);
    } cases[] = {
        {1, [](float t) { return t * t; }},
        {2, [](float t) { return std::sqrt(t); }},
        {3, [](float t) { return (std::sin((t - 0.5f) * 3.14159265f) + 1.0f) * 0.5f; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.curve);
        const Vector4 origin{0, 0, 0, 1};
        a->SetPosition(&origin, nullptr);
        b->SetPosition(&origin, nullptr);
        p->StartAnimByName(a, ("curve" + std::to_string(c.curve)).c_str());
        p->StartAnimByName(b, "curve0");
        int inside = 0;
        for (int frame = 0; frame < 70; ++frame) {
            env.Frames(1);
            const float t = b->Position().x / 100.0f;
            EXPECT_NEAR(a->Position().x, 100.0f * c.ease(t), 0.05f) << "frame " << frame << ", time " << t;
            inside += t > 0.05f && t < 0.95f;
        }
        EXPECT_GT(inside, 40);  // most frames fall inside the curve, not at its ends
        EXPECT_FLOAT_EQ(a->Position().x, 100.0f);
    }
}

TEST_F(AnimTest, InputLocksFollowTheRunner) {
    p->StartAnimByName(a, "lockWaitUnlock");
    AnimRunner* r = pages::RunnerOf(p, a);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->lockCount, 2);
    // Suspended: both locks given back; resumed: both taken again.
    AnimRunner::Suspend(r);
    EXPECT_EQ(r->lockCount, 0);
    EXPECT_EQ(r->savedCount, 2);
    AnimRunner::Resume(r);
    EXPECT_EQ(r->lockCount, 2);
    EXPECT_EQ(r->savedCount, 0);
    env.Frames(20);  // the unlock ran: one lock held through the second wait
    ASSERT_EQ(pages::RunnerOf(p, a), r);
    EXPECT_EQ(r->lockCount, 1);
    // Stopping it during the wait (a new animation on the widget) gives the lock back at once:
    // a key press reaches the pad again.
    p->StartAnimByName(a, "empty");
    EXPECT_EQ(pages::RunnerOf(p, a), nullptr);
    PageActivateByName(p, "main");
    static int cancels = 0;
    cancels = 0;
    p->GetPageSceneByName("main")->SetCallback(0x80001, [](PhHandler*, PhEvent*, void*) { ++cancels; return 0; }, nullptr);
    ASSERT_TRUE(env.Script("1 face2\n3 -\n1 face1\n3 -\n"));
    env.Frames(8);
    EXPECT_EQ(cancels, 1);
}

TEST_F(AnimTest, StoppedWhileSuspendedItsTimerFindsNoRunner) {
    p->StartAnimByName(a, "moveWaitMove");
    ASSERT_NE(pages::RunnerOf(p, a), nullptr);
    a->SuspendAnimations();  // the timer survives StopAnimation now
    p->StopAnim(a);
    EXPECT_EQ(pages::RunnerOf(p, a), nullptr);
    a->ResumeAnimations();
    env.Frames(30);  // the old timer fires: nothing runs, nothing freed is touched
    EXPECT_FLOAT_EQ(a->Position().x, 10.0f);
}

TEST_F(AnimTest, TheTimerOfAStoppedRunnerDoesNotDriveANewerOne) {
    p->StartAnimByName(a, "moveWaitMove");
    a->SuspendAnimations();
    p->StopAnim(a);  // its timer stays behind
    // Started while suspended: its zero-length move lands, its wait's timer is refused.
    p->StartAnimByName(a, "moveWaitMove");
    AnimRunner* newer = pages::RunnerOf(p, a);
    ASSERT_NE(newer, nullptr);
    a->ResumeAnimations();
    env.Frames(30);  // the old timer runs out: the newer runner stays waiting
    EXPECT_EQ(pages::RunnerOf(p, a), newer);
    EXPECT_FLOAT_EQ(a->Position().x, 10.0f);
    p->StopAnim(a);
}

TEST_F(AnimTest, FireActionsThatRestartCloseOrRecurse) {
    // A fire action starting another animation on its own widget: the first runner goes after
    // the action, the new one runs on, the old one's last move never runs.
    p->StartAnimByName(a, "restart");
    EXPECT_EQ(g_natives, 1);
    EXPECT_TRUE(a->IsAnimating(PhAnimId::kPosition));
    env.Frames(40);
    EXPECT_FLOAT_EQ(a->Position().x, 100.0f);

    // An animation that starts itself from its fire action stops nesting at a bound.
    p->StartAnimByName(a, "fireSelf");
    EXPECT_EQ(pages::RunnerOf(p, a), nullptr);
    EXPECT_TRUE(Env::Said(Env::Messages(), "Error: event references nested too deep.\n"));

    // A fire action closing its widget's page: the runner ends after it, its lock given back.
    p->StartAnimByName(a, "closer");
    EXPECT_EQ(p->GetPageSceneByName("main"), nullptr);
    EXPECT_EQ(p->m_anims.Count(), 0);
    EXPECT_FLOAT_EQ(a->Position().x, 100.0f);
    env.Frames(2);
}

}  // namespace
