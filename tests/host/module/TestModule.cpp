/*
 * Start and stop entry points that write what they receive into a record owned by the caller, so
 * the loading side can check the arguments and count the stops.
 */
#include <cstring>

#include "TestModule.h"

namespace {
TestModuleRecord* s_record = nullptr;
}

extern "C" __attribute__((visibility("default"))) int hux_module_start(size_t argSize, void* argBlock) {
    if (argSize != sizeof(TestModuleArgument)) return -1;
    TestModuleArgument argument;
    std::memcpy(&argument, argBlock, sizeof argument);
    s_record = argument.record;
    s_record->startValue = argument.value;
    s_record->startSize = argSize;
    s_record->startBlock = argBlock;
    return 7;
}

extern "C" __attribute__((visibility("default"))) int hux_module_stop(size_t, void*) {
    // Stays null until a start with a block of the right size.
    if (s_record) ++s_record->stopCalls;
    return 9;
}
