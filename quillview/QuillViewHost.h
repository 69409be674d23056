// Handing control back to the host plug-in, the calls into the host's and the system settings'
// interfaces, and the shell's suspend and resume notifications (declared in QuillView.h).
#pragma once

#include "quillview/QuillView.h"

// The host-kind tables: which entry of the host's interface makes each call.
constexpr int kEngineMaskFetch = 2;  // the engine module that fetches, alone

struct HostEntries {
    const char* name;
    int token;
    int notify;
    int level;
    int resumeToken;
};
