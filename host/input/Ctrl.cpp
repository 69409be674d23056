// The controller service stand-in over the input source.
#include "huxhost/input/Ctrl.h"

#include <atomic>
#include <cstring>

#include "huxhost/input/InputScript.h"

namespace {

// Atomic so the control surface may set these from one thread while another reads the pad. Each
// value is consistent alone, not the three together.
std::atomic<int> s_mode{kCtrlModeDigital};
std::atomic<int> s_reads{0};
std::atomic<int> s_modeFailure{0};

}  // namespace

extern "C" {

HOST_API int qorCtrlReadBufferPositive(QorCtrlData* data, int count) {
    // Counted before the arguments are checked, so refused reads count too.
    ++s_reads;
    if (data == nullptr || count < 1) return HostError::kBadArgument;
    const InputScript::Sample sample = InputSource::Current();
    // Just one record is filled, however large count is; hence the return of 1.
    std::memset(data, 0, sizeof *data);
    data->timeStamp = static_cast<uint32_t>(InputSource::FrameNumber());
    data->buttons = sample.buttons;
    data->stickX = kCtrlStickCentre;
    data->stickY = kCtrlStickCentre;
    // The sample's stick is an offset from the centre; digital mode leaves both axes at the
    // centre.
    if (s_mode == kCtrlModeAnalog) {
        data->stickX = static_cast<uint8_t>(sample.stickX + kCtrlStickCentre);
        data->stickY = static_cast<uint8_t>(sample.stickY + kCtrlStickCentre);
    }
    return 1;
}

HOST_API int qorCtrlSetSamplingMode(int mode) {
    if (const int failure = s_modeFailure) return failure;
    if (mode != kCtrlModeDigital && mode != kCtrlModeAnalog) return HostError::kBadArgument;
    // Answers the mode that was in force before, not 0.
    return s_mode.exchange(mode);
}

HOST_API int qorCtrlGetSamplingMode(int* mode) {
    if (const int failure = s_modeFailure) return failure;
    if (mode == nullptr) return HostError::kBadArgument;
    *mode = s_mode;
    return 0;
}

}  // extern "C"

namespace CtrlControl {

State GetState() { return State{s_mode, s_reads}; }
// Zero means no failure, so a non-negative code clears it. A stored failure repeats until cleared
// or reset.
void FailSamplingMode(int error) { s_modeFailure = error < 0 ? error : 0; }
void Reset() {
    s_mode = kCtrlModeDigital;
    s_reads = 0;
    s_modeFailure = 0;
}

}  // namespace CtrlControl
