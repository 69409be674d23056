// What the engine stand-in's fuzz targets share: one loading thread for the whole run, and the
// ends of a load that fail an input.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "EngineBudget.h"
#include "EnginePage.h"
#include "huxhost/Sanitizers.h"

// The processor time a load has here: the engine's, for its code as the product builds it. The
// sanitizers and the coverage counters make that code three to tens of times slower (selector
// matching, all string compares, the most): with the engine's own time, pages the product shows
// in a few seconds would fail. Memory is counted as the product counts it (what allocations
// hold, not their shadow) and keeps the engine's bound.
constexpr int kInstrumentedSlowdown = HUX_SANITIZED ? 10 : 1;
constexpr std::chrono::milliseconds kFuzzLoadTime = EngineBudget::kLoadTime * kInstrumentedSlowdown;

// One thread with a loader's stack, made once and fed one input at a time, as the engine keeps
// its loader: a thread made for each input (64 MiB of stack mapped with its sanitizer state, then
// unmapped again) cost milliseconds, a good part of a small page's load.
class FuzzLoader {
public:
    FuzzLoader()
        : m_thread([this] {
              EnginePage::RunWithLargeStack([this] { Serve(); });
              std::lock_guard guard(m_lock);
              if (!m_serving) {  // no thread could be made: Run would wait for ever
                  std::fprintf(stderr, "fuzz: no loading thread could be made\n");
                  std::abort();
              }
          }) {}
    ~FuzzLoader() {
        {
            std::lock_guard guard(m_lock);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    FuzzLoader(const FuzzLoader&) = delete;
    FuzzLoader& operator=(const FuzzLoader&) = delete;

    // Runs work on the loading thread and returns once it is done.
    void Run(const std::function<void()>& work) {
        std::unique_lock guard(m_lock);
        m_work = &work;
        m_wake.notify_all();
        m_wake.wait(guard, [this] { return m_work == nullptr; });
    }

private:
    void Serve() {
        std::unique_lock guard(m_lock);
        m_serving = true;
        for (;;) {
            m_wake.wait(guard, [this] { return m_stopping || m_work != nullptr; });
            if (m_work == nullptr) return;
            (*m_work)();
            m_work = nullptr;
            m_wake.notify_all();
        }
    }
    std::mutex m_lock;
    std::condition_variable m_wake;
    const std::function<void()>* m_work = nullptr;
    bool m_serving = false;
    bool m_stopping = false;
    std::thread m_thread;  // last: it starts serving as soon as it is made
};

// Aborts, naming the target and what ran (a load, a paint, the passes), when that work ended as
// a page within the engine's limits may not make it end: out of its processor time or out of
// its memory (or an allocation refused), stopped with nobody stopping it, or on an exception
// escaping the libraries. Any other error (a page refused as too deep, say) is the input's, and
// so is memory refused before it was taken when pageMayAsk: a page the fuzzer wrote may ask for
// a table's grid larger than any load may hold, which the engine refuses by design.
inline void FailSpent(const char* target, const char* what, const std::string& error, bool refusedAsked = false,
                      bool pageMayAsk = false) {
    const char* why = nullptr;
    if (error == EnginePage::SpentText(EngineBudget::Spent::kTime))
        why = "outran its processor time";
    else if (error == EnginePage::SpentText(EngineBudget::Spent::kMemory) && !(refusedAsked && pageMayAsk))
        why = refusedAsked ? "asked for more than its memory bound" : "held more than its memory bound (or an allocation failed)";
    else if (error == EnginePage::SpentText(EngineBudget::Spent::kCancelled))
        why = "was stopped, though nothing stopped it";
    else if (error == "could not be shown")
        why = "met an exception from the libraries";
    if (why == nullptr) return;
    std::fprintf(stderr, "%s: %s %s (\"%s\")\n", target, what, why, error.c_str());
    std::abort();
}
