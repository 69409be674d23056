// The viewer's helper plug-ins: the rows that name them (`HelperRecord`), the operation table a
// helper registers, and the library `qorQuillViewHelper` they call back through. A helper built
// as a plug-in finds the library by name in the module service's library table
// (`QuillViewHelperLibrary`); code linked with the viewer calls the functions directly.
#pragma once
#include <cstddef>
#include <cstdint>

// Kind 0: the helper's plug-in is loaded from this description.
struct HelperModuleDescription {
    const char* modulePath;
    const char* resourcePath;
    intptr_t drawPriority;
    intptr_t interfaceVersion;
};

// Kind 2: `start` (argument) is called on the running plug-in named here.
struct HelperDirectDescription {
    uintptr_t unused;
    const char* pluginName;
    int (*start)(uintptr_t argument);
    uintptr_t argument;
};

// One helper. The texts, lists and description are static data of whoever added the row.
struct HelperRecord {
    static constexpr int32_t kLoadPlugin = 0;
    static constexpr int32_t kRunningPlugin = 2;

    const char* name;    // also the plug-in's name for kind 0
    const char* method;  // the page native registered for the helper
    int32_t kind;
    int32_t keepSource;  // 0: the session's source is a temporary file the viewer removes
    const char* const* mimeTypes;   // ended by null
    const char* const* extensions;  // ended by null
    const void* description;        // HelperModuleDescription or HelperDirectDescription
};

// Session info handed to a helper's start operation.
struct HelperSessionInfo {
    const char* type;
    const char* source;
    intptr_t mode;
    const char* saveFolder;
    const char* saveFile;
    const void* headers;
    uintptr_t words[3];
    intptr_t flags;
};

// The operations a helper registers (version 1); an entry may be null.
using HelperStartOp = int (*)(int slot, HelperSessionInfo* info, uintptr_t ignored, const char* source,
                              int mode);
using HelperStopOp = int (*)(int slot, uintptr_t, uintptr_t);
using HelperAnswerOp = int (*)(int slot, uintptr_t a, uintptr_t b, uintptr_t requestValue, void* session,
                               const void* ops);
struct HelperOps {
    HelperStartOp start;
    HelperStopOp stop;
    HelperAnswerOp answer;
};

// A helper's page native: (first word, argument count, argument texts, data argument, answer kind,
// answer value, the call's three further words); 0 when it answered.
using HelperDataCallback = int (*)(uintptr_t w, int count, const char* const* texts, uintptr_t user,
                                   int* kind, intptr_t* value, uintptr_t more1, uintptr_t more2, uintptr_t more3);

// The three words of the authentication information.
struct HelperAuthInfo {
    intptr_t count;
    intptr_t info;
    const char* name;
};

// Results.
constexpr int kHelperBusy = static_cast<int>(0x80000021u);
constexpr int kHelperRefusedFlag = static_cast<int>(0x80000100u);

#define QUILLVIEW_HELPER_API extern "C" __attribute__((visibility("default")))

QUILLVIEW_HELPER_API int qorQuillViewHelperFinishWithArgs(int flag, const char* mime, int count,
                                                          const char* const* strings);
QUILLVIEW_HELPER_API int qorQuillViewHelperFinish(int flag, int code);
QUILLVIEW_HELPER_API int qorQuillViewHelperRegisterOps(int version, const HelperOps* ops);
QUILLVIEW_HELPER_API int qorQuillViewHelperRequestEngine(int flag, uintptr_t w1, uintptr_t w2, uintptr_t w3,
                                                         uintptr_t w4, uintptr_t value);
QUILLVIEW_HELPER_API int qorQuillViewHelperQueryEngine(uintptr_t ignored, intptr_t* out, uintptr_t w1,
                                                       uintptr_t w2, uintptr_t w3);
QUILLVIEW_HELPER_API int qorQuillViewHelperOpenUrl(uintptr_t ignored, const char* url, const char* target);
QUILLVIEW_HELPER_API int qorQuillViewHelperSetDataCallback(int flag, HelperDataCallback function,
                                                           uintptr_t argument);
QUILLVIEW_HELPER_API const char* qorQuillViewHelperGetName(int flag);
QUILLVIEW_HELPER_API int qorQuillViewHelperSetEngineLock(int value);
QUILLVIEW_HELPER_API int qorQuillViewHelperGetAuthInfo(HelperAuthInfo* record);

// The library as published in the module service's library table, in the order above.
struct QuillViewHelperLibrary {
    decltype(&qorQuillViewHelperFinishWithArgs) finishWithArgs;
    decltype(&qorQuillViewHelperFinish) finish;
    decltype(&qorQuillViewHelperRegisterOps) registerOps;
    decltype(&qorQuillViewHelperRequestEngine) requestEngine;
    decltype(&qorQuillViewHelperQueryEngine) queryEngine;
    decltype(&qorQuillViewHelperOpenUrl) openUrl;
    decltype(&qorQuillViewHelperSetDataCallback) setDataCallback;
    decltype(&qorQuillViewHelperGetName) getName;
    decltype(&qorQuillViewHelperSetEngineLock) setEngineLock;
    decltype(&qorQuillViewHelperGetAuthInfo) getAuthInfo;
};
constexpr const char* kQuillViewHelperLibraryName = "qorQuillViewHelper";
