// Job post-to-completion latency and the sync call's round trip, beside a plain work queue on
// std::mutex and std::condition_variable. A job gets a fresh thread each time, so its latency is
// mostly thread creation; the std queue reuses one worker.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "hux/Job.h"
#include "hux/Thread.h"

namespace {

int Nothing(void*, QorHuxJob*) { return 1; }
void MarkDone(int, void* argument, QorHuxJob*, int) { *static_cast<bool*>(argument) = true; }

void BM_JobPostToCompletion(benchmark::State& state) {
    const SystemParam param{0, 0, 5, 0x4000, 66, 16, nullptr, nullptr};
    qorHuxSetSystemParam(&param);
    qorHuxInitJobQueues(1);
    for (auto _ : state) {
        bool done = false;
        qorHuxPostJob(0, &Nothing, &done, 0, -1, &MarkDone);
        while (!done) {
            qorHuxPollJobQueues();
            std::this_thread::yield();
        }
    }
    qorHuxTermJobQueues();
}
BENCHMARK(BM_JobPostToCompletion)->UseRealTime()->Unit(benchmark::kMicrosecond);

// One worker thread taking tasks from a deque.
class StdWorkQueue {
public:
    StdWorkQueue() : m_worker([this] { Work(); }) {}
    ~StdWorkQueue() {
        {
            std::lock_guard guard(m_lock);
            m_stop = true;
        }
        m_wake.notify_one();
        m_worker.join();
    }
    void Post(std::function<void()> task) {
        {
            std::lock_guard guard(m_lock);
            m_tasks.push_back(std::move(task));
        }
        m_wake.notify_one();
    }

private:
    void Work() {
        std::unique_lock lock(m_lock);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stop || !m_tasks.empty(); });
            if (m_tasks.empty()) return;
            auto task = std::move(m_tasks.front());
            m_tasks.pop_front();
            lock.unlock();
            task();
            lock.lock();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    bool m_stop = false;
    std::thread m_worker;
};

int Increment(void* argument) { return *static_cast<int*>(argument) + 1; }

// A processing thread that processes as fast as it can; the benchmark thread calls.
void BM_SyncCallRoundTrip(benchmark::State& state) {
    QorHuxSyncCall call;
    std::atomic<bool> stop{false};
    std::thread processor([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            call.Process();
            std::this_thread::yield();
        }
    });
    int value = 0;
    for (auto _ : state) value = call.Call(&Increment, &value);
    stop = true;
    processor.join();
    benchmark::DoNotOptimize(value);
}
BENCHMARK(BM_SyncCallRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The baseline for both: post a task to the worker and wait on a condition variable until it ran.
void BM_StdQueueRoundTrip(benchmark::State& state) {
    StdWorkQueue queue;
    std::mutex lock;
    std::condition_variable finished;
    int value = 0;
    for (auto _ : state) {
        bool done = false;
        queue.Post([&] {
            std::lock_guard guard(lock);
            value = Increment(&value);
            done = true;
            finished.notify_one();
        });
        std::unique_lock wait(lock);
        finished.wait(wait, [&] { return done; });
    }
    benchmark::DoNotOptimize(value);
}
BENCHMARK(BM_StdQueueRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
