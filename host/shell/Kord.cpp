// The region query stand-in.
#include "huxhost/shell/Kord.h"

#include <atomic>

namespace {
std::atomic<int> s_result{0};
std::atomic<int> s_index{1};
std::atomic<int> s_calls{0};
}  // namespace

extern "C" int qorKORDGetRegion(int* outIndex) {
    ++s_calls;
    int result = s_result.load();
    // The index is written only on success: with a nonzero result the caller's value stays as it
    // was, and a null pointer still gets the result.
    if (result == 0 && outIndex) *outIndex = s_index.load();
    return result;
}

namespace KordControl {
void SetRegion(int result, int index) {
    s_result = result;
    s_index = index;
}
int Calls() { return s_calls.load(); }
void Reset() { SetRegion(0, 1); s_calls = 0; }
}  // namespace KordControl
