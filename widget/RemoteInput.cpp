// The second key source: the shell bridge's remote keys into key events of device 2, with key
// repeat but no diagonal filter, modifiers or analog.
#include <cstdint>

#include "huxhost/shell/TzoBridge.h"
#include "widget/KeyRepeat.h"
#include "widget/PadInput.h"

namespace {

constexpr KeyRow kRemoteKeys[] = {
    {0x50, 0x1}, {0x51, 0x2}, {0x52, 0x4}, {0x53, 0x8}, {0x4B, 0x10}, {0x4C, 0x20}, {0x4F, 0x80}, {0x54, 0x400},
};
constexpr int kRemoteRows = sizeof kRemoteKeys / sizeof kRemoteKeys[0];
constexpr uint32_t kRemoteDevice = 2;

struct Remote {
    Remote() { keys.Reset(kRemoteKeys, kRemoteRows); }

    QorHuxRemoteReadHook read = nullptr;
    uint32_t lastKeys = 0;
    uint32_t bridgeKeys = 0;  // the last word the bridge reported
    KeyRepeat keys;
};

Remote s_remote;
InputLock s_remoteLock;

}  // namespace

int qorHuxRemoteInit() {
    s_remote = Remote{};
    s_remoteLock.Reset();
    s_remote.read = qorHuxRemoteDefaultRead;
    return 1;
}

int qorHuxRemoteTerm() { return 1; }

uint32_t qorHuxRemoteDefaultRead() {
    // A failed read repeats the last keys.
    QorTzoRemoteRecord record{};
    if (qorTzoBridgeReadRemote(&record) != 0) s_remote.bridgeKeys = record.keys;
    return s_remote.bridgeKeys;
}

int qorHuxRemoteUpdate(int* gate, float /*frames*/) {
    if (s_remoteLock.Locked()) return 1;
    const uint32_t keys = s_remote.read ? s_remote.read() : 0;
    s_remote.lastKeys = keys;
    if (GateClosed(gate)) return 1;
    // The remote's timers count whole frames whatever the frame step says.
    s_remote.keys.Step(keys, 0, KeyRepeat::kFrameMilliseconds, kRemoteDevice, gate);
    return 1;
}

extern "C" {

HUX_EXPORT void qorHuxRemoteLock(void) { s_remoteLock.Lock(); }
HUX_EXPORT void qorHuxRemoteUnlock(void) { s_remoteLock.Unlock(); }
HUX_EXPORT void qorHuxRemoteSetReadHook(QorHuxRemoteReadHook hook) { s_remote.read = hook; }
HUX_EXPORT uint32_t qorHuxRemoteGetButtons(void) { return s_remote.lastKeys; }

}  // extern "C"
