// Controller input: the pad (button word and stick) and the second key source fed by the shell
// bridge turn into key and analog events of the widget system. Both can be locked while no
// input is wanted, and their reads are replaceable hooks, so a caller can feed input from
// elsewhere.
#pragma once
#include <cstdint>

#include "hux/Export.h"

// Returns the pad's button word (or the second source's key word).
typedef uint32_t (*QorHuxPadReadHook)(void);
// Fills the stick's position, centred at (0, 0).
typedef void (*QorHuxPadAnalogHook)(int32_t* x, int32_t* y);
// Sampling mode 0 digital, 1 analog; negative results are failures.
typedef int (*QorHuxPadSamplingModeSetter)(int mode);
typedef int (*QorHuxPadSamplingModeGetter)(int* mode);
typedef uint32_t (*QorHuxRemoteReadHook)(void);

extern "C" {
// Locks nest; while either count of a source is non-zero it posts nothing. Any thread may
// lock and unlock. An unlock without a lock is ignored.
HUX_EXPORT void qorHuxPadLock(void);
HUX_EXPORT void qorHuxPadUnlock(void);
HUX_EXPORT void qorHuxRemoteLock(void);
HUX_EXPORT void qorHuxRemoteUnlock(void);

// Analog events leave the dead zone when x² or y² exceeds radius² (saturated); enables analog.
HUX_EXPORT void qorHuxPadSetAnalogDeadZone(int32_t radius);
// Both return the sampling-mode setter's result; a negative one leaves analog events as they were.
HUX_EXPORT int qorHuxPadEnableAnalog(void);
HUX_EXPORT int qorHuxPadDisableAnalog(void);
// 1 analog, 0 digital, or the getter's negative result.
HUX_EXPORT int qorHuxPadGetSamplingMode(void);

// 0: the first face button enters and the second goes back; 1: the other way round.
HUX_EXPORT void qorHuxPadSetEnterButton(int32_t assignment);
HUX_EXPORT int32_t qorHuxPadGetEnterButton(void);
// A held button whose key code is in slot 0-3 sets flag bit slot instead of being a key.
// Returns the slot's previous code, or -1 for a slot outside 0-3.
HUX_EXPORT int32_t qorHuxPadSetModifierKey(int32_t keyCode, int32_t slot);
// Counted: diagonals pass unfiltered while more on than off calls were made. Returns whether
// they now do.
HUX_EXPORT int qorHuxPadSetRawDirections(int on);
// Bit 0 and bit 1 choose which buttons the shell keeps; returns the previous setting.
HUX_EXPORT uint32_t qorHuxPadSetSystemButtons(uint32_t setting);

HUX_EXPORT void qorHuxPadSetReadHook(QorHuxPadReadHook hook);
HUX_EXPORT void qorHuxPadSetAnalogHook(QorHuxPadAnalogHook hook);
HUX_EXPORT void qorHuxPadSetSamplingModeSetter(QorHuxPadSamplingModeSetter setter);
HUX_EXPORT void qorHuxPadSetSamplingModeGetter(QorHuxPadSamplingModeGetter getter);
HUX_EXPORT void qorHuxRemoteSetReadHook(QorHuxRemoteReadHook hook);
// The word of the last unlocked read (the pad's before modifier keys are taken out).
HUX_EXPORT uint32_t qorHuxPadGetButtons(void);
HUX_EXPORT uint32_t qorHuxRemoteGetButtons(void);
}
