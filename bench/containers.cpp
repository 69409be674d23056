// Map insert/find beside std::map, and Vector push_back beside std::vector. The vector grows by
// 10 elements at a time, so filling it copies a quadratic number of elements: that is its rule,
// measured here rather than changed.
#include <benchmark/benchmark.h>

#include <map>
#include <random>
#include <vector>

#include "hux/Map.h"
#include "hux/Vector.h"

namespace {

// Compares the library's Map and Vector with their standard counterparts by running the same steps
// on each. Keys come from a generator with a fixed seed, so both maps get identical keys in
// identical order. The insert-and-find pair builds a new map in every iteration, while the
// find-only pair fills one map before timing starts. Lookups use only keys inserted earlier, so
// the hit path is what gets measured.
std::vector<int> RandomKeys(size_t count) {
    std::mt19937 random(42);
    std::vector<int> keys(count);
    for (int& key : keys) key = static_cast<int>(random());
    return keys;
}

void BM_MapInsertFind(benchmark::State& state) {
    const auto keys = RandomKeys(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        // Built inside the loop so that each pass starts empty; its destruction is therefore timed
        // too.
        Map<int, int> map;
        for (int key : keys) map.Insert(key, key);
        long found = 0;
        // Adding the low bit of each value makes the sum depend on every lookup, so the compiler
        // can't drop them.
        for (int key : keys) found += map.Find(key)->value & 1;
        benchmark::DoNotOptimize(found);
    }
    // An item is one key, covering its insert and its find: 1,000 keys count as 1,000 items a
    // pass, not 2,000.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MapInsertFind)->Arg(1000)->Arg(10000);

void BM_StdMapInsertFind(benchmark::State& state) {
    const auto keys = RandomKeys(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        std::map<int, int> map;
        for (int key : keys) map.emplace(key, key);
        long found = 0;
        for (int key : keys) found += map.find(key)->second & 1;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StdMapInsertFind)->Arg(1000)->Arg(10000);

void BM_MapFind(benchmark::State& state) {
    const auto keys = RandomKeys(10000);
    Map<int, int> map;
    for (int key : keys) map.Insert(key, key);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.Find(keys[i]));
        // Walks the keys in insertion order and wraps after the last, 9,999 to 0; the std::map
        // version pays for the same step.
        i = (i + 1) % keys.size();
    }
}
BENCHMARK(BM_MapFind);

void BM_StdMapFind(benchmark::State& state) {
    const auto keys = RandomKeys(10000);
    std::map<int, int> map;
    for (int key : keys) map.emplace(key, key);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.find(keys[i]));
        i = (i + 1) % keys.size();
    }
}
BENCHMARK(BM_StdMapFind);

constexpr int kPushCount = 100'000;

void BM_VectorPushBack100k(benchmark::State& state) {
    for (auto _ : state) {
        // Starts empty with no capacity reserved, so growth is part of the time. Growing by 10,
        // reaching 100,000 elements takes 10,000 steps and copies about 500 million elements in
        // total.
        Vector<int> v;
        for (int i = 0; i < kPushCount; ++i) v.PushBack(i);
        benchmark::DoNotOptimize(v.Data());
    }
    state.SetItemsProcessed(state.iterations() * kPushCount);
}
BENCHMARK(BM_VectorPushBack100k)->Unit(benchmark::kMillisecond);

void BM_StdVectorPushBack100k(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<int> v;
        for (int i = 0; i < kPushCount; ++i) v.push_back(i);
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * kPushCount);
}
BENCHMARK(BM_StdVectorPushBack100k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
