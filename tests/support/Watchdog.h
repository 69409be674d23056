// A watchdog for tests that could hang: unless disarmed (destroyed) in time, it prints every
// thread's stack of this process (through gdb when there is one) and ends the process with a
// failure, so that a hang shows as a failed test with the stacks that explain it.
#pragma once
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class Watchdog {
public:
    enum class Clock {
        kWall,
        // The processor time the whole process spends, for work bounded in processor time that a
        // loaded machine may stretch in wall time (a wall-time backstop of thirty times the limit
        // catches a hang that spends none: many copies of a test on a busy machine each get a
        // tenth of a processor, or less).
        kProcessor,
    };
    Watchdog(int limitSeconds, std::string what, Clock clock = Clock::kWall);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex m_lock;
    std::condition_variable m_disarmed;
    bool m_done = false;
    std::string m_what;
    std::thread m_thread;
};
