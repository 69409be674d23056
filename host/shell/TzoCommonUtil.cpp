/*
 * Pairs exit begins with exit ends through tokens. BeginExit writes a fresh token into the
 * caller's context and keeps it in s_open; EndExit reads it back from there and erases it.
 * ExitsOpen therefore counts the begins not yet ended.
 */
#include "huxhost/shell/TzoCommonUtil.h"

#include <atomic>
#include <mutex>
#include <set>

#include "shell/StandInLog.h"

namespace {
StandInLog s_log;
std::mutex s_lock;
std::set<uint32_t> s_open;
// Keeps counting across Reset, so a context begun before a reset is not found after it.
uint32_t s_nextToken = 0x5100;
}  // namespace

extern "C" {

HOST_API int qorTzoCommonUtilBeginExit(QorTzoExitContext* context) {
    s_log.Record("BeginExit");
    if (context == nullptr) return HostError::kBadArgument;
    if (int code = s_log.FailureFor("BeginExit")) return code;
    std::lock_guard guard(s_lock);
    *context = QorTzoExitContext{{16, s_nextToken, 0, 0}};
    // Inserts the token just written to words[1], then moves on to the next one.
    s_open.insert(s_nextToken++);
    return 0;
}

HOST_API int qorTzoCommonUtilEndExit(const QorTzoExitContext* context) {
    // Logged before the null check, so a null context appears as -1.
    s_log.Record("EndExit", {context != nullptr ? static_cast<intptr_t>(context->words[1]) : -1});
    if (context == nullptr) return HostError::kBadArgument;
    if (int code = s_log.FailureFor("EndExit")) return code;
    std::lock_guard guard(s_lock);
    // erase returns the number removed: ending the same context twice gives 0, then kNotFound.
    return s_open.erase(context->words[1]) == 1 ? 0 : HostError::kNotFound;
}

}  // extern "C"

namespace TzoCommonUtilControl {
HOST_API std::vector<std::string> TakeCalls() { return s_log.Take(); }
HOST_API void FailCall(const std::string& name, int code, int count) { s_log.Fail(name, code, count); }
HOST_API int ExitsOpen() {
    std::lock_guard guard(s_lock);
    return static_cast<int>(s_open.size());
}
HOST_API void Reset() {
    s_log.Reset();
    std::lock_guard guard(s_lock);
    s_open.clear();
}
}  // namespace TzoCommonUtilControl
