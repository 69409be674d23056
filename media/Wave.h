// The wave library inside the framework: life cycle, the calls the framework alone makes, the
// voice records and the mixer's pure steps (decoding and mixing one slice).
#pragma once
#include <cstdint>
#include <mutex>

#include "hux/Wave.h"

namespace WaveError {
constexpr int kInit = static_cast<int>(0x80440001u);
constexpr int kExit = static_cast<int>(0x80440002u);
constexpr int kStart = static_cast<int>(0x80440003u);
constexpr int kEnd = static_cast<int>(0x80440004u);
constexpr int kVoice = static_cast<int>(0x80440005u);
constexpr int kData = static_cast<int>(0x80440006u);
constexpr int kSize = static_cast<int>(0x80440007u);
constexpr int kMode = static_cast<int>(0x80440008u);
constexpr int kPlaying = static_cast<int>(0x80440009u);
constexpr int kVolume = static_cast<int>(0x8044000Au);
constexpr int kRestPointer = static_cast<int>(0x8044000Cu);
constexpr int kChannel = static_cast<int>(0x80440010u);
constexpr int kSamples = static_cast<int>(0x80440011u);
constexpr int kPriority = static_cast<int>(0x80440012u);
}  // namespace WaveError

constexpr int kWaveVoiceCount = 8;
constexpr int kWaveSliceFrames = 28;
constexpr int kWaveSlicesPerHalf = 16;
constexpr int kWaveHalfFrames = kWaveSliceFrames * kWaveSlicesPerHalf;  // 448
constexpr int kWaveDirectChannels = 3;
constexpr int32_t kWaveMaxSize = 0x1800000;
constexpr int kWaveUnity = 4096;
constexpr int kWaveFadeLength = 112;
constexpr int kWaveBlockBytes = 16;

// Flag bits the library keeps besides the caller's.
constexpr uint32_t kWavePendingRestart = 0x10000;
constexpr uint32_t kWavePendingStop = 0x20000;
constexpr uint32_t kWavePendingPause = 0x40000;
constexpr uint32_t kWaveFading = 0x100000;

struct WaveVoice {
    const uint8_t* data;
    int32_t size;
    int32_t leftVolume;
    int32_t rightVolume;
    int32_t loopStart;
    uint32_t flags;
    int32_t playing;
    int32_t position;
    int16_t history[2];  // newest decoded sample, the one before
    int32_t fadeGain;
    int32_t fadeLength;
    int32_t fadeCounter;
};

// The eight voices, their pending records and the mixer's scratch buffers.
struct WaveBank {
    WaveVoice voices[kWaveVoiceCount];
    WaveVoice pending[kWaveVoiceCount];
    int16_t decode[kWaveSliceFrames * 2];
    uint8_t block[kWaveBlockBytes];
};

// Decodes one 16-byte ADPCM block into 28 samples and returns its flag byte. An end block
// (flag 7) and a block with a filter outside the table write nothing and keep the history.
int qorWaveDecodeBlock(const uint8_t* block, int16_t* history, int16_t* samples);

// Mixes one slice (28 stereo frames, cleared first) of every playing voice; returns how many
// voices were active. With locks, each voice is processed under its own lock.
int WaveMixSlice(WaveBank& bank, int16_t* slice, std::mutex* locks = nullptr);

int qorWaveInit();
int qorWaveStart(int priority);
int qorWaveEnd();
int qorWaveExit();
int qorWavePlay(int voice, int left, int right);
int qorWaveStopAll();
// Silences a voice at once and forgets its data, with no fade: its data may go on return.
void WaveCutVoice(int voice);
int qorWaveGetVolume(int voice, int* left, int* right);
int qorWaveSetVolumeRaw(int voice, int left, int right);
int qorWaveGetVolumeRaw(int voice, int* left, int* right);
int qorWaveGetRestBytes(int voice, int* rest);

int qorWaveAudioSetSample(int channel, int samples);
int qorWaveAudioChangeVolume(int channel, int left, int right);
int qorWaveAudioOutput(int channel, int left, int right, const void* buffer);
int qorWaveAudioOutputBlocking(int channel, int left, int right, const void* buffer);
int qorWaveAudioChangeConfig(int channel, int format);
int qorWaveAudioGetRestLength(int channel);

// The audio service's channel numbers behind the mixer and the direct channels (-1 when
// uninitialised), for tests and the runner.
int WaveMixerChannel();
int WaveAudioChannel(int direct);
// The mixer's event flag while running, else 0.
int WaveEventFlag();
