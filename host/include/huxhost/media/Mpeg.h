// The system's MPEG decoder: a ring buffer of 2,048-byte packets filled through a callback, a
// demultiplexer of MPEG-2 program-stream packs (PES with time stamps; video stream 0xE0 + n,
// audio in private stream 0xBD under sub-id n), MPEG-2 video decoded by libavcodec into 32-bit
// RGBA, and audio units of 2,048 stereo 16-bit PCM frames passed through.
//
// Calls return 0 (or the value asked) or a negative HostError. Every call that reads file data
// takes its size; every call that writes into a caller's buffer takes its capacity.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "huxhost/HostApi.h"

constexpr uint32_t kMpegPacketSize = 2048;
constexpr uint32_t kMpegNoTimestamp = 0xFFFFFFFF;
constexpr int kMpegStreamVideo = 0;
constexpr int kMpegStreamAudio = 1;
constexpr int kMpegAudioUnitFrames = 2048;
constexpr int kMpegAudioUnitBytes = kMpegAudioUnitFrames * 4;  // stereo, 16-bit
constexpr size_t kMpegRingBlockSize = 128;
constexpr size_t kMpegVideoBufferSize = 512 * 1024;  // the largest video unit taken

// Copies up to `packets` packets to `destination`; returns how many it copied.
using MpegRingCallback = int (*)(void* destination, int packets, void* argument);

struct MpegDecoder;
struct MpegStream;
using MpegHandle = MpegDecoder*;

// An access unit: where its bytes go and what it carries. The word after its start is the
// presentation time stamp (kMpegNoTimestamp when the unit has none).
struct MpegAccessUnit {
    uint32_t kind;
    uint32_t pts;
    uint32_t size;       // bytes of the unit in the buffer
    uint32_t capacity;   // bytes the buffer holds
    void* buffer;
};

extern "C" {
// File-level queries over the stream file's header (size: bytes readable from `header`).
HOST_API int qorMpegQueryStreamSize(const void* header, size_t size, uint32_t* streamSize);

// Ring buffer: the block is kMpegRingBlockSize bytes, the memory qorMpegRingbufferQueryMemSize.
HOST_API int qorMpegRingbufferQueryMemSize(int packets);
HOST_API int qorMpegRingbufferConstruct(void* ring, int packets, void* memory, int memorySize,
                                        MpegRingCallback callback, void* argument);
HOST_API int qorMpegRingbufferDestruct(void* ring);
// Packets that can be put.
HOST_API int qorMpegRingbufferAvailableSize(void* ring);
// Asks the callback for up to min(packets, available, free) packets; returns how many came.
HOST_API int qorMpegRingbufferPut(void* ring, int packets, int available);

// Decoder.
HOST_API int qorMpegQueryMemSize(int mode);
HOST_API int qorMpegCreate(MpegHandle* handle, void* work, int workSize, void* ring, int frameWidth,
                           int reserved1, int reserved2);
HOST_API int qorMpegDelete(MpegHandle* handle);
HOST_API int qorMpegQueryStreamOffset(MpegHandle* handle, const void* header, size_t size, uint32_t* offset);
// Returns null on failure.
HOST_API MpegStream* qorMpegRegisterStream(MpegHandle* handle, int kind, int number);
HOST_API void qorMpegUnregisterStream(MpegHandle* handle, MpegStream* stream);
// kMpegVideoBufferSize bytes, or null.
HOST_API void* qorMpegMallocVideoBuffer(MpegHandle* handle);
HOST_API void qorMpegFreeVideoBuffer(MpegHandle* handle, void* buffer);
HOST_API int qorMpegInitUnit(MpegHandle* handle, void* buffer, size_t capacity, MpegAccessUnit* unit);
// Bytes of one audio unit in its elementary buffer and decoded.
HOST_API int qorMpegQueryAudioSizes(MpegHandle* handle, int* esSize, int* outSize);
// 0 when the next unit of the stream was copied into the unit's buffer. While the video
// decoder holds pictures that its units have already brought (after a sequence end), the video
// stream first gives an empty unit (size 0, no stamp) for each.
HOST_API int qorMpegGetVideoUnit(MpegHandle* handle, MpegStream* stream, MpegAccessUnit* unit, int* attribute);
HOST_API int qorMpegGetAudioUnit(MpegHandle* handle, MpegStream* stream, MpegAccessUnit* unit, int* attribute);
// Decodes the unit and writes the oldest picture ready, in display order, as 32-bit RGBA rows
// of lineWidth pixels into *picture (pictureBytes long); *result is 1 when a picture was
// written, 0 when none came out (a decoder that reorders pictures holds one back until the next unit).
// A unit ending with the sequence end code, one beginning a sequence with a stamp not above the
// previous sequence's (a loop), and an empty unit when nothing is ready flush the decoder.
HOST_API int qorMpegDecodeVideo(MpegHandle* handle, MpegAccessUnit* unit, int lineWidth, void* const* picture,
                                size_t pictureBytes, int* result);
// Writes one unit of PCM (at most `bytes`); `first` restarts the decoder. Returns bytes written.
HOST_API int qorMpegDecodeAudio(MpegHandle* handle, MpegAccessUnit* unit, void* destination, size_t bytes,
                                int first);
}

// The pack reader: one packet, its PES packets in order.
namespace MpegPack {

struct Pes {
    uint8_t streamId;
    uint8_t subId;  // private stream 0xBD only
    bool hasPts;
    uint32_t pts;   // low 32 bits of the 33-bit stamp
    const uint8_t* payload;
    size_t size;
};
using Visit = void (*)(const Pes& pes, void* argument);
// Returns the number of PES packets visited, or HostError::kBadArgument for a packet that is no
// MPEG-2 pack (what was visited before the fault stands).
HOST_API int Read(const uint8_t* packet, size_t size, Visit visit, void* argument);

}  // namespace MpegPack

// Test and runner surface.
namespace MpegControl {

enum class Call {
    kQueryStreamSize, kRingMemSize, kRingConstruct, kRingDestruct, kRingAvailable, kRingPut,
    kQueryMemSize, kCreate, kDelete, kQueryStreamOffset, kRegisterStream, kUnregisterStream,
    kMallocVideoBuffer, kFreeVideoBuffer, kInitUnit, kQueryAudioSizes, kGetVideoUnit, kGetAudioUnit,
    kDecodeVideo, kDecodeAudio, kCount
};

struct CallRecord {
    Call call;
    int64_t value;  // the call's main argument or answer (packets put, time stamp, first flag)
};
// Calls as made (the most recent 4,096).
HOST_API std::vector<CallRecord> TakeCalls();
// The next `count` calls of this kind fail (count -1: until set again).
HOST_API void Fail(Call call, int count);
HOST_API void ResetFailures();
// Decoders and rings alive.
HOST_API int LiveDecoders();
HOST_API int LiveRings();

}  // namespace MpegControl
