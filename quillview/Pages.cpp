// The viewer's pages and input hooks: the native page handlers, the engine page's callbacks
// (keys, analog cursor, drawing, output changes, the frame tick), the busy count, the GUI
// switches and the power callback.
#include <cstring>

#include "hux/Framework.h"
#include "hux/Event.h"
#include "hux/Page.h"
#include "hux/PadInput.h"
#include "hux/Plugin.h"
#include "hux/RenderParam.h"
#include "hux/Widget.h"
#include "hux/WidgetSystem.h"
#include "huxhost/kernel/FileService.h"
#include "huxhost/graphics/Ge.h"
#include "huxhost/shell/Http.h"
#include "huxhost/shell/QuillViewEngine.h"
#include "huxhost/shell/PowerLock.h"
#include "huxhost/shell/TzoBridge.h"
#include "huxhost/shell/TzoCommonGui.h"
#include "quillview/QuillView.h"

namespace {

constexpr uint32_t kCallbackOutput = 0x80005;
constexpr uint32_t kCallbackDraw = 0x80006;
constexpr uint32_t kEventOutputChanged = 0x401;
constexpr uint32_t kEventOutputChanging = 0x402;
constexpr int kAnalogDeadZone = 64;
constexpr int kOutputParamFirst = 15;
constexpr int kPowerSlot = 2;
constexpr uint32_t kPowerSuspendFlags = 0x90000;
// Must equal the code that kKeyTable gives kKeyStart, the row {7, 2}, since START is recognised
// after mapping.
constexpr int kEngineKeyStart = 2;
constexpr int kBlendModeDefault = 3;
constexpr const char* kLogPath = "rk0:pageweave_log.txt";
// The log holds traffic: only its owner may read it.
constexpr int kLogPermissions = 0600;
constexpr uint32_t kGroupOtherBits = 077;
constexpr int kShellSettingUnits = 256;

// Framework key -> engine code; 0 ignores the key. HOME and SELECT map only for hosts 0 and 1.
struct KeyRow {
    int key;
    int code;
};
// Codes must stay below 32 because QuillViewMapKey uses each one as a bit number in hostKeyMask.
// Keys 5 and 6 share code 13, so they also share one bit there.
constexpr KeyRow kKeyTable[] = {
    {1, 3}, {2, 5}, {3, 6}, {4, 4}, {5, 13}, {6, 13}, {7, 2},
    {0x1A, 10}, {0x1B, 11}, {0x1C, 9}, {0x1D, 12}, {0x1E, 7}, {0x1F, 8},
};
constexpr int kKeyHome = 5;
constexpr int kKeySelect = 6;
constexpr int kKeyStart = 7;

int MapKeyCode(int key) {
    if ((key == kKeyHome || key == kKeySelect) && qv->hostKind == kHostKindOther) return 0;
    for (const KeyRow& row : kKeyTable)
        if (row.key == key) return row.code;
    return 0;
}

// Busy kinds by code.
int BusyKind(uint32_t code) {
    switch (code) {
    case BusyCode::kKeyboard: return 3;
    case BusyCode::kConnect: return 4;
    case BusyCode::kHelper: return 5;
    case BusyCode::kAuth: return 2;
    default: return 1;
    }
}

// Without a plug-in or framework the pair keeps its earlier values.
void CopyOutputPair(Plugin* plugin) {
    if (plugin == nullptr || plugin->m_framework == nullptr) return;
    qv->outputPair[0] = plugin->m_framework->OutputMode();
    qv->outputPair[1] = plugin->m_framework->OutputVariant();
}

int OnKey(PhEvent* event, int pressed) {
    const uint32_t parameter = event->m_parameter;
    const int key = static_cast<int>(parameter & PhKeyParam::kKeyMask);
    const int repeat = static_cast<int>((parameter >> PhKeyParam::kFlagsShift) & PhKeyParam::kRepeatFlag);
    QuillViewMapKey(key, pressed, repeat);
    return 0;
}

int OnKeyDown(PhHandler*, PhEvent* event, void*) { return OnKey(event, 1); }
int OnKeyUp(PhHandler*, PhEvent* event, void*) { return OnKey(event, 0); }

int OnCursorMove(PhHandler*, PhEvent* event, void*) {
    qorPowerTick(0);
    QuillViewCursor(event->m_payload[0], event->m_payload[1]);
    return 0;
}

// The stick's return to centre is passed on as 0, 0, so whoever follows the cursor sees it come to
// rest.
int OnCursorEnd(PhHandler*, PhEvent*, void*) {
    QuillViewCursor(0, 0);
    return 0;
}

// The user pointer is qv->outputPair, the same array OnDraw is registered with, so a change stored
// here reaches the engine at its next draw.
int OnWidgetQuery(PhHandler*, PhEvent* event, void* user) {
    const uint32_t code = event->Code();
    if (code == kEventOutputChanged || code == kEventOutputChanging) {
        auto* pair = static_cast<int32_t*>(user);
        pair[0] = event->m_payload[0];
        pair[1] = event->m_payload[1];
    }
    return 0;
}

// The framework's open display list is ended before the engine draws and a new one is begun
// afterwards, even when the engine draws nothing, so the framework can carry on. Saving the
// graphics context around the engine's drawing keeps its settings out of the framework's. The
// state is read once so that both tests see the same value.
int OnDraw(PhHandler*, PhEvent*, void* user) {
    qorHuxPhiEndDisplayList();
    const int state = qv->engineState;
    if (qv->engineDrawing != 0 && EngineUp(state)) {
        GeContext context;
        qorGeSaveContext(&context);
        qorQVUIDraw(user, qorHuxPhiGetDisplayField());
        qorGeRestoreContext(&context);
    }
    qorHuxPhiBeginDisplayList();
    if (state == EngineState::kPageUp || state == EngineState::kDialogLoading)
        qorHuxSetDefaultBlendMode(kBlendModeDefault);
    return 0;
}

int OnTick(PhHandler*, AnimValue*, uint32_t, void*) {
    if (EngineUp(qv->engineState)) qorQVUIUpdate(1, 0, 0, 0);
    // The dialog result is handled before the busy count drops, so the host's busy callback runs
    // after it.
    if (QuillViewKeyboardDone()) {
        QuillViewDialogResult(DialogKind::kKeyboard, QuillViewKeyboardResult());
        QuillViewBusyLeave(BusyCode::kKeyboard);
    }
    QuillViewVideoCheck();
    return 0;
}

// Header values that carry credentials or cookies are blanked before a log line is written.
constexpr const char* kSecretHeaders[] = {"authorization", "proxy-authorization", "cookie", "set-cookie"};

// Compares the whole name before the first colon, ignoring case: "Cookie:" has length 6 and
// matches "cookie", while "Cookie2:" has length 7 and does not. Only the line is lowered, so the
// entries of kSecretHeaders must be lower case. The colon's offset is set only when the result is
// true.
bool SecretHeader(const char* line, size_t length, size_t* colon) {
    const char* found = static_cast<const char*>(std::memchr(line, ':', length));
    if (found == nullptr) return false;
    const size_t nameLength = static_cast<size_t>(found - line);
    for (const char* name : kSecretHeaders) {
        if (std::strlen(name) != nameLength) continue;
        size_t i = 0;
        while (i < nameLength && QuillViewToLower(static_cast<unsigned char>(line[i])) == name[i]) ++i;
        if (i == nameLength) {
            *colon = nameLength;
            return true;
        }
    }
    return false;
}

// Works line by line, each with its newline; a last line without one runs to the end of the block.
// For the 13 bytes "Cookie: a=b\r\n" the colon is at 6, so 7 bytes, "Cookie:", are written and
// then "\r\n".
void WriteRedacted(int fd, const char* block, size_t size) {
    size_t start = 0;
    while (start < size) {
        const char* newline = static_cast<const char*>(std::memchr(block + start, '\n', size - start));
        const size_t end = newline != nullptr ? static_cast<size_t>(newline - block) + 1 : size;
        size_t colon = 0;
        if (SecretHeader(block + start, end - start, &colon)) {
            FileService::Write(fd, block + start, static_cast<uint32_t>(colon + 1));
            // The length test keeps end - 2 inside this line.
            const bool crlf = end - start >= 2 && block[end - 2] == '\r';
            const char* tail = crlf ? "\r\n" : "\n";
            // A line cut off by the end of the block gets no line ending of its own.
            if (newline != nullptr) FileService::Write(fd, tail, crlf ? 2 : 1);
        } else {
            FileService::Write(fd, block + start, static_cast<uint32_t>(end - start));
        }
        start = end;
    }
}

}  // namespace

int OnInitQuillView(PhHandler* widget, PhEvent*, void*) {
    qorHuxPadSetAnalogDeadZone(kAnalogDeadZone);
    widget->SetCallback(kCallbackOutput, OnWidgetQuery, qv->outputPair);
    widget->SetCallback(kCallbackDraw, OnDraw, qv->outputPair);
    widget->SetCallback(PhCallbackId::kKeyDown, OnKeyDown, nullptr);
    widget->SetCallback(PhCallbackId::kKeyUp, OnKeyUp, nullptr);
    widget->SetCallback(PhCallbackId::kAnalogMoved, OnCursorMove, nullptr);
    widget->SetCallback(PhCallbackId::kAnalogCentred, OnCursorEnd, nullptr);
    widget->m_categories |= PhCategory::kAnalog;
    // Fills the pair at once, so a draw that comes before any output event has values to use.
    CopyOutputPair(qv->plugin);
    return 0;
}

int OnActivateQuillView(PhHandler* widget, PhEvent*, void*) {
    QuillViewSystemOption(1);
    if (qorTzoBridgeQueryDisplay() > 0 && qv->plugin != nullptr)
        qv->plugin->m_framework->SetOutputParams(kOutputParamFirst, 0);
    widget->StartLoopingTimer(0, OnTick, nullptr, 0.0f);
    // A dialog that was up when the page became active again is brought back.
    if (qv->engineState == EngineState::kDialogShown) QuillViewReactivateDialog();
    return 0;
}

int OnInitDialog(PhHandler*, PhEvent*, void*) {
    for (int which = 0; which < 2; ++which) {
        char16_t value[kShellSettingUnits];
        if (qorTzoCommonGuiGetSetting(which, value, kShellSettingUnits) < 0) continue;
        // Swaps the setting for the text just read, which leaves it unchanged while
        // savedShellSettings receives a copy. A setting that can't be read is skipped and its
        // saved text stays as it was.
        QuillViewExchangeShellSetting(which, value, &qv->savedShellSettings[which]);
    }
    return 0;
}

// A null text is sent as an empty one. If the exchange fails, the replaced string is not touched.
void QuillViewExchangeShellSetting(int which, const char16_t* text, String16* replaced) {
    char16_t previous[kShellSettingUnits];
    const int length = qorTzoCommonGuiExchangeSetting(which, text != nullptr ? text : u"", previous, kShellSettingUnits);
    if (length >= 0) replaced->AssignN(previous, length);
}

// Without a host callback, mapped keys go straight to the engine. With one, the host hears every
// mapped key, as the framework's key and not the engine code, and the engine misses those pressed
// while START is held.
void QuillViewMapKey(int key, int pressed, int repeat) {
    const int code = MapKeyCode(key);
    if (code == 0) return;
    if (code == kEngineKeyStart) qv->startHeld = pressed != 0 ? 1 : 0;
    if (qv->keyCallback.function == nullptr) {
        QuillViewEngineKey(code, pressed, repeat);
        return;
    }
    const uint32_t bit = 1u << code;
    // A fresh press under START claims the key for the host. With START down, key 1 maps to code 3
    // and sets bit 8; the engine then sees neither press nor release, even if START is let go
    // first. START claims itself too, since startHeld is already set. Repeats claim nothing, so a
    // key the engine saw go down before START stays with the engine.
    if (pressed != 0 && repeat == 0 && qv->startHeld != 0) qv->hostKeyMask |= bit;
    if ((qv->hostKeyMask & bit) == 0) QuillViewEngineKey(code, pressed, repeat);
    // Cleared after the test above; clearing it earlier would send the engine a release without
    // its press.
    if (pressed == 0 && (qv->hostKeyMask & bit) != 0) qv->hostKeyMask &= ~bit;
    qv->keyCallback.function(key, pressed != 0 ? 1 : 0, repeat, qv->keyCallback.argument);
}

// engineInput matters only while a dialog is shown; a page that is up takes input regardless.
static bool EngineTakesInput() {
    const int state = qv->engineState;
    return state == EngineState::kPageUp || (state == EngineState::kDialogShown && qv->engineInput != 0);
}

void QuillViewEngineKey(int code, int pressed, int repeat) {
    if (EngineTakesInput()) {
        qorQVUIKey(code, pressed, repeat);
        // Remembers the latest press only, for QuillViewReleaseKey.
        qv->heldEngineKey = pressed != 0 ? code : 0;
    }
    // Stands outside the input test, so the log function is installed even when the engine takes
    // no keys. A START pressed under a host key callback is claimed there, and its release does
    // not arrive here.
    if (code == kEngineKeyStart && pressed == 0) qorHttpSetLogFunction(QuillViewHttpLog);
}

// Sends the engine the release it has not had, so no key stays down for it. Clearing the record
// makes a second call do nothing.
void QuillViewReleaseKey() {
    if (EngineTakesInput() && qv->heldEngineKey != 0) {
        qorQVUIKey(qv->heldEngineKey, 0, 0);
        qv->heldEngineKey = 0;
    }
}

// With a host callback, the host gets each position and its result is returned; the engine gets
// the position too unless START is held. Without one, the result is the engine's, or 0 when it
// takes no input.
int QuillViewCursor(int x, int y) {
    if (qv->cursorCallback.function == nullptr) return EngineTakesInput() ? qorQVUICursor(x, y) : 0;
    if (qv->startHeld == 0 && EngineTakesInput()) qorQVUICursor(x, y);
    return qv->cursorCallback.function(x, y, qv->cursorCallback.argument);
}

void QuillViewBusyEnter(uint32_t code) {
    // Counted before the call, so the host gets the new total: 1 for the first entry, 0 after the
    // matching leave.
    ++qv->busyCount;
    if (qv->busyCallback.function != nullptr)
        qv->busyCallback.function(BusyKind(code), qv->busyCount, qv->busyCallback.argument);
}

void QuillViewBusyLeave(uint32_t code) {
    --qv->busyCount;
    if (qv->busyCallback.function != nullptr)
        qv->busyCallback.function(BusyKind(code), qv->busyCount, qv->busyCallback.argument);
}

void QuillViewSetAnalog(int bits, int pageInput) {
    for (int which = 0; which < 2; ++which) {
        const int bit = (bits >> which) & 1;
        // Only changed switches are sent: going from bits 1 to 3 leaves switch 0 alone and sets
        // switch 1.
        if (bit != ((qv->analogBits >> which) & 1)) qorTzoCommonGuiSetSwitch(which, bit);
    }
    // Kept even when the page scene is not there, so the next call still compares with what was
    // sent.
    qv->analogBits = bits;
    PhScene* scene = qv->plugin != nullptr ? qv->plugin->GetPageSceneByName("page_quillview") : nullptr;
    if (scene == nullptr) return;
    PhHandler* handler = scene;
    if (pageInput != 0) handler->m_categories |= PhCategory::kAnalog;
    else handler->m_categories &= ~PhCategory::kAnalog;
}

// Runs on the thread that services power callbacks.
int QuillViewOnPower(int, int flags, void*) {
    if ((static_cast<uint32_t>(flags) & kPowerSuspendFlags) == 0) {
        qorTzoBridgeAckPowerSlot(kPowerSlot);
        qv->powerPending = 0;
    } else if (qv->powerPending.exchange(1) != 0) {
        qorTzoBridgeAckPowerSlot(kPowerSlot);
    }
    return 0;
}

// Opens, appends and closes on each call. A missing log fails the status check and is created with
// owner-only permissions; an existing one with mode 0644 gives 0644 & 077 = 044 and is skipped. A
// null block with a flag writes just the blank lines.
void QuillViewHttpLog(const void* block, uint32_t size, int flag) {
    FileService::FileStatus status{};
    // A log someone else may read is left alone rather than filled with traffic.
    if (FileService::GetStatus(kLogPath, &status) == 0 && (status.mode & kGroupOtherBits) != 0) return;
    const int fd = FileService::Open(kLogPath, FileService::kOpenWrite | FileService::kOpenAppend | FileService::kOpenCreate,
                                     kLogPermissions);
    if (fd < 0) return;
    if (block != nullptr) WriteRedacted(fd, static_cast<const char*>(block), size);
    if (flag != 0) FileService::Write(fd, "\n\n", 2);
    FileService::Close(fd);
}

// Gives 0 without a plug-in, which callers cannot tell from a parameter that is 0.
int QuillViewParamInt(const char* name) {
    return qv->plugin != nullptr ? static_cast<int>(qv->plugin->GetParam(name).GetInt()) : 0;
}

String8 QuillViewParamText(const char* name) {
    return qv->plugin != nullptr ? qv->plugin->GetParam(name).GetString() : String8();
}
