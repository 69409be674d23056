// Controller input: locks, analog, the enter assignment, modifier keys, raw directions, system
// buttons and the read hooks, as a plug-in reaches them. Every setting but the read hooks is put
// back (the framework installs those at start-up).
#include "PluginCheck.h"
#include "hux/PadInput.h"

namespace {
uint32_t ReadNothing() { return 0; }
void CentredStick(int32_t* x, int32_t* y) { *x = *y = 0; }
int SetMode(int) { return 0; }
int GetMode(int* mode) {
    *mode = 1;
    return 0;
}
}  // namespace

PLUGIN_FAMILY(Pad) {
    qorHuxPadLock();
    qorHuxPadUnlock();
    qorHuxRemoteLock();
    qorHuxRemoteUnlock();

    qorHuxPadSetSamplingModeSetter(SetMode);
    qorHuxPadSetSamplingModeGetter(GetMode);
    qorHuxPadSetAnalogDeadZone(64);
    EXPECT_TRUE(qorHuxPadEnableAnalog() == 0);
    EXPECT_TRUE(qorHuxPadGetSamplingMode() == 1);
    EXPECT_TRUE(qorHuxPadDisableAnalog() == 0);
    qorHuxPadSetSamplingModeSetter(nullptr);
    qorHuxPadSetSamplingModeGetter(nullptr);

    const int32_t assignment = qorHuxPadGetEnterButton();
    qorHuxPadSetEnterButton(1);
    EXPECT_TRUE(qorHuxPadGetEnterButton() == 1);
    qorHuxPadSetEnterButton(assignment);

    EXPECT_TRUE(qorHuxPadSetModifierKey(0x1E, -1) == -1);
    const int32_t modifier = qorHuxPadSetModifierKey(0x1E, 0);
    EXPECT_TRUE(qorHuxPadSetModifierKey(modifier, 0) == 0x1E);
    EXPECT_TRUE(qorHuxPadSetRawDirections(1) == 1);
    qorHuxPadSetRawDirections(0);
    const uint32_t setting = qorHuxPadSetSystemButtons(2);
    EXPECT_TRUE(qorHuxPadSetSystemButtons(setting) == 2);

    qorHuxPadSetReadHook(ReadNothing);
    qorHuxPadSetAnalogHook(CentredStick);
    qorHuxRemoteSetReadHook(ReadNothing);
    (void)qorHuxPadGetButtons();
    (void)qorHuxRemoteGetButtons();
}
