// The viewer's plug-in interface (version 1), through which its host and sibling plug-ins
// drive it. Plain function words, so that a caller needs nothing of the viewer but this table.
#pragma once
#include <cstdint>

struct QuillViewPluginInterface {
    int (*launch)(int mode);
    void* (*setReturnCallback)(void (*function)(int result, void* argument), void* argument);
    int (*openUrl)(const char* url, const char* target, int flags);
    int (*requestExit)(int (*completion)(int value));
    void* (*setCloseCallback)(void (*function)(int value, void* argument), void* argument);
    void* (*setKeyCallback)(void (*function)(int key, int pressed, int repeat, void* argument), void* argument);
    void* (*setCursorCallback)(int (*function)(int x, int y, void* argument), void* argument);
    uint32_t (*requestConnectDialog)(int mode, void (*result)(int result, void* argument), void* argument);
    void* (*setBusyCallback)(void (*function)(int kind, int count, void* argument), void* argument);
    int (*setExitMessage)(uintptr_t ignored, const char* text);
    uint32_t (*getTotalEngineMemory)();
    uint32_t (*queryEngine)(intptr_t* out, intptr_t query, intptr_t a, intptr_t b, intptr_t c);
};

constexpr int32_t kQuillViewInterfaceVersion = 1;
