/*
 * Holds the values the bridge calls report and the ones they receive, in process-wide atomics.
 * TzoBridgeControl sets the answers, reads back what was passed and how often, and restores the
 * defaults.
 */
#include "huxhost/TzoBridge.h"

#include <atomic>

#include "huxhost/InputScript.h"

namespace {

// -1 until a height is set.
std::atomic<int> s_fieldHeight{-1};
std::atomic<int> s_checks{0};
std::atomic<int> s_answer{0};
std::atomic<int> s_fontSlotFlag{0};
std::atomic<uint32_t> s_masks[4] = {0, 0, 0, 0};
std::atomic<int> s_maskCalls{0};
std::atomic<int> s_remoteReads{0};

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

HOST_API int qorTzoBridgeSetSystemButtonMasks(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    s_masks[0] = a;
    s_masks[1] = b;
    s_masks[2] = c;
    s_masks[3] = d;
    ++s_maskCalls;
    return 0;
}

// The read is counted even when it yields nothing. Returns 1 after filling the record, and 0, with
// the record untouched, when it is null or the current sample has no remote.
HOST_API int qorTzoBridgeReadRemote(QorTzoRemoteRecord* record) {
    ++s_remoteReads;
    const InputScript::Sample sample = InputSource::Current();
    if (record == nullptr || !sample.hasRemote) return 0;
    *record = QorTzoRemoteRecord{sizeof(QorTzoRemoteRecord), static_cast<uint32_t>(InputSource::FrameNumber()),
                                 sample.remote, 0};
    return 1;
}

}  // extern "C"

namespace TzoBridgeControl {

State GetState() {
    // The fields are loaded one by one, so a call running at the same time may show in some and
    // not in others.
    return State{s_fieldHeight, s_checks, {s_masks[0], s_masks[1], s_masks[2], s_masks[3]}, s_maskCalls,
                 s_remoteReads};
}
void SetFieldSwapAnswer(int answer) { s_answer = answer; }
void SetFontSlotFlag(int flag) { s_fontSlotFlag = flag; }
void Reset() {
    s_fieldHeight = -1;
    s_checks = 0;
    s_answer = 0;
    s_fontSlotFlag = 0;
    for (auto& mask : s_masks) mask = 0;
    s_maskCalls = 0;
    s_remoteReads = 0;
}

}  // namespace TzoBridgeControl
