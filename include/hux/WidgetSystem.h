// The widget system's exported entries: the main display list, the main display surface,
// render control, event posting and flushing, and the variables other modules read.
#pragma once
#include <cstdint>

#include "hux/Event.h"
#include "hux/Export.h"
#include "hux/MoviePlayerCount.h"
#include "hux/Surface.h"

class PhHandler;

namespace PhRenderFlags {
constexpr uint32_t kExternalDisplay = 0x2;  // no clear, no flip
constexpr uint32_t kReinitialise = 0x10;    // display-list layer set up at the next render
constexpr uint32_t kSuspended = 0x1000;
}  // namespace PhRenderFlags

extern "C" {
HUX_EXPORT extern uint32_t qorHuxPhiRenderFlags;
HUX_EXPORT extern PhHandler* qorHuxPhiFocusHandler;

// Brackets a list in the widget system's main list buffer; the end returns once the engine
// has finished drawing it.
HUX_EXPORT void qorHuxPhiBeginDisplayList(void);
HUX_EXPORT void qorHuxPhiEndDisplayList(void);
HUX_EXPORT SurfaceRef* qorHuxPhiGetMainSurface(void);
// Bit 0 colour, bit 2 stencil; 7 clears both in one call.
HUX_EXPORT void qorHuxPhiSetClearFlags(uint32_t flags);
HUX_EXPORT void qorHuxPhiSuspendRender(void);
HUX_EXPORT void qorHuxPhiResumeRender(void);
HUX_EXPORT int qorHuxPhiSetFrameBlendMode(int mode);  // the previous mode
// Removes queued events that match event under the filter bits (PhEvent::Matches); a key down
// of a direction also takes the queued focus moves along. 1 when any was removed.
HUX_EXPORT int qorHuxPhiFlushEvents(const PhEvent* event, uint32_t filter);
HUX_EXPORT int qorHuxPhiPostBroadcastEvent(uint32_t code, int32_t payload0, int32_t payload1);

// The video output: the row of the output table in force (0 LCD, 1 and 3 interlaced TV, 2
// progressive TV) and its variant (0-2), both changed only by Present.
HUX_EXPORT extern int32_t qorHuxPhiOutputMode;
HUX_EXPORT extern int32_t qorHuxPhiOutputVariant;
// Per mode: output kind, mode code (0 LCD, 465 interlaced TV, 466 progressive TV), display
// surface width and height, drawing area width and height, picture width, and the picture
// height for variants 0, 1 and 2.
HUX_EXPORT extern const int32_t qorHuxPhiOutputTable[4][10];
// The field the interlaced TV output is showing (0 or 1); 0 on any other output.
HUX_EXPORT int qorHuxPhiGetDisplayField(void);
}

namespace PhOutputWord {
constexpr int kKind = 0;
constexpr int kCode = 1;
constexpr int kSurfaceWidth = 2;
constexpr int kSurfaceHeight = 3;
constexpr int kAreaWidth = 4;
constexpr int kAreaHeight = 5;
constexpr int kPictureWidth = 6;
constexpr int kPictureHeight = 7;  // + the variant
}  // namespace PhOutputWord

namespace PhOutputCode {
constexpr int32_t kLcd = 0;
constexpr int32_t kInterlacedTv = 465;
constexpr int32_t kProgressiveTv = 466;
}  // namespace PhOutputCode
