/*
 * Answers network-state queries from one atomic value that the control functions set, logging each
 * call and letting a planned failure take its place.
 */
#include "huxhost/shell/NetApctl.h"

#include <atomic>

#include "shell/StandInLog.h"

namespace {
StandInLog s_log;
std::atomic<int> s_state{0};
}  // namespace

extern "C" HOST_API int qorNetApctlGetState(int* state) {
    s_log.Record("GetState");
    // Checked before FailureFor, so a null call does not use up a counted failure.
    if (state == nullptr) return HostError::kBadArgument;
    if (int code = s_log.FailureFor("GetState")) return code;
    *state = s_state;
    return 0;
}

namespace NetApctlControl {
HOST_API std::vector<std::string> TakeCalls() { return s_log.Take(); }
HOST_API void FailCall(const std::string& name, int code, int count) { s_log.Fail(name, code, count); }
HOST_API void SetState(int state) { s_state = state; }
HOST_API void Reset() {
    s_log.Reset();
    s_state = 0;
}
}  // namespace NetApctlControl
