/*
 * Brings up the subsystems, drives them each frame and takes them down again. The constructor
 * publishes the object and starts job queues, memory pool, input, fonts, display and sound; the
 * destructor drains the jobs, ends scripts and plug-ins, and then closes those subsystems. Update
 * runs queued work, input, plug-in timers, widgets and voice bookkeeping under qorHuxGlobalLock,
 * while m_pluginLock guards the plug-in list. The sound methods share the m_voices table: a slot
 * goes from free to playing to stopping, and Update frees it once the channel is silent.
 */
#include "hux/Framework.h"

#include <atomic>

#include "framework/FrameworkPlugins.h"
#include "hux/DebugPrint.h"
#include "hux/Heap.h"
#include "hux/Job.h"
#include "hux/Surface.h"
#include "hux/Wave.h"
#include "huxhost/kernel/KernelService.h"
#include "media/Wave.h"
#include "script/JsContextState.h"
#include "text/FontMgr.h"
#include "widget/PadInput.h"
#include "widget/PhSystem.h"

namespace {

constexpr int32_t kDefaultJobQueues = 1;
constexpr int32_t kDefaultDisplayListBytes = 0x10000;
constexpr int32_t kDefaultPoolBytes = 0x400000;
constexpr int32_t kDefaultTextHeapBytes = 0x80000;
constexpr int32_t kDefaultLayoutPriority = 50;
constexpr uintptr_t kDefaultVramBase = 0x4000000;
constexpr uint32_t kDefaultFontArenaBytes = 0x80000;
constexpr SystemParam kDefaultSystemParam = {0, 0, 5, 0x4000, 66, 16, nullptr, nullptr};

constexpr size_t kPoolAlignment = 16;
constexpr int kDirectChannelSamples = 2048;
constexpr uint32_t kDrainPollMs = 17;
constexpr int kFullVolume = 127;
// Limits how many voices one owner has playing at a time; a stereo sound uses up both.
constexpr int kMaxVoicesPerOwner = 2;

std::atomic<Framework*> s_framework{nullptr};

}  // namespace

FrameworkInitParam::FrameworkInitParam()
    : jobQueueCount(kDefaultJobQueues),
      displayListSize(kDefaultDisplayListBytes),
      poolSize(kDefaultPoolBytes),
      textHeapSize(kDefaultTextHeapBytes),
      displayMode(0),
      layoutPriority(kDefaultLayoutPriority),
      vramBase(kDefaultVramBase),
      vramSize(static_cast<uint32_t>(qorHuxPhiQueryVramSize())),
      fontSlot1{},
      fontSlot2{},
      fontSlot3{},
      fontSlot0{},
      fontSlot4{},
      fontArenaSize(kDefaultFontArenaBytes),
      systemParam(kDefaultSystemParam) {}

Framework::Framework(const FrameworkInitParam& param) {
    for (SoundVoiceSlot& slot : m_voices) slot = SoundVoiceSlot{kVoiceFree, nullptr, 0};
    // From here on qorHuxGetFramework returns this object, although the steps below have yet to
    // run.
    s_framework.store(this);
    // Has to precede the sound start at the end of this constructor, which reads wavePriority back
    // through qorHuxGetSystemParam.
    qorHuxSetSystemParam(&param.systemParam);
    qorHuxInitJobQueues(param.jobQueueCount);
    qorHuxSetVramRegion(param.vramBase, param.vramSize);
    qorHuxSetSurfaceOption(0, 1);
    // Without its memory there is no pool: plug-ins then need one of their own.
    if (param.poolSize > 0) {
        m_poolMemory = qorHuxMemalign(kPoolAlignment, static_cast<size_t>(param.poolSize));
        if (m_poolMemory != nullptr) {
            m_pool = new MemoryPool(m_poolMemory, static_cast<uint32_t>(param.poolSize), "framework");
            // Without a pool object the memory goes back at once, so the two pointers end up both
            // set or both null.
            if (m_pool == nullptr) {
                qorHuxFree(m_poolMemory);
                m_poolMemory = nullptr;
            }
        }
    }
    JsOutputLock::Create();
    qorHuxPadInit();
    qorHuxRemoteInit();
    qorHuxFontMgrInit(param.fontArenaSize);
    // A failure here, as in the sound calls below, is printed and construction carries on; the
    // caller gets no error.
    if (!qorHuxPhiInit(param.displayMode, param.displayListSize, param.textHeapSize, param.layoutPriority))
        qorHuxPrintf("qorHuxPhiInit failed\n");
    const struct {
        uint32_t slot;
        const FrameworkInitParam::FontImage& image;
    } fonts[] = {{1, param.fontSlot1}, {2, param.fontSlot2}, {3, param.fontSlot3}, {0, param.fontSlot0},
                 {4, param.fontSlot4}};
    for (const auto& font : fonts)
        if (font.image.data != nullptr) qorHuxFontMgrSetFontImage(font.slot, font.image.data, font.image.size);

    int result = qorWaveInit();
    if (result != 0) qorHuxPrintf("qorWaveInit failed : %d\n", result);
    const int left = qorWaveAudioSetSample(0, kDirectChannelSamples);
    const int right = qorWaveAudioSetSample(1, kDirectChannelSamples);
    if (left != 0 || right != 0) qorHuxPrintf("qorWaveAudioSetSample failed : %d\n", left | right);
    result = qorWaveStart(qorHuxGetSystemParam()->wavePriority);
    if (result != 0) qorHuxPrintf("qorWaveStart failed : %d\n", result);
}

// The order matters: queued jobs may still use plug-ins, and plug-ins may still use sound, input,
// fonts and the pool, so each group goes before what it depends on. The job queues are closed
// last.
Framework::~Framework() {
    // Finish what is queued. An unload job may be waiting in a sync call for this thread, so
    // posted calls run here too.
    for (int queue = 0; queue < qorHuxGetJobQueueCount(); ++queue) {
        while (qorHuxGetPendingJobCount(queue) > 0) {
            // Sleeps without the framework lock, so a job that is waiting for it can get on.
            qorHuxSleep(kDrainPollMs);
            // Under the framework lock, as in a frame: a posted call may ask a plug-in whose
            // unload job is taking down what the call reads.
            qorHuxGlobalLock.Lock();
            qorHuxPollJobQueues();
            qorHuxGlobalSyncCall.Process();
            qorHuxGlobalLock.Unlock();
        }
    }
    // Script threads end before anything they use goes, and with no lock held: a script job may
    // be waiting for the framework lock.
    m_pluginLock.ReadLock();
    const int32_t listed = m_plugins.Count();
    // Copied under the read lock so that EndScript can be called with no lock held.
    Plugin** scripts = listed > 0 ? static_cast<Plugin**>(qorHuxMalloc(sizeof(Plugin*) * listed)) : nullptr;
    for (int32_t i = 0; scripts != nullptr && i < listed; ++i) scripts[i] = m_plugins[i];
    m_pluginLock.ReadUnlock();
    for (int32_t i = 0; scripts != nullptr && i < listed; ++i) FrameworkPlugins::EndScript(scripts[i]);
    qorHuxFree(scripts);
    // An empty list counts as done. If the copy could not be allocated this is false, and the loop
    // below ends each script just before shutting its plug-in down.
    const bool scriptsEnded = scripts != nullptr || listed == 0;

    m_pluginLock.WriteLock();
    while (m_plugins.Count() > 0) {
        Plugin* plugin = m_plugins[0];
        // Taken out of the list before the lock is dropped, so nobody walking the list meets a
        // plug-in that is being shut down. The count is read again each round because the list may
        // change while unlocked.
        m_plugins.Erase(0, 1);
        m_pluginLock.WriteUnlock();
        if (!scriptsEnded) FrameworkPlugins::EndScript(plugin);  // no memory for the copy above
        FrameworkPlugins::Shutdown(plugin);
        m_pluginLock.WriteLock();
    }
    m_pluginLock.WriteUnlock();

    qorWaveStopAll();
    int result = qorWaveEnd();
    if (result != 0) qorHuxPrintf("qorWaveEnd failed : %d\n", result);
    result = qorWaveExit();
    if (result != 0) qorHuxPrintf("qorWaveExit failed : %d\n", result);

    qorHuxPhiTerm();
    qorHuxFontMgrTerm();
    qorHuxPadTerm();
    qorHuxRemoteTerm();
    JsOutputLock::Delete();
    // The pool object goes before the memory it manages.
    delete m_pool;
    m_pool = nullptr;
    qorHuxFree(m_poolMemory);
    m_poolMemory = nullptr;
    qorHuxTermJobQueues();
    // Nothing may reach the object once it is gone.
    Framework* self = this;
    // Clears the pointer only if it still names this object, so a framework constructed since then
    // stays published. The exchange writes to its first argument on a mismatch, hence the local
    // copy.
    s_framework.compare_exchange_strong(self, nullptr);
}

// Input is updated once with the whole time, while timers and widgets advance in count steps of
// elapsed each. With elapsed 1 and count 2 the pad gets 2.0 and the two steps get 1.0 each.
int Framework::Update(int elapsed, int count) {
    qorHuxGlobalLock.Lock();
    qorHuxPollJobQueues();
    qorHuxGlobalSyncCall.Process();
    // Shared by the pad and the remote, in that order, so a value written by the first call is
    // seen by the second.
    int gate = -1;
    const float frames = static_cast<float>(elapsed * count > 0 ? elapsed * count : 0);
    qorHuxPadUpdate(&gate, frames);
    qorHuxRemoteUpdate(&gate, frames);
    const float step = static_cast<float>(elapsed);
    for (int i = 0; i < count; ++i) {
        // Held just for the timers and released before the widgets update.
        m_pluginLock.ReadLock();
        for (int32_t p = 0; p < m_plugins.Count(); ++p) FrameworkPlugins::UpdateTimers(m_plugins[p], step);
        m_pluginLock.ReadUnlock();
        qorHuxPhiUpdate(i, count, step);
    }
    // This is where stopping voices become free again, along with voices that played to their end
    // and those whose start failed after the slot was claimed.
    for (int voice = 0; voice < kVoiceCount; ++voice)
        if (m_voices[voice].state != kVoiceFree && qorWaveIsPlaying(voice) == 0) m_voices[voice].state = kVoiceFree;
    qorHuxGlobalLock.Unlock();
    return 0;
}

int Framework::BeginFrame(int) {
    qorHuxPhiBeginFrame();
    return 0;
}

int Framework::Draw(int n) {
    qorHuxPhiPresent(static_cast<float>(n));
    return 0;
}

void Framework::SetLanguage(int32_t language) {
    m_language = language;
    qorHuxFontMgrSetLanguage(static_cast<uint32_t>(language));
}

void Framework::SetOutputMode(int32_t index) {
    m_outputMode = index;
    PhSystem::SetOutputMode(index);
}

void Framework::SetOutputVariant(int32_t value) {
    m_outputVariant = value;
    PhSystem::SetOutputVariant(value);
}

void Framework::SetOutputOption(int32_t value) { PhSystem::SetOutputOption(value); }

void Framework::SetOutputParams(int32_t first, int32_t second) { PhSystem::SetOutputOptionPair(first, second); }

int32_t Framework::QueryOutput() { return PhSystem::QueryOutput(); }

void Framework::HoldOutputChange() { PhSystem::HoldOutputChange(); }

void Framework::ReleaseOutputChange() { PhSystem::ReleaseOutputChange(); }

// Gives the lowest free voice, or -1. It reserves nothing, so the caller must hold
// qorHuxGlobalLock until StartVoice has marked the slot.
int Framework::TakeFreeVoice() const {
    for (int voice = 0; voice < kVoiceCount; ++voice)
        if (m_voices[voice].state == kVoiceFree) return voice;
    return -1;
}

// Fills in the slot only and starts no sound. The rising sequence number is what lets PlaySound
// find an owner's oldest voice.
void Framework::StartVoice(int voice, const ResourceEntry* owner) {
    m_voices[voice] = SoundVoiceSlot{kVoicePlaying, owner, m_voiceSequence++};
}

// Plays on one voice, first stopping the owner's oldest if it already has two playing: with
// sequences 4 and 7, the voice numbered 4 is stopped.
void Framework::PlaySound(const ResourceEntry* owner, const void* data, int32_t size) {
    if (m_soundEnabled == 0 || data == nullptr) return;
    qorHuxGlobalLock.Lock();
    int playing = 0;
    int oldest = -1;
    for (int voice = 0; voice < kVoiceCount; ++voice) {
        const SoundVoiceSlot& slot = m_voices[voice];
        if (slot.state != kVoicePlaying || slot.owner != owner) continue;
        ++playing;
        if (oldest < 0 || slot.sequence < m_voices[oldest].sequence) oldest = voice;
    }
    bool go = true;
    if (playing >= kMaxVoicesPerOwner) {
        // oldest is a valid index here, since at least two matching slots were counted. Marked as
        // stopping, the slot no longer counts towards the owner's limit.
        m_voices[oldest].state = kVoiceStopping;
        const int stopped = qorWaveStop(oldest);
        if (stopped != 0) {
            qorHuxPrintf("qorWaveStop failed - 0x%x\n", static_cast<unsigned>(stopped));
            go = false;
        }
    }
    // The voice just stopped is not free until Update sees it silent, so the new sound needs
    // another free one and is dropped when there is none.
    const int voice = go ? TakeFreeVoice() : -1;
    if (go && voice < 0) qorHuxPrintf("sound channel is full\n");
    if (voice >= 0) {
        StartVoice(voice, owner);
        int result = qorWaveSetVoice(voice, data, size, 0);
        if (result != 0) {
            qorHuxPrintf("qorWaveSetVoice failed - 0x%x\n", static_cast<unsigned>(result));
        } else if ((result = qorWavePlay(voice, kFullVolume, kFullVolume)) != 0) {
            qorHuxPrintf("qorWavePlay failed - 0x%x\n", static_cast<unsigned>(result));
        }
    }
    qorHuxGlobalLock.Unlock();
}

void Framework::PlaySoundStereo(const ResourceEntry* owner, const void* leftData, int32_t leftSize,
                                const void* rightData, int32_t rightSize) {
    if (m_soundEnabled == 0 || leftData == nullptr || rightData == nullptr) return;
    qorHuxGlobalLock.Lock();
    bool go = true;
    int stoppedCount = 0;
    // Stops up to two of the owner's voices, where the mono path stops just one, because the new
    // sound will take up the whole allowance by itself.
    for (int voice = 0; go && voice < kVoiceCount && stoppedCount < kMaxVoicesPerOwner; ++voice) {
        SoundVoiceSlot& slot = m_voices[voice];
        if (slot.state != kVoicePlaying || slot.owner != owner) continue;
        slot.state = kVoiceStopping;
        ++stoppedCount;
        const int stopped = qorWaveStop(voice);
        if (stopped != 0) {
            qorHuxPrintf("qorWaveStop failed - 0x%x\n", static_cast<unsigned>(stopped));
            go = false;
        }
    }
    int voices[2] = {-1, -1};
    for (int voice = 0, found = 0; go && voice < kVoiceCount && found < 2; ++voice)
        if (m_voices[voice].state == kVoiceFree) voices[found++] = voice;
    // The second entry is filled only when two voices were found. With a single free voice nothing
    // is started, so one side never plays alone.
    if (go && voices[1] < 0) {
        qorHuxPrintf("sound channel is full\n");
        go = false;
    }
    const void* data[2] = {leftData, rightData};
    const int32_t sizes[2] = {leftSize, rightSize};
    // Both voices get their data before either plays. If one fails, neither is started, and the
    // slots already claimed are freed by Update.
    for (int side = 0; go && side < 2; ++side) {
        StartVoice(voices[side], owner);
        if (qorWaveSetVoice(voices[side], data[side], sizes[side], 0) != 0) {
            qorHuxPrintf("qorWaveSetVoice failed.\n");
            go = false;
        }
    }
    if (go) {
        // Both sides start in the same instant.
        const int state = KernelService::SuspendInterrupts();
        // Left data plays at volumes 127 and 0, right data at 0 and 127. Results are kept and
        // printed only after interrupts are back on.
        const int left = qorWavePlay(voices[0], kFullVolume, 0);
        const int right = qorWavePlay(voices[1], 0, kFullVolume);
        KernelService::ResumeInterrupts(state);
        if (left != 0 || right != 0) qorHuxPrintf("qorWavePlay failed.\n");
    }
    qorHuxGlobalLock.Unlock();
}

// Asks the owner's playing voices to stop and returns without waiting; their slots stay taken
// until Update finds them silent.
void Framework::StopSound(const ResourceEntry* owner) {
    qorHuxGlobalLock.Lock();
    for (int voice = 0; voice < kVoiceCount; ++voice) {
        SoundVoiceSlot& slot = m_voices[voice];
        if (slot.state != kVoicePlaying || slot.owner != owner) continue;
        slot.state = kVoiceStopping;
        if (qorWaveStop(voice) != 0) {
            qorHuxPrintf("qorWaveStop failed.\n");
            break;
        }
    }
    qorHuxGlobalLock.Unlock();
}

// Unlike StopSound, this frees the slots at once and drops their owner pointer, without waiting
// for Update.
void Framework::CutSound(const ResourceEntry* owner) {
    qorHuxGlobalLock.Lock();
    for (int voice = 0; voice < kVoiceCount; ++voice) {
        SoundVoiceSlot& slot = m_voices[voice];
        // Voices already marked as stopping are included, since Update has not yet found them
        // silent.
        if (slot.state == kVoiceFree || slot.owner != owner) continue;
        WaveCutVoice(voice);
        slot = SoundVoiceSlot{kVoiceFree, nullptr, 0};
    }
    qorHuxGlobalLock.Unlock();
}

// Null before a framework is constructed and after it is destroyed.
extern "C" HUX_EXPORT Framework* qorHuxGetFramework(void) { return s_framework.load(); }
