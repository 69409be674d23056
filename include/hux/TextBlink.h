// The text cursor's blink state, owned by the widget system and read by the text primitive.
#pragma once
#include <cstdint>

#include "hux/Export.h"

extern "C" {
// Frame counter of the blink; the text primitive resets it after every caret move and edit.
HUX_EXPORT extern uint32_t qorHuxTextBlinkCounter;
// Frames of each period with the cursor shown, then hidden.
HUX_EXPORT extern uint32_t qorHuxTextBlinkOnFrames;
HUX_EXPORT extern uint32_t qorHuxTextBlinkOffFrames;
}
