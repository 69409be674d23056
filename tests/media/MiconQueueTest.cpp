// The media queues: permits and slots, cancelling, playing and the fade when stopped.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include "FadeCheck.h"
#include "huxhost/media/Audio.h"
#include "huxhost/kernel/HostControl.h"
#include "huxhost/kernel/ThreadService.h"
#include "media/MiconAudioQueue.h"
#include "media/MiconVideoQueue.h"
#include "media/Wave.h"

namespace {

TEST(MiconVideoQueue, ThreePutsThenTheFourthWaits) {
    auto* q = new MiconVideoQueue(4, 2);
    ASSERT_TRUE(q->IsActive());
    EXPECT_EQ(q->SlotSize(), 32u);
    std::vector<void*> slots;
    for (int i = 0; i < 3; ++i) {
        void* slot = q->GetPutSlot();
        ASSERT_NE(slot, nullptr);
        std::memset(slot, i + 1, q->SlotSize());
        slots.push_back(slot);
        q->CommitPut();
    }
    EXPECT_EQ(reinterpret_cast<uintptr_t>(slots[0]) % 64, 0u);
    EXPECT_EQ(MiconVideoQueue::GetQueued(q), 3);
    // Frames come out in order; the fourth put gets the fourth slot once one is released.
    auto fourth = std::async(std::launch::async, [q] { return q->GetPutSlot(); });
    EXPECT_EQ(fourth.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    void* shown = q->PollGetSlot();
    ASSERT_EQ(shown, slots[0]);
    EXPECT_EQ(static_cast<uint8_t*>(shown)[0], 1);
    q->ReleaseGet();
    void* next = fourth.get();
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next, slots[0]);
    EXPECT_EQ(q->PollGetSlot(), slots[1]);
    EXPECT_EQ(MiconVideoQueue::GetQueued(q), 2);  // three filled, one released
    MiconVideoQueue::Destroy(q);
}

TEST(MiconVideoQueue, CancelWakesTheProducerAndEmptyQueuesRefuse) {
    auto* q = new MiconVideoQueue(2, 2);
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(q->GetPutSlot(), nullptr);
        q->CommitPut();
    }
    auto waiting = std::async(std::launch::async, [q] { return q->GetPutSlot(); });
    // A cancel that comes before the wait leaves no permit, so cancel until it has woken.
    do {
        q->CancelPut();
    } while (waiting.wait_for(std::chrono::milliseconds(5)) == std::future_status::timeout);
    EXPECT_EQ(waiting.get(), nullptr);
    MiconVideoQueue::Destroy(q);

    auto* none = new MiconVideoQueue(0, 10);
    EXPECT_FALSE(none->IsActive());
    EXPECT_EQ(none->GetPutSlot(), nullptr);
    EXPECT_EQ(none->PollGetSlot(), nullptr);
    MiconVideoQueue::Destroy(none);
    auto* huge = new MiconVideoQueue(1 << 16, 1 << 16);  // 16 GiB a frame: refused, not wrapped
    EXPECT_FALSE(huge->IsActive());
    MiconVideoQueue::Destroy(huge);
    EXPECT_EQ(MiconVideoQueue::GetQueued(nullptr), 255);
}

class MiconAudio : public ::testing::Test {
protected:
    void SetUp() override {
        AudioControl::SetPacing(AudioControl::Pacing::kManual);
        ASSERT_EQ(qorWaveInit(), 0);
        ASSERT_EQ(qorWaveAudioSetSample(1, 2048), 0);
        AudioControl::TakeOutputCalls();
    }
    void TearDown() override {
        AudioControl::SetPacing(AudioControl::Pacing::kFreeRun);
        qorWaveExit();
        AudioControl::SetPacing(AudioControl::Pacing::kManual);
    }
    // Waits until the queue's thread made its last, empty output, and has ended.
    static std::vector<AudioControl::OutputCall> WaitForEnd(int thread) {
        std::vector<AudioControl::OutputCall> calls;
        for (int i = 0; i < 5000; ++i) {
            auto more = AudioControl::TakeOutputCalls();
            calls.insert(calls.end(), more.begin(), more.end());
            if (!calls.empty() && calls.back().null && !calls.back().volumeOnly) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ThreadService::WaitThreadEnd(thread, nullptr);
        return calls;
    }
};

TEST_F(MiconAudio, PlaysBlocksAtItsVolume) {
    auto* q = new MiconAudioQueue(8192, 1);
    ASSERT_TRUE(q->IsActive());
    const int channel = WaveAudioChannel(1);
    for (float volume : {0.5f, 2.0f}) {
        MiconAudioQueue::SetVolume(q, volume);
        auto* slot = static_cast<int16_t*>(q->GetPutSlot());
        ASSERT_NE(slot, nullptr);
        for (int i = 0; i < 4096; ++i) slot[i] = static_cast<int16_t>(i % 2 ? -2000 : 1000 + i);
        q->CommitPut();
        // The output thread hands the block over at once to an idle channel.
        while (qorWaveAudioGetRestLength(1) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        auto heard = AudioControl::Pull(2048);
        int scale = volume == 0.5f ? 2 : 1;  // above 1.0 is full volume, never refused
        EXPECT_EQ(heard[0], 1000 / scale);
        EXPECT_EQ(heard[1], -2000 / scale);
        EXPECT_EQ(heard[4094], (1000 + 4094) / scale);
    }
    (void)channel;
    int thread = q->ThreadId();
    MiconAudioQueue::Stop(q);
    WaitForEnd(thread);
}

TEST_F(MiconAudio, StopWhileWaitingFadesOut) {
    auto* q = new MiconAudioQueue(8192, 1);
    ASSERT_TRUE(q->IsActive());
    const int channel = WaveAudioChannel(1);
    const int thread = q->ThreadId();
    MiconAudioQueue::Stop(q);
    ExpectFadeOut(WaitForEnd(thread), channel);
}

TEST_F(MiconAudio, NoQueueAndFailedThread) {
    EXPECT_EQ(MiconAudioQueue::GetQueued(nullptr), 255);
    MiconAudioQueue::SetVolume(nullptr, 1.0f);
    MiconAudioQueue::Stop(nullptr);
    HostControl::FailThreadCreations(1);
    auto* q = new MiconAudioQueue(8192, 1);
    EXPECT_FALSE(q->IsActive());
    EXPECT_EQ(q->GetPutSlot(), nullptr);
    MiconAudioQueue::Stop(q);  // frees it at once
}

// A queue stopped just before the process exits fades out on its own thread while the exit
// destroys the static objects: the audio service it calls must outlive them (the child
// process's last exit handler waits for the fade, which the child must survive).
TEST(MiconAudioExit, AQueueFadingOutAtExitFindsTheAudioService) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Registered before anything of the audio service exists, so it runs after its
            // static objects are gone.
            std::atexit([] { std::this_thread::sleep_for(std::chrono::milliseconds(200)); });
            AudioControl::SetPacing(AudioControl::Pacing::kFreeRun);
            if (qorWaveInit() != 0 || qorWaveAudioSetSample(1, 2048) != 0) std::_Exit(3);
            auto* q = new MiconAudioQueue(8192, 1);
            if (!q->IsActive()) std::_Exit(4);
            MiconAudioQueue::SetVolume(q, 1.0f);
            MiconAudioQueue::Stop(q);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
