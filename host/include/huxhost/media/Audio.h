// The audio service: output channels of 16-bit samples at 44,100 Hz, mixed at their volumes
// (0x8000 is unity, sums saturate) into one stereo capture. A channel holds one buffer; a
// blocking output waits until the channel has played the last one, then the channel copies
// the new buffer and the call returns. Who plays the channels is set by the control surface:
// a real-time pacer (the default), a manual clock that tests pull, or a free run.
#pragma once
#include <cstdint>
#include <vector>

#include "huxhost/HostApi.h"

constexpr int kAudioFormatStereo = 0x00;
constexpr int kAudioFormatMono = 0x10;
constexpr int kAudioVolumeMax = 0x8000;
constexpr int kAudioSampleMin = 64;
constexpr int kAudioSampleMax = 65472;  // a multiple of 64

extern "C" {
// Channel -1 takes any free channel; returns the channel number or a negative HostError.
// Samples 64-65,472 in steps of 64; format stereo or mono.
HOST_API int qorAudioChReserve(int channel, int samples, int format);
// Releases the channel; a writer still waiting on it returns HostError::kCancelled.
HOST_API int qorAudioChRelease(int channel);
HOST_API int qorAudioSetChannelDataLen(int channel, int samples);
HOST_API int qorAudioChangeChannelConfig(int channel, int format);
HOST_API int qorAudioChangeChannelVolume(int channel, int left, int right);
// Queues one buffer of the channel's sample count at the given volumes (0-0x8000). The
// non-blocking call refuses with HostError::kNotAvailable while the last buffer still plays.
// A null buffer queues nothing: the blocking call then only waits for the last buffer.
HOST_API int qorAudioOutput(int channel, int left, int right, const void* buffer);
HOST_API int qorAudioOutputBlocking(int channel, int left, int right, const void* buffer);
// Samples of the channel's buffer not yet played.
HOST_API int qorAudioGetChannelRestLength(int channel);
}

// Test and runner surface.
namespace AudioControl {

constexpr int kSampleRate = 44100;
constexpr int kChannelCount = 8;

enum class Pacing {
    kRealTime,  // a host thread plays the channels at the sample rate (the default)
    kManual,    // only Pull plays them
    kFreeRun,   // every buffer counts as played the moment it is queued
};
// Switching away from manual releases waiting writers as the new pacing does.
HOST_API void SetPacing(Pacing pacing);

// Manual pacing: plays `frames` frames of every channel and returns their mix (interleaved
// left, right). A channel that runs dry takes the buffer of its waiting writer at once.
HOST_API std::vector<int16_t> Pull(int frames);
// Waits (up to timeoutMicroseconds of host time) until a blocking writer waits on the channel,
// so the next Pull hears its buffer. Returns false on time-out.
HOST_API bool WaitWriter(int channel, uint32_t timeoutMicroseconds);

// Real-time and free-run pacing append what plays to the capture (the most recent ten
// minutes) while capturing is on.
HOST_API void SetCapture(bool on);
HOST_API std::vector<int16_t> TakeCapture();

// Output and volume calls as made (the most recent 4,096).
struct OutputCall {
    int channel;
    int left;
    int right;
    bool blocking;
    bool null;        // no buffer
    bool volumeOnly;  // qorAudioChangeChannelVolume
};
HOST_API std::vector<OutputCall> TakeOutputCalls();
// The next `count` reservations fail with HostError::kNoMemory.
HOST_API void FailReservations(int count);
HOST_API int ReservedChannels();

}  // namespace AudioControl
