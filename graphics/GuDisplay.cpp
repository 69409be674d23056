// Frame and depth buffers, the display, and the buffer swap run at vertical blank.
#include "graphics/GuLibrary.h"
#include "huxhost/graphics/Display.h"

using namespace gu;

namespace {

// Keeps one shared record of the draw, depth and display buffers and passes changes on in two
// ways: as words in the current list for the engine, and as display calls for the screen. The draw
// and depth setters update the record under the interrupt lock, then emit only when a list is
// open. The swap exchanges two offsets in the record and emits nothing, so the engine draws to the
// new buffer once a list writes it, as the start of an immediate list does.
constexpr int kDisplayModeLcd = 0;

void* VramAddress(uint32_t offset) { return reinterpret_cast<void*>(s_library.vramBase + offset); }

// An offset is split over two words: offset 0x04088000 with width 512 gives 0x9C088000 and
// 0x9D040200, the top byte travelling beside the width.
void EmitDrawBufferWords(int pixelFormat, uint32_t drawBuffer, int frameWidth) {
    Emit(Word(kCmdPixelFormat, static_cast<uint32_t>(pixelFormat)), Word(kCmdFrameBuffer, drawBuffer),
         BufferWidthWord(kCmdFrameBufferWidth, drawBuffer, static_cast<uint32_t>(frameWidth)));
}

// The record calls also run between lists (the vertical-blank handler switches fields): with no
// list open the record alone changes, and the next list's start writes it.
bool ListOpen() { return s_library.context->open; }

}  // namespace

extern "C" {

void qorGuDrawBuffer(int pixelFormat, uint32_t drawBuffer, int frameWidth) {
    uint32_t depthBuffer;
    int depthWidth;
    {
        InterruptLock lock;
        DrawBufferRecord& r = s_library.drawBuffer;
        r.pixelFormat = pixelFormat;
        r.drawBuffer = drawBuffer;
        r.frameWidth = frameWidth;
        // A depth buffer still at 0 is placed right behind the draw buffer, at 4 bytes a pixel
        // whatever the format: offset 0, width 512 and height 272 give 0x88000. Once set it stays,
        // so later draw buffers do not move it.
        if (r.depthBuffer == 0 && r.displayHeight != 0)
            r.depthBuffer = drawBuffer + static_cast<uint32_t>(frameWidth) * static_cast<uint32_t>(r.displayHeight) * 4;
        if (r.depthWidth == 0) r.depthWidth = frameWidth;
        depthBuffer = r.depthBuffer;
        depthWidth = r.depthWidth;
    }
    if (!ListOpen()) return;
    EmitDrawBufferWords(pixelFormat, drawBuffer, frameWidth);
    Emit(Word(kCmdDepthBuffer, depthBuffer),
         BufferWidthWord(kCmdDepthBufferWidth, depthBuffer, static_cast<uint32_t>(depthWidth)));
}

// Leaves the record alone, so the next immediate list starts on the recorded buffer again.
void qorGuDrawBufferList(int pixelFormat, uint32_t drawBuffer, int frameWidth) {
    if (GuDrawBufferCallback callback = s_library.drawBufferCallback) callback(pixelFormat, drawBuffer, frameWidth);
    EmitDrawBufferWords(pixelFormat, drawBuffer, frameWidth);
}

void qorGuDepthBuffer(uint32_t depthBuffer, int depthWidth) {
    {
        InterruptLock lock;
        s_library.drawBuffer.depthBuffer = depthBuffer;
        s_library.drawBuffer.depthWidth = depthWidth;
    }
    if (!ListOpen()) return;
    Emit(Word(kCmdDepthBuffer, depthBuffer),
         BufferWidthWord(kCmdDepthBufferWidth, depthBuffer, static_cast<uint32_t>(depthWidth)));
}

int qorGuDispBuffer(int width, int height, uint32_t displayBuffer, int frameWidth) {
    Library& s = s_library;
    InterruptLock lock;
    DrawBufferRecord& r = s.drawBuffer;
    if (s.displayModeCallback) s.displayModeCallback(r.pixelFormat, width, height);
    r.displayWidth = width;
    r.displayHeight = height;
    r.displayBuffer = displayBuffer;
    r.frameWidth = frameWidth;
    qorDisplaySetMode(kDisplayModeLcd, width, height);
    // With the display off the record still changes, and qorGuDisplay shows the buffer later.
    if (s.displayOn != 1) return 1;
    return qorDisplaySetFrameBuf(VramAddress(r.displayBuffer), r.frameWidth, r.pixelFormat,
                                 kDisplaySyncNextFrame);
}

int qorGuDisplay(int on) {
    Library& s = s_library;
    InterruptLock lock;
    const DrawBufferRecord& r = s.drawBuffer;
    if (on != 0)
        qorDisplaySetFrameBuf(VramAddress(r.displayBuffer), r.frameWidth, r.pixelFormat, kDisplaySyncNextFrame);
    else
        qorDisplaySetFrameBuf(nullptr, 0, 0, kDisplaySyncNextFrame);
    int previous = s.displayOn;
    s.displayOn = on;
    return previous;
}

uint32_t qorGuSwapBuffers(void) {
    Library& s = s_library;
    // Runs from the vertical-blank handler too: the interrupt lock keeps the frame thread out.
    InterruptLock lock;
    DrawBufferRecord& r = s.drawBuffer;
    if (s.beforeSwap) s.beforeSwap();
    // With draw 0 and display 0x88000, the swap shows 0 and returns 0x88000 as the next buffer to
    // draw in.
    uint32_t shown = r.drawBuffer;
    r.drawBuffer = r.displayBuffer;
    r.displayBuffer = shown;
    if (s.displayOn == 1)
        qorDisplaySetFrameBuf(VramAddress(r.displayBuffer), r.frameWidth, r.pixelFormat, kDisplaySyncImmediate);
    if (s.afterSwap) s.afterSwap();
    if (s.drawBufferCallback) s.drawBufferCallback(r.pixelFormat, r.drawBuffer, r.frameWidth);
    return r.drawBuffer;
}

}  // extern "C"
