// host/shell stands in for the shell's services and sibling modules that plug-ins call: bridge,
// common GUI and utilities, region, network, power lock, HTTP, the engine loader and its calls.
#include "huxhost/shell/Tzo.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "shell/StandInLog.h"

namespace {

struct Client {
    TzoNotify suspend;
    TzoNotify resume;
    // Starts at -1 and becomes 0 or 1 once the client reports. ClientBusy also answers -1 for an
    // unknown handle.
    int busy;
};

StandInLog s_log;
std::mutex s_lock;
std::map<int, Client> s_clients;
// Reset leaves this alone, so a handle from before a reset never names a client registered after
// it.
int s_nextHandle = 1;
std::map<std::string, void*> s_blocks;
uint32_t s_blockSize = 0x100000;

// Copies one kind of callback under the lock and calls them after letting it go, so a callback can
// register, unregister or report busy without waiting on s_lock forever. The map is ordered by
// handle, so clients are told in the order they registered.
int Deliver(bool suspend) {
    std::vector<TzoNotify> targets;
    {
        std::lock_guard guard(s_lock);
        for (const auto& [handle, client] : s_clients) targets.push_back(suspend ? client.suspend : client.resume);
    }
    // The shell tells its clients on its own thread, never on the caller's.
    std::thread shell([&targets] {
        for (TzoNotify notify : targets)
            if (notify != nullptr) notify();
    });
    // The thread reads targets by reference, so it must end before this function does. It also
    // means that the callbacks have finished when the caller gets its answer.
    shell.join();
    // Clients without a callback count too: three clients, one of them with a null suspend, give
    // 3.
    return static_cast<int>(targets.size());
}

}  // namespace

extern "C" {

HOST_API int tzoRegisterSuspendClient(uintptr_t first, TzoNotify suspend, TzoNotify resume, uintptr_t last) {
    s_log.Record("RegisterSuspendClient", {static_cast<intptr_t>(first), static_cast<intptr_t>(last)});
    // Leaves before a handle is drawn, so a planned failure uses up no number and adds no client.
    if (int code = s_log.FailureFor("RegisterSuspendClient")) return code;
    std::lock_guard guard(s_lock);
    const int handle = s_nextHandle++;
    s_clients[handle] = Client{suspend, resume, -1};
    return handle;
}

HOST_API int tzoUnregisterSuspendClient(int handle) {
    s_log.Record("UnregisterSuspendClient", {handle});
    if (int code = s_log.FailureFor("UnregisterSuspendClient")) return code;
    std::lock_guard guard(s_lock);
    return s_clients.erase(handle) == 1 ? 0 : HostError::kNotFound;
}

HOST_API int tzoSetClientBusy(int handle, int busy) {
    s_log.Record("SetClientBusy", {handle, busy});
    if (int code = s_log.FailureFor("SetClientBusy")) return code;
    std::lock_guard guard(s_lock);
    auto found = s_clients.find(handle);
    if (found == s_clients.end()) return HostError::kNotFound;
    // Any nonzero value is stored as 1, while the log keeps the number as it was passed.
    found->second.busy = busy != 0 ? 1 : 0;
    return 0;
}

HOST_API int tzoReserveCallerMemory(const char* caller, void** address, uint32_t* size) {
    // Tested before the call is logged, because RecordText builds a string from caller. Such a
    // refused call leaves no log entry and uses up no planned failure.
    if (caller == nullptr || address == nullptr || size == nullptr) return HostError::kBadArgument;
    s_log.RecordText("ReserveCallerMemory", caller);
    if (int code = s_log.FailureFor("ReserveCallerMemory")) return code;
    std::lock_guard guard(s_lock);
    // A new caller gets a null entry here, filled just below. A caller that already holds a block
    // gets the same one again, so a single return frees it however often it was reserved.
    void*& block = s_blocks[caller];
    if (block == nullptr) block = std::calloc(1, s_blockSize);
    if (block == nullptr) {
        // Without this the null entry would stay, be counted by CallerBlocksHeld and let a later
        // return succeed.
        s_blocks.erase(caller);
        return HostError::kNoMemory;
    }
    *address = block;
    *size = s_blockSize;
    return 0;
}

HOST_API int tzoReturnCallerMemory(const char* caller) {
    if (caller == nullptr) return HostError::kBadArgument;
    s_log.RecordText("ReturnCallerMemory", caller);
    std::lock_guard guard(s_lock);
    auto found = s_blocks.find(caller);
    if (found == s_blocks.end()) return HostError::kNotFound;
    std::free(found->second);
    s_blocks.erase(found);
    return 0;
}

}  // extern "C"

namespace TzoControl {

HOST_API std::vector<std::string> TakeCalls() { return s_log.Take(); }
HOST_API void FailCall(const std::string& name, int code, int count) { s_log.Fail(name, code, count); }

HOST_API int ClientCount() {
    std::lock_guard guard(s_lock);
    return static_cast<int>(s_clients.size());
}

HOST_API int ClientBusy(int handle) {
    std::lock_guard guard(s_lock);
    auto found = s_clients.find(handle);
    return found == s_clients.end() ? -1 : found->second.busy;
}

HOST_API int DeliverSuspend() { return Deliver(true); }
HOST_API int DeliverResume() { return Deliver(false); }

HOST_API void SetCallerMemorySize(uint32_t size) {
    std::lock_guard guard(s_lock);
    s_blockSize = size;
}

HOST_API int CallerBlocksHeld() {
    std::lock_guard guard(s_lock);
    return static_cast<int>(s_blocks.size());
}

HOST_API void Reset() {
    s_log.Reset();
    std::lock_guard guard(s_lock);
    s_clients.clear();
    // Blocks not yet returned are freed here, so addresses handed out earlier must not be used
    // after a reset.
    for (auto& [caller, block] : s_blocks) std::free(block);
    s_blocks.clear();
    s_blockSize = 0x100000;
}

}  // namespace TzoControl
