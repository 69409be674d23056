// Vertical-blank sub-interrupts and the clock that raises them.
#include "huxhost/kernel/Interrupt.h"

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "huxhost/graphics/Display.h"
#include "huxhost/kernel/KernelService.h"

namespace {

struct Slot {
    InterruptService::SubIntrHandler handler = nullptr;
    void* argument = nullptr;
    bool enabled = false;
};

// Guarded by the interrupt lock, like the console's interrupt table.
Slot s_slots[InterruptService::kSubIntrSlots];

struct Clock {
    std::mutex lock;
    std::condition_variable stop;
    uint64_t generation = 0;  // a clock thread runs while the generation it started with holds
    std::thread thread;

    // Ends the clock thread by moving generation on. The thread is taken out under the lock but
    // joined outside it, since it needs that lock to wake and see the change. A clock started
    // meanwhile is not disturbed: the old thread holds 4, say, and the new one 5.
    void Stop() {
        std::thread running;
        {
            std::lock_guard guard(lock);
            ++generation;
            running.swap(thread);
        }
        stop.notify_all();
        if (!running.joinable()) return;
        if (running.get_id() == std::this_thread::get_id())
            running.detach();  // stopped from a handler: the thread ends after this tick
        else
            running.join();
    }

    ~Clock() { Stop(); }
};

Clock& TheClock() {
    static Clock clock;
    return clock;
}

bool ValidSlot(int intr, int subIntr) {
    return intr == InterruptService::kVblankInterrupt && subIntr >= 0 &&
           subIntr < InterruptService::kSubIntrSlots;
}

class InterruptGuard {
public:
    InterruptGuard() : m_state(KernelService::SuspendInterrupts()) {}
    ~InterruptGuard() { KernelService::ResumeInterrupts(m_state); }
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

private:
    int m_state;
};

}  // namespace

namespace InterruptService {

int RegisterSubIntrHandler(int intr, int subIntr, SubIntrHandler handler, void* argument) {
    if (!ValidSlot(intr, subIntr) || !handler) return HostError::kBadArgument;
    InterruptGuard guard;
    Slot& slot = s_slots[subIntr];
    // A taken slot is not replaced; it must be released first. A new handler starts disabled and
    // is not called until EnableSubIntr.
    if (slot.handler) return HostError::kNotAvailable;
    slot = {handler, argument, false};
    return 0;
}

int EnableSubIntr(int intr, int subIntr) {
    if (!ValidSlot(intr, subIntr)) return HostError::kBadArgument;
    InterruptGuard guard;
    Slot& slot = s_slots[subIntr];
    if (!slot.handler) return HostError::kNotFound;
    slot.enabled = true;
    return 0;
}

int ReleaseSubIntrHandler(int intr, int subIntr) {
    if (!ValidSlot(intr, subIntr)) return HostError::kBadArgument;
    InterruptGuard guard;
    Slot& slot = s_slots[subIntr];
    if (!slot.handler) return HostError::kNotFound;
    slot = Slot{};
    return 0;
}

void TickVblank() {
    {
        InterruptGuard guard;
        DisplayVblank::Start();
        // By index: a handler may release or register slots.
        for (int i = 0; i < kSubIntrSlots; ++i) {
            // Copied, so that a handler releasing its own slot does not change the entry in use. A
            // later slot enabled by this handler is run in the same tick.
            const Slot slot = s_slots[i];
            if (slot.enabled && slot.handler) slot.handler(i, slot.argument);
        }
    }
    DisplayVblank::WakeWaiters();
}

void StartVblankClock(double hz) {
    // Written this way round to refuse NaN as well as zero and negative rates.
    if (!(hz > 0)) return;
    Clock& clock = TheClock();
    std::lock_guard guard(clock.lock);
    if (clock.thread.joinable()) return;
    uint64_t generation = clock.generation;
    // A rate of 50 gives a period of 20 ms.
    auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(1.0 / hz));
    clock.thread = std::thread([&clock, period, generation] {
        auto next = std::chrono::steady_clock::now();
        std::unique_lock lock(clock.lock);
        for (;;) {
            // Deadlines step from the previous deadline, not from now, so time spent in handlers
            // does not add up as drift; after a slow tick the next ones come early to catch up.
            next += period;
            if (clock.stop.wait_until(lock, next, [&] { return clock.generation != generation; })) return;
            // The lock is free during the tick, because a handler may call StopVblankClock, which
            // takes it.
            lock.unlock();
            TickVblank();
            lock.lock();
        }
    });
}

void StopVblankClock() { TheClock().Stop(); }

}  // namespace InterruptService
