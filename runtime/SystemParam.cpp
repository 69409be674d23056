/*
 * Keeps one process-wide parameter block; setting null leaves it unchanged.
 */
#include "hux/Thread.h"

namespace {
SystemParam s_systemParam{};
}

extern "C" {

int qorHuxSetSystemParam(const SystemParam* param) {
    if (param != nullptr) s_systemParam = *param;
    return 0;
}

SystemParam* qorHuxGetSystemParam() { return &s_systemParam; }

}
