/*
 * Checks that references stored in a plug-in's records act at run time: a button push starts an
 * animation, and animation actions recolour a widget or move the focus. Bound() describes the
 * pages, sound and animations the tests share, and the fixture's Env turns them into a plug-in and
 * steps frames. The other tests cover lifetime and threading: a plug-in destroyed while its sound
 * plays, and pages opened and closed from a second thread while the main thread draws.
 */
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "hux/Wave.h"
#include "pages/PagesEnv.h"

namespace {

using pages::Env;
using pages::W;

// A channel: its 48-byte header, then silence.
rco::Bytes SoundChannel() {
    rco::Bytes channel(48 + 16 * 100, 0);
    return channel;
}

rco::Description Bound() {
    rco::Description d;
    d.sounds = {{"click", 1, SoundChannel(), {}}};
    d.extras["click"].half = 1;
    W ok(rco::kTypeButton, "ok");
    ok.Ref("onPush", rco::ref::kAnim, "tint");
    std::vector<rco::Entry> main;
    main.push_back(W(rco::kTypePlane, "back").Take());
    main.push_back(ok.Take());
    main.push_back(W(rco::kTypeButton, "other").Take());
    d.pages.push_back(pages::Page("main", std::move(main)));
    std::vector<rco::Entry> second;
    second.push_back(W(rco::kTypeButton, "away").Take());
    d.pages.push_back(pages::Page("second", std::move(second)));

    rco::RecordWriter tint(rco::kTypeActionColour);
    tint.Numbers("vector", std::vector<double>{0, 1, 0, 1});
    tint.RefTo("target", rco::ref::kWidget, "back");
    std::vector<rco::Entry> tintActions;
    tintActions.push_back(tint.Take(""));
    d.anims.push_back(rco::RecordWriter(rco::kTypeAnim).Take("tint", std::move(tintActions)));
    std::vector<rco::Entry> focusActions;
    // Both fire actions sit in one animation: "other" is on "main" and can take the focus, while
    // "away" is on "second" and cannot be found as long as that page is closed. One start thus
    // gives both outcomes.
    for (const char* target : {"other", "away"}) {
        rco::RecordWriter fire(rco::kTypeActionFire);
        fire.RefTo("event", rco::ref::kWidget, target);
        focusActions.push_back(fire.Take(""));
    }
    d.anims.push_back(rco::RecordWriter(rco::kTypeAnim).Take("focus", std::move(focusActions)));
    return d;
}

class BindingTest : public ::testing::Test {
protected:
    Env env;
};

TEST_F(BindingTest, PadInputFiresAnimationAndSoundReferences) {
    Plugin* p = env.Make(Bound());
    p->m_defaultSounds[0] = p->FindSound("click");  // the push sound of buttons
    PageOpenByName(p, "main", 0, 0);
    PageActivateByName(p, "main");
    p->FindWidgetByName("ok")->Activate(nullptr, 0);
    const ResourceEntry* click = p->FindSound("click");
    // Voices the sound started (a short sound may have ended by the time we look).
    auto voices = [&] {
        int n = 0;
        for (int v = 0; v < Framework::kVoiceCount; ++v) n += env.framework->VoiceSlot(v).owner == click;
        return n;
    };
    EXPECT_EQ(voices(), 0);
    // The counts add up to 2 + 1 + 2 + 1 + 2 = 8, so the eight frames below play the script to its
    // end.
    ASSERT_TRUE(env.Script("2 -\n1 face2\n2 -\n1 face1\n2 -\n"));
    env.Frames(8);
    EXPECT_FLOAT_EQ(p->FindWidgetByName("back")->Colour().x, 0.0f);
    EXPECT_FLOAT_EQ(p->FindWidgetByName("back")->Colour().y, 1.0f);
    EXPECT_GE(voices(), 1);
}

// A stopped voice fades out over its data; a plug-in that goes while its sound plays must not
// leave the mixer reading what it freed (the sanitizer sees the read).
TEST_F(BindingTest, APlugInThatGoesWhileItsSoundPlaysSilencesItFirst) {
    for (int round = 0; round < 20; ++round) {
        Plugin* p = env.Make(Bound());
        p->PlaySoundByName("click");
        const ResourceEntry* click = p->FindSound("click");
        int voice = -1;
        for (int v = 0; v < Framework::kVoiceCount; ++v)
            if (env.framework->VoiceSlot(v).owner == click) voice = v;
        ASSERT_GE(voice, 0);
        // Destroys the plug-in, after which click dangles; the checks below therefore go by the
        // voice index alone.
        env.plugins.clear();
        EXPECT_EQ(env.framework->VoiceSlot(voice).state, Framework::kVoiceFree);
        EXPECT_EQ(qorWaveIsPlaying(voice), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // mixer slices
    }
}

TEST_F(BindingTest, FocusReferencesMoveTheFocusOrSayTheTargetIsMissing) {
    Plugin* p = env.Make(Bound());
    PageOpenByName(p, "main", 0, 0);
    PageActivateByName(p, "main");
    Env::Messages();
    // The animation is started straight from the test's thread, outside Update, so the framework
    // lock is taken by hand around the call.
    qorHuxGlobalLock.Lock();
    p->StartAnimByName(p->FindWidgetByName("back"), "focus");
    qorHuxGlobalLock.Unlock();
    EXPECT_EQ(PhSystem::GetFocusHandler(), p->FindWidgetByName("other"));
    EXPECT_TRUE(Env::Said(Env::Messages(), "Error: focus destination widget does'not exist.\n"));
}

// Page calls from another thread take the framework lock, so they never meet a frame halfway.
TEST_F(BindingTest, PageCallsFromAnotherThreadWaitForTheFrame) {
    Plugin* p = env.Make(Bound());
    PageOpenByName(p, "main", 0, 0);
    std::atomic<bool> done{false};
    std::thread pager([&] {
        for (int i = 0; i < 40; ++i) {
            PageOpenByName(p, "second", 0, 0);
            p->SetDrawPriority(i);
            PageCloseByName(p, "second");
        }
        // Set after the last close, so the main thread keeps running frames for as long as page
        // calls can arrive.
        done = true;
    });
    while (!done) env.Frames(1);
    pager.join();
    env.Frames(1);
    EXPECT_EQ(p->GetPageSceneByName("second"), nullptr);
    // Only "main" is still open, and the last pass of the loop, with i = 39, set the priority.
    ASSERT_EQ(env.framework->GetDrawList().Count(), 1);
    EXPECT_EQ(env.framework->GetDrawList()[0].priority, 39);
}

}  // namespace
