// The framework object. The shell fills a FrameworkInitParam, constructs the one Framework on its
// main thread, calls Update, BeginFrame and Draw once a display frame and destroys it at exit.
// It owns the plug-in list, the draw list of open pages and the eight sound-voice slots.
#pragma once
#include <cstdint>

#include "hux/Export.h"
#include "hux/MemoryPool.h"
#include "hux/Thread.h"
#include "hux/Vector.h"

class Plugin;
class PhScene;
struct ResourceEntry;

// Start-up parameters, filled with the defaults by the constructor and then changed by the shell.
// Addresses (font images, the load hooks) are pointer-sized.
struct FrameworkInitParam {
    struct FontImage {
        const void* data;  // null: the slot keeps the installed fonts
        uint32_t size;
    };

    HUX_EXPORT FrameworkInitParam();

    int32_t jobQueueCount;    // 1
    int32_t displayListSize;  // bytes, 0x10000
    int32_t poolSize;         // bytes of the "framework" pool, 0x400000
    int32_t textHeapSize;     // bytes, 0x80000
    int32_t displayMode;      // widget-system display mode, 0
    int32_t layoutPriority;   // the text layout thread's, 50
    uintptr_t vramBase;       // 0x4000000
    uint32_t vramSize;        // what qorHuxPhiQueryVramSize answers when the record is made
    FontImage fontSlot1;
    FontImage fontSlot2;
    FontImage fontSlot3;
    FontImage fontSlot0;
    FontImage fontSlot4;
    uint32_t fontArenaSize;   // bytes, 0x80000
    SystemParam systemParam;  // {0, 0, 5, 0x4000, 66, 16, none, none}
};

// One open page scene in the draw list, ordered by priority, then order.
struct DrawListEntry {
    Plugin* plugin;
    PhScene* scene;
    int32_t priority;
    int32_t order;
};

using PluginList = Vector<Plugin*>;
using DrawList = Vector<DrawListEntry>;

// Slot i drives wave voice i.
struct SoundVoiceSlot {
    int32_t state;               // a Framework::VoiceState
    const ResourceEntry* owner;  // the sound entry that started the voice
    uint32_t sequence;           // start number; the smallest playing one is the oldest
};

class Framework {
public:
    static constexpr int kVoiceCount = 8;
    enum VoiceState : int32_t { kVoiceFree = 0, kVoicePlaying = 1, kVoiceStopping = 2 };

    // Starts every lower subsystem; a step that fails leaves the framework without it.
    HUX_EXPORT explicit Framework(const FrameworkInitParam& param);
    // Finishes the queued jobs, unloads the plug-ins still loaded and shuts the subsystems down.
    HUX_EXPORT ~Framework();
    Framework(const Framework&) = delete;
    Framework& operator=(const Framework&) = delete;

    // One display frame: elapsed is in 1/60-second frames per sub-frame; count sub-frames of
    // timers and widget updates (none when count is 0 or less). 0.
    HUX_EXPORT int Update(int elapsed, int count);
    HUX_EXPORT int BeginFrame(int n);  // the frame-begin hook; 0
    HUX_EXPORT int Draw(int n);        // flips the screen, applies a pending output change; 0

    HUX_EXPORT void SetLanguage(int32_t language);
    // Output requests, applied by the widget system at its next present.
    HUX_EXPORT void SetOutputMode(int32_t index);
    HUX_EXPORT void SetOutputVariant(int32_t value);
    HUX_EXPORT void SetOutputOption(int32_t value);
    HUX_EXPORT void SetOutputParams(int32_t first, int32_t second);
    HUX_EXPORT int32_t QueryOutput();
    // While held (a process-wide count), a requested output change waits; the flips go on.
    HUX_EXPORT static void HoldOutputChange();
    HUX_EXPORT static void ReleaseOutputChange();

    // Sound voices of resource sound entries. At most two voices of one owner play at once.
    HUX_EXPORT void PlaySound(const ResourceEntry* owner, const void* data, int32_t size);
    HUX_EXPORT void PlaySoundStereo(const ResourceEntry* owner, const void* leftData, int32_t leftSize,
                                    const void* rightData, int32_t rightSize);
    HUX_EXPORT void StopSound(const ResourceEntry* owner);
    // Inside the library: silences the owner's voices at once, before its data goes.
    void CutSound(const ResourceEntry* owner);

    int32_t Language() const { return m_language; }
    int32_t OutputMode() const { return m_outputMode; }
    int32_t OutputVariant() const { return m_outputVariant; }
    // Plug-ins that bring no pool of their own allocate from this one; null when it could not be made.
    MemoryPool* Pool() const { return m_pool; }
    // Changed only under the write lock, read under the read lock.
    PluginList& Plugins() { return m_plugins; }
    QorRWLock& PluginListLock() { return m_pluginLock; }
    DrawList& GetDrawList() { return m_drawList; }
    const SoundVoiceSlot& VoiceSlot(int voice) const { return m_voices[voice]; }

private:
    int TakeFreeVoice() const;
    void StartVoice(int voice, const ResourceEntry* owner);

    PluginList m_plugins;
    QorRWLock m_pluginLock;
    DrawList m_drawList;
    void* m_poolMemory = nullptr;
    MemoryPool* m_pool = nullptr;
    SoundVoiceSlot m_voices[kVoiceCount];
    uint32_t m_voiceSequence = 0;
    uint8_t m_soundEnabled = 1;
    int32_t m_language = 0;
    int32_t m_outputMode = 0;
    int32_t m_outputVariant = 0;
};

// The framework object while one exists, else null.
HUX_C_EXPORT Framework* qorHuxGetFramework(void);
