// Display surfaces: surfaces whose buffers are the screen's frame buffers. The frame thread
// asks for a swap in Flip and sleeps on the surface's event flag until a vertical-blank
// handler has swapped the buffers.
#pragma once
#include <cstdint>

#include "hux/Surface.h"

// Two or more frame buffers in VRAM, swapped at the vertical blank (handler slot 0).
class QorVblankSync : public Surface {
public:
    // An empty display surface: no storage, no event flag, no handler.
    QorVblankSync();
    QorVblankSync(int16_t width, int16_t height, int32_t format, int16_t bufferCount,
                  int32_t depthFormat);
    ~QorVblankSync() override;

    // Shows the display buffer and becomes the current display surface; 100 without VRAM.
    int Activate() override;
    // Waits until the buffers are swapped; 1 when the handler swapped them.
    int Flip() override;

    static void OnVblank(int subInterrupt, void* surface);

    int EventFlag() const { return m_eventFlag; }
    bool HandlerRegistered() const { return m_handlerRegistered; }

    // Event-flag bits of the swap request and its completion.
    static constexpr uint32_t kRequestBit = 2;
    static constexpr uint32_t kDoneBit = 1;

protected:
    bool HasEventFlag() const { return m_eventFlag > 0; }

    int m_eventFlag = 0;
    bool m_handlerRegistered = false;
};

// The interlaced TV output: each frame is shown over two fields, one field step a flip
// (handler slot 1), and the shell bridge may hold the second step back.
class InterlacedDisplaySurface : public QorVblankSync {
public:
    InterlacedDisplaySurface(int16_t width, int16_t height, int32_t format, int16_t bufferCount,
                             int32_t depthFormat);
    ~InterlacedDisplaySurface() override;

    // Requests one field step and waits for it; returns the wait's result.
    int Flip() override;

    static void OnVblank(int subInterrupt, void* surface);

    uint32_t FieldOffset() const { return m_fieldOffset; }
    bool SecondStep() const { return m_secondStep; }

    static constexpr uint32_t kFieldRequestBit = 4;
    static constexpr uint32_t kFieldDoneBit = 2;

private:
    bool m_secondStep = false;
    uint32_t m_fieldOffset = 0;  // bytes from a frame buffer's start to its second field
};
