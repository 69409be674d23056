/*
 * Runs a thread that sleeps on a condition variable until the destructor sets m_done or the limit
 * passes. On a timeout that thread itself dumps the stacks and ends the process, so the stuck test
 * need not cooperate.
 */
#include "support/Watchdog.h"

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

void DumpThreadsAndFail(const std::string& what) {
    std::fprintf(stderr, "watchdog: %s did not finish in time; the threads of process %d:\n", what.c_str(),
                 int(::getpid()));
    std::fflush(stderr);
    const std::string command = "gdb -p " + std::to_string(::getpid()) +
                                " -batch -nx -ex 'set pagination off' -ex 'thread apply all bt' 1>&2 2>/dev/null";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "watchdog: no thread dump (gdb failed)\n");
    std::fprintf(stderr, "watchdog: %s hung\n", what.c_str());
    std::fflush(stderr);
    // Skips destructors and exit handlers, which could block on whatever the hung threads hold.
    std::_Exit(EXIT_FAILURE);
}

std::chrono::nanoseconds ProcessorTime() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace

Watchdog::Watchdog(int limitSeconds, std::string what, Clock clock) : m_what(std::move(what)) {
    m_thread = std::thread([this, limitSeconds, clock] {
        std::unique_lock guard(m_lock);
        if (clock == Clock::kWall) {
            // The predicate also covers a destructor that ran before this wait began, and spurious
            // wakes.
            if (!m_disarmed.wait_for(guard, std::chrono::seconds(limitSeconds), [this] { return m_done; }))
                DumpThreadsAndFail(m_what);
            return;
        }
        const auto processorStart = ProcessorTime();
        const auto wallEnd = std::chrono::steady_clock::now() + 30 * std::chrono::seconds(limitSeconds);
        // A condition variable cannot wait on processor time, so both limits are polled every 200
        // ms.
        while (!m_disarmed.wait_for(guard, std::chrono::milliseconds(200), [this] { return m_done; })) {
            if (ProcessorTime() - processorStart > std::chrono::seconds(limitSeconds))
                DumpThreadsAndFail(m_what + " (in processor time)");
            if (std::chrono::steady_clock::now() > wallEnd) DumpThreadsAndFail(m_what + " (in wall time)");
        }
    });
}

Watchdog::~Watchdog() {
    {
        std::lock_guard guard(m_lock);
        // Set under the lock so that the change cannot fall between the thread's check and its
        // sleep, where the notify would be lost.
        m_done = true;
    }
    m_disarmed.notify_all();
    m_thread.join();
}
