// What the application framework calls of the controller input, once at start-up and end and
// once per host frame (pad first, then the second source, with the same gate), and the default
// read hooks over the controller service and the shell bridge.
#pragma once
#include <cstdint>

#include "hux/PadInput.h"

// Clear the state, lock counts 0, install the default read hook; return 1.
int qorHuxPadInit();
int qorHuxRemoteInit();
// gate: null, or an int the framework sets to -1 each frame; the first key event of the frame
// sets it to 0 and no further key event is posted that frame. frames: the frame's length in
// 1/60 s. Return 1.
int qorHuxPadUpdate(int* gate, float frames);
int qorHuxRemoteUpdate(int* gate, float frames);
int qorHuxPadTerm();
int qorHuxRemoteTerm();

uint32_t qorHuxPadDefaultRead();
void qorHuxPadDefaultAnalog(int32_t* x, int32_t* y);
uint32_t qorHuxRemoteDefaultRead();
