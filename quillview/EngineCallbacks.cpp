// The callbacks the engine calls through its start block, the request headers, and the
// registry reads the viewer makes. Requests for dialogs the viewer cannot open answer -5.
#include <cstring>

#include "huxhost/QuillViewEngine.h"
#include "huxhost/Registry.h"
#include "quillview/QuillView.h"

namespace {

constexpr int kBadArgument = -1;
constexpr int kWrongState = -4;
constexpr int kNotOpened = -5;
constexpr int kDataFileUnknown = static_cast<int>(0x80010002u);
constexpr uint32_t kBusyChangeBit = 0x40000000;
constexpr uint32_t kBusyLeaveBit = 0x80000000;
constexpr size_t kAppHeaderLimit = 64;
constexpr size_t kBrowserValueSize = 32;
constexpr int kHeaderRows = 4;

EngineHeaderRow s_headers[kHeaderRows + 1];
char s_browserValue[kBrowserValueSize];
const EngineHeaderRow s_noExtraHeaders[1] = {{nullptr, nullptr}};

bool LockAllows() { return qv->lockState == LockState::kUnlocked || qv->lockState == LockState::kNoLock; }

int ConnectRequest(int, EngineWord, EngineWord, EngineWord) {
    if (!LockAllows() || qv->engineState != EngineState::kPageUp) return kWrongState;
    return kNotOpened;
}

int KeyboardRequest(int count, void*, EngineWord, EngineWord, EngineWord) {
    if (!LockAllows()) return kWrongState;
    if (count == 0) return kBadArgument;
    return qv->engineState != EngineState::kPageUp ? kWrongState : kNotOpened;
}

int AuthRequest() {
    if (!LockAllows() || qv->engineState != EngineState::kPageUp) return kWrongState;
    return kNotOpened;
}

int ReadSettings(void*) { return kBadArgument; }
int WriteSettings(const void*) { return kBadArgument; }
int OpenDataFile(const char*) { return kDataFileUnknown; }

int Message(uint32_t code) {
    if (qv->engineState != EngineState::kPageUp) return (code & kBusyChangeBit) != 0 ? 2 : kWrongState;
    if (code >= 1 && code <= 3) {
        qv->lastEngineMessage = static_cast<int>(code);
        if (qv->lockState < LockState::kUnlocked) {
            qv->engineState = EngineState::kDialogShown;
        } else {
            const int state = QuillViewShowMessage(static_cast<int>(code));
            if (state != EngineState::kDialogLoading && state != EngineState::kDialogShown) return kNotOpened;
            qv->engineState = state;
        }
        qv->dialogKind = DialogKind::kMessage;
        qv->engineInput = 0;
        return 0;
    }
    if ((code & kBusyChangeBit) == 0) return kBadArgument;
    QuillViewShowMessage(static_cast<int>(code));
    return (code & kBusyLeaveBit) == 0 ? 1 : 0;
}

int ClassifyContent(const char*, const char*, int*, const char**, int) { return kBadArgument; }
int ContentTypeList(int, int*, const void**, int) { return kBadArgument; }
int SaveFolderOf(int, const char**) { return kBadArgument; }
int FindHelper(const char*, const char*, const char**, int*) { return kBadArgument; }
int StartHelperSession(const char*, const char*, const char*, EngineWord, EngineWord, EngineWord) {
    return kBadArgument;
}
int EngineAnswer(EngineWord, EngineWord) { return 0; }
int BridgeSetting(int a, int, int) { return a == 0 ? 0 : kBadArgument; }

int s_nextCallId = 1;
int PluginCallbackOpen(EngineWord, int* outId, EngineWord, EngineWord, EngineWord) {
    if (outId != nullptr) *outId = s_nextCallId++;
    return 0;
}
int PluginCallbackCall(EngineWord, EngineWord b, EngineWord, EngineWord, EngineWord) { return b == 0 ? kBadArgument : 0; }
int MethodCallback(EngineWord, EngineWord b, EngineWord, EngineWord, EngineWord) { return b == 0 ? kBadArgument : 0; }

int ExtraHeaders(EngineWord, const EngineHeaderRow** out) {
    if (out == nullptr) return kBadArgument;
    *out = s_noExtraHeaders;
    return 0;
}

int AlwaysOne() { return 1; }
uint32_t Version() { return kEngineVersion; }

}  // namespace

void QuillViewWriteCallbackTable(EngineCallbackTable* block) {
    block->callbacks = EngineCallbacks{ConnectRequest,     KeyboardRequest, ReadSettings,       WriteSettings,
                                       OpenDataFile,       QuillViewEngineCloseRequest,
                                       Message,
                                       ClassifyContent,    ContentTypeList, SaveFolderOf,       FindHelper,
                                       StartHelperSession, EngineAnswer,    BridgeSetting,      PluginCallbackOpen,
                                       PluginCallbackCall, AuthRequest,     ExtraHeaders,       AlwaysOne,
                                       MethodCallback,     Version};
}

const void* QuillViewBuildHeaders(int hostFlag, const char* appHeader) {
    int row = 0;
    s_headers[row++] = {"User-Agent", "Mozilla/4.0 (VEL (Glyndor Portable); 2.00)"};
    const char* version = QuillViewVersionText();
    QuillViewStrCopyN(s_browserValue, "3.90", 31);
    QuillViewStrAppendN(s_browserValue, hostFlag == 0 ? " (LX" : " (SX", 27);
    QuillViewStrAppendN(s_browserValue, "; system=", 24);
    QuillViewStrAppendN(s_browserValue, version, 15);
    QuillViewStrAppendN(s_browserValue, ")", 31 - 16 - QuillViewStrLength(version));
    s_headers[row++] = {"x-vel-browser", s_browserValue};
    if (appHeader != nullptr && QuillViewStrLength(appHeader) < kAppHeaderLimit)
        s_headers[row++] = {"x-vel-application", appHeader};
    s_headers[row] = {nullptr, nullptr};
    return s_headers;
}

int QuillViewRegionIndex(int* out) {
    if (out != nullptr) *out = 1;
    return 0;
}

int QuillViewReadKey(const char* category, const char* key, void* buffer, uint32_t size) {
    QorRegParam param{};
    param.regtype = 1;
    QorRegHandle registry = 0;
    int result = qorRegOpenRegistry(&param, 2, &registry);
    if (result != 0) return result;
    QorRegHandle handle = 0;
    result = qorRegOpenCategory(registry, category, 2, &handle);
    if (result == 0) {
        int32_t type = 0;
        uint32_t stored = 0;
        result = qorRegGetKeyInfoByName(handle, key, &type, &stored);
        if (result == 0) result = stored > size ? static_cast<int>(0x80082723u) : qorRegGetKeyValueByName(handle, key, buffer, stored);
        qorRegCloseCategory(handle);
    }
    qorRegCloseRegistry(registry);
    return result;
}

int QuillViewEngineCloseRequest(int kind) {
    auto leave = [] {
        qv->engineState = QuillViewExitViewer();
        if (qv->lockState == LockState::kUnlocked) qv->lockState = LockState::kLocked;
        if (qv->promptState == PromptState::kGoOn) qv->promptState = PromptState::kClosed;
    };
    switch (qv->engineState.load()) {
    case EngineState::kPageUp:
    case EngineState::kDialogShown:
        if (kind == 1) {
            qorQVUISetClosing(1);
            leave();
        } else if (kind == 2) {
            qorQVUISetClosing(1);
            qv->engineState = QuillViewStopViewer();
        }
        return 0;
    case EngineState::kStopping:
        if (kind == 0) {
            qorQVUISetClosing(0);
            qv->engineState = EngineState::kPageUp;
        } else if (kind == 1) {
            leave();
        }
        return 0;
    case EngineState::kLeaving:
        if (kind == 0) {
            qorQVUISetClosing(0);
            qv->engineState = EngineState::kPageUp;
        } else if (kind == 2) {
            qv->engineState = QuillViewStopViewer();
        } else if (kind == 1) {
            leave();
        }
        return 0;
    default: return kWrongState;
    }
}
