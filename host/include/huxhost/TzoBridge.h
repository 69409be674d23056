// qorTzoBridge: the shell bridge that the interlaced TV display surface tells its field height
// and asks whether the second field step may run, and that the font manager asks for its fifth
// slot. The stand-in records the height and answers what the control surface says (0 by
// default: the step may run, the slot is off).
#pragma once

#include "huxhost/HostApi.h"

extern "C" {
HOST_API int qorTzoBridgeSetFieldHeight(int lines);
// 0 lets the second field step run; anything else postpones it to the next vertical blank.
HOST_API int qorTzoBridgeCheckFieldSwap(void);
// The shell's setting that lets the font manager use its fifth font slot (1: on).
HOST_API int qorTzoBridgeGetFontSlotFlag(void);
}

namespace TzoBridgeControl {

struct State {
    int fieldHeight;   // the last height announced; -1 when none
    int checks;        // calls of qorTzoBridgeCheckFieldSwap
};

HOST_API State GetState();
HOST_API void SetFieldSwapAnswer(int answer);
HOST_API void SetFontSlotFlag(int flag);
HOST_API void Reset();

}  // namespace TzoBridgeControl
