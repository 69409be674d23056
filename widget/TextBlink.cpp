/*
 * Defines the text blink state as writable C-linkage globals.
 */
#include "hux/TextBlink.h"

extern "C" {
HUX_EXPORT uint32_t qorHuxTextBlinkCounter = 0;
// 30 frames last 500 ms at 60 fps.
HUX_EXPORT uint32_t qorHuxTextBlinkOnFrames = 30;
HUX_EXPORT uint32_t qorHuxTextBlinkOffFrames = 30;
}
