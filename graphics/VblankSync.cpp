/*
 * Shows a surface with one or more colour buffers and swaps them in step with the vertical blank.
 * Flip and the vblank handler work through an event flag: Flip sets the request bit and sleeps,
 * OnVblank sees it, swaps the buffers and sets the done bit, and Flip then advances the buffer
 * indices. If the flag or the handler could not be set up, Flip waits for the blank and swaps by
 * itself. Activate hands the current display buffer to the graphics library and records the
 * surface as the current display.
 */
#include <cstring>

#include "graphics/SurfaceLayout.h"
#include "graphics/SurfaceModule.h"
#include "graphics/SurfacePlatform.h"
#include "hux/DisplaySurface.h"
#include "hux/Gu.h"
#include "graphics/Gum.h"
#include "huxhost/graphics/Display.h"
#include "huxhost/kernel/ThreadService.h"

using namespace SurfaceResult;

namespace {

constexpr int kSlot = 0;
constexpr const char* kEventFlagName = "QorVblankSync";
constexpr uint32_t kCacheLine = 64;

}  // namespace

QorVblankSync::QorVblankSync() : Surface(0, 0, -1, SurfaceLayoutKind::kLinear, true, 1, nullptr, 0) {}

QorVblankSync::QorVblankSync(int16_t width, int16_t height, int32_t format, int16_t bufferCount,
                             int32_t depthFormat)
    : Surface(width, height, format, SurfaceLayoutKind::kLinear, true, bufferCount, nullptr, 0) {
    if (m_vramCopy != nullptr) {
        DeviceWindow::Zero(m_vramCopy, AllBuffersBytes());
        SurfacePlatform::WriteBack(m_vramCopy, kCacheLine);
    }
    // With a second buffer, drawing starts there and not in the first one.
    if (bufferCount >= 2) SetBufferIndex(kDraw, 1);
    // Any other depthFormat leaves the surface without a depth surface.
    if (depthFormat == SurfaceFormat::kDepth) {
        SetDepthSurface(SurfaceRef(new Surface(width, height, SurfaceFormat::kDepth,
                                               SurfaceLayoutKind::kLinear, true, 1, nullptr, 0)));
    }
    // The flag must exist before the handler is registered, because OnVblank may run and poll it
    // from then on.
    m_eventFlag = ThreadService::CreateEventFlag(kEventFlagName, ThreadService::kEventFlagMultipleWaiters,
                                                 0, nullptr);
    m_handlerRegistered = qorHuxSetVblankHandler(kSlot, &QorVblankSync::OnVblank, this) == 0;
}

QorVblankSync::~QorVblankSync() {
    // The handler goes first, so OnVblank can't run on a deleted flag or a destroyed surface.
    if (m_handlerRegistered) qorHuxSetVblankHandler(kSlot, nullptr, nullptr);
    if (HasEventFlag()) ThreadService::DeleteEventFlag(m_eventFlag);
}

int QorVblankSync::Activate() {
    if (m_vramCopy == nullptr) return kNoStorage;
    // Formats that are negative or indexed are not passed to the display, yet the surface still
    // becomes the current one.
    if (m_format >= 0 && m_format < SurfaceFormat::kFirstIndexed) {
        qorGuDispBuffer(m_width, m_height,
                        SurfacePlatform::VramOffset(static_cast<uint8_t*>(m_vramCopy) +
                                                    size_t{m_bytesPerBuffer} * m_displayIndex),
                        static_cast<int>(PitchInPixels()));
    }
    SurfaceModule::Get().currentDisplay = this;
    return kOk;
}

int QorVblankSync::Flip() {
    const bool handled = HasEventFlag() && m_handlerRegistered;
    if (handled) {
        ThreadService::SetEventFlag(m_eventFlag, kRequestBit);
        // OnVblank leaves the request bit set, so the wait clears all bits. Otherwise the next
        // blank would find the old request and swap again.
        ThreadService::WaitEventFlag(m_eventFlag, kDoneBit,
                                     ThreadService::kEventWaitAnd | ThreadService::kEventWaitClearAll,
                                     nullptr, nullptr);
    } else {
        qorDisplayWaitVblankStart();
    }
    AdvanceBuffers();
    // Returns 0 without storage, 1 when the handler did the swap, and otherwise the result of the
    // swap made here.
    if (m_vramCopy == nullptr) return 0;
    if (handled) return 1;
    return static_cast<int>(qorGuSwapBuffers());
}

void QorVblankSync::OnVblank(int, void* argument) {
    auto* surface = static_cast<QorVblankSync*>(argument);
    if (surface == nullptr) return;
    uint32_t pattern = 0;
    // Polls instead of waiting, so a blank with no pending Flip returns at once.
    if (ThreadService::PollEventFlag(surface->m_eventFlag, kRequestBit, ThreadService::kEventWaitAnd,
                                     &pattern) < 0) {
        return;
    }
    if (surface->m_vramCopy != nullptr) qorGuSwapBuffers();
    // Set after the swap, so Flip wakes with the buffers already exchanged. It is set without
    // storage too, or Flip would never wake.
    ThreadService::SetEventFlag(surface->m_eventFlag, kDoneBit);
}
