#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "hux/Framework.h"
#include "hux/Heap.h"
#include "hux/Job.h"
#include "hux/Thread.h"
#include "hux/Wave.h"
#include "hux/Widget.h"
#include "hux/WidgetSystem.h"
#include "huxhost/media/Audio.h"
#include "huxhost/kernel/HostControl.h"
#include "support/ShellDriver.h"
#include "support/TestEnv.h"

namespace {

// Zero ADPCM blocks: silence that plays for a while.
alignas(16) const uint8_t kLongSound[16 * 1024] = {};
// One block marked as the last: over at once.
alignas(16) const uint8_t kShortSound[16] = {0, 7};

// Owners are only compared, never read.
const ResourceEntry* Owner(int n) { return reinterpret_cast<const ResourceEntry*>(uintptr_t{0x1000} * n); }

// The slots as one letter each: '.' free, 'P' playing, 'S' stopping.
std::string Slots(const Framework* framework) {
    std::string states;
    for (int i = 0; i < Framework::kVoiceCount; ++i)
        states += ".PS"[framework->VoiceSlot(i).state];
    return states;
}

// Voices that never finish while the test looks: the mixer waits for sound frames nobody pulls.
class FrameworkVoices : public testing::Test {
protected:
    void SetUp() override {
        AudioControl::SetPacing(AudioControl::Pacing::kManual);
        HostControl::SetDebugPrint(HostControl::kDebugPrintKeep);
    }
    void TearDown() override {
        HostControl::SetDebugPrint(HostControl::kDebugPrintOff);
        AudioControl::SetPacing(AudioControl::Pacing::kRealTime);
        shell.Destroy();
    }
    void Play(int owner, int times = 1) {
        for (int i = 0; i < times; ++i) shell.Get()->PlaySound(Owner(owner), kLongSound, sizeof kLongSound);
    }
    bool Printed(const std::string& message) {
        for (const std::string& line : HostControl::TakeDebugPrint())
            if (line == message) return true;
        return false;
    }

    ShellDriver shell;
};

}  // namespace

TEST_F(FrameworkVoices, AThirdStartOfOneOwnerReplacesItsOldestVoice) {
    Framework* framework = shell.Get();
    Play(1, 2);
    EXPECT_EQ(Slots(framework), "PP......");
    Play(1);
    EXPECT_EQ(Slots(framework), "SPP.....");
    EXPECT_EQ(framework->VoiceSlot(2).owner, Owner(1));
    EXPECT_GT(framework->VoiceSlot(2).sequence, framework->VoiceSlot(1).sequence);
    EXPECT_NE(qorWaveIsPlaying(2), 0);
    Play(1);  // the oldest playing one is now slot 1
    EXPECT_EQ(Slots(framework), "SSPP....");
    framework->StopSound(Owner(1));
    EXPECT_EQ(Slots(framework), "SSSS....");
}

TEST_F(FrameworkVoices, AFullTableRefusesAndChangesNothing) {
    Framework* framework = shell.Get();
    for (int owner = 1; owner <= 7; ++owner) Play(owner);
    Play(8);
    ASSERT_EQ(Slots(framework), "PPPPPPPP");
    HostControl::TakeDebugPrint();
    Play(9);
    EXPECT_TRUE(Printed("sound channel is full\n"));
    EXPECT_EQ(Slots(framework), "PPPPPPPP");
    for (int i = 0; i < Framework::kVoiceCount; ++i) EXPECT_EQ(framework->VoiceSlot(i).owner, Owner(i + 1));
}

TEST_F(FrameworkVoices, StereoNeedsTwoFreeSlots) {
    Framework* framework = shell.Get();
    for (int owner = 1; owner <= 6; ++owner) Play(owner);
    framework->PlaySoundStereo(Owner(20), kLongSound, sizeof kLongSound, kLongSound, sizeof kLongSound);
    EXPECT_EQ(Slots(framework), "PPPPPPPP");
    EXPECT_EQ(framework->VoiceSlot(6).owner, Owner(20));
    EXPECT_EQ(framework->VoiceSlot(7).owner, Owner(20));
    EXPECT_LT(framework->VoiceSlot(6).sequence, framework->VoiceSlot(7).sequence);  // left first

    // A second stereo start of the owner stops its two voices first; they are not free yet.
    framework->StopSound(Owner(3));
    HostControl::TakeDebugPrint();
    framework->PlaySoundStereo(Owner(20), kLongSound, sizeof kLongSound, kLongSound, sizeof kLongSound);
    EXPECT_TRUE(Printed("sound channel is full\n"));
    EXPECT_EQ(Slots(framework), "PPSPPPSS");
}

// Voices that end by themselves are freed by the next update, sub-frames or not.
TEST(FrameworkUpdate, WithNoSubFramesPollsJobsRunsSyncCallsAndFreesFinishedVoices) {
    ShellDriver shell;
    Framework* framework = shell.Get();

    static std::atomic<int> ran{0}, completed{0};
    ran = completed = 0;
    auto run = [](void*, QorHuxJob*) { ++ran; return 7; };
    auto done = [](int code, void*, QorHuxJob*, int result) { completed = code == 0 && result == 7 ? 1 : -1; };
    ASSERT_NE(qorHuxPostJob(0, run, nullptr, -1, -1, done), nullptr);
    ASSERT_TRUE(TestEnv::WaitFor([] { return ran == 1; }));

    int answer = 42;
    std::atomic<int> called{0};
    std::thread caller([&] {
        called = qorHuxGlobalSyncCall.Call([](void* argument) { return *static_cast<int*>(argument); }, &answer);
    });

    // A timer of a page fires only when the widget system updates.
    void* block = qorHuxMalloc(sizeof(PhScene));
    ASSERT_NE(block, nullptr);
    auto* scene = new (block) PhScene();
    static int fired = 0;
    fired = 0;
    scene->StartTimer(1, [](PhHandler*, AnimValue*, uint32_t, void*) { return ++fired, 0; }, nullptr, 0.0f);

    framework->PlaySound(Owner(1), kShortSound, sizeof kShortSound);
    ASSERT_EQ(Slots(framework), "P.......");
    ASSERT_TRUE(TestEnv::WaitFor([] { return qorWaveIsPlaying(0) == 0; }));

    // The job's thread may still be finishing after its function ran: its completion comes with
    // a later poll, which a loaded machine can push past the sync call's answer.
    for (int i = 0; i < 5000 && (called == 0 || completed == 0); ++i) {
        EXPECT_EQ(framework->Update(1, 0), 0);
        if (called == 0 || completed == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    caller.join();
    EXPECT_EQ(called, answer);
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(Slots(framework), "........");
    EXPECT_EQ(fired, 0);
    framework->Update(1, 1);
    EXPECT_EQ(fired, 1);
    scene->Destroy();
}

TEST(FrameworkLife, TheSingletonEndsWithTheObject) {
    ShellDriver shell;
    EXPECT_EQ(qorHuxGetFramework(), shell.Get());
    EXPECT_NE(shell.Get()->Pool(), nullptr);
    shell.Destroy();
    EXPECT_EQ(qorHuxGetFramework(), nullptr);
}

TEST(FrameworkLife, APoolWithoutMemoryIsNoPool) {
    FrameworkInitParam param;
    param.poolSize = 0x7FFFF000;  // more than the main heap holds
    ShellDriver shell(param);
    EXPECT_EQ(shell.Get()->Pool(), nullptr);
    EXPECT_TRUE(shell.ScreenShown());
    shell.Frame();
}

// A job may wait in a sync call for the main thread (an unload does) while the framework is
// destroyed: the destructor's drain runs the call, so the job ends and the drain with it.
TEST(FrameworkLife, DestructionRunsTheSyncCallsOfTheJobsItWaitsFor) {
    static std::atomic<int> synced{0};
    synced = 0;
    ShellDriver shell;
    auto run = [](void*, QorHuxJob*) {
        return qorHuxGlobalSyncCall.Call([](void*) { return ++synced; }, nullptr);
    };
    ASSERT_NE(qorHuxPostJob(0, run, nullptr, -1, -1, [](int, void*, QorHuxJob*, int) {}), nullptr);
    shell.Destroy();
    EXPECT_EQ(synced, 1);
}

TEST(FrameworkLife, OutputRequestsAreKeptAndTheHoldCountStopsAtZero) {
    ShellDriver shell;
    Framework* framework = shell.Get();
    framework->SetOutputMode(2);
    framework->SetOutputVariant(3);
    framework->SetLanguage(1);
    EXPECT_EQ(framework->OutputMode(), 2);
    EXPECT_EQ(framework->OutputVariant(), 3);
    EXPECT_EQ(framework->Language(), 1);
    shell.Frame();
    ASSERT_EQ(qorHuxPhiOutputMode, 2);

    // A held change waits for the release; a release at 0 stays at 0, so one hold holds again.
    Framework::ReleaseOutputChange();
    Framework::HoldOutputChange();
    framework->SetOutputMode(1);
    shell.Frame();
    shell.Frame();
    EXPECT_EQ(qorHuxPhiOutputMode, 2);
    Framework::ReleaseOutputChange();
    shell.Frame();
    EXPECT_EQ(qorHuxPhiOutputMode, 1);
}
