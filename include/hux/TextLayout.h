// The text layout thread's priority as callers outside the framework set it.
#pragma once
#include <cstdint>

#include "hux/Export.h"

extern "C" {
// Mode 1 lays text out at priority (glyph rendering keeps the thread's own priority); any other
// mode returns the thread to the priority it had before mode 1. Takes effect at the thread's
// next pass; nothing happens while the text system is not started.
HUX_EXPORT void qorHuxTextSetWorkerPriority(uint8_t mode, int priority);
}
