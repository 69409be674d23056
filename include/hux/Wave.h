// The wave library's calls that plug-ins use: eight sound voices of ADPCM or 16-bit PCM data,
// mixed by the framework's mixer thread. Every call returns 0 (or the value asked) or a
// negative error code.
#pragma once
#include <cstdint>

#include "hux/Export.h"

// Flags of qorWaveSetVoice: play mode in bits 0-7 (0 once, 1 loop, 2 once with loop marks).
constexpr uint32_t kWaveModeMask = 0xFF;
constexpr uint32_t kWavePcm = 0x100;     // 16-bit little-endian PCM (else 4-bit ADPCM)
constexpr uint32_t kWaveStereo = 0x200;  // interleaved stereo PCM
constexpr uint32_t kWaveNoData = 0x400;  // bound without data

// Voice numbers are 0-7; volumes 0-127 (raw calls 0-4096).
HUX_C_EXPORT int qorWaveSetVoice(int voice, const void* data, int32_t size, uint32_t flags);
HUX_C_EXPORT int qorWaveSetVolume(int voice, int left, int right);
HUX_C_EXPORT int qorWaveIsPlaying(int voice);
HUX_C_EXPORT int qorWavePlayRaw(int voice, int left, int right);
HUX_C_EXPORT int qorWaveStop(int voice);
HUX_C_EXPORT int qorWaveSetMode(int voice, int mode);
HUX_C_EXPORT int qorWavePause(int voice);
HUX_C_EXPORT int qorWaveResume(int voice);
