// The browser engine as the viewer meets it: the start block the viewer fills (with the callback
// table the engine calls back through), the operations of the engine's libraries
// "qorQVUI_Module" and "qorQVAuth", and libhuxhost's calls that reach them through the module
// service's table of published libraries (failing while no module has published them).
//
// Addresses are pointer-sized; a "more words" tail of an operation or callback is a fixed count
// of pointer-sized words (kEngineMoreWords), passed as zero when the caller has none.
#pragma once
#include <cstddef>
#include <cstdint>

#include "huxhost/HostApi.h"

using EngineWord = intptr_t;

// The words a variable tail carries.
constexpr int kEngineMoreWords = 3;
// The words of a page-callable native's call (w, count, texts, slot, kind, value).
constexpr int kEngineNativeWords = 6;

// The published library names and the engine's module names.
constexpr const char* kQorQVUILibrary = "qorQVUI_Module";
constexpr const char* kQorQVAuthLibrary = "qorQVAuth";
constexpr const char* kEngineUiModuleName = "quillview_ui";
constexpr const char* kEngineAuthModuleName = "qvauth_r";

// Where the engine keeps what it fetches for a moment (downloads handed to helpers); device path,
// made when the engine starts.
constexpr const char* kQuillViewEngineTempFolder = "flash2:/quillview/temp";
// The folder local "file:" addresses are resolved under; device path.
constexpr const char* kQuillViewEnginePageFolder = "flash0:/quillview/pages";

// The engine's answer when a library is not published.
constexpr int kEngineLibraryAbsent = HostError::kNotFound;

constexpr int kEngineScreenWidth = 480;
constexpr int kEngineScreenHeight = 272;
constexpr int kEngineScreenHeightTall = 280;
constexpr int kEnginePixelFormat8888 = 3;
constexpr uint32_t kEngineFrameStride = 1920;  // bytes a row: 480 pixels of 4 bytes
constexpr uint32_t kEngineWorkAreaSize = 0x180000;
constexpr uint32_t kEngineExtraBufferSize = 0x80000;
constexpr uint32_t kEngineVersion = 0x03090010;

// One row of a request header list; a list ends with a row of two nulls.
struct EngineHeaderRow {
    const char* name;
    const char* value;
};

// The callbacks the engine calls from its own threads and from the main thread.
struct EngineCallbacks {
    int (*connectRequest)(int kind, EngineWord more1, EngineWord more2, EngineWord more3);
    int (*keyboardRequest)(int fieldCount, void* fieldRecords, EngineWord more1, EngineWord more2,
                           EngineWord more3);
    int (*readSettings)(void* block);
    int (*writeSettings)(const void* block);
    int (*openDataFile)(const char* name);
    int (*closeRequest)(int kind);
    int (*message)(uint32_t code);
    int (*classifyContent)(const char* extension, const char* mimeType, int* outType,
                           const char** outFolder, int hostFlag);
    int (*contentTypeList)(int list, int* outCount, const void** outList, int hostFlag);
    int (*saveFolderOf)(int type, const char** outFolder);
    int (*findHelper)(const char* extension, const char* mimeType, const char** outName,
                      int* outKeepSource);
    int (*startHelperSession)(const char* name, const char* type, const char* source,
                              EngineWord w4, EngineWord w5, EngineWord w6);
    int (*engineAnswer)(EngineWord a, EngineWord b);
    int (*bridgeSetting)(int a, int b, int c);
    int (*pluginCallbackOpen)(EngineWord a, int* outId, EngineWord b, EngineWord c, EngineWord d);
    int (*pluginCallbackCall)(EngineWord a, EngineWord b, EngineWord more1, EngineWord more2,
                              EngineWord more3);
    int (*authRequest)(void);
    int (*extraHeaders)(EngineWord ignored, const EngineHeaderRow** out);
    int (*alwaysOne)(void);
    int (*methodCallback)(EngineWord a, EngineWord b, EngineWord more1, EngineWord more2,
                          EngineWord more3);
    uint32_t (*version)(void);
};
constexpr int kEngineCallbackCount = 21;
static_assert(sizeof(EngineCallbacks) == kEngineCallbackCount * sizeof(void*));

// A buffer the viewer lends the engine; size 0 when it could not be had.
struct EngineBuffer {
    void* address;
    uint32_t size;
};

// The engine start block: zeroed, then filled by the viewer; its size word is its sizeof.
struct EngineCallbackTable {
    uint32_t size;
    void* callerBlock;  // the shell's memory block for the viewer's caller name
    uint32_t callerBlockSize;
    void* workArea;  // kEngineWorkAreaSize bytes, 16-byte aligned
    uint32_t workAreaSize;
    int32_t screenWidth;
    int32_t screenHeight;
    int32_t pixelFormat;
    uint32_t frameBufferSize;  // screenHeight * kEngineFrameStride
    void* frameBuffers[2];     // 64-byte aligned
    EngineCallbacks callbacks;
    int32_t language;
    int32_t enterButton;  // 1 when the enter button is the first face button
    int32_t threadPriority;      // the priority the engine starts its threads from: the viewer's own
    int32_t threadPrioritySpan;  // how many levels below that the engine may place its workers
    int32_t uiLevel;
    int32_t numTab;
    uint32_t flags;
    uint32_t zero[4];
    int32_t tempConfig[6];
    int32_t autoDisconnect;
    const EngineHeaderRow* requestHeaders;
    EngineBuffer extraBuffers[4];  // host kind 0 only
    int32_t numAuthInfo;
    void* authInfo;
    const char* authName;
    const char* lastUrl;
    int32_t contentResult;
    int32_t nativeCount;
    void* nativeTable;
    int32_t regionIndex;
};

// The operations of "qorQVUI_Module"; size is its sizeof.
struct QorQVUIModule {
    uint32_t size;
    int (*start)(EngineCallbackTable* block);  // on a job thread
    int (*stop)(void);
    int (*setNetwork)(int on);
    int (*openUrl)(const char* address, const char* target, int flags);
    int (*update)(int one, EngineWord timer1, EngineWord timer2, EngineWord timer3);
    int (*draw)(void* drawArgument, int displayField);
    int (*key)(int code, int pressed, int repeat);
    int (*cursor)(int x, int y);
    int (*dialogResult)(int kind, EngineWord value, int flag);
    int (*setClosing)(int closing);
    int (*addBookmark)(const char* first, const char* second, const char* empty, void* rowWord3);
    int (*saveSettings)(const void* block);
    EngineWord (*query)(int query, EngineWord a, EngineWord b, EngineWord c);
    int (*helperQuery)(EngineWord* out, EngineWord a, EngineWord b, EngineWord c);
    int (*helperRequest)(EngineWord a, EngineWord b, EngineWord c, EngineWord d);
    int (*getHeapUsePeak)(int one, const EngineWord* nativeWords);  // kEngineNativeWords
};

// The operations of "qorQVAuth"; size is its sizeof.
struct QorQVAuthModule {
    uint32_t size;
    int (*open)(void* context, const EngineWord* nativeWords);  // kEngineNativeWords
    int (*setProxy)(void* context, const char* token);          // 40 characters
    int (*close)(void* context);
};

constexpr int kQVAuthProxyRefusedA = static_cast<int>(0x80108e29u);
constexpr int kQVAuthProxyRefusedB = static_cast<int>(0x80108e2au);
constexpr int kQVAuthProxyRefusedC = static_cast<int>(0x80108e2bu);

// Each call returns kEngineLibraryAbsent while its library is not published.
extern "C" {
HOST_API int qorQVUIStart(EngineCallbackTable* block);
HOST_API int qorQVUIStop(void);
HOST_API int qorQVUISetNetwork(int on);
HOST_API int qorQVUIOpenUrl(const char* address, const char* target, int flags);
HOST_API int qorQVUIUpdate(int one, EngineWord timer1, EngineWord timer2, EngineWord timer3);
HOST_API int qorQVUIDraw(void* drawArgument, int displayField);
HOST_API int qorQVUIKey(int code, int pressed, int repeat);
HOST_API int qorQVUICursor(int x, int y);
HOST_API int qorQVUIDialogResult(int kind, EngineWord value, int flag);
HOST_API int qorQVUISetClosing(int closing);
HOST_API int qorQVUIAddBookmark(const char* first, const char* second, const char* empty,
                                void* rowWord3);
HOST_API int qorQVUISaveSettings(const void* block);
HOST_API EngineWord qorQVUIQuery(int query, EngineWord a, EngineWord b, EngineWord c);
HOST_API int qorQVUIHelperQuery(EngineWord* out, EngineWord a, EngineWord b, EngineWord c);
HOST_API int qorQVUIHelperRequest(EngineWord a, EngineWord b, EngineWord c, EngineWord d);
HOST_API int qorQVUIGetHeapUsePeak(int one, const EngineWord* nativeWords);

HOST_API int qorQVAuthOpen(void* context, const EngineWord* nativeWords);
HOST_API int qorQVAuthSetProxy(void* context, const char* token);
HOST_API int qorQVAuthClose(void* context);
}
