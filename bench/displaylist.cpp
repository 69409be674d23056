// A frame's display list of 1,000 textured sprites, each with its own model matrix and texture,
// built through the matrix stacks and run through the engine stand-in as it is written.
// The floor beside it: copying the same words with memcpy. "budget%" is the share of the
// 16.7 ms frame that one frame takes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "graphics/Gu.h"
#include "graphics/Gum.h"
#include "huxhost/kernel/DeviceWindow.h"
#include "huxhost/graphics/Ge.h"

namespace {

constexpr int kSprites = 1000;
constexpr double kFrameBudgetSeconds = 1.0 / 59.94;
constexpr uintptr_t kList = DeviceWindow::kVramBase + 0x200000;
constexpr int kListSize = 0x100000;
constexpr uintptr_t kTextures = DeviceWindow::kVramBase + 0x100000;
constexpr int kTextureCount = 16;
constexpr int kStripVertexType = 0x183;  // float u, v; float x, y, z

struct Vertex {
    float u, v, x, y, z;
};

Matrix4 s_stacks[28];

void SetUpLibrary() {
    static bool done = false;
    if (done) return;
    DeviceWindow::EnsureMapped();
    qorGuInit();
    qorGumSetMatrixStack(s_stacks, 6, 6, 12, 4);
    done = true;
}

// Builds one frame in the given context; returns the bytes written.
int BuildFrame(int context) {
    void* list = reinterpret_cast<void*>(kList);
    qorGuStart(context, list, kListSize);
    qorGuClearColor(0xFF202020);
    qorGuClear(0x17);
    qorGuViewport(2048, 2048, 480, 272);
    qorGuEnable(9);  // texturing
    qorGuEnable(4);  // blending
    qorGuBlendFunc(0, 2, 3, 0, 0);
    qorGuTexMode(3, 0, 0, 0);
    qorGuTexFunc(0, 1);
    qorGumMatrixMode(kGumProjection);
    qorGumLoadIdentity();
    qorGumOrtho(0, 480, 272, 0, -1, 1);
    qorGumMatrixMode(kGumModel);
    qorGumLoadIdentity();
    for (int i = 0; i < kSprites; ++i) {
        qorGumPushMatrix();
        const Vector4 at{static_cast<float>(i % 40) * 12.0f, static_cast<float>(i / 40) * 10.0f, 0, 0};
        qorGumTranslate(&at);
        qorGumRotateZ(0.01f * static_cast<float>(i));
        auto texture = reinterpret_cast<const void*>(kTextures + (i % kTextureCount) * 64 * 64 * 4);
        qorGuTexImage(0, 64, 64, 64, texture);
        auto* v = static_cast<Vertex*>(qorGuGetMemory(4 * sizeof(Vertex)));
        v[0] = {0, 0, 0, 0, 0};
        v[1] = {1, 0, 16, 0, 0};
        v[2] = {0, 1, 0, 16, 0};
        v[3] = {1, 1, 16, 16, 0};
        qorGumDrawArray(4, kStripVertexType, 4, nullptr, v);
        qorGumPopMatrix();
    }
    int bytes = qorGuFinish();
    if (context == kGuContextImmediate) qorGuSync(0, 0);
    return bytes;
}

using Clock = std::chrono::steady_clock;

void SetCounters(benchmark::State& state, int bytes, Clock::duration elapsed) {
    double frames = static_cast<double>(state.iterations());
    double seconds = std::chrono::duration<double>(elapsed).count();
    state.counters["words"] = bytes / 4;
    state.counters["words/s"] = frames * bytes / 4 / seconds;
    state.counters["budget%"] = 100.0 * seconds / frames / kFrameBudgetSeconds;
}

// Built and run through the engine as it is written (trace on or off).
void BM_FrameThroughEngine(benchmark::State& state) {
    SetUpLibrary();
    GeTrace::SetEnabled(state.range(0) != 0);
    int bytes = 0;
    Clock::time_point start = Clock::now();
    for (auto _ : state) {
        bytes = BuildFrame(kGuContextImmediate);
        GeTrace::Clear();
    }
    SetCounters(state, bytes, Clock::now() - start);
    GeTrace::SetEnabled(true);
}
BENCHMARK(BM_FrameThroughEngine)->Arg(0)->Arg(1)->ArgName("trace")->Unit(benchmark::kMillisecond);

// Building only: a send list, which the engine does not run.
void BM_FrameBuildOnly(benchmark::State& state) {
    SetUpLibrary();
    int bytes = 0;
    Clock::time_point start = Clock::now();
    for (auto _ : state) bytes = BuildFrame(kGuContextSend);
    SetCounters(state, bytes, Clock::now() - start);
}
BENCHMARK(BM_FrameBuildOnly)->Unit(benchmark::kMillisecond);

// The floor: copying the finished frame's words.
void BM_FrameMemcpy(benchmark::State& state) {
    SetUpLibrary();
    int bytes = BuildFrame(kGuContextSend);
    std::vector<uint8_t> copy(static_cast<size_t>(bytes));
    Clock::time_point start = Clock::now();
    for (auto _ : state) {
        std::memcpy(copy.data(), reinterpret_cast<const void*>(kList), copy.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    SetCounters(state, bytes, Clock::now() - start);
}
BENCHMARK(BM_FrameMemcpy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
