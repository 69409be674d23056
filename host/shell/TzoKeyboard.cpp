// The keyboard description stand-in.
#include "huxhost/shell/TzoKeyboard.h"

#include <mutex>
#include <string>

namespace {
// Reset repeats these defaults as literals, so both places must change together.
struct State {
    std::mutex lock;
    int32_t version = 1;
    std::string module = "flash0:/tzo/module/osk.zmo";
    std::string resource = "flash0:/tzo/resource/osk.rco";
    uint32_t heap = 0x40000;
    int calls = 0;
};
// The state is built on first use, so a call during another file's static initialisation finds it
// ready.
State& S() {
    static State state;
    return state;
}
}  // namespace

extern "C" int qorTzoGetKeyboardDescription(TzoKeyboardDescription* description) {
    if (!description) return HostError::kBadArgument;
    State& s = S();
    std::lock_guard guard(s.lock);
    // Calls with a null description return earlier and are not counted.
    ++s.calls;
    // The strings live as long as the description is not set again.
    *description = {s.version, s.module.c_str(), 0, s.resource.c_str(), s.heap};
    return 0;
}

namespace TzoKeyboardControl {
void SetDescription(int32_t version, const char* modulePath, const char* resourcePath, uint32_t heapSize) {
    State& s = S();
    std::lock_guard guard(s.lock);
    s.version = version;
    // A std::string must not be assigned from a null pointer, so null becomes an empty path.
    s.module = modulePath ? modulePath : "";
    s.resource = resourcePath ? resourcePath : "";
    s.heap = heapSize;
}
int Calls() {
    std::lock_guard guard(S().lock);
    return S().calls;
}
void Reset() {
    // SetDescription takes the lock itself. Locking before this call would deadlock, as the mutex
    // is not recursive.
    SetDescription(1, "flash0:/tzo/module/osk.zmo", "flash0:/tzo/resource/osk.rco", 0x40000);
    std::lock_guard guard(S().lock);
    S().calls = 0;
}
}  // namespace TzoKeyboardControl
