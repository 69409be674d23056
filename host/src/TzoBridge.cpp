#include "huxhost/TzoBridge.h"

#include <atomic>

namespace {

std::atomic<int> s_fieldHeight{-1};
std::atomic<int> s_checks{0};
std::atomic<int> s_answer{0};
std::atomic<int> s_fontSlotFlag{0};

}  // namespace

extern "C" {

HOST_API int qorTzoBridgeSetFieldHeight(int lines) {
    s_fieldHeight = lines;
    return 0;
}

HOST_API int qorTzoBridgeCheckFieldSwap(void) {
    ++s_checks;
    return s_answer;
}

HOST_API int qorTzoBridgeGetFontSlotFlag(void) { return s_fontSlotFlag; }

}  // extern "C"

namespace TzoBridgeControl {

State GetState() { return State{s_fieldHeight, s_checks}; }
void SetFieldSwapAnswer(int answer) { s_answer = answer; }
void SetFontSlotFlag(int flag) { s_fontSlotFlag = flag; }
void Reset() {
    s_fieldHeight = -1;
    s_checks = 0;
    s_answer = 0;
    s_fontSlotFlag = 0;
}

}  // namespace TzoBridgeControl
