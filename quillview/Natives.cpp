// Page-callable natives: the slot table handed to the engine. No method is registered yet, so
// the engine is told there is none.
#include "quillview/QuillView.h"

namespace {
intptr_t s_pluginCallback = 0;
intptr_t s_methodCallback = 0;
}  // namespace

int QuillViewRegisterBuiltinNatives(int) { return 0; }
int QuillViewRegisterMethodRows(const void*, int) { return 0; }

int QuillViewGetNativeTable(void** table, int* count) {
    if (table == nullptr || count == nullptr) return -1;
    return -1;
}

void QuillViewSetHookRecords(intptr_t pluginCallback, intptr_t methodCallback) {
    s_pluginCallback = pluginCallback;
    s_methodCallback = methodCallback;
}
