// The bridge setting calls' stand-in.
#include "huxhost/shell/TzoBridgeSetting.h"

#include <mutex>

namespace {
// Guards s_calls, since setting calls and TakeCalls may run on different threads.
std::mutex s_lock;
std::vector<std::string> s_calls;

// Returns 0 whatever the call, so both setting calls report success without checking their
// arguments.
int Record(std::string call) {
    std::lock_guard guard(s_lock);
    s_calls.push_back(std::move(call));
    return 0;
}
}  // namespace

extern "C" int qorTzoBridgeSetViewSetting(int a, int b, int c, int d) {
    return Record("Set(" + std::to_string(a) + ", " + std::to_string(b) + ", " + std::to_string(c) + ", " +
                  std::to_string(d) + ")");
}

extern "C" int qorTzoBridgeApplyViewSetting(int a, int b) {
    return Record("Apply(" + std::to_string(a) + ", " + std::to_string(b) + ")");
}

namespace TzoBridgeSettingControl {
std::vector<std::string> TakeCalls() {
    std::lock_guard guard(s_lock);
    std::vector<std::string> calls;
    // Swapping with an empty vector hands over the log and clears it under one lock, so no call is
    // lost or returned twice.
    calls.swap(s_calls);
    return calls;
}
}  // namespace TzoBridgeSettingControl
