// The music decoder stand-in. It decodes FLAC data held in memory (16-bit samples at 44,100 Hz,
// one or two channels; anything else is refused) into interleaved stereo 16-bit frames, at most
// 4,096 frames (16,384 bytes) a call. It decodes no console music format.
#pragma once
#include <cstdint>
#include <vector>

#include "huxhost/HostApi.h"

constexpr int kVennic3plusMaxFramesPerCall = 4096;
constexpr int kVennic3plusBytesPerFrame = 4;
constexpr int kVennic3plusLoopEndless = -1;

extern "C" {
// Opens a decoder over the caller's data, which must stay in place until the id is released.
// Returns the id (0 or above) or a negative HostError.
HOST_API int qorVennic3plusSetDataAndGetID(const void* data, uint32_t size);
// -1 plays the data endlessly, 0 once, n > 0 n more times after the first; each repeat starts
// again from the first sample.
HOST_API int qorVennic3plusSetLoopNum(int id, int count);
// Decodes the next frames into `destination` (room for 16,384 bytes). Returns the number of
// stereo frames written (also stored in *samples) or a negative HostError. *end becomes 1 once
// the last frame of the last repeat has been handed out; *remainingFrames counts the frames of
// the current repeat not yet handed out. Every cell may be null.
HOST_API int qorVennic3plusDecode(int id, void* destination, uint32_t* samples, int32_t* end,
                                  uint32_t* remainingFrames);
HOST_API int qorVennic3plusReleaseID(int id);
}

// Test surface.
namespace Vennic3plusControl {

enum class Call { kSetData, kSetLoop, kDecode, kRelease };

struct CallRecord {
    Call call;
    int id;      // -1 for kSetData
    int value;   // kSetLoop: the count; kDecode: frames written; else 0
    int result;  // the call's return value
};
// The calls as made (the most recent 4,096).
HOST_API std::vector<CallRecord> TakeCalls();
// The next `count` calls of this kind fail with HostError::kIoError.
HOST_API void FailNext(Call call, int count);

// Why the last qorVennic3plusSetDataAndGetID refused its data.
enum class Refusal { kNone, kNoData, kNotFlac, kBitsPerSample, kSampleRate, kChannels, kNoRoom, kInjected };
HOST_API Refusal LastRefusal();
HOST_API int OpenDecoders();

}  // namespace Vennic3plusControl
