// A module that counts its starts and stops. Started with its handle it registers two tables
// under version 1 (the second stays); started with an int it answers that int.
#include <cstddef>

#include "hux/Module.h"
#include "hux/PluginAllocation.h"

#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
int s_starts = 0;
int s_stops = 0;
int s_stopAnswer = 0;
const int kFirstTable = 1;
const int kSecondTable = 2;
}  // namespace

MODULE_EXPORT int hux_module_start(size_t argSize, void* argBlock) {
    ++s_starts;
    if (argSize == sizeof(QorHuxModuleHandle*)) {
        QorHuxModuleHandle* handle = *static_cast<QorHuxModuleHandle**>(argBlock);
        qorHuxSetModuleInterface(handle, 1, &kFirstTable);
        qorHuxSetModuleInterface(handle, 1, &kSecondTable);
        return 0;
    }
    return argSize == sizeof(int) ? *static_cast<int*>(argBlock) : 0;
}

MODULE_EXPORT int hux_module_stop(size_t, void*) {
    ++s_stops;
    return s_stopAnswer;
}

MODULE_EXPORT int counting_starts() { return s_starts; }
MODULE_EXPORT int counting_stops() { return s_stops; }
MODULE_EXPORT void counting_answer_stop(int answer) { s_stopAnswer = answer; }
MODULE_EXPORT const void* counting_second_table() { return &kSecondTable; }
