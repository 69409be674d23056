/*
 * Answers the bridge calls from atomic values that the control functions set, and keeps what
 * callers did for later inspection: counters, the last field height and button masks, and an
 * ordered log of the output calls. Two calls reach beyond this state: the remote read takes its
 * sample from the input source, and the VRAM size call passes the size on to the graphics engine.
 * Reset restores the starting answers, empties the log and resets the viewer's part as well.
 */
#include "huxhost/shell/TzoBridge.h"

#include <atomic>
#include <initializer_list>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "huxhost/graphics/Ge.h"
#include "huxhost/input/InputScript.h"
#include "shell/StandInLog.h"
#include "shell/TzoBridgeViewer.h"

namespace {

// Stays at -1 until a height is set, which tells "never set" from a height of 0.
std::atomic<int> s_fieldHeight{-1};
std::atomic<int> s_checks{0};
std::atomic<int> s_answer{0};
std::atomic<int> s_fontSlotFlag{0};
std::atomic<uint32_t> s_masks[4] = {0, 0, 0, 0};
std::atomic<int> s_maskCalls{0};
std::atomic<int> s_remoteReads{0};
std::atomic<int> s_tvOut{1};
std::atomic<int32_t> s_outputInfo{0};
std::atomic<int> s_vram{0x200000};

// The output calls, in order.
StandInLog s_outputLog;

void Log(const char* name, std::initializer_list<intptr_t> args) { s_outputLog.Record(name, args); }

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

HOST_API int qorTzoBridgeReadRemote(QorTzoRemoteRecord* record) {
    // Counted before the checks, so a read that finds no remote or gets a null record counts too.
    ++s_remoteReads;
    const InputScript::Sample sample = InputSource::Current();
    // Returning 0 means that no record was written, so the caller's record keeps its old contents.
    if (record == nullptr || !sample.hasRemote) return 0;
    *record = QorTzoRemoteRecord{sizeof(QorTzoRemoteRecord), static_cast<uint32_t>(InputSource::FrameNumber()),
                                 sample.remote, 0};
    return 1;
}

HOST_API int qorTzoBridgeQueryTvOut(void) {
    Log("QueryTvOut", {});
    return s_tvOut;
}

HOST_API int qorTzoBridgeSetOutputKind(int kind) {
    Log("SetOutputKind", {kind});
    return 0;
}

HOST_API int qorTzoBridgeSetOutputMode(int code, int width, int height) {
    Log("SetOutputMode", {code, width, height});
    return 0;
}

HOST_API int qorTzoBridgeSetOutputOption(int option) {
    Log("SetOutputOption", {option});
    return 0;
}

HOST_API int qorTzoBridgeEnableOutput(int enable) {
    Log("EnableOutput", {enable});
    return 0;
}

HOST_API int qorTzoBridgeSetOutputFormat(int code, int first, int second) {
    Log("SetOutputFormat", {code, first, second});
    return 0;
}

HOST_API int qorTzoBridgeGetOutputInfo(QorTzoOutputInfo* info) {
    Log("GetOutputInfo", {});
    if (info == nullptr) return -1;
    *info = QorTzoOutputInfo{{s_outputInfo, 0, 0, 0}};
    return 0;
}

HOST_API int qorTzoBridgeQueryVram(void) {
    Log("QueryVram", {});
    return s_vram;
}

HOST_API int qorTzoBridgeSetVramSize(int total, int granted) {
    Log("SetVramSize", {total, granted});
    // The shell grants the whole of what the bridge reported: the engine now has that much.
    if (total != s_vram || total < granted) return -1;
    // The engine gets the total, not the granted part, and any nonzero code from it becomes -1.
    return qorGeEdramSetSize(static_cast<uint32_t>(total)) == 0 ? 0 : -1;
}

}  // extern "C"

namespace TzoBridgeControl {

State GetState() {
    return State{s_fieldHeight, s_checks, {s_masks[0], s_masks[1], s_masks[2], s_masks[3]}, s_maskCalls,
                 s_remoteReads};
}
void SetFieldSwapAnswer(int answer) { s_answer = answer; }
void SetFontSlotFlag(int flag) { s_fontSlotFlag = flag; }
void SetTvOutAnswer(int answer) { s_tvOut = answer; }
void SetOutputInfoAnswer(int32_t word) { s_outputInfo = word; }
void SetVramAnswer(int bytes) { s_vram = bytes; }

std::vector<std::string> TakeOutputCalls() { return s_outputLog.Take(); }
void Reset() {
    s_fieldHeight = -1;
    s_checks = 0;
    s_answer = 0;
    s_fontSlotFlag = 0;
    for (auto& mask : s_masks) mask = 0;
    s_maskCalls = 0;
    s_remoteReads = 0;
    s_tvOut = 1;
    s_outputInfo = 0;
    s_vram = 0x200000;
    TzoBridgeViewer::Reset();
    s_outputLog.Reset();
}

}  // namespace TzoBridgeControl
