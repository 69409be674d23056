// Page-callable natives: the registry of methods a page's embedded object of type
// "application/x-vel-extplugin" can call, handed to the engine as a table of slot addresses.
#pragma once
#include <cstdint>

#include "huxhost/shell/QuillViewEngine.h"
#include "quillview/QuillView.h"
#include "quillview/QuillViewSettings.h"

constexpr const char* kExtPluginMime = "application/x-vel-extplugin";
constexpr int kNativeSlotCount = 96;
constexpr int kNativeAnswerInt = 0;
constexpr int kNativeAnswerText = 1;

// (first word, argument count, argument texts, slot address or user word, answer kind, answer
// value, kEngineMoreWords further words); 0 answered, -1 bad arguments.
using ExtNativeFunction = int (*)(EngineWord w, int count, const char* const* texts, EngineWord user,
                                  int* kind, EngineWord* value, EngineWord more1, EngineWord more2,
                                  EngineWord more3);

struct ExtNativeSlot {
    const char* mime;
    const char* method;
    ExtNativeFunction dispatch;  // QuillViewNativeDispatch
    ExtNativeSlot* self;
    EngineWord value;
    ExtNativeFunction function;
    EngineWord user;
};

int QuillViewRegisterNative(const char* mime, const char* method, ExtNativeFunction function, EngineWord user,
                            EngineWord value);
int QuillViewNativeDispatch(EngineWord w, int count, const char* const* texts, EngineWord slot, int* kind,
                            EngineWord* value, EngineWord more1, EngineWord more2, EngineWord more3);
int QuillViewPluginCallbackOpen(EngineWord a, int* outId, EngineWord b, EngineWord c, EngineWord d);
int QuillViewPluginCallbackCall(EngineWord a, EngineWord b, EngineWord more1, EngineWord more2,
                                EngineWord more3);
int QuillViewMethodCallback(EngineWord a, EngineWord b, EngineWord more1, EngineWord more2, EngineWord more3);

// Empties the registry (viewer start) and the hook records.
void QuillViewResetNatives();
// Registers each "method" row (20-byte rows: MIME, method, function, user, value).
struct NativeMethodRow {
    const char* mime;
    const char* method;
    ExtNativeFunction function;
    EngineWord user;
    EngineWord value;
};

// The hook records copied from "plugin_callback" and "method_callback".
struct PluginCallbackHook {
    int (*open)(EngineWord a, int id, EngineWord b, EngineWord c, EngineWord d, EngineWord user);
    int (*call)(EngineWord a, EngineWord b, EngineWord user, EngineWord more1, EngineWord more2,
                EngineWord more3);
    EngineWord user;
};
struct MethodCallbackHook {
    int (*function)(EngineWord a, EngineWord b, EngineWord user, EngineWord more1, EngineWord more2,
                    EngineWord more3);
    EngineWord user;
};

// "sysQuillviewSetProxyConf"'s nine arguments checked and laid over the stored settings: 0, or -1
// (nothing read) for a bad argument.
int QuillViewFillProxySettings(const char* const* texts, int count, BrowserSettings* block);

// The page's answer to the save-settings question.
void QuillViewSaveSettingsAnswer(int answer, void* block);
void QuillViewSavedShown(int answer, intptr_t user);
