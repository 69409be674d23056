// One host frame of a page holding a menu list that scrolls one row a frame, its owner filling
// each item that enters through the scroll-in callback, drawn through the page's camera. The
// same menu of 10 items and of 100,000 items side by side: the list keeps widgets for its
// rows only and asks for the entering item alone, so both should cost the same per frame.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench/WidgetBench.h"
#include "hux/Camera.h"
#include "hux/MenuList.h"
#include "huxhost/graphics/Ge.h"
#include "huxhost/kernel/Interrupt.h"
#include "widget/PhSystem.h"

namespace {

constexpr int32_t kListRows = 5;
constexpr int32_t kListColumns = 2;

int FillItem(PhHandler* handler, PhEvent* event, void*) {
    auto* menu = static_cast<PhMenuList*>(handler);
    const int32_t item = event->m_payload[0];
    char text[24];
    // Texts from a small set, so that both lists ask the same glyph work of the text system.
    const int n = std::snprintf(text, sizeof text, "Item %d", static_cast<int>(item % 10));
    char16_t units[24];
    for (int i = 0; i < n; ++i) units[i] = static_cast<char16_t>(text[i]);
    String16 name;
    name.Append(units, n);
    menu->SetString(name, item << 16 | 200);
    menu->SetString(name, item << 16 | 201);
    return 0;
}

// state.range(0): the item count.
void BM_MenuListScrollFrame(benchmark::State& state) {
    if (!StartWidgetBench(state, 0x10000)) return;
    GeTrace::SetEnabled(false);
    PhScene* scene = PageScene();

    const auto items = static_cast<int32_t>(state.range(0));
    auto* menu = new PhMenuList(scene, nullptr);
    menu->SetCallback(0x80001, FillItem, nullptr);
    menu->Setup(items, kListRows, 0, kListColumns);
    menu->SetFocusOffset(0);  // the focus row stays the top row: the window moves with it
    menu->Activate(nullptr, 0);
    qorHuxPhiUpdate(0, 1, 1.0f);  // the page joins the planes drawn

    // Down the whole list and back up, one row a frame.
    const int32_t last = items - kListRows;
    int32_t row = 0;
    int32_t step = 1;
    for (auto _ : state) {
        if (row + step < 0 || row + step > last) step = -step;
        row += step;
        menu->SetFocusRow(row);
        qorHuxPhiUpdate(0, 1, 1.0f);
        qorHuxPhiPresent(0.0f);
    }
    state.counters["items"] = static_cast<double>(items);
    // The work happened: the frame holds the rows' text draws.
    const size_t textDraws = TextDrawsInAFrame();
    state.counters["text_draws"] = static_cast<double>(textDraws);
    if (textDraws == 0) state.SkipWithError("the frame drew no text");
    StopWidgetBench();
}
BENCHMARK(BM_MenuListScrollFrame)->Arg(10)->Arg(100000)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
