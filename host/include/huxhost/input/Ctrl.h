// qorCtrl: the controller service. Each read answers the input source's current frame
// (huxhost/input/InputScript.h); the sampling mode decides whether the stick is reported.
#pragma once
#include <cstdint>

#include "huxhost/HostApi.h"

constexpr int kCtrlModeDigital = 0;
constexpr int kCtrlModeAnalog = 1;
constexpr uint8_t kCtrlStickCentre = 128;

// One buffered sample.
struct QorCtrlData {
    uint32_t timeStamp;  // the input source's frame number
    uint32_t buttons;
    uint8_t stickX;  // 128 centred; always 128 in digital mode
    uint8_t stickY;
    uint8_t reserved[6];
};
static_assert(sizeof(QorCtrlData) == 16);

extern "C" {
// Fills up to `count` samples with the current one; returns the number written (1), or
// HostError::kBadArgument for a null buffer or a count below 1.
HOST_API int qorCtrlReadBufferPositive(QorCtrlData* data, int count);
// Returns the previous mode, or a negative HostError for a mode other than 0 and 1.
HOST_API int qorCtrlSetSamplingMode(int mode);
// Stores the mode and returns 0, or a negative HostError.
HOST_API int qorCtrlGetSamplingMode(int* mode);
}

namespace CtrlControl {

struct State {
    int mode;
    int reads;  // qorCtrlReadBufferPositive calls
};

HOST_API State GetState();
// While non-zero, both sampling-mode calls fail with this (negative) result.
HOST_API void FailSamplingMode(int error);
// Digital mode, counters cleared, no failure; the input source is left as it is.
HOST_API void Reset();

}  // namespace CtrlControl
