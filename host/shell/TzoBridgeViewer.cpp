/*
 * Answers the viewer's bridge calls from preset values and logs them by name and arguments. The
 * two queries return atomics written by the control functions, while power slot callbacks sit in a
 * small table under s_lock. Registering stores the callback id and nothing here invokes it;
 * PowerSlotCallback reads it back. Reset clears the log handler and sets the answers and slots to
 * zero.
 */
#include "shell/TzoBridgeViewer.h"

#include <atomic>
#include <mutex>

#include "shell/StandInLog.h"
#include "huxhost/shell/TzoBridge.h"

namespace {

constexpr int kPowerSlots = 4;

StandInLog s_log;
std::atomic<int> s_display{0};
std::atomic<int> s_model{0};
std::mutex s_lock;
// Callback id per slot. 0 marks a free slot, which is why registration refuses ids of 0 or less.
int s_slots[kPowerSlots] = {};

bool ValidSlot(int slot) { return slot >= 0 && slot < kPowerSlots; }

}  // namespace

extern "C" {

HOST_API int qorTzoBridgeQueryDisplay(void) {
    s_log.Record("QueryDisplay");
    return s_display;
}

HOST_API int qorTzoBridgeQueryModel(void) {
    s_log.Record("QueryModel");
    return s_model;
}

HOST_API int qorTzoBridgeRegisterPowerSlot(int slot, int callbackId) {
    s_log.Record("RegisterPowerSlot", {slot, callbackId});
    if (!ValidSlot(slot) || callbackId <= 0) return HostError::kBadArgument;
    if (int code = s_log.FailureFor("RegisterPowerSlot")) return code;
    std::lock_guard guard(s_lock);
    // A second registration of the same slot replaces the earlier id without an error.
    s_slots[slot] = callbackId;
    return 0;
}

HOST_API int qorTzoBridgeUnregisterPowerSlot(int slot) {
    s_log.Record("UnregisterPowerSlot", {slot});
    if (!ValidSlot(slot)) return HostError::kBadArgument;
    std::lock_guard guard(s_lock);
    // Unregistering twice in a row gives 0, then kNotFound.
    if (s_slots[slot] == 0) return HostError::kNotFound;
    s_slots[slot] = 0;
    return 0;
}

HOST_API int qorTzoBridgeAckPowerSlot(int slot) {
    s_log.Record("AckPowerSlot", {slot});
    // Looks at the range alone, so acknowledging a free slot also succeeds.
    return ValidSlot(slot) ? 0 : HostError::kBadArgument;
}

}  // extern "C"

namespace TzoBridgeControl {
void SetDisplayAnswer(int answer) { s_display = answer; }
void SetModelAnswer(int answer) { s_model = answer; }
int PowerSlotCallback(int slot) {
    std::lock_guard guard(s_lock);
    // 0 stands both for a free slot and for an index out of range.
    return ValidSlot(slot) ? s_slots[slot] : 0;
}
std::vector<std::string> TakeViewerCalls() { return s_log.Take(); }
}  // namespace TzoBridgeControl

namespace TzoBridgeViewer {
void Reset() {
    s_log.Reset();
    s_display = 0;
    s_model = 0;
    std::lock_guard guard(s_lock);
    for (int& slot : s_slots) slot = 0;
}
}  // namespace TzoBridgeViewer
