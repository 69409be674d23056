// qorTzoBridge: the shell bridge that the interlaced TV display surface tells its field height
// and asks whether the second field step may run, that the font manager asks for its fifth
// slot, that the pad hands its system button masks to and that reads the remote keys. The
// stand-in records the height and the masks, answers what the control surface says (0 by
// default: the step may run, the slot is off) and reads the remote keys from the input source
// (huxhost/InputScript.h).
#pragma once
#include <cstdint>

#include "huxhost/HostApi.h"

// The remote record; the key word is the third word.
struct QorTzoRemoteRecord {
    uint32_t size;       // sizeof the record, filled by the bridge
    uint32_t timeStamp;  // the input source's frame number
    uint32_t keys;
    uint32_t reserved;
};
static_assert(sizeof(QorTzoRemoteRecord) == 16);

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
HOST_API void Reset();

}  // namespace TzoBridgeControl
