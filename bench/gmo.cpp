// A 50-bone skinned model with two motions blended half and half: loading it, one frame of
// animate + update (the bones alone) and one of animate + update + draw-list build (a send
// list, which the engine does not run). Beside the bones alone, glm doing the same bone
// arithmetic (two slerped quaternion tracks per bone blended, local matrices, the chain of
// world matrices and the skinning matrices); glm builds no display list.
// "budget%" is the share of the 16.7 ms frame that one frame takes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "models/GmoModel.h"
#include "graphics/Gu.h"
#include "graphics/Gum.h"
#include "huxhost/kernel/DeviceWindow.h"
#include "huxhost/graphics/Ge.h"
#include "support/GmoWriter.h"

#ifdef HUX_HAVE_GLM
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#endif

namespace {

constexpr int kBones = 50;
constexpr double kFrameBudgetSeconds = 1.0 / 59.94;
constexpr uintptr_t kList = DeviceWindow::kVramBase + 0x200000;
constexpr int kListSize = 0x100000;
constexpr float kStep = 1.0f / 60;

Matrix4 s_stacks[28];

void SetUpLibrary() {
    static bool done = false;
    if (done) return;
    DeviceWindow::EnsureMapped();
    qorGuInit();
    qorGumSetMatrixStack(s_stacks, 6, 6, 12, 4);
    done = true;
}

const GmoWriter::Bytes& ModelFile() {
    static const GmoWriter::Bytes file = GmoWriter::SkinnedModel(kBones);
    return file;
}

using Clock = std::chrono::steady_clock;

void SetBudget(benchmark::State& state, Clock::duration elapsed) {
    double seconds = std::chrono::duration<double>(elapsed).count();
    state.counters["budget%"] = 100.0 * seconds / static_cast<double>(state.iterations()) / kFrameBudgetSeconds;
}

void BM_GmoLoad(benchmark::State& state) {
    SetUpLibrary();
    const GmoWriter::Bytes& file = ModelFile();
    for (auto _ : state) {
        GmoModel* model = qorGmoModelCreate(nullptr);
        benchmark::DoNotOptimize(qorGmoModelLoad(model, file.data(), file.size(), 0));
        qorGmoModelRelease(model);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_GmoLoad)->Unit(benchmark::kMicrosecond);

void BM_GmoFrame(benchmark::State& state) {
    SetUpLibrary();
    const GmoWriter::Bytes& file = ModelFile();
    GmoModel* model = qorGmoModelCreate(nullptr);
    qorGmoModelLoad(model, file.data(), file.size(), 0);
    qorGmoMotionSetWeight(qorGmoModelGetMotion(model, 0), 0.5f);
    qorGmoMotionSetWeight(qorGmoModelGetMotion(model, 1), 0.5f);
    int words = 0;
    Clock::time_point start = Clock::now();
    for (auto _ : state) {
        qorGuStart(kGuContextSend, reinterpret_cast<void*>(kList), kListSize);
        qorGmoModelAnimate(model, kStep);
        qorGmoModelUpdate(model);
        qorGmoModelDraw(model);
        words = qorGuFinish() / 4;
    }
    SetBudget(state, Clock::now() - start);
    state.counters["words"] = words;
    qorGmoModelRelease(model);
}
BENCHMARK(BM_GmoFrame)->Unit(benchmark::kMicrosecond);

// The bones alone: the work the glm side does.
void BM_GmoBones(benchmark::State& state) {
    SetUpLibrary();
    const GmoWriter::Bytes& file = ModelFile();
    GmoModel* model = qorGmoModelCreate(nullptr);
    qorGmoModelLoad(model, file.data(), file.size(), 0);
    qorGmoMotionSetWeight(qorGmoModelGetMotion(model, 0), 0.5f);
    qorGmoMotionSetWeight(qorGmoModelGetMotion(model, 1), 0.5f);
    Clock::time_point start = Clock::now();
    for (auto _ : state) {
        qorGmoModelAnimate(model, kStep);
        qorGmoModelUpdate(model);
        benchmark::ClobberMemory();
    }
    SetBudget(state, Clock::now() - start);
    qorGmoModelRelease(model);
}
BENCHMARK(BM_GmoBones)->Unit(benchmark::kMicrosecond);

#ifdef HUX_HAVE_GLM
// The same motions as the model file: every bone turns about z through (0, a, 0) over frames
// 0, 30, 60; the root moves along x. Keys found by search, tracks slerped, then blended.
struct Track {
    float frames[3] = {0, 30, 60};
    glm::quat keys[3];
};

glm::quat Sample(const Track& t, float frame) {
    int k = frame < t.frames[1] ? 0 : 1;
    float u = (frame - t.frames[k]) / (t.frames[k + 1] - t.frames[k]);
    return glm::slerp(t.keys[k], t.keys[k + 1], glm::clamp(u, 0.0f, 1.0f));
}

void BM_GlmFrame(benchmark::State& state) {
    Track tracks[2];
    for (int m = 0; m < 2; ++m) {
        float a = m == 0 ? 0.38268343f : -0.38268343f;
        tracks[m].keys[0] = glm::quat(1, 0, 0, 0);
        tracks[m].keys[1] = glm::quat(0.92387953f, 0, 0, a);
        tracks[m].keys[2] = glm::quat(1, 0, 0, 0);
    }
    std::vector<glm::mat4> world(kBones), offsets(kBones, glm::mat4(1.0f)), skin(kBones);
    float frame = 0;
    Clock::time_point start = Clock::now();
    for (auto _ : state) {
        frame += kStep * 60;
        if (frame >= 60) frame = 0;
        for (int b = 0; b < kBones; ++b) {
            glm::quat q = glm::slerp(Sample(tracks[0], frame), Sample(tracks[1], frame), 0.5f);
            glm::mat4 local = glm::mat4_cast(q);
            local[3] = glm::vec4(b == 0 ? frame / 120 : 0.0f, b == 0 ? 0.0f : 1.0f, 0, 1);
            world[static_cast<size_t>(b)] = b == 0 ? local : world[static_cast<size_t>(b) - 1] * local;
        }
        for (int b = 0; b < kBones; ++b) skin[static_cast<size_t>(b)] = world[static_cast<size_t>(b)] * offsets[static_cast<size_t>(b)];
        benchmark::DoNotOptimize(skin.data());
        benchmark::ClobberMemory();
    }
    SetBudget(state, Clock::now() - start);
}
BENCHMARK(BM_GlmFrame)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
