// Start-up shared by the widget benchmarks: the widget system over all of VRAM, as the
// framework starts it with TV output.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdint>

#include "huxhost/DeviceWindow.h"
#include "widget/PhSystem.h"

// False, with the benchmark marked skipped, when the widget system does not start.
inline bool StartWidgetBench(benchmark::State& state, uint32_t displayListBytes) {
    DeviceWindow::EnsureMapped();
    qorHuxSetVramRegion(DeviceWindow::kVramBase, 4 * 1024 * 1024);
    if (!qorHuxPhiInit(1, displayListBytes, 0x80000, 50)) {
        state.SkipWithError("widget system did not start");
        return false;
    }
    return true;
}
