// The display stand-in: mode, shown frame buffer and the vertical-blank count.
#include "huxhost/graphics/Display.h"

#include <condition_variable>
#include <mutex>

#include "huxhost/kernel/DeviceWindow.h"

namespace {

constexpr int kPixelFormats = 4;
constexpr int kWidestBuffer = 4096;
constexpr int kPixelFormat8888 = 3;

struct Buffer {
    uintptr_t address = 0;
    int width = 0;
    int format = 0;
};

// The one display's state, guarded by lock. next means something while pending is set; shown with
// address 0 means that no buffer is shown.
struct Display {
    std::mutex lock;
    std::condition_variable blank;
    int mode = 0;
    int width = 480;
    int height = 272;
    Buffer shown;
    Buffer next;
    bool pending = false;
    uint64_t vblankCount = 0;
    int resumeMode = 0;
    uint64_t buffersShown = 0;
};

Display& TheDisplay() {
    static Display display;
    return display;
}

// The shown rectangle must lie in VRAM.
bool InVram(uintptr_t address, int bufferWidth, int pixelFormat, int height) {
    // Both aliases of an address name the same memory, so the alias bit is cleared before
    // comparing.
    uintptr_t plain = address & ~DeviceWindow::kUncachedAlias;
    // Multiplied in 64 bits. A buffer 512 pixels wide over 272 rows takes 557056 bytes in format 3
    // and 278528 in the others.
    uint64_t bytes = uint64_t(bufferWidth) * uint64_t(height) * (pixelFormat == kPixelFormat8888 ? 4 : 2);
    // The size is compared first, so that the subtraction from kVramMaxSize cannot wrap.
    return plain >= DeviceWindow::kVramBase && bytes <= DeviceWindow::kVramMaxSize &&
           plain - DeviceWindow::kVramBase <= DeviceWindow::kVramMaxSize - bytes;
}

}  // namespace

extern "C" {

int qorDisplaySetMode(int mode, int width, int height) {
    if (mode < 0 || width <= 0 || height <= 0 || width > kWidestBuffer || height > kWidestBuffer)
        return HostError::kBadArgument;
    Display& d = TheDisplay();
    std::lock_guard guard(d.lock);
    d.mode = mode;
    d.width = width;
    d.height = height;
    return 0;
}

// A null address skips the buffer checks and leaves an all-zero Buffer, which blanks the display.
// Any other address is checked against the mode set at the time of the call.
int qorDisplaySetFrameBuf(void* address, int bufferWidth, int pixelFormat, int sync) {
    if (sync != kDisplaySyncImmediate && sync != kDisplaySyncNextFrame) return HostError::kBadArgument;
    Buffer buffer;
    Display& d = TheDisplay();
    std::lock_guard guard(d.lock);
    if (address) {
        if (pixelFormat < 0 || pixelFormat >= kPixelFormats || bufferWidth < d.width ||
            bufferWidth > kWidestBuffer ||
            !InVram(reinterpret_cast<uintptr_t>(address), bufferWidth, pixelFormat, d.height))
            return HostError::kBadArgument;
        buffer = {reinterpret_cast<uintptr_t>(address) & ~DeviceWindow::kUncachedAlias, bufferWidth,
                  pixelFormat};
    }
    if (sync == kDisplaySyncImmediate) {
        // Clearing pending drops an older change still waiting, which would otherwise replace this
        // buffer at the next blank.
        d.shown = buffer;
        d.pending = false;
        ++d.buffersShown;
    } else {
        // A second call before the blank overwrites the first, so one change is shown and counted.
        d.next = buffer;
        d.pending = true;
    }
    return 0;
}

int qorDisplayGetFrameBuf(void** address, int* bufferWidth, int* pixelFormat, int sync) {
    if (sync != kDisplaySyncImmediate && sync != kDisplaySyncNextFrame) return HostError::kBadArgument;
    Display& d = TheDisplay();
    std::lock_guard guard(d.lock);
    // With no change pending, the next frame's buffer is the one already shown.
    const Buffer& b = sync == kDisplaySyncNextFrame && d.pending ? d.next : d.shown;
    if (address) *address = reinterpret_cast<void*>(b.address);
    if (bufferWidth) *bufferWidth = b.width;
    if (pixelFormat) *pixelFormat = b.format;
    return 0;
}

int qorDisplayWaitVblankStart(void) {
    Display& d = TheDisplay();
    std::unique_lock guard(d.lock);
    // Waiting for a changed count, not for a bare notification, ignores spurious wake-ups. The
    // count moves in Start and the notification comes from WakeWaiters.
    uint64_t seen = d.vblankCount;
    d.blank.wait(guard, [&] { return d.vblankCount != seen; });
    return 0;
}

int qorDisplaySetResumeMode(int mode) {
    if (mode != 0 && mode != 1) return HostError::kBadArgument;
    Display& d = TheDisplay();
    std::lock_guard guard(d.lock);
    d.resumeMode = mode;
    return 0;
}

}  // extern "C"

namespace DisplayControl {

State GetState() {
    Display& d = TheDisplay();
    std::lock_guard guard(d.lock);
    return {d.mode,         d.width,     d.height,      d.shown.address, d.shown.width,
            d.shown.format, d.pending,   d.vblankCount, d.resumeMode, d.buffersShown};
}

// The two counters run on across a reset; a waiter in qorDisplayWaitVblankStart compares against
// vblankCount.
void Reset() {
    Display& d = TheDisplay();
    std::lock_guard guard(d.lock);
    d.mode = 0;
    d.width = 480;
    d.height = 272;
    d.shown = d.next = Buffer{};
    d.pending = false;
    d.resumeMode = 0;
}

}  // namespace DisplayControl

namespace DisplayVblank {

// Swaps in the pending buffer and advances the count under one lock, so whoever sees the new count
// also sees the new buffer. It wakes nobody: WakeWaiters has to follow.
void Start() {
    Display& d = TheDisplay();
    std::lock_guard guard(d.lock);
    if (d.pending) {
        d.shown = d.next;
        d.pending = false;
        ++d.buffersShown;
    }
    ++d.vblankCount;
}

void WakeWaiters() {
    Display& d = TheDisplay();
    std::lock_guard guard(d.lock);
    d.blank.notify_all();
}

}  // namespace DisplayVblank
