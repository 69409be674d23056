// Handing control back to the host plug-in, the calls into the host's and the system settings'
// interfaces, and the shell's suspend and resume notifications.
#pragma once
#include <cstdint>

int QuillViewReturnToHost();
void QuillViewResumeHost(int mode);
void QuillViewQueryHostToken();
void QuillViewHostNotify(int flag);
void QuillViewSetHostLevel(int lower);
void QuillViewRestoreHostLevel();  // when it was lowered
void QuillViewSystemState(int mode, int a, int b, int c);
// The system state as it was before the viewer: (1, saved 1 != 0, saved 2 != 0, system byte).
void QuillViewRestoreSystemState();
void QuillViewReadSystemByte();
void QuillViewSystemOption(int on);
void QuillViewCookieStorage(int on);
void QuillViewOnSuspend();
void QuillViewOnResume();
// Clears returned (a launch).
void QuillViewClearReturned();

struct QuillViewHostItems {
    int hostToken;
    int returned;
    int hostLevelLowered;
    int systemSaved1;
    int systemSaved2;
    int systemMode;
    int systemSavePending;
    int systemByte;
    int suspended;
};
QuillViewHostItems QuillViewHostState();
void QuillViewResetHostItems();
