/*
 * Sends debug text to stderr or into a bounded list in memory, as the current mode says, and hands
 * that list over on request. The mode is atomic, so a closed channel costs a writer one load and
 * no lock; the list is touched only under the mutex.
 */
#include "huxhost/kernel/DebugChannel.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "huxhost/kernel/HostControl.h"

namespace {
// Enough for the messages of a test; the oldest go first.
constexpr size_t kMaxKept = 4096;
std::atomic<int> s_mode{0};  // a HostControl::DebugPrintMode
std::mutex s_lock;
std::vector<std::string> s_kept;
}  // namespace

namespace DebugChannel {

bool IsOpen() { return s_mode.load(std::memory_order_relaxed) != HostControl::kDebugPrintOff; }

void Write(const char* text) {
    const int mode = s_mode.load(std::memory_order_relaxed);
    if (mode == HostControl::kDebugPrintOff || text == nullptr) return;
    if (mode == HostControl::kDebugPrintStderr) {
        std::fputs(text, stderr);
        return;
    }
    std::lock_guard guard(s_lock);
    if (s_kept.size() == kMaxKept) s_kept.erase(s_kept.begin());
    s_kept.emplace_back(text);
}

}  // namespace DebugChannel

namespace HostControl {

void SetDebugPrint(DebugPrintMode mode) {
    std::lock_guard guard(s_lock);
    // Text kept so far is dropped on every call, even when the same mode is set again.
    s_kept.clear();
    s_mode.store(mode, std::memory_order_relaxed);
}

std::vector<std::string> TakeDebugPrint() {
    std::lock_guard guard(s_lock);
    std::vector<std::string> taken;
    taken.swap(s_kept);
    return taken;
}

}  // namespace HostControl
