// qorTzoBridge: the shell bridge that the interlaced TV display surface tells its field height
// and asks whether the second field step may run, that the font manager asks for its fifth
// slot, that the pad hands its system button masks to, that reads the remote keys and that
// switches the video output between the LCD and the TV. The stand-in records the height, the
// masks and the output calls, answers what the control surface says (0 by default: the step may
// run, the slot is off) and reads the remote keys from the input source (huxhost/input/InputScript.h).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "huxhost/HostApi.h"

// The remote record; the key word is the third word.
struct QorTzoRemoteRecord {
    uint32_t size;       // sizeof the record, filled by the bridge
    uint32_t timeStamp;  // the input source's frame number
    uint32_t keys;
    uint32_t reserved;
};
static_assert(sizeof(QorTzoRemoteRecord) == 16);

// What the bridge tells of the video output; the widget system reads the first word.
struct QorTzoOutputInfo {
    int32_t words[4];
};

extern "C" {
HOST_API int qorTzoBridgeSetFieldHeight(int lines);
// 0 lets the second field step run; anything else postpones it to the next vertical blank.
HOST_API int qorTzoBridgeCheckFieldSwap(void);
// The shell's setting that lets the font manager use its fifth font slot (1: on).
HOST_API int qorTzoBridgeGetFontSlotFlag(void);
// The buttons the shell keeps for itself; recorded. Returns 0.
HOST_API int qorTzoBridgeSetSystemButtonMasks(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
// Non-zero with a fresh record when the current input frame carries remote keys; 0 (record
// untouched) when it does not or the record is null.
HOST_API int qorTzoBridgeReadRemote(QorTzoRemoteRecord* record);

// Video output. Above 0 when a change of output may go ahead.
HOST_API int qorTzoBridgeQueryTvOut(void);
HOST_API int qorTzoBridgeSetOutputKind(int kind);
HOST_API int qorTzoBridgeSetOutputMode(int code, int width, int height);
HOST_API int qorTzoBridgeSetOutputOption(int option);
HOST_API int qorTzoBridgeEnableOutput(int enable);
HOST_API int qorTzoBridgeSetOutputFormat(int code, int first, int second);
// Fills the record; 0, or -1 for a null record.
HOST_API int qorTzoBridgeGetOutputInfo(QorTzoOutputInfo* info);
// The VRAM the console has, in bytes, and the split of it the shell grants.
HOST_API int qorTzoBridgeQueryVram(void);
HOST_API int qorTzoBridgeSetVramSize(int total, int granted);

// The viewer's calls. The display query is above 0 when the shell shows a taller picture (the
// viewer then asks for 280 lines); the model query is non-zero on the later hardware model.
HOST_API int qorTzoBridgeQueryDisplay(void);
HOST_API int qorTzoBridgeQueryModel(void);
// Power callbacks by slot: the shell forwards power notifications to the callback of a slot
// and waits for the slot's acknowledgement. 0, or a negative error.
HOST_API int qorTzoBridgeRegisterPowerSlot(int slot, int callbackId);
HOST_API int qorTzoBridgeUnregisterPowerSlot(int slot);
HOST_API int qorTzoBridgeAckPowerSlot(int slot);
}

namespace TzoBridgeControl {

struct State {
    int fieldHeight;   // the last height announced; -1 when none
    int checks;        // calls of qorTzoBridgeCheckFieldSwap
    uint32_t systemButtonMasks[4];  // the last masks handed over, A to D
    int maskCalls;     // calls of qorTzoBridgeSetSystemButtonMasks
    int remoteReads;   // calls of qorTzoBridgeReadRemote
};

HOST_API State GetState();
HOST_API void SetFieldSwapAnswer(int answer);
HOST_API void SetFontSlotFlag(int flag);
// Answers of the output queries: TV output 1, output info 0, VRAM 0x200000 by default.
HOST_API void SetTvOutAnswer(int answer);
HOST_API void SetOutputInfoAnswer(int32_t word);
HOST_API void SetVramAnswer(int bytes);
// The output and VRAM calls in order, each as "Name(arg, ...)"; Take empties the log.
HOST_API std::vector<std::string> TakeOutputCalls();
// Answers of the viewer's queries (0 by default), the callback registered in a slot (0 when
// none) and the viewer's calls in order ("RegisterPowerSlot(2, 5)", "AckPowerSlot(2)", ...).
HOST_API void SetDisplayAnswer(int answer);
HOST_API void SetModelAnswer(int answer);
HOST_API int PowerSlotCallback(int slot);
HOST_API std::vector<std::string> TakeViewerCalls();
HOST_API void Reset();

}  // namespace TzoBridgeControl
