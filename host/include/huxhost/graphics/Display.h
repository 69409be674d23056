// The display: output mode, the frame buffer it shows and the vertical-blank count.
// A frame buffer set with sync 1 is taken at the next vertical blank, with sync 0 at once.
#pragma once
#include <cstdint>

#include "huxhost/HostApi.h"

constexpr int kDisplaySyncImmediate = 0;
constexpr int kDisplaySyncNextFrame = 1;

extern "C" {
HOST_API int qorDisplaySetMode(int mode, int width, int height);
// Address inside VRAM, or null with width and format 0 to turn the picture off. Pixel
// formats 0-3.
HOST_API int qorDisplaySetFrameBuf(void* address, int bufferWidth, int pixelFormat, int sync);
// Sync 0: the buffer shown now; sync 1: the one shown from the next vertical blank on.
// Any result pointer may be null.
HOST_API int qorDisplayGetFrameBuf(void** address, int* bufferWidth, int* pixelFormat, int sync);
// Returns at the start of the next vertical blank.
HOST_API int qorDisplayWaitVblankStart(void);
HOST_API int qorDisplaySetResumeMode(int mode);
}

// Test and runner surface.
namespace DisplayControl {

struct State {
    int mode;
    int width;
    int height;
    uintptr_t frameBuffer;  // 0: picture off
    int bufferWidth;
    int pixelFormat;
    bool pending;           // a buffer set with sync 1 waits for the next vertical blank
    uint64_t vblankCount;
    int resumeMode;
    uint64_t buffersShown;  // buffers put on show (a sync 1 buffer at the blank that takes it)
};

HOST_API State GetState();
HOST_API void Reset();

}  // namespace DisplayControl

// Called by the vertical-blank clock; not part of the host's interface.
namespace DisplayVblank {
// Takes a pending frame buffer and counts the blank (the caller holds the interrupt lock).
void Start();
// Wakes the threads waiting for this blank, after the handlers have run.
void WakeWaiters();
}  // namespace DisplayVblank
