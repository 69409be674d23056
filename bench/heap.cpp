// The main heap beside glibc malloc: churn of mixed small blocks and a growing realloc; and the
// exclusion every heap call pays, beside an uncontended glibc mutex.
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "hux/Heap.h"

namespace {

// Runs the same allocation patterns against two heaps, and times an empty heap call beside a bare
// mutex lock and unlock. Two structs of static functions with equal signatures stand for the
// heaps; the Churn and ReallocGrowth templates take either one, so both heaps are measured by the
// same loop. Each benchmark thread holds its own blocks and frees them itself, so the threads of a
// run meet only inside the heap.
struct Hux {
    static void* Malloc(size_t size) { return qorHuxMalloc(size); }
    static void* Realloc(void* block, size_t size) { return qorHuxRealloc(block, size); }
    static void Free(void* block) { qorHuxFree(block); }
};

struct Glibc {
    static void* Malloc(size_t size) { return std::malloc(size); }
    static void* Realloc(void* block, size_t size) { return std::realloc(block, size); }
    static void Free(void* block) { std::free(block); }
};

constexpr size_t kSlots = 512;
constexpr size_t kSteps = 4096;

struct Step {
    uint16_t slot;
    uint16_t size;
};

// Mostly small objects, some strings and buffers: what framework code allocates.
std::vector<Step> ChurnSteps(unsigned seed) {
    // 24 and 64 are listed twice, so each is drawn about 2 times in 21 and the other sizes 1 time
    // in 21.
    static const uint16_t kSizes[] = {8, 12, 16, 24, 24, 32, 40, 48, 56, 64, 64, 72,
                                      96, 100, 128, 160, 200, 256, 384, 512, 1000};
    std::mt19937 random(seed);
    std::vector<Step> steps(kSteps);
    for (Step& step : steps) {
        step.slot = static_cast<uint16_t>(random() % kSlots);
        step.size = kSizes[random() % std::size(kSizes)];
    }
    return steps;
}

template <typename Allocator>
void Churn(benchmark::State& state) {
    // Four threads get seeds 1 to 4. A given seed repeats the same sequence, so both heaps see
    // identical steps, and drawing them here keeps the generator out of the timing.
    std::vector<Step> steps = ChurnSteps(1 + state.thread_index());
    std::vector<void*> slots(kSlots, nullptr);
    size_t i = 0;
    for (auto _ : state) {
        const Step& step = steps[i++ % kSteps];
        // A slot is null until it is first drawn, so Free must accept null, here and in the
        // closing loop. Each thread has at most 512 blocks live.
        Allocator::Free(slots[step.slot]);
        auto* block = static_cast<char*>(Allocator::Malloc(step.size));
        block[0] = 1;
        slots[step.slot] = block;
    }
    for (void* block : slots) Allocator::Free(block);
    state.SetItemsProcessed(state.iterations());
}

template <typename Allocator>
void ReallocGrowth(benchmark::State& state) {
    for (auto _ : state) {
        size_t size = 16;
        auto* block = static_cast<char*>(Allocator::Malloc(size));
        while (size < 64 * 1024) {
            // Sizes run 16, 40, 76, 130 and so on up to 47170 and 70771, where the loop ends: 18
            // reallocs, which together count as one item.
            size += size / 2 + 16;
            block = static_cast<char*>(Allocator::Realloc(block, size));
            block[size - 1] = 1;
        }
        benchmark::DoNotOptimize(block);
        Allocator::Free(block);
    }
    state.SetItemsProcessed(state.iterations());
}

// One suspension and resumption of thread dispatch, which is all a heap call adds.
void Exclusion(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(qorHuxHeapNop());
    state.SetItemsProcessed(state.iterations());
}

void GlibcMutex(benchmark::State& state) {
    // Registered without Threads, so one thread runs it and the lock is never contended.
    static pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    for (auto _ : state) {
        pthread_mutex_lock(&mutex);
        pthread_mutex_unlock(&mutex);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(Exclusion)->Name("Exclusion/hux");
BENCHMARK(GlibcMutex)->Name("Exclusion/glibc");
// Wall time rather than CPU time, so that time a thread spends blocked in the heap counts.
BENCHMARK(Churn<Hux>)->Name("Churn/hux")->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(Churn<Glibc>)->Name("Churn/glibc")->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(ReallocGrowth<Hux>)->Name("ReallocGrowth/hux")->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(ReallocGrowth<Glibc>)->Name("ReallocGrowth/glibc")->Threads(1)->Threads(4)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
