/*
 * Keeps a count of power locks that each successful lock raises and each successful unlock lowers.
 * Calls are logged before their planned failure is looked up, so a failed lock shows in the log
 * but leaves the count alone.
 */
#include "huxhost/shell/PowerLock.h"

#include <atomic>

#include "shell/StandInLog.h"

namespace {
StandInLog s_log;
std::atomic<int> s_locks{0};
}  // namespace

extern "C" {

HOST_API int qorPowerLock(int unused) {
    s_log.Record("Lock", {unused});
    if (int code = s_log.FailureFor("Lock")) return code;
    ++s_locks;
    return 0;
}

HOST_API int qorPowerUnlock(int unused) {
    s_log.Record("Unlock", {unused});
    if (int code = s_log.FailureFor("Unlock")) return code;
    // An unlock without a lock is refused, as the console's counter does not go below zero.
    int current = s_locks.load();
    while (current > 0 && !s_locks.compare_exchange_weak(current, current - 1)) {
    }
    // A failed exchange reloads current, but a successful one leaves the old count in it: going
    // from 1 to 0 leaves 1 here, hence success.
    return current > 0 ? 0 : HostError::kBadState;
}

HOST_API int qorPowerTick(int type) {
    s_log.Record("Tick", {type});
    return s_log.FailureFor("Tick");
}

}  // extern "C"

namespace PowerLockControl {
HOST_API std::vector<std::string> TakeCalls() { return s_log.Take(); }
HOST_API void FailCall(const std::string& name, int code, int count) { s_log.Fail(name, code, count); }
HOST_API int LockCount() { return s_locks; }
HOST_API void Reset() {
    s_log.Reset();
    s_locks = 0;
}
}  // namespace PowerLockControl
