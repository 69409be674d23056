/*
 * Shows one frame as two fields, each granted by a separate Flip. Flip raises a request bit in an
 * event flag and sleeps until OnVblank, called at a vertical blank, answers with the done bit.
 * OnVblank alternates between two steps: the first moves the draw buffer down to the second field,
 * the second moves it back to the frame's start, swaps and advances the buffers. m_secondStep
 * carries the position in this cycle from blank to blank.
 */
#include "graphics/SurfacePlatform.h"
#include "hux/DisplaySurface.h"
#include "hux/Gu.h"
#include "graphics/Gum.h"
#include "huxhost/graphics/Display.h"
#include "huxhost/shell/TzoBridge.h"
#include "huxhost/kernel/ThreadService.h"

namespace {

constexpr int kSlot = 1;
constexpr int kVblankSyncSlot = 0;
// Lines of the first field beyond half the frame.
constexpr int32_t kFieldLeadLines = 23;

}  // namespace

InterlacedDisplaySurface::InterlacedDisplaySurface(int16_t width, int16_t height, int32_t format,
                                                   int16_t bufferCount, int32_t depthFormat)
    : QorVblankSync(width, height, format, bufferCount, depthFormat) {
    // Whole rows: a field offset inside a row would shift the second field sideways.
    const int32_t rows = (static_cast<int32_t>(height) + kFieldLeadLines) / 2;
    // A height of 480 gives (480 + 23) / 2 = 251 rows, so the offset is 251 times m_pitch; a
    // height too small for one row gives 0.
    m_fieldOffset = rows > 0 ? m_pitch * static_cast<uint32_t>(rows) : 0;
    qorHuxSetVblankHandler(kSlot, nullptr, nullptr);
    m_handlerRegistered = qorHuxSetVblankHandler(kSlot, &InterlacedDisplaySurface::OnVblank, this) == 0;
    qorTzoBridgeSetFieldHeight(height / 2);
}

InterlacedDisplaySurface::~InterlacedDisplaySurface() {
    qorTzoBridgeSetFieldHeight(-1);
    // The handler goes before the event flag is deleted, because OnVblank reaches that flag
    // through this object.
    qorHuxSetVblankHandler(kSlot, nullptr, nullptr);
    qorHuxSetVblankHandler(kVblankSyncSlot, nullptr, nullptr);
    if (HasEventFlag()) ThreadService::DeleteEventFlag(m_eventFlag);
    // Released here once; the base destructor must not release or delete them again.
    m_handlerRegistered = false;
    m_eventFlag = 0;
}

int InterlacedDisplaySurface::Flip() {
    // Waking clears the whole flag, the request bit included, so the next blank does no step until
    // Flip is called again.
    ThreadService::SetEventFlag(m_eventFlag, kFieldRequestBit);
    return ThreadService::WaitEventFlag(m_eventFlag, kFieldDoneBit,
                                        ThreadService::kEventWaitAnd | ThreadService::kEventWaitClearAll,
                                        nullptr, nullptr);
}

void InterlacedDisplaySurface::OnVblank(int, void* argument) {
    auto* surface = static_cast<InterlacedDisplaySurface*>(argument);
    if (surface == nullptr) return;
    uint32_t pattern = 0;
    // The poll does not clear the request; a negative result means nobody is waiting in Flip.
    if (ThreadService::PollEventFlag(surface->m_eventFlag, kFieldRequestBit,
                                     ThreadService::kEventWaitAnd, &pattern) < 0) {
        return;
    }
    void* shown = nullptr;
    int bufferWidth = 0;
    int pixelFormat = 0;
    qorDisplayGetFrameBuf(&shown, &bufferWidth, &pixelFormat, 1);
    // Without a shown buffer or video memory only the buffer change is left out; the step still
    // completes, so Flip wakes.
    const bool drawable = shown != nullptr && surface->m_vramCopy != nullptr;
    uint8_t* frame = static_cast<uint8_t*>(surface->m_vramCopy) +
                     size_t{surface->m_bytesPerBuffer} * surface->m_drawIndex;
    const int pitchPixels = static_cast<int>(surface->PitchInPixels());
    if (!surface->m_secondStep) {
        if (drawable) {
            qorGuDrawBuffer(surface->m_format, SurfacePlatform::VramOffset(frame + surface->m_fieldOffset),
                            pitchPixels);
        }
        surface->m_secondStep = true;
    } else {
        // Returning early leaves the request set and m_secondStep true, so Flip keeps waiting and
        // the next blank tries this step again.
        if (qorTzoBridgeCheckFieldSwap() != 0) return;  // postponed to a later blank
        if (drawable) qorGuDrawBuffer(surface->m_format, SurfacePlatform::VramOffset(frame), pitchPixels);
        qorGuSwapBuffers();
        surface->AdvanceBuffers();
        surface->m_secondStep = false;
    }
    ThreadService::SetEventFlag(surface->m_eventFlag, kFieldDoneBit);
}
